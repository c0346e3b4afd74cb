#pragma once

// The logger card windows: "Card Eraser" (TEraseCard, shown while EraseCard runs) and the SRAM
// card format window (TFCForm) over the driver stand-in of LoggerCards.
#include "logprog/model/LoggerCards.h"

#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace qyr::logshell {

class TEraseCard : public QDialog
{
    Q_OBJECT

public:
    explicit TEraseCard(QWidget* owner = nullptr);
    QLabel* Whappenin() const { return whappenin_; }
    QLabel* Progress() const { return progress_; }
    QProgressBar* ProgressBar() const { return progressBar_; }

private:
    QLabel* whappenin_;
    QLabel* progress_;
    QProgressBar* progressBar_;
};

// Erases and verifies the card log file with window showing the steps; the outcome in a box.
// True when the erase ran without a bad byte.
bool EraseCard(TEraseCard& window, const std::string& fileName);

class TFCForm : public QDialog
{
    Q_OBJECT

public:
    explicit TFCForm(QWidget* owner = nullptr);
    ~TFCForm() override;

    // Opens the driver and reads the slot's card size; false (after its box) when either
    // fails, and the window is not to be shown.
    bool Prepare(int slot);

    QLabel* FormatMsg() const { return formatMsg_; }
    QComboBox* SizeCombo() const { return sizeCombo_; }
    QPushButton* FormatBtn() const { return formatBtn_; }
    int ChosenSize() const { return chosen_; }
    int DetectedSize() const { return detected_; }
    bool DriverOpen() const { return driver_.Open(); }

    // Published handlers.
    void SizeComboChange();
    void FormatBtnClick();
    void HelpBtnClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void CloseDriver();

    logmodel::SramDriver driver_;
    int slot_ = 0;
    int chosen_ = 0;
    int detected_ = 0;
    QLabel* formatMsg_;
    QComboBox* sizeCombo_;
    QPushButton* formatBtn_;
    QPushButton* cancelBtn_;
    QPushButton* helpBtn_;
};

} // namespace qyr::logshell
