#pragma once

// The filter table: "QyrFilter.mth" in the program folder, a maths library made only of
// moving-average filters, one per chosen channel, applied to every data file when it opens.
// The dialog edits the library session in place and saves it on close when anything changed.
#include "logprog/model/VelmoraImport.h"

#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace qyr::components {
class TVEdit;
}

namespace qyr::logshell {

// The filter table's file in the program folder.
std::string FilterTableFile(const std::string& programDir);

class TFilterForm : public QDialog
{
    Q_OBJECT

public:
    explicit TFilterForm(const std::string& programDir, QWidget* parent = nullptr);
    ~TFilterForm() override;

    // The channels of the logger setup for the drop-down list; false when the setup is missing,
    // unreadable, no logger setup or without channels (the caller says "Could not open setup
    // file." and closes the dialog).
    bool LoadChannelNames(const std::string& setup);

    QTableWidget* EquationGrid = nullptr;
    QLabel* NoFilters = nullptr;
    QComboBox* ComboBox = nullptr;
    components::TVEdit* VEditBox = nullptr;
    QPushButton* InsBtn = nullptr;
    QPushButton* DelBtn = nullptr;
    QPushButton* OKBtn = nullptr;

    // Whether the filter table was changed and saved; the caller then recalculates.
    bool Changed() const { return changed_; }
    const std::string& FileName() const { return fileName_; }

    // The cells as shown: the filtered channel and the filter width of a row.
    std::string ChannelOf(int row) const;
    int WidthOf(int row) const;

    void EquationGridNewSelection(int row, int column);
    void InsBtnClick();
    void DelBtnClick();
    void OKBtnClick();
    // Names the row's filter after the chosen channel.
    void ComboBoxChange(const std::string& name);
    void VEditBoxExit();
    // Commits the width field, saves when anything changed and closes the session; false keeps
    // the dialog open (a save that failed, said to the user).
    bool FormClose();

    void done(int result) override;

private:
    int RowCount() const;
    void FillGrid();
    void HideEditors();

    std::string fileName_;
    logmodel::SessionHandle session_ = -1;
    int editRow_ = -1;
    bool modified_ = false;
    bool changed_ = false;
    bool closing_ = false;
};

} // namespace qyr::logshell
