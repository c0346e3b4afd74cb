#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace qyr::link {

class MainWindowServices;

// "Wake up": shows whether the ECU answers while the user powers it up, from the status
// window's online state every 200 ms (the shared multi-timer, for as long as the dialog lives).
class TWakeUpForm : public QDialog
{
    Q_OBJECT

public:
    // main: whose multi-timer polls; without one nothing polls.
    TWakeUpForm(QWidget* owner, MainWindowServices* main);
    ~TWakeUpForm() override;

    QLabel* StatusLabel = nullptr;
    QPushButton* Button = nullptr;

    void TimerTimer();
    void ButtonClick();
    void done(int result) override;

private:
    void RemoveTimer();

    // 0 nothing shown yet, 1 online shown, 2 offline shown.
    int shown_ = 0;
    MainWindowServices* main_;
    bool registered_ = false;
};

} // namespace qyr::link
