#pragma once

// The maths library editor: the equations of one library as a table of name, equation and an
// edit button that opens the equation editor, with the current logger setup's channels offered
// as inputs. The rows are edited in memory and built into a new library at every save.
#include "logprog/model/EquationText.h"
#include "logprog/model/LogSettings.h"
#include "logprog/model/VelmoraImport.h"

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace qyr::logshell {

class TMathsLib : public QDialog
{
    Q_OBJECT

public:
    // settings: the program's current maths library and maths folder, updated by a save.
    explicit TMathsLib(logmodel::LogSettings& settings, QWidget* parent = nullptr);
    ~TMathsLib() override;

    // Prepare the editor; false (after a message where the reason is the user's business)
    // when it cannot be shown.
    bool OpenLibrary(const std::string& library, const std::string& setup);
    bool NewLibrary(const std::string& setup);

    QTableWidget* EquationGrid = nullptr;
    QLabel* NoEquations = nullptr;
    QPushButton* AddEq = nullptr;
    QPushButton* DelEq = nullptr;
    QPushButton* SaveBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

    const std::vector<logmodel::TMaths>& Rows() const { return rows_; }
    const std::string& FileName() const { return fileName_; }
    bool Saved() const { return saved_; }
    // Whether any equation or name was edited; the caller then recalculates with the library.
    bool Changed() const { return changed_; }

    void EllipsisBtnClick(int row);
    void AddEqClick();
    void DelEqClick();
    void EditBoxExit(int row, const std::string& name);
    // True when the library was saved.
    bool SaveBtnClick();
    void CloseBtnClick();
    // The close rules; false keeps the editor open (a save that failed).
    bool FormCloseQuery();

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    enum class SaveResult
    {
        Saved,
        Cancelled,
        Failed,
    };
    SaveResult SaveAs();
    bool OpenSetup(const std::string& setup);
    bool SaveTo(const std::string& fileName);
    void FillGrid();
    void ShowRow(int row);
    void Modified(bool equationEdited);
    void CloseSessions();

    logmodel::LogSettings& settings_;
    std::vector<logmodel::TMaths> rows_;
    logmodel::SessionHandle library_ = -1;
    logmodel::SessionHandle setup_ = -1;
    std::string fileName_;
    bool saved_ = true;
    bool changed_ = false;
    bool filling_ = false;
    bool closing_ = false;
};

} // namespace qyr::logshell
