#pragma once

// The parameter window as far as the user menus and the throttle set-up need it: a named list of
// live parameters on a definition, entered in ParamForms() while open. It lists its rows with
// the latest value handed to each; reading the live values comes with the parameter window's
// own work.
#include "model/Ini.h"
#include "model/Views.h"

#include <QWidget>

#include <climits>
#include <cstdint>

#include <string>
#include <vector>

class QTableWidget;

namespace qyr::shell {

// The display kinds of a row.
namespace ParamDisplay {
inline constexpr int None = 0;
inline constexpr int Value = 1;
inline constexpr int Bar = 2;
inline constexpr int Mix = 3;
inline constexpr int Scope = 4;
} // namespace ParamDisplay

class TParamForm : public QWidget, public qyr::model::ParamView
{
    Q_OBJECT

public:
    static constexpr int MaxRows = 40;
    // A row's value before the first one has arrived.
    static constexpr int32_t NoValue = INT32_MIN;

    // A named list on the definition, in the given state.
    TParamForm(Qt::WindowStates state, QWidget* owner, const std::string& listName,
               const qyr::model::Ini<qyr::model::Stdcom>* definition);
    ~TParamForm() override;

    // Appends a row; false when the index names no parameter of the definition or the window
    // already has MaxRows rows. Limits that are equal leave the row without limits.
    bool AddRow(int parameter, int high, int display, int rate, int low);
    // Row n as whole numbers; false for a row that is not there.
    bool GetRow(int n, int& parameter, int& display, int& rate, int& high, int& low) const;
    int RowCount() const { return int(rows_.size()); }
    // The row's latest raw value; NoValue for a row without one or with none yet.
    int32_t RowRaw(int row) const;
    // A new value of the row's parameter.
    void SetRowRaw(int row, int32_t raw);

    // ParamView
    void RefreshUserScaled() override {}
    const qyr::model::Ini<qyr::model::Stdcom>* Definition() const override { return definition_; }
    std::string ListName() const override { return listName_; }

private:
    struct Row
    {
        int parameter = -1;
        int display = ParamDisplay::None;
        int rate = 3;
        int high = 0;
        int low = 0;
        int32_t raw = NoValue;
    };

    const qyr::model::Ini<qyr::model::Stdcom>* definition_;
    std::string listName_;
    std::vector<Row> rows_;
    QTableWidget* grid_ = nullptr;
    qyr::model::ViewRegistration<qyr::model::ParamView> entry_;
};

} // namespace qyr::shell
