#pragma once

// The option window, TOptionForm: the options of a definition, or of one of its regions, one
// row each (name, value, units), edited in place. Every change goes through the write services,
// so it behaves the same online and offline; the window never writes the image itself.
#include "calprog/setup/OptionRows.h"
#include "calprog/setup/SetupContext.h"

#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Views.h"
#include "common/components/VEdit.h"
#include "platform/ui/Printing.h"

#include <QAbstractScrollArea>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

namespace qyr::setup {

class TOptionForm : public QWidget, public qyr::model::OptionView, public qyr::ui::PrintableWindow
{
    Q_OBJECT

public:
    // group: the region of the calibration whose options the window lists, -1 for all of them.
    // The window enters OptionForms() and frees itself when closed.
    TOptionForm(QWidget* owner, model::CalibrationRef calibration, const SetupContext& context,
                int group, Qt::WindowStates state = Qt::WindowNoState);
    ~TOptionForm() override;

    // OptionView
    void RefreshOption(int optionIndex) override;
    void RefreshUserScaled() override;
    int RegionIndex() const override { return OptionGroup; }

    // PrintableWindow: PrintOptionForm on the job's printer.
    void PrintWindow(QPrinter& printer, QPainter& painter) override;
    // The print on any device: pageSize in device pixels, newPage before every page but the
    // first.
    void PrintOptionForm(QPainter& painter, QSize pageSize, int dpiY,
                         const std::function<void()>& newPage);

    // The Edit menu's Copy and Paste while this window is the active one.
    Q_INVOKABLE void CopyOptionValue();
    Q_INVOKABLE void PasteOptionValue();

    int RowCount() const { return int(rows_.rows.size()); }
    // The option a row shows; -1 for a row outside the list.
    int RowOption(int row) const;
    const std::string& RowName(int row) const { return rows_.rows.at(std::size_t(row)).name; }
    int CurrentRow() const { return current_; }
    // Makes row current (kept inside the list) and shows its editor.
    void SelectRow(int row);
    int VisibleRows() const;
    bool IsTyping() const { return Typing; }
    const OptionListLayout& Layout() const { return layout_; }
    // The one font height every name is drawn at: the largest at which the longest name fits
    // its cell, never above the normal UI font.
    int NameFontHeight() const { return nameHeight_; }
    // The text a cell shows: 0 name, 1 value, 2 units.
    QString CellText(int row, int column) const;

    QCheckBox* SortOL = nullptr;
    QComboBox* SearchBox = nullptr;
    QAbstractScrollArea* OptionGrid = nullptr;
    QLabel* FindLabel = nullptr;
    qyr::components::TVEdit* VEditBox = nullptr;
    QWidget* UpDownBox = nullptr;
    QToolButton* UpButton = nullptr;
    QToolButton* DownButton = nullptr;
    QLineEdit* TextEditBox = nullptr;
    QComboBox* ParamBox = nullptr;

    // The handlers by their published names, for the controls and for tests.
    void SortOLClick();
    void SearchBoxChange();
    void UpDownBoxClick(int n);
    void ParamBoxChange(int index);
    void StepValue(int optionIndex, int n);
    // The time for a digit to follow a minus pressed on a value has passed: the minus steps.
    void HeldMinusTimerTimer();
    // A minus is held back, waiting to be a step or a sign.
    bool MinusHeld() const { return heldMinus_; }

    QSize sizeHint() const override { return {420, 520}; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BuildRows();
    void FormResize();
    void PaintGrid(QPainter& painter, const QRect& area);
    void DrawFittedText(QPainter& painter, const QString& text, const QRect& cell, int right);
    void DrawText(QPainter& painter, const QString& text, const QRect& cell, int height);
    int FitNames() const;
    QRect CellRect(int row, int column) const;
    int TopRow() const;
    void PlaceEditor();
    void TakeFocusFromGrid();
    void RefreshEditor();
    void OptionGridSelectCell(int row);
    void OptionGridTopLeftChanged();
    void ShowValueText(const QString& text);
    // The value shown selected whole, as a map cell's is after a step or an entry: the digits
    // typed next retype it rather than join it.
    void SelectValueToRetype();
    void ShowListText(const QString& text);
    bool VEditBoxKeyDown(QKeyEvent* key);
    bool TextEditBoxKeyDown(QKeyEvent* key);
    bool ParamBoxKeyDown(QKeyEvent* key);
    bool SearchBoxKeyPress(QKeyEvent* key);
    // True when the value typed was written (or there was nothing to write).
    bool EnterValue();
    // Leaving the row (a key, a click, a scroll, the search, the window's close) takes what
    // was typed as Return does, or refuses it with the reason: false when refused, and then the
    // row stays, or when the window went.
    bool LeaveRow();
    bool TypedInEditor() const;
    // The minus held back, if any, steps the option it was pressed on now.
    void StepHeldMinus();
    bool EnterPrefixedText(int index, const OptionItem& option);
    bool Commit(int optionIndex, int raw);
    void MoveRows(int delta);
    const OptionItem* OptionAt(int optionIndex) const
    {
        return OptionOf(calibration_, optionIndex);
    }
    bool ReadRaw(int optionIndex, int& raw) const;
    QString ValueText(int optionIndex) const;
    QString UnitsText(int optionIndex) const;
    int RowOfName(const std::string& name) const;
    int RowOfOption(int optionIndex) const;
    bool IsActive() const;

    model::CalibrationRef calibration_;
    SetupContext context_;
    int OptionGroup = -1;
    bool Typing = false;
    bool Ready = false;
    bool ButtonReleased = false;
    bool SearchTyped = false;
    bool settingRow_ = false;     // the editor is being moved and refilled by code
    bool committing_ = false;     // a typed value is being taken (its box may be up)
    bool refusedOnLeave_ = false; // the editor's leaving refused what was typed
    QString shownValue_;          // the text the editor was given, to tell what was typed
    OptionRows rows_;
    UserNameLookup userNames_;
    OptionListLayout layout_;
    int nameHeight_ = 0;
    int current_ = 0;
    QTimer* HeldMinusTimer = nullptr;
    // A minus pressed on a value shown, held back until the next key shows it a step or the
    // value's sign, and the option it was pressed on.
    bool heldMinus_ = false;
    int heldOption_ = -1;
    QWidget* HC = nullptr;
    qyr::model::ViewRegistration<qyr::model::OptionView> entry_;
};

// The write of an option's value from a list window: WriteOptionValue, CalibrationChanged and
// OptionChanged, in that order. False when no calibration is loaded after the write or the
// window went while the write waited for the link; then OptionChanged is not called.
bool CommitOptionValue(QObject* window, editors::EditorHost* host, int optionIndex, int raw);

// How a list of options falls on printed pages (the option window, the selected-options list).
struct OptionPrintStyle
{
    int pointSize = 10;
    QString valueSample; // the value column's width
    QString title;
};
struct PrintedOptionRow
{
    QString name, value, units;
};
void PrintOptionRows(QPainter& painter, QSize pageSize, int dpiY,
                     const std::function<void()>& newPage, const OptionPrintStyle& style, int rows,
                     const std::function<PrintedOptionRow(int row)>& rowAt);

// Closes every open option window.
void CloseOptionForms();

} // namespace qyr::setup
