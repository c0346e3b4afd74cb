#pragma once

// A configuration wizard: the configurations of one wizard of "WizInfo.wcf" for the
// calibration's ECU type, marked where the calibration already holds them, with their notes; OK
// applies the chosen one as one undo step. Opened modally from the Wizards menu and by the
// injector change.
#include "calprog/setup/SetupContext.h"
#include "calprog/setup/WizardFile.h"

#include "calprog/model/CalibrationRef.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace qyr::model {
class DLLInterface;
}

namespace qyr::setup {

class TWizardForm : public QDialog
{
    Q_OBJECT

public:
    // name: the wizard's menu caption; its "&" marks are dropped. The wizard reads and writes
    // the calibration given.
    TWizardForm(QWidget* owner, const std::string& name, model::CalibrationRef calibration,
                const SetupContext& context);
    ~TWizardForm() override;

    QWidget* ConfigPanel = nullptr;
    QWidget* MemoPanel = nullptr;
    QWidget* ButtonPanel = nullptr;
    QTreeWidget* Grid = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

    const std::string& WizardName() const { return name_; }
    WizardOutcome Outcome() const { return outcome_; }
    bool SessionOpen() const { return file_ && file_->IsOpen(); }
    int MatchCount() const { return matchCount_; }
    int LastMatch() const { return lastMatch_; }
    // Whether configuration i (0 for the first row) matches.
    bool Matches(int i) const;
    int ConfigurationCount() const { return int(configurations_.size()); }
    // The current row, counted from 1 below the header; 0 when none.
    int CurrentRow() const;

    // The match mark, drawn here.
    static const QPixmap& MatchMark();

    // The handlers under their published names; rows count from 1 below the header.
    void FormShow();
    void GridSelectCell(int row);
    void OKButtonClick();
    void CancelButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void Fail(WizardOutcome outcome);
    void FillGrid();
    // The last configuration of the name of row's entry.
    const WizardConfiguration* ConfigurationOfRow(int row) const;

    std::string name_;
    model::CalibrationRef calibration_;
    SetupContext context_;
    WizardOutcome outcome_ = WizardOutcome::Ready;
    std::unique_ptr<model::DLLInterface> library_;
    std::unique_ptr<WizardFile> file_;
    std::vector<WizardConfiguration> configurations_;
    std::vector<bool> matches_;
    int matchCount_ = 0;
    int lastMatch_ = -1;
};

// The folder of the program's files, ending with "/": the main window's (linkHost), else the
// folder of the executable.
std::string SetupProgramFolder(link::MainWindowServices* linkHost);

} // namespace qyr::setup
