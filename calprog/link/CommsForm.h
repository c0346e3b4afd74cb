#pragma once

#include "calprog/link/CmdQ.h"

#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Stdcom.h"
#include "calprog/model/Views.h"
#include "platform/os/WindowMessages.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qyr::ui {
class WindowOwner;
}

namespace qyr::link {

struct CommandReserve;
class MainWindowServices;

// The phase mark of a programming poll made before the code is written.
inline constexpr int32_t NoSite = 2147483647;

// The status mask the link window subscribes to: online and offline.
inline constexpr int32_t kCommsStatusMask = 6;

// The progress line under "Processing ECU commands...".
std::string CommsProgressText(int done, int total);
// The box shown when the window closes with writes the ECU never confirmed.
std::string NotWrittenText(int changes);

// How the link window reaches the link library; by default through the status window.
struct CommsLink
{
    std::function<int32_t(os::WindowHandle, const uint8_t* frame, int32_t key)> addCommand;
    std::function<int32_t(os::WindowHandle, int32_t mask)> addFlagData;
    std::function<int32_t(os::WindowHandle, int32_t mask)> clearFlagData;
};

// "Communications": the hidden, stay-on-top link window that exists while the program is
// connected. Every online change of the calibration becomes ECU command frames here; the image
// changes only when the ECU confirms them, so it always shows what the ECU holds. The window
// shows itself only while commands wait for room in the link library or when answers stop.
// It is CommsForm() from creation to destruction.
class TCommsForm : public QDialog, public model::LinkWindow
{
    Q_OBJECT

public:
    // calibration: the one the program is online with, whose image the confirmed writes change.
    // main: the main window's services (its timer, where a close is posted); null for none.
    // link: null parts go through the status window.
    TCommsForm(QWidget* owner, model::CalibrationRef calibration, MainWindowServices* main,
               CommsLink link = {});
    ~TCommsForm() override;

    os::WindowHandle Handle() const;

    bool SendOption(int optionIndex, int raw) override;
    bool SendTableCell(int tableIndex, int cell, int raw, int state) override;
    bool SendMapCell(int mapIndex, int x, int y, int raw, int state) override;
    bool SendCalNameChar(int position, char character) override;
    bool SendRawValue(const model::Stdcom& address, int value, int state) override;
    // A live parameter's value: sent, never part of the image.
    bool SendParameter(int parameter, int raw);
    // Programs the calibration checksum (-1) or the current site from a parameter's trim;
    // false while closing or while a sequence runs.
    bool Program(int parameter) override;
    // Writes programming code 128 or 64 (any other is refused) and follows it to the result.
    bool WriteProgramCode(int code);

    void BeginWriteBatch(int writes) override;
    void EndWriteBatch() override;
    int OutstandingCommands() const override;
    bool MapCellOutstanding(int mapIndex, int x, int y) const override;

    void OnCommandDone(int32_t id, int32_t value);
    void OnCommandFailed(int32_t id);
    void SendNextPending();
    // The 100 ms watchdog tick.
    void TimerTimer();

    // Counts as the link stands: commands the worker handed over on this window's behalf
    // (see CommandReserve) count as sent.
    int SentCount();
    int PendingCount();
    bool ProgramBusy() const { return programBusy_; }
    // Changes of the calibration handed over and not yet confirmed.
    int UnconfirmedChanges() const;
    // Those changes one line each, the newest value of each place: the item, the place within
    // it, the value ("Cylinders: 6"), in the order they were made.
    std::vector<std::string> UnconfirmedChangeLines() const;
    // Writes them into the image as the ECU's confirmation would have, with no undo step: for a
    // calibration saved while the ECU is lost to keep what the user typed. The caller gives the
    // image its bytes back once the file is written.
    void WriteUnconfirmedToImage();
    // The user was told of them and left them out: the close says nothing more.
    void UnconfirmedToldOf() { unconfirmedTold_ = true; }

    QLabel* Label = nullptr;
    QLabel* ProgressLabel = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* CancelButton = nullptr;

signals:
    // The ECU confirmed a live parameter's value and no later write of it is outstanding.
    void ParameterConfirmed(int parameter, int raw);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    class ReserveHold;
    // The head of the pending queue, offered to the link's worker while this window waits.
    void TakeFromReserve();
    void OfferToReserve();

    // What a sender hands over: the entry's fields and the frame; id, sequence, change and
    // operation are filled in when it is queued.
    bool SendFrame(CmdQEntry fields, const uint8_t* frame, const char* refusedText);
    bool BuildFrame(const CmdQEntry& entry, uint8_t* frame) const;
    bool SendTwoFrames(CmdQEntry fields, bool word, const uint8_t* last, const uint8_t* first,
                       const char* lastText, const char* firstText);
    void Dispatch(const os::WindowMessage& message);
    void Park(const CmdQEntry& entry);
    void ShowState(const char* text);
    void UpdateProgress();
    void HideWhenIdle();
    bool Superseded(const CmdQEntry& entry) const;
    bool ParameterOutstanding(int parameter) const;
    void ApplyToImage(const CmdQEntry& entry);
    void ProgrammingAnswer(const CmdQEntry& entry, int32_t value);
    bool PollProgramControl(int32_t item, int32_t column, int32_t row);
    bool ReadProgramResult(int32_t code);
    void BeginChange();
    void WithUndoStep(const CmdQEntry& entry, const std::function<void()>& write);
    void CloseLateStep();
    uint64_t UserOperation() const;
    void FormClose();
    void FormDestroy();
    void CancelButtonClick();
    int32_t AddCommand(const uint8_t* frame, int32_t key);

    model::CalibrationRef calibration_;
    MainWindowServices* main_;
    CommsLink link_;
    CmdQ pending_;
    CmdQ sent_;
    int16_t watchdog_ = 0;
    // A command failed (its answer did not come in the reply time-out, or came wrong) since
    // the last answer: the watchdog no longer waits on the link's word.
    bool failedSinceAnswer_ = false;
    // How often the link was shown lost (the window's dump tells tests).
    int lostShown_ = 0;
    bool programBusy_ = false;
    bool checksumCommand_ = false; // the running sequence is the user's Program Checksum
    bool closing_ = false;
    bool unconfirmedTold_ = false;
    bool watchdogArmed_ = false;
    // Frames sent again after the link gave up on their answer (the ECU may have taken the
    // first one too): a scripted run's dump lists them, so that a write the ECU saw twice can
    // be told apart from one the program made twice.
    std::vector<std::array<uint8_t, 4>> resent_;

    // The change the frames being queued belong to, and the run of changes since the queues
    // were last empty, for the progress line.
    uint64_t change_ = 0;
    uint64_t nextChange_ = 1;
    int runChanges_ = 0;
    bool batchOpen_ = false;
    int batchTarget_ = 0;
    // What the progress line shows now.
    int shownDone_ = -1;
    int shownTotal_ = -1;
    // Per ECU byte address, the age of the newest confirmed write.
    std::map<int32_t, uint64_t> confirmed_;

    // Undo steps this window ended itself, and the late answers' own step while it is open.
    uint64_t ownEnds_ = 0;
    bool lateStepOpen_ = false;
    uint64_t lateStepMark_ = 0;

    // Entries at the head of pending_ that the link's worker may hand to the library itself
    // when an answer frees a slot, so the table refills without waiting for this thread.
    // Taken back (and what was handed over moved to sent_) whenever this window acts on its
    // queues; offered again when it is done. Keyed by age: the sent id each was given.
    std::shared_ptr<CommandReserve> reserve_;
    std::map<uint64_t, int32_t> offeredIds_;
    int holds_ = 0;
    bool reserveRefused_ = false;

    std::unique_ptr<ui::WindowOwner> messages_;
    model::ViewRegistration<model::LinkWindow> registration_;
};

} // namespace qyr::link
