#pragma once

#include "calprog/link/ConnectSteps.h"

#include "calprog/model/CalibrationRef.h"
#include "platform/os/WindowMessages.h"
#include "platform/ui/WindowSlot.h"

#include <QDialog>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace qyr::ui {
class WindowOwner;
}
namespace qyr::model {
class Stdcom;
template <class AddressT> class Ini;
} // namespace qyr::model

namespace qyr::link {

class MainWindowServices;

// Why the firmware wizard's windows refuse their close while the calibration goes back.
inline constexpr const char* CalibrationBackBusyText =
    "The ECU has its new firmware and is being given its calibration back: stopped now, it would "
    "be left without one. The window closes, and the program can be quit, once the calibration "
    "is back.";

// "Connecting...": runs one multi-step exchange with the ECU while shown modally and ends with
// OK when it succeeded, Cancel when it failed or the user stopped it. Each step queues its
// commands with the status window, this dialog's window as receiver, and moves on as their
// replies arrive; a step that gives up leaves its text in the label until the button is
// pressed. The status window must exist, with a library bound, before the dialog is shown.
class TConnectForm : public QDialog
{
    Q_OBJECT

public:
    // Operation 0: nothing runs. The calibration is the one the exchange loads, reads, sends
    // or checks; main the main window's services, null for none.
    TConnectForm(QWidget* owner, model::CalibrationRef calibration, MainWindowServices* main);
    TConnectForm(QWidget* owner, int operation, model::CalibrationRef calibration,
                 MainWindowServices* main, std::string fileName = {});
    TConnectForm(int operation, QWidget* owner, model::CalibrationRef calibration,
                 MainWindowServices* main, std::string fileName);
    // The log download: the source values of the user scalars go to sourceValues when the
    // dialog closes (two per user scalar; the creator owns the vector).
    TConnectForm(int operation, QWidget* owner, model::CalibrationRef calibration,
                 MainWindowServices* main, std::vector<int32_t>* sourceValues,
                 std::string fileName);
    ~TConnectForm() override;

    int Operation() const { return operation_; }
    const std::string& CalibrationFile() const { return fileName_; }
    os::WindowHandle Handle() const;
    // The connection step RunConnectSteps ran last (tests, and the calibration search).
    int LastStep() const { return lastStep_; }
    // Every text the label showed, in order.
    const std::vector<std::string>& ShownTexts() const { return shownTexts_; }

    // Published handlers.
    void FormShow();
    void CancelButtonClick();

    // The link library's replies.
    void OnCommandDone(const os::WindowMessage& message);
    void OnCommandFailed(const os::WindowMessage& message);

    // Queues a command for this dialog; false (and the reason in the label) when refused.
    bool SendCommand(const uint8_t* frame, int key);
    // The text in the label, centred.
    void ShowStatus(const std::string& text);

    // The steps.
    void Identify();
    void RunConnectSteps(int step);
    int CheckEcuAndFindDefinition();
    void RetestOrGiveUp(const std::string& text);
    int LoadDefinition(const std::string& fileName);
    void TestRegionRead();
    void UnlockWithPassword(bool ask);
    // Finding the ECU's calibration: a matching file of the calibrations folder, the work map
    // when its checksums equal the ECU's, else a background load; each ends the dialog with OK.
    void ReadCalibrationName();
    void MatchCalibrationFile();
    void UseWorkMap();
    void ReadRegionChecksums();
    void StartDownload();

    // Sending, clearing, the engine check and the log download.
    void ConnectForUpload();
    void CheckEngineStopped();
    void ClearAutoEE();
    void StartUpload();
    void UploadNext();
    void StartClear();
    void ClearNext();
    void ReadUserScalarsForLog();
    void OnLiveValue(const os::WindowMessage& message);
    void StartLogDump();
    void OnDumpProgress(const os::WindowMessage& message);
    void SaveButtonClick();
    void ClearECUBoxClick();
    void FormClose();

    // How commands reach the link library: the status window unless a test records them.
    using CommandSink = std::function<int32_t(os::WindowHandle, const uint8_t*, int32_t)>;
    void SetCommandSink(CommandSink sink) { commandSink_ = std::move(sink); }

    // State of the running operation.
    int PendingOperation = 0;
    int ByteCounter = 0;
    int FailureCount = 0;
    int ConnectRetests = 0;
    // Identification bytes 0..20 and a terminator.
    std::array<uint8_t, kIdentByteCount + 1> IdentBytes{};
    std::array<uint8_t, 6> UnlockBuffer{};
    // The calibration name and the region checksums the ECU holds.
    std::vector<uint8_t> EcuCalName;
    std::vector<uint32_t> EcuChecksums;

    // A send or clear: the region written, the offset of its next byte and the writes queued
    // and not yet answered.
    int RegionIndex = 0;
    int RegionOffset = 0;
    int WritesOutstanding = 0;
    // The log download: per user scalar two sources (multiplier, offset), what is still awaited.
    std::vector<uint8_t> WaitingFlags;
    std::vector<int> SourceOptions;
    std::vector<int32_t> SourceValues;
    int WaitingCount = 0;
    bool DumpRunning = false;
    int BlocksReceived = 0;

    // After OK of a send: the calibration has to go through in-system programming, with the
    // image bytes prepared for it.
    bool BlockTransfer = false;
    std::vector<uint8_t> TransferImage;

    QLabel* StatusLabel = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* CancelButton = nullptr;
    QWidget* SaveLogPanel = nullptr;
    QPushButton* SaveButton = nullptr;
    QCheckBox* ClearECUBox = nullptr;

    void done(int result) override;
    void reject() override;

    // Every end of the dialog while the log dump runs (Cancel, Escape, the close box, the
    // program's quit) first asks the link to abort the dump and waits, at most this long, for
    // the dump's end: the ECU is out of its dump before the link lets go. Tests shorten it.
    static constexpr std::chrono::milliseconds DumpEndWait{10000};
    void SetDumpEndWait(std::chrono::milliseconds wait) { dumpEndWait_ = wait; }
    // True while a close waits for the dump's end: the buttons are off, further closes ignored.
    bool EndingDump() const { return dumpEnding_; }

    // The firmware wizard's clear of the ECU's calibration and its send of the calibration back
    // after the new firmware: stopped midway, the ECU is left with part of a calibration. From
    // the first write to the last answer (or until the writes give up) the dialog refuses its close
    // (Cancel, Escape, the program's quit) and says why. A connection or an ordinary send stays
    // free to cancel.
    bool WritingForFirmware() const;
    // The firmware wizard's send of the calibration back goes to an ECU that holds none: the
    // dialog refuses its close from its start, not only from its first write, until it ends or a
    // step gives up.
    void SetEcuWithoutCalibration() { ecuWithoutCalibration_ = true; }
    // A send or clear has queued its first write: the ECU's calibration is no longer whole.
    bool WritesBegan() const { return writesStarted_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // True (after saying why, once for each attempt) when a close must wait for the writes.
    bool RefusesClose();
    void ResetState();
    void BuildControls();
    void Dispatch(const os::WindowMessage& message);
    // What a command's reply does under an operation; null for an operation without replies.
    struct ReplyHandlers
    {
        int operation;
        void (*done)(TConnectForm&, const os::WindowMessage&);
        void (*failed)(TConnectForm&, const os::WindowMessage&);
    };
    static const ReplyHandlers* RepliesOf(int operation);
    void IdentityDone(uint8_t value);
    void IdentityFailed();
    void NoIdentity();
    void SendIdentByte();
    void RegionTestDone();
    void RegionTestFailed();
    bool SendRegionTestRead(int key);
    void UnlockDone();
    void UnlockFailed();
    bool SendPasswordByte();
    void ContinueAfterUnlock();
    bool SendCalNameRead(int key);
    void CalNameDone(uint32_t value);
    void CalNameFailed(int key);
    bool SendChecksumRead(int region);
    void ChecksumDone(int region, uint32_t value);
    void ChecksumFailed(int region);
    // The first region from index on whose size is not 0; -1 when none.
    int NextFilledRegion(int index) const;
    // The work map of the current definition; empty without a main window.
    std::string WorkMapPath() const;
    // A step that gives up: the text stays until the user presses the button.
    void Stop(const std::string& text, bool okCaption = false);
    void NotAvailable(const std::string& what);
    int32_t QueueCommand(const uint8_t* frame, int key);
    int ApplyDefinitionToLink(const char* badLogText);
    void CheckLogSupport();
    void Stat1Done(uint8_t value);
    void Stat1Failed();
    bool SendStat1Read();
    bool SendAutoEeWrite();
    void AutoEeFailed();
    // The writes a send or clear keeps in the library at a time.
    int WritesInFlight() const;
    // One write of a send (image bytes) or clear (zeros) at the current offset; false when
    // nothing more is to be queued now.
    bool QueueNextWrite(bool zeros);
    bool QueueWriteAt(int offset, bool zeros);
    bool IsWordWrite(int offset) const;
    void NextWrites(bool zeros);
    void BeginWrites(int operation, const model::Ini<model::Stdcom>& definition);
    void WriteDone(int offset);
    void WriteFailed(int offset);
    void LogDumpEnded(void* block);
    // Whether the log handed over is the whole log and nothing in it is in doubt: only then is
    // the ECU's log cleared once the file holds it.
    bool WholeAndSettled(const uint8_t* data, size_t blocks, size_t blockSize) const;
    // The ECU's log is cleared only once the file holds it: a dump that sends its exit right
    // after the size. False when the link refused it (the ECU keeps its log).
    bool StartClearDump();
    void ClearDumpEnded();
    void EndSourceReads();
    // Asks for the dump's abort and waits for its end (user input held, the buttons off);
    // false when the dialog went meanwhile.
    bool EndDumpBeforeClosing();

    CommandSink commandSink_;
    std::vector<int32_t>* sourceValuesOut_ = nullptr;
    // A send or clear that stopped queues nothing more; replies still come in.
    bool writesStopped_ = false;
    bool writesFinished_ = false;
    // A send or clear has queued its first write.
    bool writesStarted_ = false;
    // Made for the firmware wizard's clear or send, whose writes must run to their end.
    bool firmwareWrites_ = false;
    bool ecuWithoutCalibration_ = false;
    // A step gave up: its text stays until the user presses the button.
    bool stopped_ = false;
    // A refusal's box is up: a close asked meanwhile is refused without another.
    bool tellingBusy_ = false;
    // A dump that ended with an error: its late end report writes nothing.
    bool dumpFailed_ = false;
    // A close waits for the dump's end, which then keeps nothing; the loop that waits.
    bool dumpEnding_ = false;
    QEventLoop* dumpEndLoop_ = nullptr;
    // The download's selections so far and whether the line showed a fault (a retry or a
    // request given up): what Stop and save may clear.
    int selections_ = 0;
    bool lineTrouble_ = false;
    // Stop and save was pressed: its end keeps what was read, or ends the dialog when nothing was.
    bool stopAsked_ = false;
    // Stop and save asked for the ECU's log to be cleared (the box checked, nothing in doubt).
    bool clearAsked_ = false;
    // The count the download's first selection announced.
    int64_t announced_ = 0;
    // The file holds the downloaded log: from here on every end of the dialog is a download
    // that succeeded.
    bool logWritten_ = false;
    // The dump under way clears the ECU's log.
    bool clearing_ = false;
    std::chrono::milliseconds dumpEndWait_ = DumpEndWait;
    // Blocks of the log dump the link placed on a guess (DP_BLOCK_UNCERTAIN).
    std::vector<int32_t> uncertainBlocks_;
    // Where it left out a copy that may have been a block (DP_COPY_LEFT_OUT).
    std::vector<int32_t> leftOutBlocks_;
    bool closed_ = false;

    model::CalibrationRef calibration_;
    MainWindowServices* main_;
    int operation_ = ConnectOperation::None;
    std::string fileName_;
    std::string definitionFile_;
    std::vector<std::string> shownTexts_;
    int lastStep_ = -1;
    bool started_ = false;
    // Runs from the first identification request until the first byte comes.
    QTimer firstIdentByte_;
    std::unique_ptr<ui::WindowOwner> messages_;
};

// The connection dialog while one is open; null otherwise.
ui::WindowSlot<TConnectForm>& ConnectForm();

} // namespace qyr::link
