#pragma once

// The selected-options list, TScalarForm: up to 40 options the user picked, one a row (name,
// value, units), edited in place with the option window's rules. Every change goes through
// the write services, online and offline alike.
#include "calprog/setup/ListGrid.h"
#include "calprog/setup/OptionRows.h"
#include "calprog/setup/ScalarRows.h"
#include "calprog/setup/SetupContext.h"

#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Views.h"
#include "platform/ui/Printing.h"

#include <QWidget>

#include <functional>
#include <string>

class QAbstractScrollArea;
class QComboBox;
class QLineEdit;
class QMenu;
class QTimer;
class QToolButton;

namespace qyr::setup {

class TScalarForm : public GridListForm,
                    public qyr::model::ScalarView,
                    public qyr::ui::PrintableWindow
{
    Q_OBJECT

public:
    // The View menu's list: unlocked, on the calibration.
    TScalarForm(QWidget* owner, model::CalibrationRef calibration, const SetupContext& context);
    // A template's list: locked, "Scalars - <name>" when named.
    TScalarForm(Qt::WindowStates state, QWidget* owner, const std::string& listName,
                model::CalibrationRef calibration, const SetupContext& context);
    ~TScalarForm() override;

    // Fills the entry row; false for an index that is no option or when every row is filled.
    bool AddRow(int option);
    int RowCount() const { return rows_.FilledRows(); }
    int GridRowCount() const { return rows_.GridRows(); }
    int RowOption(int row) const { return rows_.Option(row); }
    const Definition* ListDefinition() const { return calibration_.Definition(); }
    const std::string& ListName() const { return ListName_; }
    bool IsTyping() const { return Typing; }
    QString CellText(int row, int column) const;

    // ScalarView
    void RefreshScalar(int optionIndex) override;
    void RefreshUserScaled() override;

    // PrintableWindow: PrintScalarForm on the job's printer.
    void PrintWindow(QPrinter& printer, QPainter& painter) override;
    void PrintScalarForm(QPainter& painter, QSize pageSize, int dpiY,
                         const std::function<void()>& newPage);

    // The Edit menu's Copy and Paste while this list is the active window.
    Q_INVOKABLE void CopyScalarValue();
    Q_INVOKABLE void PasteScalarValue();

    // The handlers by their published names, for the controls and tests.
    void ScalarGridSelectCell(int row, int column);
    void HeaderControl1SectionClick();
    void ScalarComboChange(int index);
    void ParamComboChange(int index);
    void Insert1Click();
    void Remove1Click();
    void AppendRow();
    void ScalarUpDownClick(int n);
    void StepValue(int optionIndex, int n);

    QToolButton* HeaderControl1 = nullptr;
    QAbstractScrollArea* ScalarGrid = nullptr;
    QComboBox* ScalarCombo = nullptr;
    QWidget* EditPanel = nullptr;
    QLineEdit* ScalarEdit = nullptr;
    QToolButton* UpButton = nullptr;
    QToolButton* DownButton = nullptr;
    QComboBox* ParamCombo = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QTimer* HeldMinusTimer = nullptr;
    // The time for a digit to follow a minus pressed on a value has passed: the minus steps.
    void HeldMinusTimerTimer();
    // A minus is held back, waiting to be a step or a sign.
    bool MinusHeld() const { return heldMinus_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int HeaderHeight = 17;
    // The context window's shortcuts of the selected-options list.
    static constexpr int ShortcutsOptionList = 10;
    void Setup();
    // GridListForm
    const SetupContext& Context() const override { return context_; }
    void FormResize() override;
    int ListRows() const override { return rows_.GridRows(); }
    void PaintRows(QPainter& painter, int first, int last) override;
    void CellClicked(int row, int column) override { ScalarGridSelectCell(row, column); }
    void RowHovered(int row) override;
    void InsertRow() override { Insert1Click(); }
    void RemoveRow() override { Remove1Click(); }
    void GoToCell(int row, int column) override { MoveTo(row, column); }

    void ScalarGridNewSelection();
    void ShowRows();
    bool ScalarEditKey(QKeyEvent* key);
    bool ScalarComboKey(QKeyEvent* key);
    bool ParamComboKey(QKeyEvent* key);
    void EnterValue() override;
    void MoveTo(int row, int column);
    // Takes or refuses what was typed in the current row (as Return does) before the row is
    // left; false when refused, or when the window went while a box was up.
    bool TakeTyped();
    // The minus held back, if any, steps the current row's value now.
    void StepHeldMinus();
    const OptionItem* OptionAt(int optionIndex) const
    {
        return OptionOf(calibration_, optionIndex);
    }
    int ReadRaw(int optionIndex) const;
    QString ValueText(int optionIndex) const;

    model::CalibrationRef calibration_;
    SetupContext context_;
    std::string ListName_;
    bool Typing = false;
    bool entryRefused_ = false; // the last entry taken was refused
    bool heldMinus_ = false;
    ScalarRowTable rows_;
    qyr::model::ViewRegistration<qyr::model::ScalarView> entry_;
};

// The templates' read of a list's rows: false at the first row without an option.
bool GetScalarRowItem(const TScalarForm& list, int row, int& option);
// The position in ScalarForms() of the first list after position after that shows the
// definition; -1 when there is none.
int FindScalarForm(int after, const Definition* definition);
// Closes every list of the definition.
void CloseScalarForms(const Definition* definition);

} // namespace qyr::setup
