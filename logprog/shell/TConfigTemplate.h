#pragma once

// The template button configuration: the graph-template buttons with the auto-run template,
// or the export-template buttons, each row an icon and a file on a grid that hosts an icon
// button, a file edit and "Browse" over its current cell. The dialog edits the main window's
// lists in place, so every way of closing keeps the edits; the caller stores them afterwards.
#include "logprog/model/LogSettings.h"
#include "platform/ui/ChildSignals.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace qyr::components {
class TControlGrid;
}

namespace qyr::logshell {

class TConfigTemplate : public QDialog
{
    Q_OBJECT

public:
    // settings: the main window's lists (templates, auto-run, export templates) and its
    // templates folder. Graph mode until SetExportMode.
    explicit TConfigTemplate(logmodel::LogSettings& settings, QWidget* owner = nullptr);
    ~TConfigTemplate() override { ui::DisconnectChildrenFrom(*this); }

    void SetGraphMode();
    void SetExportMode();
    bool ExportMode() const { return exportMode_; }

    // The grid's columns.
    static constexpr int MarkerCol = 0;
    static constexpr int IconCol = 1;
    static constexpr int FileCol = 2;
    static constexpr int BrowseCol = 3;

    components::TControlGrid* TemplateGrid() const { return grid_; }
    QLabel* NoTemplates() const { return noTemplates_; }
    QPushButton* AddBtn() const { return addBtn_; }
    QPushButton* DeleteBtn() const { return deleteBtn_; }
    QToolButton* MoveUpBtn() const { return moveUp_; }
    QToolButton* MoveDownBtn() const { return moveDown_; }
    QToolButton* IconBtn() const { return iconBtn_; }
    QLineEdit* FNameEdit() const { return fNameEdit_; }
    QPushButton* BrowseBtn() const { return browseBtn_; }
    QGroupBox* ARGroup() const { return arGroup_; }
    QCheckBox* ARActive() const { return arActive_; }
    QLineEdit* AREdit() const { return arEdit_; }

    // The published handlers, public so tests drive the dialog as a user does.
    void FormShow();
    void OKClick();
    void AddClick();
    void DeleteClick();
    void MoveUpClick();
    void MoveDownClick();
    void IconBtnClick();
    void BrowseClick();
    void FNameEditExit();
    void TemplateGridNewSelection();
    // A click on the grid: the icon column opens the chooser, the Browse column the file
    // dialog, unless an arrow key is held.
    void TemplateGridClick();
    void ARActiveClick();
    void AREditExit();
    void ARBrowseClick();
    // Makes a cell current as a click or a key would.
    void SelectCell(int col, int row);
    bool ArrowKeyHeld() const { return arrowHeld_; }

    // A file name typed and not yet left is kept whichever way the dialog closes.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<logmodel::TemplateButton>& List();
    void RefreshGrid();
    void SwapRows(int first);
    void LeaveEditor();
    void TemplateGridDrawCell(QPainter* painter, int col, int row, QRect rect, int state);
    void TemplateGridFocusControl(QKeyEvent* key);
    // The file chosen through the main window's open dialog, or empty.
    std::string ChooseFile(const QString& title, const std::string& current, bool exportFiles);

    logmodel::LogSettings& settings_;
    bool exportMode_ = false;
    bool arrowHeld_ = false;
    // The row whose file the edit shows.
    int editRow_ = -1;
    components::TControlGrid* grid_;
    QLabel* noTemplates_;
    QPushButton* addBtn_;
    QPushButton* deleteBtn_;
    QToolButton* moveUp_;
    QToolButton* moveDown_;
    QPushButton* okBtn_;
    QToolButton* iconBtn_;
    QLineEdit* fNameEdit_;
    QPushButton* browseBtn_;
    QGroupBox* arGroup_;
    QCheckBox* arActive_;
    QLineEdit* arEdit_;
    QPushButton* arBrowse_;
};

} // namespace qyr::logshell
