#pragma once

// The parameter window, TParamForm: up to 40 live parameters of a definition, one a row
// (name, value, units), each value drawn as a number, a bar, both, or a scope trace at the
// row's update rate. While connected a writable parameter's value can be typed or stepped and
// goes to the ECU. The row logic lives in ParamRows, the drawing in ParamCells.
#include "calprog/setup/ListGrid.h"
#include "calprog/setup/ParamCells.h"
#include "calprog/setup/ParamRows.h"
#include "calprog/setup/SetupContext.h"

#include "calprog/model/CalibrationRef.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/Views.h"
#include "common/components/FrameRepaint.h"
#include "platform/ui/MessagePump.h"

#include <QWidget>

#include <array>
#include <bitset>
#include <memory>
#include <string>
#include <vector>

class QAbstractScrollArea;
class QComboBox;
class QLineEdit;
class QTimer;
class QMenu;
class QToolButton;

namespace qyr::setup {

class TParamForm : public GridListForm, public qyr::model::ParamView
{
    Q_OBJECT

public:
    static constexpr int MaxRows = ParamMaxRows;
    static constexpr int32_t NoValue = NoLiveValue;

    // current: the calibration being edited; offline, its parameters have no live source, so
    // rows of its definition ask the readers for nothing.
    // The View menu's window: unlocked, "Parameters".
    TParamForm(QWidget* owner, const ParamDefinition* definition, model::CalibrationRef current,
               const SetupContext& context);
    // A named list (templates, user menus, the throttle set-up): locked, "Parameters - <name>".
    TParamForm(Qt::WindowStates state, QWidget* owner, const std::string& listName,
               const ParamDefinition* definition, model::CalibrationRef current,
               const SetupContext& context);
    ~TParamForm() override;

    // Fills the entry row; false when the index names no parameter of the definition or every
    // row is filled. Equal limits leave the row without limits.
    bool AddRow(int parameter, int high, int display, int rate, int low);
    // Row n with a display, the limits cut toward zero; false otherwise.
    bool GetRow(int n, int& parameter, int& display, int& rate, int& high, int& low) const;
    // Rows that hold a parameter.
    int RowCount() const { return rows_.FilledRows(); }
    int GridRowCount() const { return rows_.GridRows(); }
    const ParamRow& Row(int n) const { return rows_.Row(n); }
    int32_t RowRaw(int row) const;
    // A new value of the row's parameter, drawn when the row is in view.
    void SetRowRaw(int row, int32_t raw);

    // ParamView
    void RefreshUserScaled() override;
    const ParamDefinition* Definition() const override { return definition_; }
    std::string ListName() const override { return listName_; }
    void SetListName(const std::string& name);

    // The row the popup, Insert and Remove act on, and the current cell.
    void SelectCell(int row, int column);
    // The value cell's image of a row (what the screen shows of it).
    // The row's value cell as the next paint shows it (values that came since are drawn first).
    const QImage& ValueCell(int row);
    QString CellText(int row, int column) const;
    os::WindowHandle Handle() const { return owner_->Handle(); }

    // The handlers by their published names, for the controls, the popup and tests.
    void HeaderClick();
    void ParamComboChange(int index);
    void InsertClick();
    void RemoveClick();
    void DisplayClick(int display);
    void LimitClick(bool high);
    void RateClick(int rate);
    void StepValue(int n);
    void EnterValue() override;
    void OnLiveValue(const os::WindowMessage& message);
    // The popup as it opens on the popup row.
    QMenu* PopupMenu();

    QToolButton* Header = nullptr;
    QAbstractScrollArea* ParamGrid = nullptr;
    QComboBox* ParamCombo = nullptr;
    QLineEdit* ValueEdit = nullptr;
    QToolButton* UpButton = nullptr;
    QToolButton* DownButton = nullptr;

    // The time for a digit to follow a minus pressed on the value has passed: the minus steps.
    void HeldMinusTimerTimer();
    // A minus is held back, waiting to be a step or a sign.
    bool MinusHeld() const { return heldMinus_; }
    QTimer* HeldMinusTimer = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int HeaderHeight = 18;
    // The context window's shortcuts of the parameter window.
    static constexpr int ShortcutsParameterWindow = 6;
    class Subscriptions;
    void SetUp();
    // GridListForm
    const SetupContext& Context() const override { return context_; }
    void FormResize() override;
    int ListRows() const override { return rows_.GridRows(); }
    void PaintRows(QPainter& painter, int first, int last) override;
    void CellClicked(int row, int column) override { SelectCell(row, column); }
    void RowHovered(int row) override;
    void InsertRow() override { InsertClick(); }
    void RemoveRow() override { RemoveClick(); }
    void GoToCell(int row, int column) override { SelectCell(row, column); }

    void PlaceEditors();
    // The units column's width that shows every row's units whole.
    int UnitsNeeded() const;
    void RedrawValue(int row);
    void ShowRows();
    void Unsubscribe();
    bool ValueEditKey(QKeyEvent* key);
    bool ComboKey(QKeyEvent* key);
    void MoveRows(int delta);
    // Sends or refuses what was typed (as Return does) before the value is left; false when
    // refused, or when the window went while a box was up.
    bool TakeTyped();
    // The minus held back, if any, steps the value now.
    void StepHeldMinus();
    void ScrollTo(int row);
    const ParamItem* ItemOf(int row) const;
    bool Writable(int row) const;
    bool Online() const;
    bool HasFocus() const;
    ParamCellStyle CellStyle() const;
    bool StoreRowRaw(int row, int32_t raw);
    void ResetCell(int row, const ParamCellStyle& style);
    void FlushCell(int row, const ParamCellStyle& style);

    const ParamDefinition* definition_ = nullptr;
    model::CalibrationRef current_;
    SetupContext context_;
    std::string listName_;
    bool typing_ = false;
    bool heldMinus_ = false;
    bool entryRefused_ = false; // the last entry taken was refused
    ParamRowTable rows_;
    std::array<QImage, ParamMaxRows> cells_;
    // Live values are only stored as they come and drawn into the cells when painted: the raw
    // value each cell shows, the rows whose value changed since, and a Scope row's points.
    std::array<int32_t, ParamMaxRows> drawn_{};
    std::bitset<ParamMaxRows> stale_;
    std::array<std::vector<int32_t>, ParamMaxRows> trace_;
    // The cells whose values changed, repainted once a frame.
    components::FrameRepaint* cellFrame_ = nullptr;
    std::unique_ptr<Subscriptions> server_;
    std::unique_ptr<ui::WindowOwner> owner_;
    // While the link has lost its ECU the values read last are not the engine's now: the value
    // cells are blanked until the ECU answers again and new values arrive.
    std::unique_ptr<model::LiveLinkWatch> linkWatch_;
    void LinkLostChanged(bool lost);
    QMenu* popup_ = nullptr;
    qyr::model::ViewRegistration<qyr::model::ParamView> entry_;
};

// Closes every parameter window of the definition.
void CloseParamForms(const ParamDefinition* definition);

} // namespace qyr::setup
