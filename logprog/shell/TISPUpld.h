#pragma once

// "Ruvo Programming": sends the Ruvo program file to the logger in 64-byte blocks through the
// link (CommsLib) and closes with OK once the logger reports the upload finished.
#include "logprog/model/LogSettings.h"
#include "platform/os/WindowMessages.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qyr::ui {
class WindowOwner;
}

namespace qyr::logshell {

class TISPUpld : public QDialog
{
    Q_OBJECT

public:
    // comPort: the program's COM port setting (2 to 8 name that port, anything else COM1).
    explicit TISPUpld(int32_t comPort, QWidget* owner = nullptr);
    ~TISPUpld() override;

    std::string FileName;

    os::WindowHandle Handle() const;
    QLabel* InfoLab() const { return infoLab_; }
    QProgressBar* ProgressBar() const { return progressBar_; }
    QPushButton* CancelBtn() const { return cancel_; }
    bool Success() const { return success_; }
    size_t ImageSize() const { return image_.size(); }
    std::string PortName() const;

    // Published handlers; FormShow runs the three steps.
    void FormShow();
    bool LoadImage();
    bool OpenLink();
    void StartProgramming();
    void Finish();
    void CancelClick();
    void HandleMessage(const os::WindowMessage& message);

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<ui::WindowOwner> owner_;
    int32_t comPort_;
    QLabel* infoLab_;
    QProgressBar* progressBar_;
    QPushButton* cancel_;
    std::vector<uint8_t> image_;
    bool success_ = false;
    bool finished_ = false;
};

// The Ruvo's Program command: the setup exported as the program file, then sent through the
// upload window on the program's COM port.
bool ProgramRuvo(QWidget* owner, const logmodel::LogSettings& settings,
                 const std::string& setupFile);

} // namespace qyr::logshell
