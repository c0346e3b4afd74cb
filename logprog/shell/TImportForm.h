#pragma once

// "Import CSV Files": a preview of the first ten lines of a text table, the import options, and
// "Import..." which turns the table into a data file and saves it where the user says.
#include "logprog/model/CsvImport.h"
#include "logprog/model/LogSettings.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace qyr::logshell {

class TImportForm : public QDialog
{
    Q_OBJECT

public:
    // settings: the data folder the save dialog starts in, updated (and stored) on a save.
    explicit TImportForm(logmodel::LogSettings& settings, QWidget* parent = nullptr);
    ~TImportForm() override;

    // Keeps the file name and shows its first ten lines; a file with fewer lines lowers
    // StartRow's maximum to their number. False when the file cannot be read; PreviewError()
    // then names the file and the reason.
    bool Preview(const std::string& fileName);
    const std::string& PreviewError() const { return previewError_; }

    QTableWidget* PreviewGrid = nullptr;
    QSpinBox* StartRow = nullptr;
    QCheckBox* ChannelLabelCB = nullptr;
    QGroupBox* ImportType = nullptr;
    QRadioButton* IntegerImport = nullptr;
    QRadioButton* FloatImport = nullptr;
    QPushButton* ImportBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // 0 "Integer Import", 1 "Float Import".
    int ImportTypeIndex() const;
    // The options the controls stand for.
    logmodel::CsvImportOptions Options() const;

    // Imports, then asks where to save. A failed import says why and leaves the form open;
    // otherwise the form closes with OK, a cancelled save having imported nothing.
    void ImportBtnClick();
    void CancelBtnClick();
    // A click on a preview row starts the import there.
    void PreviewGridClick(int row);

    // True only when a data file was saved; its name.
    bool Result() const { return result_; }
    const std::string& SavedFile() const { return savedFile_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The preview's line column as wide as its widest line, at least to the grid's edge.
    void FitPreviewColumn();
    // The save dialog; on OK the session is saved. The session is closed either way.
    bool SaveImport(logmodel::SessionHandle session);

    logmodel::LogSettings& settings_;
    std::string source_;
    std::string previewError_;
    bool result_ = false;
    std::string savedFile_;
};

} // namespace qyr::logshell
