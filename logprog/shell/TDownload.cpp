/*
 * Runs a logger dump as a modal window driven by messages posted to its WindowOwner handle, which
 * HandleMessage sorts. Showing the window opens the port and starts a chain of polls; the online
 * status ends the chain and sends a command, whose answer starts the dump. Progress messages then
 * fill the counters that DumpDone reads to decide what goes into the file. The flags mark the
 * stage reached: querying_ stops the polling, downloading_ blocks a second command, and aborted_
 * turns the result into mrCancel.
 */
#include "logprog/shell/TDownload.h"

#include "common/core/DumpWords.h"

#include "logprog/model/CommsLib.h"
#include "logprog/model/LogMessages.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/MemoryBlock.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace qyr::logshell {

namespace {

constexpr int32_t DumpSelector = 0x43;
constexpr int32_t LoggerKey = 244;
// A cancelled dump with more blocks than this offers to keep them.
constexpr int32_t KeepAfterBlocks = 10;

} // namespace

// The window hints leave a title bar without a close button, so Cancel is the visible way out
// while the link is busy.
TDownload::TDownload(QWidget* owner)
    : QDialog(owner,
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Download"));
    setWindowTitle(QStringLiteral("Downloading from ECU"));
    resize(300, 110);
    auto* layout = new QVBoxLayout(this);
    info_ = new QLabel(QStringLiteral("Initialising Comms..."), this);
    info_->setObjectName(QStringLiteral("Info"));
    gauge_ = new QProgressBar(this);
    gauge_->setObjectName(QStringLiteral("Gauge"));
    gauge_->setRange(0, 100);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("Cancel"));
    // Keeps the dialog from making Cancel its default button, so Enter does not stop a running
    // download.
    cancel_->setAutoDefault(false);
    layout->addWidget(info_);
    layout->addWidget(gauge_);
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);
    abortTimer_ = new QTimer(this);
    abortTimer_->setObjectName(QStringLiteral("AbortTimer"));
    // QTimer repeats by default, so the handlers of both timers stop them first and act once per
    // start.
    abortTimer_->setInterval(1000);
    onlineTimer_ = new QTimer(this);
    onlineTimer_->setObjectName(QStringLiteral("ONLINETIMER"));
    onlineTimer_->setInterval(1000);
    connect(abortTimer_, &QTimer::timeout, this, &TDownload::AbortTimerTimer);
    connect(onlineTimer_, &QTimer::timeout, this, &TDownload::OnlineTimerTimer);
    connect(cancel_, &QPushButton::clicked, this, &TDownload::CancelClick);
    owner_ = std::make_unique<ui::WindowOwner>(
        [this](const os::WindowMessage& message) { HandleMessage(message); });
}

// Defined here because the header only forward-declares WindowOwner, and unique_ptr needs the
// complete type to delete it.
TDownload::~TDownload() = default;

void TDownload::Setup(int port, int32_t baud, const std::string& fileName)
{
    port_ = port;
    baud_ = baud;
    fileName_ = fileName;
}

os::WindowHandle TDownload::Handle() const
{
    return owner_->Handle();
}

// Port 2 gives COM2, while 0, 4 and 9 give COM4.
std::string TDownload::PortName() const
{
    return "COM" + std::to_string(port_ >= 1 && port_ <= 3 ? port_ : 4);
}

// Showing the window starts the communication, so Setup must have been called before.
void TDownload::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Resets the stage flags and counters before opening the port. started_ is left alone, so the
// wake-up polls and the online timer start once per object even if the window is shown again.
void TDownload::FormShow()
{
    aborted_ = false;
    querying_ = false;
    downloading_ = false;
    blockCount_ = 0;
    received_ = 0;
    gauge_->setValue(0);
    const uint8_t header[2] = {0, 0};
    if (logmodel::Comms().InitComs(Handle(), 0, PortName(), baud_, 'O', 1, 8, header, 0, false) !=
        0) {
        // The close is left to the abort timer, so the error text stays readable for about a
        // second.
        info_->setText(QStringLiteral("Error starting comms"));
        aborted_ = true;
        abortTimer_->start();
        return;
    }
    if (started_)
        return;
    // Two wake-up polls start the conversation; the status flags follow a second later.
    os::PostMessage(Handle(), link::WM_QUERYDONE, 0, 0);
    os::PostMessage(Handle(), link::WM_QUERYDONE, 0, 0);
    started_ = true;
    onlineTimer_->start();
}

void TDownload::OnlineTimerTimer()
{
    onlineTimer_->stop();
    logmodel::Comms().AddFlagData(Handle(), 6);
}

void TDownload::AbortTimerTimer()
{
    abortTimer_->stop();
    logmodel::Comms().CloseComs();
    done(ui::mrCancel);
}

// Does not close at once. If the link answers the abort with DP_DONE within the second, DumpDone
// stops the timer and can offer the blocks received so far; otherwise the timer closes the port
// and the window.
void TDownload::CancelClick()
{
    aborted_ = true;
    logmodel::Comms().AbortDump();
    abortTimer_->start();
}

void TDownload::Check(int32_t result)
{
    if (result != 0)
        os::PostMessage(Handle(), link::WM_LINKSTATUS, os::WParam(uint32_t(result)), 0);
}

// A failed query is treated like an answered one: both lead to the next poll, so polling goes on
// while the logger is silent. The two messages posted by FormShow carry a zero lParam and so have
// no block to free.
void TDownload::HandleMessage(const os::WindowMessage& message)
{
    switch (message.message) {
    case link::WM_QUERYDONE:
    case link::WM_QUERYFAILED:
        // A query's reply block is ours once delivered.
        if (ui::CarriesMemoryBlock(message) && message.lParam != 0)
            os::MemBlockFree(reinterpret_cast<void*>(message.lParam));
        if (!querying_) {
            const uint8_t poll[9] = {};
            logmodel::Comms().AddQuery(Handle(), poll, 0, 8, 0);
        } else {
            // The command is already under way, so a late poll answer beeps and queues nothing,
            // which ends the chain.
            QApplication::beep();
        }
        break;
    case link::WM_LINKSTATUS:
        LinkStatus(int32_t(message.wParam));
        break;
    case link::WM_COMMANDDONE:
        Check(logmodel::Comms().Dump(Handle(), DumpSelector, baud_, 0, 0));
        break;
    case link::WM_COMMANDFAILED: {
        // The failed command names the baud the logger wants; an index off the table starts
        // nothing.
        const os::LParam index = message.lParam;
        // An lParam of 3 restarts the dump at 57600 baud; -1 or 6 lies outside the six entries and
        // is ignored.
        if (index >= 0 && index < os::LParam(std::size(DumpBauds)))
            Check(logmodel::Comms().DumpWithParity(Handle(), DumpSelector, DumpBauds[size_t(index)],
                                                   0, 0));
        break;
    }
    case link::WM_DUMPPROGRESS:
        DumpProgress(int32_t(message.wParam), message.lParam);
        break;
    default:
        break;
    }
}

// downloading_ is set once the block count arrives, so an online status during the transfer does
// not send the command again.
void TDownload::LinkStatus(int32_t status)
{
    if (status != link::LS_ONLINE || downloading_)
        return;
    info_->setText(QStringLiteral("Querying Logger"));
    // Set before the command is queued, so that poll answers still on their way do not queue more
    // polls.
    querying_ = true;
    // Bytes 2 and 3 carry nothing the logger reads.
    const uint8_t frame[8] = {0xC1, 0xF4};
    Check(logmodel::Comms().AddCommandParameter(Handle(), frame, LoggerKey));
}

// The meaning of lParam depends on kind: a number of blocks, a 0-based block index, or for DP_DONE
// the address of the memory block.
void TDownload::DumpProgress(int32_t kind, os::LParam lParam)
{
    switch (kind) {
    case link::DP_BLOCK_COUNT:
        downloading_ = true;
        blockCount_ = int32_t(lParam);
        info_->setText(QStringLiteral("Receiving %1 blocks.").arg(blockCount_));
        break;
    case link::DP_BLOCK_RETRY:
        // With 12 blocks received, the one being retried is number 13.
        info_->setText(QStringLiteral("Retrying block %1").arg(received_ + 1));
        break;
    case link::DP_BLOCK_RECEIVED:
        received_ = int32_t(lParam);
        // 50 of 200 blocks show 25 percent. The test avoids a division by zero before a count is
        // known, and the clamp holds surplus blocks at 100.
        gauge_->setValue(blockCount_ > 0 ? std::clamp(received_ * 100 / blockCount_, 0, 100) : 0);
        info_->setText(QStringLiteral("Downloading Data..."));
        break;
    case link::DP_BLOCK_UNCERTAIN:
        uncertain_.push_back(int32_t(lParam));
        break;
    case link::DP_COPY_LEFT_OUT:
        leftOut_.push_back(int32_t(lParam));
        break;
    case link::DP_DONE:
        DumpDone(reinterpret_cast<void*>(lParam));
        break;
    default:
        // The dump's own errors show nothing here.
        break;
    }
}

std::string UncertainBlocksText(const std::vector<int32_t>& blocks,
                                const std::vector<int32_t>& leftOut)
{
    const auto placesOf = [](const std::vector<int32_t>& indices) {
        std::vector<std::string> places;
        // Index 0 is shown as block 1. Widening to 64 bits first keeps the addition from
        // overflowing at the largest index.
        for (const int32_t block : indices)
            places.push_back(std::to_string(int64_t(block) + 1));
        return places;
    };
    return core::UncertainBlocksSentence(placesOf(blocks), placesOf(leftOut)) +
           "\n\nKeep this download as it is? (No writes nothing; the logger keeps its data, so "
           "the log can be read again.)";
}

// Takes ownership of the block, which is freed after the branches that read it. A null block means
// there is nothing to save and ends as a cancel.
void TDownload::DumpDone(void* block)
{
    // The window closes here; a cancel's timer has nothing left to close.
    abortTimer_->stop();
    if (block) {
        const size_t held = os::MemBlockSize(block);
        const auto* bytes = static_cast<const uint8_t*>(block);
        // A cancelled dump with 10 blocks or fewer fails this test and the two after it, so it is
        // dropped without a question or a file.
        if (aborted_ && received_ > KeepAfterBlocks) {
            if (os::ShowMessage("Dump aborted. Save data already downloaded?", "Confirm",
                                os::MsgIcon::Question,
                                os::MsgButtons::YesNo) == os::MsgAnswer::Yes) {
                aborted_ = false;
                std::vector<uint8_t> data(bytes, bytes + std::min(held, size_t(received_) * 256));
                // The length the reader expects, at byte 256.
                const uint32_t length = uint32_t(received_) * 256 + 8000;
                // A short block could end before the three length bytes, so the copy is padded
                // with zeros up to index 258.
                if (data.size() < 259)
                    data.resize(259);
                // The first byte counts units of 32768 and the next two split the remainder. For
                // 200 blocks the length is 59200, stored as 1, 103 and 64.
                data[256] = uint8_t(length / 32768);
                data[257] = uint8_t(length % 32768 / 256);
                data[258] = uint8_t(length % 256);
                if (!os::AtomicWriteFile(fileName_, data.data(), data.size()))
                    logmodel::ErrorBox("Cannot write " + fileName_);
            }
        } else if (!aborted_ && (!uncertain_.empty() || !leftOut_.empty()) &&
                   os::ShowMessage(UncertainBlocksText(uncertain_, leftOut_), "Confirm",
                                   os::MsgIcon::Warning,
                                   os::MsgButtons::YesNo) != os::MsgAnswer::Yes) {
            // Not kept: the logger was left its data (the dump ended with the abort request).
            aborted_ = true;
        } else if (!aborted_) {
            // Never more than the block holds: a short block is written as it came.
            const size_t announced = size_t(std::max(blockCount_, 0)) * 256;
            // With 100 blocks announced (25600 bytes) and 20480 bytes held, 20480 are written and
            // the message reports 80 of 100.
            const size_t size = std::min(held, announced);
            if (!os::AtomicWriteFile(fileName_, bytes, size))
                logmodel::ErrorBox("Cannot write " + fileName_);
            else if (size < announced)
                logmodel::ErrorBox("Download incomplete: " + std::to_string(size / 256) + " of " +
                                   std::to_string(blockCount_) + " blocks");
        }
        os::MemBlockFree(block);
    } else {
        aborted_ = true;
    }
    logmodel::Comms().CloseComs();
    done(aborted_ ? ui::mrCancel : ui::mrOk);
}

// Setup has to come before ExecModal, because showing the window already opens the port with these
// values.
bool ReadFromLogger(QWidget* owner, const std::string& programDir)
{
    TDownload download(owner);
    download.Setup(1, 38400, programDir + "/QyrDownload.bin");
    ui::ExecModal(download);
    return false;
}

} // namespace qyr::logshell
