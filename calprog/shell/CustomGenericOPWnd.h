#pragma once

// The option-group window, TCustGenOPWnd: the options an option group of the user menus names,
// one row each, in the main window's work area. One window per group key; it enters a slot of
// CustGenOPWnd() while open.
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Views.h"
#include "common/components/VEdit.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPainter;
class QPrinter;
class QScrollArea;
class QTimer;
class QWidget;

namespace qyr::services {
struct ProgramHosts;
} // namespace qyr::services

namespace qyr::shell {

class TMainForm;

class TCustGenOPWnd : public QWidget, public qyr::model::OptionGroupView
{
    Q_OBJECT

public:
    static constexpr int MaxRows = 255;
    // Every row is this high; the rows box is 10 higher than the rows.
    static constexpr int RowHeight = 25;

    // Kind of control a row shows.
    enum ControlKinds
    {
        KindCheckBox = 0, // the value shows as "ON"/"OFF"
        KindEdit = 1,     // a numeric edit, with the units after it
        KindOptionList = 2,
        KindChannel = 3, // a live parameter's code: a list of the live parameters
    };

    // Opens the window of the group key (a full path) on the calibration with the owner given,
    // or shows the one already open for that key (compared ignoring case). The slot of the new
    // window; -1 when an open one was shown. A group that names no option of the definition
    // closes at once, leaving its slot empty. Throws std::runtime_error when every slot is
    // taken. services gives context help and the clipboard grid.
    static int Open(QWidget* owner, model::CalibrationRef calibration,
                    services::ProgramHosts& services, const std::string& keyPath);

    const std::string& KeyPath() const { return keyPath_; }
    int Slot() const { return slot_; }
    // The option index of each row, in row order.
    const std::vector<int>& Rows() const { return rows_; }

    // Appends a row for the named option of the definition; ignored for a name the
    // definition lacks and once MaxRows rows exist.
    void AddOption(const std::string& name);

    // The kind by the first that fits: an option list, "ON"/"OFF", a channel code, else a
    // numeric edit. An option the definition lacks is a check box.
    int ControlKind(int optionIndex) const;
    int RowKind(int row) const { return kinds_.at(std::size_t(row)); }
    QCheckBox* CheckBox(int row) const { return checks_.at(std::size_t(row)); }
    components::TVEdit* Edit(int row) const { return edits_.at(std::size_t(row)); }
    // The option-list or channel combo box of the row.
    QComboBox* Combo(int row) const { return combos_.at(std::size_t(row)); }
    QLabel* Caption(int row) const { return labels_.at(std::size_t(row)); }
    QLabel* Units(int row) const { return units_.at(std::size_t(row)); }
    // The time for a digit to follow a minus pressed on a value has passed: the minus steps.
    void HeldMinusTimerTimer() { StepHeldMinus(); }
    // A minus is held back, waiting to be a step or the value's sign.
    bool MinusHeld() const { return heldMinus_; }

    // The width fixed when the layout was built, and whether the rows box shows its vertical
    // scroll bar.
    int BaseWidth() const { return baseWidth_; }
    bool HasVerticalScrollBar() const;
    // After a size change: a rows box lower than its rows shows the bar and the width grows by
    // the bar's width + 5; otherwise the width is the width without the bar.
    void FormResize();

    // OptionGroupView
    void RefreshOption(int optionIndex) override;
    void RefreshAll() override;

    // Prints the rows in columns from the printer's current page on, starting further pages as
    // needed. The caller has begun the document with painter.
    void Print(QPrinter& printer, QPainter& painter);
    // The same on any device: pageSize in device pixels of painter's device, newPage called
    // before every page but the first.
    void PrintOn(QPainter& painter, QSize pageSize, const std::function<void()>& newPage);

    // The Edit menu's Copy and Paste while this window is the active one: the focused numeric
    // edit's number goes to the clipboard grid, and the grid's number comes into the focused
    // edit, where Enter applies it.
    Q_INVOKABLE void CopyValue();
    Q_INVOKABLE void PasteValue();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TCustGenOPWnd(QWidget* owner, model::CalibrationRef calibration,
                  services::ProgramHosts& services, const std::string& keyPath, int slot);
    void BuildLayout();
    QString OptionText(int optionIndex) const;
    QString UnitsText(int optionIndex) const;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool EditKeyDown(int row, QKeyEvent* key);
    void EditExit(int row);
    void LeaveEdit(int row);
    void ApplyEdit(int row);
    void StepValue(int row, int n);
    // The minus held back, if any, steps the row it was pressed on now.
    void StepHeldMinus();
    void CheckBoxClick(int row);
    void ComboBoxChange(int row);
    void ParamBoxChange(int row);
    void CaptionMouseMove(int row);
    void WriteRow(int row, int raw);
    void RefreshRow(int row, bool channels);
    int RowOfEdit(const QObject* edit) const;
    int WidthWithBar(bool bar) const;

    model::CalibrationRef calibration_;
    services::ProgramHosts& services_;
    std::string keyPath_;
    int slot_ = -1;
    QPointer<TMainForm> main_;
    std::vector<int> rows_;
    std::vector<int> kinds_;
    std::vector<QLabel*> labels_;
    std::vector<QCheckBox*> checks_;
    std::vector<components::TVEdit*> edits_;
    std::vector<QComboBox*> combos_;
    std::vector<QLabel*> units_;
    QScrollArea* scroll_ = nullptr;
    int rowsWidth_ = 0;
    int rowsHeight_ = 0;
    int baseWidth_ = 0;
    bool modified_ = false;
    // A minus pressed on a value shown, held back until the next key shows it a step or the
    // value's sign, and the row it was pressed on.
    QTimer* heldMinusTimer_ = nullptr;
    bool heldMinus_ = false;
    int heldRow_ = -1;
    bool updating_ = false;
    bool resizing_ = false;
    qyr::model::ViewRegistration<qyr::model::OptionGroupView> entry_;
};

// How the rows of an option group fall on printed pages: K columns a page, lines of H device
// pixels, L lines a page, P rows a page (seven lines go to the headings). Every count is at
// least 1, so a tiny page still prints, one row a page.
struct OptionGroupPrintPlan
{
    int columns = 1;
    int lineHeight = 1;
    int linesPerPage = 1;
    int rowsPerPage = 1;
    int pages = 0;
};
// columnWidth: name, value and units widths with their two spacers; gap between columns;
// margin at the left and right; textHeight: the height of "X"; dpiY the vertical resolution.
OptionGroupPrintPlan OptionGroupPrintPlanFor(int pageWidth, int pageHeight, int columnWidth,
                                             int gap, int margin, int textHeight, int dpiY,
                                             int rows);
// The rows of page p run down its columns, (Q - 1) / K + 1 a column for the page's Q rows: the
// row shown at line j of column k, -1 when none.
int OptionGroupPrintRow(const OptionGroupPrintPlan& plan, int rows, int page, int column, int line);

} // namespace qyr::shell
