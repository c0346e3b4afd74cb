#pragma once

// The template-button set-up: the list of the current ECU's template buttons, each with its
// icon and file, on a grid that hosts an icon button, a path edit and "Browse" over its cells.
#include <QDialog>

#include <stdexcept>
#include <string>

class QFontMetrics;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace qyr::components {
class TControlGrid;
}

namespace qyr::shell {

class General;
class KzDialogs;
class TemplateButtonList;

// Appending a template that already has a button.
class ETemplateExists : public std::runtime_error
{
public:
    ETemplateExists() : std::runtime_error("Template exists") {}
};

class TConfigTempBtns : public QDialog
{
    Q_OBJECT

public:
    // The set-up of the current list; with a template file, that file is appended as a new
    // button first. Throws ETemplateExists when one of the buttons has that file already.
    // Browse chooses through dialogs and keeps the folder in general; either may be null
    // (then the window makes its own).
    TConfigTempBtns(QWidget* owner, KzDialogs* dialogs, General* general,
                    std::string templateFile = {});
    ~TConfigTempBtns() override;

    const std::string& TemplateFile() const { return templateFile_; }

    qyr::components::TControlGrid* TBGrid() const { return grid_; }
    QPushButton* AddBtn() const { return addBtn_; }
    QPushButton* DelBtn() const { return delBtn_; }
    QToolButton* IconBtn() const { return iconBtn_; }
    QLineEdit* TFNEdit() const { return fnEdit_; }
    QPushButton* Browse() const { return browse_; }

    // A template's path as its cell shows it in width pixels.
    static QString FileCellText(const QFontMetrics& metrics, const QString& path, int width);

    // The handlers, public for the tests that drive the dialog as a user would.
    void AddBtnClick();
    void DelBtnClick();
    void UpButtonClick();
    void DownButtonClick();
    void BrowseClick();
    void IconBtnClick();
    void TFNEditExit();
    // Selects a cell of the grid as a click would.
    void SelectCell(int col, int row);
    // Every way of closing first drops the rows without a path.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::string TemplateFileName(int n);
    void SetTemplateFileName(int n, const std::string& text);
    int TemplateIcon(int n);
    void SetTemplateIcon(int n, int icon);
    int ButtonCount();
    void EnsureSlots(int count);
    void SwapButtons(int n);
    void RefreshGrid();
    void Panel2Resize();
    void TBGridNewSelection();
    void TBGridDrawCell(QPainter* painter, int col, int row, QRect rect, int state);
    void TBGridFocusControl(QKeyEvent* key);
    void FormClose();

    KzDialogs* dialogs_;
    General* general_;
    std::string templateFile_;
    qyr::components::TControlGrid* grid_;
    QWidget* panel2_;
    QLabel* emptyText_;
    QPushButton* addBtn_;
    QPushButton* delBtn_;
    QPushButton* upButton_;
    QPushButton* downButton_;
    QPushButton* okBtn_;
    QToolButton* iconBtn_;
    QLineEdit* fnEdit_;
    QPushButton* browse_;
    bool closed_ = false;
};

} // namespace qyr::shell
