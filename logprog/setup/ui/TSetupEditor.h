#pragma once

// "Logger Setup Editor": a logger setup on ten pages of grids, edited in place by four shared
// cell editors placed over the current cell; leaving an editor writes its value into the
// session at once. Only the Scalars, Functions and Bitmask tabs show; the other pages work
// behind their hidden tabs. The decisions (editor per cell, texts, write-back, the close
// question) live in SetupCells and SetupOperations; this form places, loads and draws.
#include "logprog/setup/SetupCells.h"
#include "logprog/setup/SetupGroups.h"
#include "logprog/setup/SetupOperations.h"
#include "logprog/setup/SetupPages.h"
#include "logprog/setup/SetupSettings.h"

#include <QDialog>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QRadioButton;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;

namespace qyr::components {
class TControlGrid;
class TVEdit;
} // namespace qyr::components

namespace qyr::logsetup {

class TSetupEditor : public QDialog
{
    Q_OBJECT
public:
    // loggerType is read at every use (the main window's selection); host is the main window.
    TSetupEditor(SetupModel::LoggerTypeSource loggerType, SetupHost& host,
                 QWidget* parent = nullptr);
    ~TSetupEditor() override;

    // Filling the editor (then the caller shows it modally).
    void NewSetup();
    bool OpenSetup(const std::string& fileName);
    void ViewSetup(SessionHandle session, const std::string& caption);

    SetupModel& Model() { return model_; }
    SetupOperations& Operations() { return ops_; }
    SetupCells& Cells() { return cells_; }
    SetupPage CurrentPage() const;
    components::TControlGrid* PageGrid(SetupPage page) const;

    // Published handlers.
    void FormShow();
    void SetupPCChanging();
    void SetupPCChange();
    void GridNewSelection();
    void GridFocusControl(QKeyEvent* key);
    void NameEditExit();
    void VEditExit();
    // Escape in a cell's editor: the editor shows the cell's own text again, so nothing of the
    // edit is written when it is left.
    void CancelCellEdit();
    void ComboChange();
    void NotesMemoChange();
    void NotesMemoExit();
    void BtnSaveClick();
    void BtnProgClick();
    // "Print": the print setup dialog, then the chosen sections printed.
    void BtnPrintClick();
    void BtnCloseClick();
    void CardSizeChange();
    void Insert1Click();
    void Delete1Click();
    // Double click on a grid cell: the input flag under "Pull Ups", a scalar's "Sign".
    void GridDblClick();
    // Bitmask and integrator pages: Add and Delete of their page.
    void BitmaskInsClick();
    void BitmaskDelClick();
    void IntAddClick();
    void IntDelClick();
    // Logger settings on the Inputs page: CAN speeds, loop logging, the Tufo record rate.
    void InputsShow();
    void CS1160Click();
    void CS11MClick();
    void CS2160Click();
    void CS21MClick();
    void LoopLogClick();
    void TufoRateComboChange();
    // The Functions page's "(...)": the function table editor for the current row's table.
    void EllipsisBtnClick();
    // Groups page and the Outputs page's group filter.
    void GroupsShow();
    void GroupBoxChange();
    void AddGroupClick();
    void GroupNameExit();
    void DeleteGroupClick();
    void IncludeBtnClick();
    void ExcludeBtnClick();
    void IncAllBtnClick();
    void ExAllBtnClick();
    void OutputsShow();
    void OPGroupBoxChange();
    void HideNoRecordClick();
    // A click on the Outputs grid's header row orders the list by that column.
    void OutputsGridMouseDown(QPoint at);
    // Status panel 0: "Maximum run time = ...".
    void RefreshRunTime();
    QString RunTimePanelText() const;

    void HideCellEditors();
    void ShowPageGrids();
    void FillCombo(int kind);
    void SelectComboText(const QString& text);

    QTabWidget* SetupPC = nullptr;
    std::array<QWidget*, SetupPageCount> Sheets{};
    components::TControlGrid* InputsGrid = nullptr;
    components::TControlGrid* SensorsGrid = nullptr;
    components::TControlGrid* FuncTabGrid = nullptr;
    components::TControlGrid* BitmaskGrid = nullptr;
    components::TControlGrid* IntegratorGrid = nullptr;
    components::TControlGrid* OutputsGrid = nullptr;
    components::TControlGrid* LightsGrid = nullptr;
    components::TControlGrid* LogGrid = nullptr;
    QPlainTextEdit* NotesMemo = nullptr;
    // Groups page.
    QLineEdit* GroupName = nullptr;
    QPushButton* AddGroup = nullptr;
    QPushButton* DeleteGroup = nullptr;
    QListWidget* SrcList = nullptr;
    QListWidget* DstList = nullptr;
    QPushButton* IncludeBtn = nullptr;
    QPushButton* IncAllBtn = nullptr;
    QPushButton* ExcludeBtn = nullptr;
    QPushButton* ExAllBtn = nullptr;
    QCheckBox* HideNoRecord = nullptr;
    QComboBox* GroupBox = nullptr;
    QComboBox* OPGroupBox = nullptr;
    QLineEdit* NameEdit = nullptr;
    components::TVEdit* VEdit = nullptr;
    QComboBox* Combo = nullptr;
    QPushButton* EllipsisBtn = nullptr;
    QPushButton* BtnPrint = nullptr;
    QPushButton* BtnSave = nullptr;
    QPushButton* BtnProg = nullptr;
    QPushButton* BtnClose = nullptr;
    QPushButton* InpInsert = nullptr;
    QPushButton* InpDel = nullptr;
    QPushButton* OutDel = nullptr;
    QComboBox* CardSize = nullptr;
    QComboBox* TufoRateCombo = nullptr;
    QLabel* TufoRateLab = nullptr;
    QPushButton* BitmaskIns = nullptr;
    QPushButton* BitmaskDel = nullptr;
    QPushButton* IntAdd = nullptr;
    QPushButton* IntDel = nullptr;
    QGroupBox* CSGB = nullptr;
    QWidget* CSB2 = nullptr;
    QRadioButton* CS1160 = nullptr;
    QRadioButton* CS11M = nullptr;
    QRadioButton* CS2160 = nullptr;
    QRadioButton* CS21M = nullptr;
    QCheckBox* LoopLog = nullptr;
    QStatusBar* MRTStatus = nullptr;
    QLabel* MRTPanel0 = nullptr;
    QMenu* InsDelPopup = nullptr;
    QAction* Insert1 = nullptr;
    QAction* Delete1 = nullptr;
    std::array<QLabel*, SetupPageCount> EmptyLabels{};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    // Where the editor shown was loaded from: its page, row and column.
    struct EditCell
    {
        SetupPage page = SetupPage::Inputs;
        int row = -1;
        int col = -1;
        int comboKind = -1;
    };
    void BuildPages();
    void DrawCell(SetupPage page, QPainter* painter, int col, int row, QRect rect, int state);
    void SetupGrid(components::TControlGrid* grid, SetupPage page);
    void WidenToHeaders(components::TControlGrid* grid, SetupPage page);
    void FitGrid(components::TControlGrid* grid);
    // Ends the edit in progress on the page's grid, writing it.
    void EndEdit();
    void SelectRow(SetupPage page, int row);
    QWidget* EditorWidget(CellEditor editor) const;
    // Asks before closing with unsaved changes; true to close.
    bool MayClose();
    void ApplyViewMode();
    void RefreshCaption();
    void RequestClose();
    void BuildSettings();
    void BuildGroupsPage();
    // Rebuilds the output list and the Outputs grid, keeping the current output selected.
    void RefreshOutputs();
    void FlagClick(FlagControl control);

    SetupModel model_;
    SetupHost& host_;
    SetupOperations ops_;
    SetupCells cells_;
    SetupPages pages_;
    SetupSettings settings_;
    SetupGroups groups_;
    EditCell edit_;
    std::vector<ComboEntry> comboEntries_;
    std::array<std::vector<QString>, SetupPageCount> headers_;
    bool loading_ = false;
    bool closing_ = false;
    bool closePosted_ = false;
    bool cancelling_ = false; // an editor left by Escape writes nothing
    bool shown_ = false;
};

} // namespace qyr::logsetup
