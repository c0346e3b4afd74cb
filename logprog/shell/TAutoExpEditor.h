#pragma once

// The auto-export template editor: where the pair goes and under which name, the export
// template whose channels it takes, the range and a program to start on the result.
#include "logprog/model/LogSettings.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qyr::logshell {

class TAutoExpEditor : public QDialog
{
    Q_OBJECT

public:
    explicit TAutoExpEditor(const logmodel::LogSettings& settings, QWidget* parent = nullptr);

    // False until saved, true after a save or a load.
    bool Saved = false;

    QRadioButton* AbsDir = nullptr;
    QLineEdit* AbsDirEdit = nullptr;
    QPushButton* OpFolderBrowse = nullptr;
    QRadioButton* CreateOffSource = nullptr;
    QLineEdit* OffSourceEdit = nullptr;
    QLineEdit* ExpFNameEdit = nullptr;
    QPushButton* ExpTemplateBrowse = nullptr;
    QCheckBox* RunProg = nullptr;
    QLineEdit* RunProgEdit = nullptr;
    QPushButton* ProgBrowse = nullptr;
    QGroupBox* ExportRange = nullptr;
    QRadioButton* CurrentZoom = nullptr;
    QRadioButton* EntireRun = nullptr;
    QRadioButton* UseOriginal = nullptr;
    QRadioButton* UseThis = nullptr;
    QLineEdit* OutputFName = nullptr;
    QPushButton* SaveBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

    // The controls from a template file; false (controls unchanged) when it is none, with
    // LoadError() naming the file and the reason.
    bool LoadTemplate(const std::string& fileName);
    const std::string& LoadError() const { return loadError_; }
    // Checks the controls and saves; false after an error box.
    bool SaveTemplate(const std::string& fileName);

    void OpFolderBrowseClick();
    void ExpTemplateBrowseClick();
    void ProgBrowseClick();
    // The save dialog, then SaveTemplate; true when saved.
    bool SaveBtnClick();
    void CloseBtnClick();
    // Closing unsaved asks to save; false keeps the editor open.
    bool FormCloseQuery();

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::string loadError_;
    void Changed() { Saved = false; }

    std::string programDir_;
    std::string templatesDir_;
    bool closing_ = false;
};

} // namespace qyr::logshell
