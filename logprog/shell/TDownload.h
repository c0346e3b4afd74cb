#pragma once

// "Downloading from ECU": reads a serial logger's memory into a raw file through the link
// (CommsLib): wake-up queries until the logger is online, the dump command, then the dump
// itself with its progress, and the blocks written when it is done.
#include "platform/os/WindowMessages.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qyr::ui {
class WindowOwner;
}

namespace qyr::logshell {

// The bauds a refused dump command asks for, by its lParam.
inline constexpr int32_t DumpBauds[] = {9600, 19200, 38400, 57600, 115200, 131072};

class TDownload : public QDialog
{
    Q_OBJECT

public:
    explicit TDownload(QWidget* owner = nullptr);
    ~TDownload() override;

    // port 1 to 4 (any other: 4), the link's baud and the raw file written.
    void Setup(int port, int32_t baud, const std::string& fileName);

    os::WindowHandle Handle() const;
    QLabel* Info() const { return info_; }
    QProgressBar* Gauge() const { return gauge_; }
    QPushButton* CancelBtn() const { return cancel_; }
    QTimer* AbortTimer() const { return abortTimer_; }
    QTimer* OnlineTimer() const { return onlineTimer_; }
    std::string PortName() const;

    // Published handlers.
    void FormShow();
    void CancelClick();
    void HandleMessage(const os::WindowMessage& message);
    // The timers' handlers: the close after a failed start or a cancel, and the one-shot
    // request for the logger's status flags.
    void AbortTimerTimer();
    void OnlineTimerTimer();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LinkStatus(int32_t status);
    void DumpProgress(int32_t kind, os::LParam lParam);
    void DumpDone(void* block);
    // A non-zero result of a start comes back as a link status, which nothing acts on.
    void Check(int32_t result);

    std::unique_ptr<ui::WindowOwner> owner_;
    QLabel* info_;
    QProgressBar* gauge_;
    QPushButton* cancel_;
    QTimer* abortTimer_;
    QTimer* onlineTimer_;
    int port_ = 1;
    int32_t baud_ = 38400;
    std::string fileName_;
    bool aborted_ = false;
    bool querying_ = false;
    bool downloading_ = false;
    bool started_ = false;
    int32_t blockCount_ = 0;
    int32_t received_ = 0;
    // Blocks the link could not place (a copy after a lost request or reply), 0-based.
    std::vector<int32_t> uncertain_;
    std::vector<int32_t> leftOut_; // DP_COPY_LEFT_OUT
};

// The question asked before a download with blocks the link could not place is kept; blocks
// are 0-based, named from 1.
std::string UncertainBlocksText(const std::vector<int32_t>& blocks,
                                const std::vector<int32_t>& leftOut = {});

// File > Read for the serial loggers: the download window on ProgramDir/QyrDownload.bin at
// 38400 baud on COM1. False in every case: the Read command does nothing further.
bool ReadFromLogger(QWidget* owner, const std::string& programDir);

} // namespace qyr::logshell
