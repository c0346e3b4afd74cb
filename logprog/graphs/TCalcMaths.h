#pragma once

// "Maths Evaluator": the small modal window that runs the maths evaluator over one data
// session, showing what it considers and how far the channel in hand has come, with Cancel.
// The run starts once, when the window is first shown or activated, and the window closes
// itself with mrOk when the run ends (also after Cancel or an arithmetic error).
#include "logprog/model/MathsEvaluator.h"

#include <QDialog>

#include <functional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qyr::graphs {

class TCalcMaths : public QDialog, private logmodel::MathsReport
{
public:
    TCalcMaths(logmodel::SessionHandle session, std::vector<int32_t> recalculate,
               std::vector<int32_t> calculate, QWidget* parent = nullptr);

    QLabel* Status = nullptr;
    QProgressBar* Progress = nullptr;
    QPushButton* CancelBtn = nullptr;

    // Queues the run the first time; later activations do nothing.
    void FormActivate();
    // Only asks the run to stop; the run closes the window.
    void CancelBtnClick();
    void FormClose();

    bool Started() const { return started_; }
    bool Running() const { return running_; }
    // Each status text as it is shown (tests watch the order).
    void SetStatusObserver(std::function<void(const QString&)> observer)
    {
        observer_ = std::move(observer);
    }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void MathsStart();
    void ShowStatus(const std::string& text) override;
    void ShowProgress(int percent) override;
    void Pump() override;

    logmodel::SessionHandle session_;
    std::vector<int32_t> recalculate_;
    std::vector<int32_t> calculate_;
    logmodel::MathsEvaluator evaluator_;
    bool started_ = false;
    bool running_ = false;
    std::function<void(const QString&)> observer_;
};

// Runs the window modally through the dialog seam over the session's lists.
int RunMathsEvaluator(logmodel::SessionHandle session, const std::vector<int32_t>& recalculate,
                      const std::vector<int32_t>& calculate, QWidget* parent = nullptr);

} // namespace qyr::graphs
