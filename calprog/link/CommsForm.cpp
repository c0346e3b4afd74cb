/*
 * Sends calibration edits and programming commands to the ECU as four-byte frames, and writes an
 * edit into the calibration image once the ECU has confirmed it. A command is an entry in sent_
 * while the library has it, or in pending_ while it waits for room there. Answers arrive as window
 * messages: a success applies the entry and sends more, a failure sends it again unless a newer
 * edit of the same byte exists. A reserve shared with the posting thread keeps the library
 * supplied while the window's thread is busy, and ReserveHold brings the two sides together before
 * the queues are used. The window also shows progress, watches for silence and reports what was
 * left unconfirmed when it is destroyed.
 */
#include "calprog/link/CommsForm.h"

#include "calprog/link/LinkServices.h"
#include "calprog/link/StatusWnd.h"

#include "calprog/model/IniMap.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/Views.h"
#include "common/core/LittleEndian.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/ScriptedUi.h"
#include "seriallink/SerialLink.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qyr::link {
namespace {

constexpr char kCaption[] = "Qyr Pro";
constexpr char kProcessing[] = "Processing ECU commands...";
constexpr char kConnectionLost[] = "ECU connection lost...";
constexpr char kFlagDataFailure[] = "Failure requesting flag data in comms library";
constexpr char kProgramFailure[] = "Failure programming site";
constexpr char kProgrammedChecksumFailure[] = "The ECU did not program its calibration checksum.";
constexpr char kProgrammedChecksumDone[] = "The ECU has programmed its calibration checksum.";
constexpr char kPendingRefused[] = "Fatal comms error1 -- bad command parameter";
constexpr char kResendRefused[] = "Fatal comms error2 -- bad command parameter";
constexpr char kSecondFrameRefused[] = "Fata comms error -- bad command parameter";
constexpr int kWatchdogInterval = 100;
// The countdown restarts from this value, and TimerTimer acts when it reaches zero, so a loss is
// considered on the second tick after the last restart.
constexpr int kWatchdogTicks = 2;
// The two codes WriteProgramCode accepts. Program turns parameter -1 into the first, and
// ProgrammingAnswer turns any other item into the second.
constexpr int32_t kCodeChecksum = 128;
constexpr int32_t kCodeSite = 64;

// Kinds whose frames write a value the user changed; the others read or drive programming.
bool IsChange(CmdKind kind)
{
    return kind == ckOption || kind == ckTableCell || kind == ckMapCell || kind == ckParameter ||
           kind == ckCalNameChar || kind == ckRawValue;
}

// Kinds whose confirmation writes the calibration image.
bool WritesImage(CmdKind kind)
{
    // A confirmed parameter is left out because it is announced through ParameterConfirmed and
    // does not touch the image.
    return IsChange(kind) && kind != ckParameter;
}

// Packs the four bytes into one integer so that a raw frame fits the item field of a queue entry.
// The bytes 12 34 56 78 (hex) become 0x78563412, and UnpackFrame restores them in the same order.
int32_t PackFrame(const uint8_t* frame)
{
    return core::LoadI32LE(frame);
}

void UnpackFrame(int32_t packed, uint8_t* frame)
{
    core::StoreU32LE(frame, uint32_t(packed));
}

int CountChanges(const CmdQ& a, const CmdQ& b, bool (*counts)(CmdKind))
{
    // The two frames of a word carry one change number. A set over both queues counts them once,
    // even when one frame is sent and the other still pending.
    std::unordered_set<uint64_t> changes;
    for (const CmdQ* queue : {&a, &b})
        for (const CmdQEntry& entry : queue->Entries())
            if (counts(entry.kind))
                changes.insert(entry.change);
    return static_cast<int>(changes.size());
}

void Warn(const char* text)
{
    os::ShowMessage(text, kCaption, os::MsgIcon::Warning);
}

void Inform(const char* text)
{
    os::ShowMessage(text, kCaption, os::MsgIcon::Information);
}

// At most this many pending commands are offered to the worker at a time: the library's table
// holds 20, so this keeps it full through a long wait of the window's thread.
constexpr size_t kOffered = 64;

} // namespace

// Shared between the link window (its thread) and whoever posts its answers (the link's
// worker): the commands offered, and what became of those the worker handed over.
struct CommandReserve
{
    // The frame is built beforehand on the window's thread, so the posting thread does not need
    // the definition or the queues. The sequence finds the pending entry again later, and the id
    // is the key under which the answer will come back.
    struct Offer
    {
        uint64_t sequence;
        int32_t id;
        std::array<uint8_t, 4> frame;
    };
    // What the window needs to move an entry from pending_ to sent_ afterwards, under the id the
    // library was given.
    struct Handed
    {
        uint64_t sequence;
        int32_t id;
        int32_t result;
    };

    // Called with the mutex held, from the window's thread or from the posting thread.
    std::function<int32_t(os::WindowHandle, const uint8_t*, int32_t)> add;
    os::WindowHandle window = 0;
    // Guards offered, handed, refused and closed. The add function and the window handle are set
    // before the observer is installed and stay unchanged after that.
    std::mutex mutex;
    std::deque<Offer> offered;
    std::vector<Handed> handed;
    std::vector<uint64_t> refused;
    // Set under the lock by FormDestroy. An observer that already obtained the reserve then finds
    // it closed and hands nothing over.
    bool closed = false;

    // On the posting thread, after each message to the window: an answer freed a slot, so the
    // oldest offered commands go to the library as the window itself would hand them. A
    // failure stops it: the window decides where a resend goes, so the order stays its own.
    void Posted(const os::WindowMessage& message)
    {
        std::lock_guard lock(mutex);
        if (closed)
            return;
        if (message.message == WM_COMMANDFAILED) {
            offered.clear();
            return;
        }
        Refill(true);
    }

    // Hands offered commands over until the library is full. The window's own call (slots
    // that freed while it worked) leaves a refused command where it is, for SendNextPending
    // to report as it always has. Called with the lock held.
    void Refill(bool noteRefusal)
    {
        while (!offered.empty()) {
            // A reference into the deque: its fields must be copied into handed before pop_front
            // destroys the element.
            const Offer& next = offered.front();
            const int32_t result = add(window, next.frame.data(), next.id);
            // The offers stay in place for the next answer, which frees another slot.
            if (result == COMS_COMMANDS_FULL)
                return;
            if (result == COMS_BAD_COMMAND) {
                if (noteRefusal)
                    refused.push_back(next.sequence);
                // The offers behind the refused one are withdrawn too. Their entries are still in
                // pending_, so the window sends them later.
                offered.clear();
                return;
            }
            handed.push_back({next.sequence, next.id, result});
            offered.pop_front();
        }
    }
};

// Held while the window works on its queues: the worker hands nothing over meanwhile, and
// what it handed before counts as sent. The outermost hold offers the pending head again.
class TCommsForm::ReserveHold
{
public:
    explicit ReserveHold(TCommsForm& form) : form_(&form)
    {
        // Holds nest: OnCommandDone takes one and then calls SendNextPending, which takes another,
        // so the count goes 1, 2, 1, 0. The reserve is taken in at the first step up and offered
        // again at the last step down.
        if (form.holds_++ == 0)
            form.TakeFromReserve();
    }
    ~ReserveHold()
    {
        // The form can be destroyed while a hold on it is alive, for example behind a message box,
        // so it is reached through a guarded pointer.
        if (!form_ || --form_->holds_ != 0)
            return;
        form_->OfferToReserve();
        if (form_ && form_->reserveRefused_) {
            // Cleared before the message is shown, so that another hold ending while the message
            // is up does not show it a second time.
            form_->reserveRefused_ = false;
            Warn(kPendingRefused);
        }
    }
    ReserveHold(const ReserveHold&) = delete;
    ReserveHold& operator=(const ReserveHold&) = delete;

private:
    QPointer<TCommsForm> form_;
};

std::string CommsProgressText(int done, int total)
{
    return std::to_string(done) + " of " + std::to_string(total) + " changes sent";
}

std::string NotWrittenText(int changes)
{
    return std::to_string(changes) +
           " changes were not written to the ECU and are not in the calibration.";
}

// The steps depend on each other: the message window must exist before its handle is registered
// for flag data, and the reserve needs that handle too. When the registration fails the
// constructor returns early, with the failure on display and without a reserve or a watchdog.
TCommsForm::TCommsForm(QWidget* owner, model::CalibrationRef calibration, MainWindowServices* main,
                       CommsLink link)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowStaysOnTopHint),
      calibration_(calibration), main_(main), link_(std::move(link)),
      registration_(model::CommsForm(), this)
{
    setObjectName("CommsForm");
    setWindowTitle("Communications");
    setFixedSize(236, 104);
    Label = new QLabel(this);
    Label->setObjectName("Label");
    Label->setGeometry(0, 8, 236, 16);
    Label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    ProgressLabel = new QLabel(this);
    ProgressLabel->setObjectName("ProgressLabel");
    ProgressLabel->setGeometry(0, 26, 236, 16);
    ProgressLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setGeometry(11, 46, 214, 14);
    ProgressBar->setTextVisible(false);
    CancelButton = new QPushButton("Disconnect", this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setGeometry(81, 70, 75, 25);
    CancelButton->setDefault(true);
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    ProgressLabel->hide();
    ProgressBar->hide();
    // Subtracting the middle of the window's own rectangle from the middle of the screen area
    // gives the top left corner of a centred window.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    ui::AddDumpLines(this, [this] {
        QStringList lines;
        for (const auto& frame : resent_) {
            QStringList bytes;
            // Two upper-case hex digits a byte, so 10 is written as 0A.
            for (const uint8_t byte : frame)
                bytes << QString::number(byte, 16).rightJustified(2, u'0').toUpper();
            lines << QStringLiteral("comms|resent|") + bytes.join(u' ');
        }
        if (lostShown_ > 0)
            lines << QStringLiteral("comms|lost|%1").arg(lostShown_);
        return lines;
    });
    // The callback captures the form without a guard, so FormDestroy has to reset messages_ while
    // the form still exists.
    messages_ = std::make_unique<ui::WindowOwner>(
        [this](const os::WindowMessage& message) { Dispatch(message); });
    // A function supplied in link_ takes precedence over the status window. With neither, the
    // result is COMS_NOT_OPEN and the failure branch below is taken.
    const int32_t result = link_.addFlagData ? link_.addFlagData(Handle(), kCommsStatusMask)
                           : StatusWnd()     ? StatusWnd()->AddFlagData(Handle(), kCommsStatusMask)
                                             : COMS_NOT_OPEN;
    if (result != COMS_OK) {
        ShowState(kFlagDataFailure);
        return;
    }
    // The same precedence as in AddCommand. The status window's plain function pointer is fetched
    // here, so the posting thread can call the library without touching the status window.
    std::function<int32_t(os::WindowHandle, const uint8_t*, int32_t)> add = link_.addCommand;
    if (!add) {
        TStatusWnd* status = StatusWnd();
        if (AddCommandParameterFn entry = status ? status->AddCommandEntry() : nullptr)
            add = entry;
    }
    if (add) {
        reserve_ = std::make_shared<CommandReserve>();
        reserve_->add = std::move(add);
        reserve_->window = Handle();
        // A weak reference, so the observer does not keep the reserve alive once the form has let
        // it go.
        std::weak_ptr<CommandReserve> reserve = reserve_;
        os::SetPostObserver(Handle(), [reserve](const os::WindowMessage& message) {
            if (auto alive = reserve.lock())
                alive->Posted(message);
        });
    }
    // Registered once and kept: the same as a one-shot re-armed on every tick.
    if (MainWindowServices* main = main_) {
        QPointer<TCommsForm> self(this);
        main->AddTimer(kWatchdogInterval, LinkTimerId::CommsWatchdog, [self] {
            if (self)
                self->TimerTimer();
        });
        watchdogArmed_ = true;
    }
}

TCommsForm::~TCommsForm()
{
    FormDestroy();
}

os::WindowHandle TCommsForm::Handle() const
{
    // Zero before the message window is made and again after FormDestroy has reset it.
    return messages_ ? messages_->Handle() : 0;
}

int32_t TCommsForm::AddCommand(const uint8_t* frame, int32_t key)
{
    if (link_.addCommand)
        return link_.addCommand(Handle(), frame, key);
    TStatusWnd* status = StatusWnd();
    return status ? status->AddCommandParameter(Handle(), frame, key) : COMS_NOT_OPEN;
}

void TCommsForm::Dispatch(const os::WindowMessage& message)
{
    // Going through uint32_t keeps the low 32 bits and gives back the signed id that was passed to
    // AddCommand.
    const auto key = static_cast<int32_t>(static_cast<uint32_t>(message.wParam));
    switch (message.message) {
    case WM_COMMANDDONE:
        OnCommandDone(key, static_cast<int32_t>(message.lParam));
        break;
    case WM_COMMANDFAILED:
        OnCommandFailed(key);
        break;
    default:
        // WM_LINKSTATUS: the status window acts on it; nothing changes here.
        break;
    }
}

// ---- The worker-side refill ----

void TCommsForm::TakeFromReserve()
{
    if (!reserve_)
        return;
    std::vector<CommandReserve::Handed> handed;
    std::vector<uint64_t> refused;
    {
        // The lists are swapped out under the lock and worked through after it is released, so the
        // posting thread is held up just briefly.
        std::lock_guard lock(reserve_->mutex);
        // With the offers gone, an answer posted during the hold finds nothing to hand over. This
        // is what keeps the worker away while the queues change.
        reserve_->offered.clear();
        handed.swap(reserve_->handed);
        refused.swap(reserve_->refused);
    }
    // As SendNextPending would have done at the moment each was handed over.
    for (const CommandReserve::Handed& h : handed) {
        offeredIds_.erase(h.sequence);
        CmdQEntry entry;
        if (!pending_.FindSequence(h.sequence, entry))
            continue;
        pending_.Remove(entry.id);
        const bool wasEmpty = sent_.Empty();
        // The entry must keep the id the library already has. Under a new one, OnCommandDone would
        // not find it when the answer comes.
        sent_.RequeueAs(entry, h.id);
        // The countdown starts when the first command goes out. With others already sent it is
        // left running, so that a steady flow of new commands cannot hide a silent ECU.
        if (h.result == COMS_OK && wasEmpty)
            watchdog_ = kWatchdogTicks;
    }
    for (const uint64_t sequence : refused) {
        offeredIds_.erase(sequence);
        CmdQEntry entry;
        if (!pending_.FindSequence(sequence, entry))
            continue;
        pending_.Remove(entry.id);
        // A refused programming command gets no answer to end the sequence. Without this, Program
        // would go on returning false.
        if (entry.kind == ckProgramPoll || entry.kind == ckProgramCode ||
            entry.kind == ckProgramResult)
            programBusy_ = false;
        // Just noted here, because the queues are still being brought up to date. The outermost
        // hold shows the message when it ends.
        reserveRefused_ = true;
    }
}

void TCommsForm::OfferToReserve()
{
    if (!reserve_ || closing_)
        return;
    std::deque<CommandReserve::Offer> offers;
    std::map<uint64_t, int32_t> ids;
    // Taken in queue order and ended at the first entry that has no frame, so the worker does not
    // send a later command ahead of an earlier one.
    for (const CmdQEntry& entry : pending_.Entries()) {
        if (offers.size() == kOffered)
            break;
        CommandReserve::Offer offer{entry.sequence, 0, {}};
        // An entry whose item went with the definition is for SendNextPending to drop.
        if (!BuildFrame(entry, offer.frame.data()))
            break;
        // An entry that was offered before but not handed over keeps its reserved id, so repeated
        // holds do not use up a new one for it.
        const auto known = offeredIds_.find(entry.sequence);
        offer.id = known != offeredIds_.end() ? known->second : sent_.ReserveId();
        ids.emplace(entry.sequence, offer.id);
        offers.push_back(offer);
    }
    // The rebuilt map holds just the entries offered now, which drops the ids of those that have
    // left the offer.
    offeredIds_ = std::move(ids);
    // The offers were built without the lock, which is needed just for the exchange and the
    // refill. What Refill hands over stays in pending_ as well, recorded in handed, until the next
    // hold moves it to sent_.
    std::lock_guard lock(reserve_->mutex);
    reserve_->offered = std::move(offers);
    // Answers posted while this window held the queues found nothing offered.
    reserve_->Refill(false);
}

int TCommsForm::SentCount()
{
    // The hold first moves what the worker handed over into sent_, so the split between the two
    // counts is current when it is read.
    ReserveHold hold(*this);
    return sent_.Count();
}

int TCommsForm::PendingCount()
{
    ReserveHold hold(*this);
    return pending_.Count();
}

// ---- Sending ----

uint64_t TCommsForm::UserOperation() const
{
    // The number of undo steps ended by others than this form. With 5 steps ended, 2 of them here,
    // the result is 3. Without the subtraction, a step ended by WithUndoStep would make the
    // entries still on their way look late.
    const model::IniMap<model::Stdcom>* image = calibration_.Image();
    return image ? image->GetUndo().StepsEnded() - ownEnds_ : 0;
}

void TCommsForm::BeginChange()
{
    // A new run of changes starts once everything earlier was answered.
    if (sent_.Empty() && pending_.Empty() && !batchOpen_)
        runChanges_ = 0;
    // The frames sent until the next call share this number, which makes the two halves of a word
    // one change. An open batch keeps the run's count going even if the queues drain between two
    // of its writes.
    change_ = nextChange_++;
    ++runChanges_;
}

bool TCommsForm::SendFrame(CmdQEntry fields, const uint8_t* frame, const char* refusedText)
{
    ReserveHold hold(*this);
    fields.address = CmdQ::FrameAddress(frame);
    // Programming frames arrive without a BeginChange and carry the previous change's number. This
    // does not disturb the counts, because CountChanges filters by kind first.
    fields.change = change_;
    fields.operation = UserOperation();
    // Behind entries that wait for room, so nothing overtakes an earlier command.
    if (!pending_.Empty()) {
        // NewEntry assigns the id and the sequence. Both are copied into fields first, because the
        // assignment then overwrites the whole entry.
        CmdQEntry& entry = pending_.NewEntry();
        fields.id = entry.id;
        fields.sequence = entry.sequence;
        entry = fields;
        SendNextPending();
        // True here means queued. If the library refuses the command later, SendNextPending
        // reports it with its own text.
        return true;
    }
    // Read before NewEntry, after which the queue is no longer empty.
    const bool wasEmpty = sent_.Empty();
    CmdQEntry& entry = sent_.NewEntry();
    fields.id = entry.id;
    fields.sequence = entry.sequence;
    entry = fields;
    const int32_t result = AddCommand(frame, fields.id);
    if (result == COMS_OK) {
        if (wasEmpty)
            watchdog_ = kWatchdogTicks;
    } else if (result == COMS_COMMANDS_FULL) {
        // Moved to pending_ with its sequence unchanged, so it keeps its place in the order of the
        // edits.
        sent_.Remove(fields.id);
        Park(fields);
    } else if (result == COMS_BAD_COMMAND) {
        // A refused command gets no answer, so an entry left here would stay outstanding.
        sent_.Remove(fields.id);
        if (fields.kind == ckProgramPoll || fields.kind == ckProgramCode ||
            fields.kind == ckProgramResult)
            programBusy_ = false;
        // Shown after the queues and the flag are settled. Just the return follows, as the form
        // may be gone when the message closes.
        Warn(refusedText);
        return false;
    }
    // Any other result leaves the entry in the sent queue, as the library may still answer.
    UpdateProgress();
    return true;
}

void TCommsForm::Park(const CmdQEntry& entry)
{
    CmdQEntry first;
    // With 8 and 9 waiting, an entry with sequence 5 goes to the front and one with 12 goes behind
    // them. An empty queue counts as front.
    const bool atFront = !pending_.First(first) || entry.sequence < first.sequence;
    pending_.Requeue(entry, atFront);
    ShowState(kProcessing);
}

bool TCommsForm::SendTwoFrames(CmdQEntry fields, bool word, const uint8_t* last,
                               const uint8_t* first, const char* lastText, const char* firstText)
{
    // One change for both frames, the last byte first. A value of a single byte ends after that
    // frame, with true.
    BeginChange();
    QPointer<TCommsForm> self(this);
    fields.lastByte = true;
    if (!SendFrame(fields, last, lastText))
        return false;
    // The first send can show a message, during which the form may be closed or destroyed. The
    // guarded pointer is therefore tested before closing_ is read.
    if (!self || closing_ || !word)
        return bool(self) && !closing_;
    fields.lastByte = false;
    return SendFrame(fields, first, firstText);
}

bool TCommsForm::SendOption(int optionIndex, int raw)
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    const model::Option<model::Stdcom>* option =
        definition ? definition->GetOption(optionIndex) : nullptr;
    if (closing_ || !option)
        return false;
    // The value is merged before the frames and the entries are made, so a resend and the
    // confirmed write to the image use the same merged value.
    if (const model::IniMap<model::Stdcom>* image = calibration_.Image())
        raw = image->MergeBitField(*option, raw);
    uint8_t last[4] = {}, first[4] = {};
    option->LastByteCommand(last, raw);
    const bool word = option->FirstByteCommand(first, raw);
    return SendTwoFrames({.kind = ckOption, .item = optionIndex, .value = raw}, word, last, first,
                         "Fatal comms error3 -- bad command parameter", kSecondFrameRefused);
}

bool TCommsForm::SendTableCell(int tableIndex, int cell, int raw, int state)
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    const model::Table<model::Stdcom>* table =
        definition ? definition->GetTable(tableIndex) : nullptr;
    // An index out of range returns false with nothing queued, so entries in the queues refer to
    // cells that existed when they were made.
    if (closing_ || !table || cell < 0 || cell >= table->Count())
        return false;
    uint8_t last[4] = {}, first[4] = {};
    table->LastByteCommand(last, cell, raw);
    const bool word = table->FirstByteCommand(first, cell, raw);
    // The state does not travel in the frame. It waits in the entry and is written to the image
    // together with the value when the ECU confirms.
    return SendTwoFrames(
        {.kind = ckTableCell, .item = tableIndex, .column = cell, .value = raw, .state = state},
        word, last, first, "Fatal comms error4 -- bad command parameter", kSecondFrameRefused);
}

bool TCommsForm::SendMapCell(int mapIndex, int x, int y, int raw, int state)
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    const model::Map<model::Stdcom>* map = definition ? definition->GetMap(mapIndex) : nullptr;
    if (closing_ || !map || x < 0 || y < 0 || x >= map->XCount() || y >= map->YCount())
        return false;
    uint8_t last[4] = {}, first[4] = {};
    map->LastByteCommand(last, x, y, raw);
    const bool word = map->FirstByteCommand(first, x, y, raw);
    // x is kept as column and y as row. BuildFrame and ApplyToImage pass them on in that same
    // order.
    return SendTwoFrames(
        {.kind = ckMapCell, .item = mapIndex, .column = x, .row = y, .value = raw, .state = state},
        word, last, first, "Fatal comms error5 -- bad command parameter",
        "Fatal comms error -- bad command parameter");
}

bool TCommsForm::SendParameter(int parameter, int raw)
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    const model::Param<model::Stdcom>* param =
        definition ? definition->GetParam(parameter) : nullptr;
    if (closing_ || !param)
        return false;
    uint8_t last[4] = {}, first[4] = {};
    param->LastByteCommand(last, raw);
    const bool word = param->FirstByteCommand(first, raw);
    // No image write follows: the confirmed value goes out through ParameterConfirmed, once
    // neither queue holds a frame of this parameter.
    return SendTwoFrames({.kind = ckParameter, .item = parameter, .value = raw}, word, last, first,
                         "Fatal comms error6 -- bad command parameter", kSecondFrameRefused);
}

bool TCommsForm::SendCalNameChar(int position, char character)
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    if (closing_ || !definition || position < 0 || position >= definition->CalNameLength())
        return false;
    // A plain char may be signed: the byte E9 (hex) would become -23 without the cast, and is 233
    // with it.
    const int value = static_cast<uint8_t>(character);
    uint8_t frame[4] = {};
    definition->CalNameAddress().ByteCommandAt(frame, position, value);
    BeginChange();
    return SendFrame({.kind = ckCalNameChar, .item = position, .value = value}, frame,
                     "Fatal comms error3 -- bad command parameter");
}

bool TCommsForm::SendRawValue(const model::Stdcom& address, int value, int state)
{
    if (closing_)
        return false;
    uint8_t last[4] = {}, first[4] = {};
    address.LastByteCommand(last, value);
    const bool word = address.FirstByteCommand(first, value);
    BeginChange();
    QPointer<TCommsForm> self(this);
    // A raw value has no definition item from which its frame could be rebuilt, so the packed
    // frame itself is the item. The two halves thus differ in item, which is why SendTwoFrames
    // with its shared fields does not serve here.
    if (!SendFrame({.kind = ckRawValue,
                    .item = PackFrame(last),
                    .value = value,
                    .state = state,
                    .lastByte = true},
                   last, "Fatal comms error3 -- bad command parameter"))
        return false;
    if (!self || closing_ || !word)
        return bool(self) && !closing_;
    return SendFrame({.kind = ckRawValue,
                      .item = PackFrame(first),
                      .value = value,
                      .state = state,
                      .lastByte = false},
                     first, kSecondFrameRefused);
}

bool TCommsForm::BuildFrame(const CmdQEntry& entry, uint8_t* frame) const
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    // Handled before the definition is checked, since a raw frame carries all it needs and can be
    // sent again without one.
    if (entry.kind == ckRawValue) {
        UnpackFrame(entry.item, frame);
        return true;
    }
    if (!definition)
        return false;
    switch (entry.kind) {
    // The frame is made again from the entry's fields, and lastByte picks the half of the word. An
    // item that is no longer in the definition gives false, which callers take as nothing to send.
    case ckOption:
        if (const auto* option = definition->GetOption(entry.item))
            return entry.lastByte ? option->LastByteCommand(frame, entry.value)
                                  : option->FirstByteCommand(frame, entry.value);
        return false;
    case ckTableCell:
        if (const auto* table = definition->GetTable(entry.item))
            return entry.lastByte ? table->LastByteCommand(frame, entry.column, entry.value)
                                  : table->FirstByteCommand(frame, entry.column, entry.value);
        return false;
    case ckMapCell:
        if (const auto* map = definition->GetMap(entry.item))
            return entry.lastByte
                       ? map->LastByteCommand(frame, entry.column, entry.row, entry.value)
                       : map->FirstByteCommand(frame, entry.column, entry.row, entry.value);
        return false;
    case ckParameter:
        if (const auto* param = definition->GetParam(entry.item))
            return entry.lastByte ? param->LastByteCommand(frame, entry.value)
                                  : param->FirstByteCommand(frame, entry.value);
        return false;
    case ckProgramPoll:
        return definition->PctlAddress().ReadByteCommand(frame);
    case ckProgramCode:
        // For this kind the item is the code to write, not an index into the definition.
        return definition->PctlAddress().ByteCommandAt(frame, 0, entry.item);
    case ckProgramResult:
        return definition->PackAddress().ReadByteCommand(frame);
    case ckCalNameChar:
        return definition->CalNameAddress().ByteCommandAt(frame, entry.item, entry.value);
    case ckRawValue:
        break;
    }
    return false;
}

void TCommsForm::SendNextPending()
{
    ReserveHold hold(*this);
    QPointer<TCommsForm> self(this);
    CmdQEntry entry;
    // As many as the library takes, oldest first: each answer frees a slot, so the table
    // stays full while a long queue drains.
    while (!closing_ && pending_.First(entry)) {
        // Taken out first, because Requeue puts the entry into sent_. It must not stand in both
        // queues, or its change would still seem to wait for another frame.
        pending_.Remove(entry.id);
        uint8_t frame[4] = {};
        if (!BuildFrame(entry, frame))
            continue; // its item is gone with the definition
        const bool wasEmpty = sent_.Empty();
        const int32_t id = sent_.Requeue(entry);
        const int32_t result = AddCommand(frame, id);
        if (result == COMS_COMMANDS_FULL) {
            sent_.Remove(id);
            // Back to the front with its old sequence, so it is the first to go when a slot is
            // free.
            pending_.Requeue(entry, true);
            break;
        }
        if (result == COMS_BAD_COMMAND) {
            sent_.Remove(id);
            if (entry.kind == ckProgramPoll || entry.kind == ckProgramCode ||
                entry.kind == ckProgramResult)
                programBusy_ = false;
            Warn(kPendingRefused);
            // The message box may have outlived the form, so its members are not touched before
            // this test.
            if (!self)
                return;
            break;
        }
        if (result == COMS_OK && wasEmpty)
            watchdog_ = kWatchdogTicks;
    }
    if (!self || closing_)
        return;
    // Reached after the loop has put back what did not fit, so empty queues here mean that nothing
    // is outstanding.
    HideWhenIdle();
    UpdateProgress();
}

void TCommsForm::HideWhenIdle()
{
    if (pending_.Empty() && sent_.Empty()) {
        hide();
        // Hiding the bar itself, and not just the window, makes UpdateProgress return early until
        // ShowState brings it back.
        ProgressLabel->hide();
        ProgressBar->hide();
    }
}

// ---- Answers ----

bool TCommsForm::Superseded(const CmdQEntry& entry) const
{
    // A negative address cannot be compared with other entries, so such an entry counts as
    // current.
    if (!IsChange(entry.kind) || entry.address < 0)
        return false;
    if (sent_.HasNewerForAddress(entry.address, entry.sequence) ||
        pending_.HasNewerForAddress(entry.address, entry.sequence))
        return true;
    // The newer edit may be answered already and be in neither queue. Say a byte was set to 10
    // with sequence 4 and to 12 with sequence 5: if 5 is confirmed and 4 then fails, sending 4
    // again would put 10 back.
    const auto done = confirmed_.find(entry.address);
    return done != confirmed_.end() && done->second > entry.sequence;
}

bool TCommsForm::ParameterOutstanding(int parameter) const
{
    // A word parameter has two frames. Looking for the other one lets OnCommandDone announce the
    // value once, after the last of them.
    for (const CmdQ* queue : {&sent_, &pending_})
        for (const CmdQEntry& entry : queue->Entries())
            if (entry.kind == ckParameter && entry.item == parameter)
                return true;
    return false;
}

void TCommsForm::OnCommandDone(int32_t id, int32_t value)
{
    if (closing_)
        return;
    ReserveHold hold(*this);
    // An answer shows that the link is alive even when its id is not in sent_, so the countdown
    // restarts before the lookup.
    watchdog_ = kWatchdogTicks;
    failedSinceAnswer_ = false;
    QPointer<TCommsForm> self(this);
    CmdQEntry entry;
    if (sent_.Find(id, entry)) {
        // Removed before it is applied: ApplyToImage searches the queues for the other half of a
        // word and must not find this entry itself.
        sent_.Remove(id);
        if (IsChange(entry.kind) && entry.address >= 0) {
            uint64_t& newest = confirmed_[entry.address];
            // The highest sequence is kept, so a late answer to an older edit does not lower it.
            // Superseded relies on this.
            newest = std::max(newest, entry.sequence);
        }
        if (WritesImage(entry.kind))
            ApplyToImage(entry);
        else if (!IsChange(entry.kind))
            ProgrammingAnswer(entry, value);
        else if (entry.kind == ckParameter && !ParameterOutstanding(entry.item))
            emit ParameterConfirmed(entry.item, entry.value);
    }
    // The slots of ParameterConfirmed, a refresh or a message box may have closed or destroyed the
    // form.
    if (!self || closing_)
        return;
    // Runs for an unknown id too, since the answer may still have freed a slot in the library.
    SendNextPending();
    if (!self || closing_)
        return;
    if (sent_.Empty() && pending_.Empty())
        CloseLateStep();
}

void TCommsForm::ApplyToImage(const CmdQEntry& entry)
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    model::IniMap<model::Stdcom>* image = calibration_.Image();
    if (!definition || !image)
        return;
    switch (entry.kind) {
    case ckOption: {
        const auto* option = definition->GetOption(entry.item);
        // The value is written when its last outstanding frame is confirmed. For a word of 300,
        // the first answer still finds the other frame with 300 queued and returns, and the second
        // answer writes 300. The image thus does not take a word of which the ECU has confirmed
        // just one byte.
        if (!option || sent_.HasOption(entry.item, entry.value) ||
            pending_.HasOption(entry.item, entry.value))
            return;
        WithUndoStep(entry, [&] { image->WriteOption(*option, entry.value, entry.item); });
        model::OptionChanged(entry.item);
        return;
    }
    case ckTableCell: {
        const auto* table = definition->GetTable(entry.item);
        if (!table)
            return;
        // The same wait for the other half of a word as for an option, here by cell, value and
        // state.
        if (!sent_.HasTableCell(entry.item, entry.column, entry.value, entry.state) &&
            !pending_.HasTableCell(entry.item, entry.column, entry.value, entry.state))
            WithUndoStep(entry, [&] {
                image->WriteTableCell(*table, unsigned(entry.column), entry.value, entry.state,
                                      entry.item);
            });
        // The views are refreshed once no command for the table is left, not after each cell,
        // which spares redrawing through a long run of edits.
        if (!sent_.HasTable(entry.item) && !pending_.HasTable(entry.item))
            model::RefreshTableViews(entry.item);
        return;
    }
    case ckMapCell: {
        const auto* map = definition->GetMap(entry.item);
        if (!map)
            return;
        if (!sent_.HasMapCell(entry.item, entry.column, entry.row, entry.value, entry.state) &&
            !pending_.HasMapCell(entry.item, entry.column, entry.row, entry.value, entry.state))
            WithUndoStep(entry, [&] {
                image->WriteMapCell(*map, unsigned(entry.column), unsigned(entry.row), entry.value,
                                    entry.state, entry.item);
            });
        // Checked even when this answer wrote nothing, as it may still be the last one outstanding
        // for the map.
        if (!sent_.HasMap(entry.item) && !pending_.HasMap(entry.item))
            model::RefreshMapViews(entry.item);
        return;
    }
    case ckCalNameChar:
        image->WriteCalNameByte(uint8_t(entry.value), entry.item);
        return;
    case ckRawValue: {
        uint8_t frame[4] = {};
        UnpackFrame(entry.item, frame);
        // Bytes 0 and 1 of the frame give the address and byte 3 the data. Each half of a raw word
        // writes its own byte, so there is no wait for the other one.
        image->SetByteAndState(model::Stdcom(frame[0], frame[1]), frame[3], uint8_t(entry.state));
        return;
    }
    default:
        return;
    }
}

// An answer joins its operation's undo step while that step is open. One that comes after
// the operation was closed (its wait ended with commands outstanding) goes into a step of its
// own, closed when the queue drains, so it never joins the user's next operation.
void TCommsForm::WithUndoStep(const CmdQEntry& entry, const std::function<void()>& write)
{
    // The image is used without a check here, because ApplyToImage has tested it before it calls
    // this.
    model::Undo& undo = calibration_.Image()->GetUndo();
    // Late means that a step not ended by this form has ended since the command was sent.
    const bool late = entry.operation < UserOperation();
    // The mark tells whether the open step is still the one used for late answers: if the count of
    // ended steps has moved, that step is over.
    const bool lateOpen = lateStepOpen_ && undo.HasOpenStep() && undo.StepsEnded() == lateStepMark_;
    // The open step is of the other sort, so it is ended before the write. Counting the end keeps
    // UserOperation the same: with 4 ended and 1 own it is 3, and with 5 and 2 it is still 3.
    if (late != lateOpen && undo.HasOpenStep()) {
        undo.EndStep();
        ++ownEnds_;
    }
    write();
    lateStepOpen_ = late;
    // Taken after the write, so the mark describes the step that the write left open.
    lateStepMark_ = undo.StepsEnded();
}

void TCommsForm::CloseLateStep()
{
    model::IniMap<model::Stdcom>* image = calibration_.Image();
    if (!lateStepOpen_ || !image)
        return;
    model::Undo& undo = image->GetUndo();
    // If the count has moved, the late step was already ended elsewhere, and an open step now
    // belongs to someone else.
    if (undo.HasOpenStep() && undo.StepsEnded() == lateStepMark_) {
        undo.EndStep();
        ++ownEnds_;
    }
    lateStepOpen_ = false;
}

void TCommsForm::OnCommandFailed(int32_t id)
{
    if (closing_)
        return;
    // Lets the watchdog report a loss even though the status window says it is online. The next
    // successful answer clears it.
    failedSinceAnswer_ = true;
    ReserveHold hold(*this);
    CmdQEntry entry;
    if (!sent_.Find(id, entry))
        return;
    sent_.Remove(id);
    // A newer edit of the same byte carries the user's latest value: the old one must not
    // land after it.
    if (Superseded(entry)) {
        // The failed command is dropped, but its slot in the library is free, so waiting commands
        // move up. Dropping it may also have emptied the queues, hence the late step is closed
        // here as well.
        SendNextPending();
        if (sent_.Empty() && pending_.Empty())
            CloseLateStep();
        return;
    }
    uint8_t frame[4] = {};
    if (!BuildFrame(entry, frame))
        return;
    // Kept for the dump lines, which list the resent frames in order.
    resent_.push_back({frame[0], frame[1], frame[2], frame[3]});
    // Behind entries waiting for room, in the order the edits were made.
    if (!pending_.Empty()) {
        // Its sequence is unchanged, so Park places it ahead of the waiting entries if it is older
        // than the first of them.
        Park(entry);
        SendNextPending();
        return;
    }
    // The entry goes out under the id that Requeue returns, with its sequence unchanged, so
    // Superseded still knows its place among the edits.
    const int32_t again = sent_.Requeue(entry);
    const int32_t result = AddCommand(frame, again);
    if (result == COMS_COMMANDS_FULL) {
        sent_.Remove(again);
        Park(entry);
    } else if (result == COMS_BAD_COMMAND) {
        sent_.Remove(again);
        if (!IsChange(entry.kind))
            programBusy_ = false;
        Warn(kResendRefused);
    }
}

// ---- Programming ----

bool TCommsForm::Program(int parameter)
{
    if (closing_ || programBusy_)
        return false;
    // One programming sequence at a time. The flag stays set over the whole chain of answers and
    // is cleared by the result, or where a step is refused.
    programBusy_ = true;
    checksumCommand_ = parameter == -1;
    // NoSite in column and row marks the poll that comes before the code is written. For -1 the
    // chain is: poll until the answer is 0, write 128, poll again with 0 and 0 in those fields
    // until 0, then read the result.
    return PollProgramControl(parameter == -1 ? kCodeChecksum : parameter, NoSite, NoSite);
}

bool TCommsForm::PollProgramControl(int32_t item, int32_t column, int32_t row)
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    if (!definition) {
        // The chain cannot go on without a definition, so the flag is released for a later
        // attempt.
        programBusy_ = false;
        return false;
    }
    uint8_t frame[4] = {};
    definition->PctlAddress().ReadByteCommand(frame);
    // The item rides along unused by the frame itself. It tells ProgrammingAnswer what to do once
    // the control byte reads zero.
    return SendFrame({.kind = ckProgramPoll, .item = item, .column = column, .row = row}, frame,
                     "Fatal comms error7 -- bad command parameter");
}

bool TCommsForm::WriteProgramCode(int code)
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    if (closing_ || !definition || (code != kCodeChecksum && code != kCodeSite))
        return false;
    programBusy_ = true;
    uint8_t frame[4] = {};
    definition->PctlAddress().ByteCommandAt(frame, 0, code);
    return SendFrame({.kind = ckProgramCode, .item = code, .column = 0, .row = 0}, frame,
                     "Fatal comms error10 -- bad command parameter");
}

bool TCommsForm::ReadProgramResult(int32_t code)
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    if (!definition) {
        // No result will arrive to clear the flag, so it is cleared here.
        programBusy_ = false;
        return false;
    }
    uint8_t frame[4] = {};
    definition->PackAddress().ReadByteCommand(frame);
    return SendFrame({.kind = ckProgramResult, .item = code, .column = 0, .row = 0}, frame,
                     "Fatal comms error11 -- bad command parameter");
}

void TCommsForm::ProgrammingAnswer(const CmdQEntry& entry, int32_t value)
{
    switch (entry.kind) {
    case ckProgramPoll:
        // Nonzero means still busy, so the same poll is sent again with its fields unchanged. At
        // zero, column and row tell whether the code is yet to be written or the result is due.
        if (value != 0)
            PollProgramControl(entry.item, entry.column, entry.row);
        else if (entry.column == NoSite && entry.row == NoSite)
            WriteProgramCode(entry.item == kCodeChecksum ? kCodeChecksum : kCodeSite);
        else
            ReadProgramResult(entry.item);
        return;
    case ckProgramCode:
        // The zeros in place of NoSite make the next zero answer lead to the result and not to
        // another write of the code.
        PollProgramControl(entry.item, 0, 0);
        return;
    case ckProgramResult:
        // Cleared before a message is shown, so the sequence is over by the time the user sees how
        // it ended.
        programBusy_ = false;
        // The user's Program Checksum is a command of its own, so its end is said either way;
        // a site is programmed as part of an edit, and the firmware update says its own end.
        if (std::exchange(checksumCommand_, false))
            value == 0 ? Warn(kProgrammedChecksumFailure) : Inform(kProgrammedChecksumDone);
        else if (value == 0)
            Warn(kProgramFailure);
        return;
    default:
        return;
    }
}

// ---- Progress and watchdog ----

void TCommsForm::BeginWriteBatch(int writes)
{
    if (sent_.Empty() && pending_.Empty())
        runChanges_ = 0;
    batchOpen_ = true;
    // The announced writes count towards the total from the start: with 3 changes in the run and
    // 10 to come, progress is shown out of 13 and does not grow with each write. A negative number
    // counts as none.
    batchTarget_ = runChanges_ + std::max(writes, 0);
}

void TCommsForm::EndWriteBatch()
{
    batchOpen_ = false;
    // The total falls back to the changes really made, in case the batch sent fewer than it
    // announced.
    batchTarget_ = 0;
    UpdateProgress();
}

int TCommsForm::OutstandingCommands() const
{
    // Needs no hold: a command the worker has handed over is still in pending_ until the next one,
    // so the sum includes it. A closing form reports zero, so nobody waits for it.
    return closing_ ? 0 : sent_.Count() + pending_.Count();
}

bool TCommsForm::MapCellOutstanding(int mapIndex, int x, int y) const
{
    if (closing_)
        return false;
    const auto cell = [&](const CmdQEntry& e) {
        return e.kind == ckMapCell && e.item == mapIndex && e.column == x && e.row == y;
    };
    return std::any_of(sent_.Entries().begin(), sent_.Entries().end(), cell) ||
           std::any_of(pending_.Entries().begin(), pending_.Entries().end(), cell);
}

int TCommsForm::UnconfirmedChanges() const
{
    // Counts changes, not frames: a word with both bytes outstanding is one.
    return CountChanges(sent_, pending_, WritesImage);
}

namespace {

// The image-writing entries of both queues in the order they were made.
std::vector<CmdQEntry> UnconfirmedWrites(const CmdQ& sent, const CmdQ& pending)
{
    std::vector<CmdQEntry> writes;
    for (const CmdQ* queue : {&sent, &pending})
        for (const CmdQEntry& entry : queue->Entries())
            if (WritesImage(entry.kind))
                writes.push_back(entry);
    // Neither queue alone gives the order, since a failed command can be parked in pending_ behind
    // newer ones that were sent. The sequence restores it across both.
    std::sort(writes.begin(), writes.end(),
              [](const CmdQEntry& a, const CmdQEntry& b) { return a.sequence < b.sequence; });
    return writes;
}

} // namespace

std::vector<std::string> TCommsForm::UnconfirmedChangeLines() const
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    struct Line
    {
        CmdKind kind;
        int32_t item, column, row;
        std::string text;
    };
    std::vector<Line> lines;
    for (const CmdQEntry& entry : UnconfirmedWrites(sent_, pending_)) {
        const auto place = [&](const auto* item, const std::string& where) {
            // When the definition no longer has the item, the line falls back to numbers, such as
            // "Item 7: 42".
            return (item ? item->Name() : std::string("Item ") + std::to_string(entry.item)) +
                   where + ": " +
                   (item ? item->ValueText(entry.value) : std::to_string(entry.value));
        };
        std::string text;
        int32_t column = entry.column, row = entry.row;
        switch (entry.kind) {
        case ckOption:
            text = place(definition ? definition->GetOption(entry.item) : nullptr, "");
            // Fields that do not tell places apart for this kind are set to zero, so the
            // comparison further down sees just those that do.
            column = row = 0;
            break;
        case ckTableCell:
            // Cells count from zero inside and from one in the text, so column 0 reads "cell 1".
            text = place(definition ? definition->GetTable(entry.item) : nullptr,
                         ", cell " + std::to_string(entry.column + 1));
            row = 0;
            break;
        case ckMapCell:
            text = place(definition ? definition->GetMap(entry.item) : nullptr,
                         ", cell (" + std::to_string(entry.column + 1) + ", " +
                             std::to_string(entry.row + 1) + ")");
            break;
        case ckCalNameChar:
            text = "Calibration name, character " + std::to_string(entry.item + 1);
            column = row = 0;
            break;
        default:
            text = "ECU byte " + std::to_string(entry.address) + ": " + std::to_string(entry.value);
            column = row = 0;
            break;
        }
        // A word's two frames, or a place changed twice: one line with the newest value.
        auto same = std::find_if(lines.begin(), lines.end(), [&](const Line& line) {
            return line.kind == entry.kind && line.item == entry.item && line.column == column &&
                   line.row == row;
        });
        if (same != lines.end())
            lines.erase(same);
        lines.push_back({entry.kind, entry.item, column, row, std::move(text)});
    }
    std::vector<std::string> texts;
    for (Line& line : lines)
        texts.push_back(std::move(line.text));
    return texts;
}

void TCommsForm::WriteUnconfirmedToImage()
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    model::IniMap<model::Stdcom>* image = calibration_.Image();
    if (!definition || !image)
        return;
    // Goes from the oldest to the newest, so the latest value of a place is the one that stays.
    // The queues are left as they are, and the writes do not pass through WithUndoStep.
    for (const CmdQEntry& entry : UnconfirmedWrites(sent_, pending_)) {
        switch (entry.kind) {
        case ckOption:
            if (const auto* option = definition->GetOption(entry.item))
                image->WriteOption(*option, entry.value, -1);
            break;
        case ckTableCell:
            if (const auto* table = definition->GetTable(entry.item))
                image->WriteTableCell(*table, unsigned(entry.column), entry.value, entry.state, -1);
            break;
        case ckMapCell:
            if (const auto* map = definition->GetMap(entry.item))
                image->WriteMapCell(*map, unsigned(entry.column), unsigned(entry.row), entry.value,
                                    entry.state, -1);
            break;
        case ckCalNameChar:
            image->WriteCalNameByte(uint8_t(entry.value), entry.item);
            break;
        case ckRawValue: {
            uint8_t frame[4] = {};
            UnpackFrame(entry.item, frame);
            image->SetByteAndState(model::Stdcom(frame[0], frame[1]), frame[3],
                                   uint8_t(entry.state));
            break;
        }
        default:
            break;
        }
    }
}

void TCommsForm::ShowState(const char* text)
{
    Label->setText(text);
    // Compares the characters, not the pointers. The progress line and bar belong to this text
    // alone and are hidden for the failure messages.
    const bool processing = std::string_view(text) == kProcessing;
    ProgressLabel->setVisible(processing);
    ProgressBar->setVisible(processing);
    UpdateProgress();
    if (!isVisible())
        show();
}

void TCommsForm::UpdateProgress()
{
    // isHidden tells whether the bar itself was hidden. ShowState calls this before the window is
    // shown, when isVisible would still be false.
    if (ProgressBar->isHidden())
        return;
    const int outstanding = CountChanges(sent_, pending_, IsChange);
    // The larger of the two, so the total does not fall behind if a batch makes more changes than
    // it announced.
    const int total = std::max(runChanges_, batchOpen_ ? batchTarget_ : 0);
    // With 5 changes made, 2 of them outstanding and a batch target of 10, this gives "3 of 10
    // changes sent".
    const int done = std::clamp(runChanges_ - outstanding, 0, total);
    // Answers that complete no change (a word's first byte) leave the line as it is.
    if (total == shownTotal_ && done == shownDone_)
        return;
    shownDone_ = done;
    shownTotal_ = total;
    ProgressLabel->setText(QString::fromStdString(CommsProgressText(done, total)));
    // At least 1, because a QProgressBar with the range 0 to 0 shows a busy animation instead of a
    // value.
    ProgressBar->setRange(0, std::max(total, 1));
    ProgressBar->setValue(done);
}

void TCommsForm::TimerTimer()
{
    // Zero means the countdown is not running. After a loss it stays so until an answer or a first
    // new command restarts it, so the same silence is not reported on every tick.
    if (closing_ || watchdog_ <= 0)
        return;
    if (--watchdog_ == 0 && (!sent_.Empty() || !pending_.Empty())) {
        // Two ticks without an answer to a command is a loss only where one of them went
        // unanswered or the link has found the ECU silent: else the commands wait behind the
        // link's own requests (the log's slots, a read) to an ECU slow to program its memory,
        // which answers each within the reply time-out but takes longer than two ticks for
        // them all.
        if (TStatusWnd* status = StatusWnd(); status && status->Online() && !failedSinceAnswer_) {
            watchdog_ = kWatchdogTicks;
            return;
        }
        ++lostShown_;
        ShowState(kConnectionLost);
    }
}

// ---- Closing ----

void TCommsForm::closeEvent(QCloseEvent* event)
{
    // Both Disconnect and reject come through close(), so the main window is told here for either
    // of them.
    FormClose();
    event->accept();
}

void TCommsForm::reject()
{
    // Escape reaches a QDialog as reject. Passing it to close() makes it take the same way as the
    // button.
    close();
}

void TCommsForm::FormClose()
{
    MainWindowServices* main = main_;
    // Posted and not called directly, so the main window acts on it after this close event has
    // returned.
    if (const os::WindowHandle window = main ? main->MainWindowHandle() : 0)
        os::PostMessage(window, model::WM_CLOSECALIBRATION, 0, 0);
}

void TCommsForm::CancelButtonClick()
{
    close();
}

void TCommsForm::FormDestroy()
{
    // The timer goes first, so that no tick arrives while the rest is taken down.
    if (watchdogArmed_) {
        if (MainWindowServices* main = main_)
            main->RemoveTimer(LinkTimerId::CommsWatchdog);
        watchdogArmed_ = false;
    }
    if (reserve_) {
        // Brings in what the worker handed over, so it is counted below. It must come before the
        // lock, because it takes the same mutex, which is not recursive.
        TakeFromReserve();
        std::lock_guard lock(reserve_->mutex);
        reserve_->closed = true;
        reserve_->offered.clear();
    }
    // From here on the send and answer methods return at once, should something still call them.
    closing_ = true;
    const os::WindowHandle window = Handle();
    if (link_.clearFlagData)
        link_.clearFlagData(window, kCommsStatusMask);
    else if (TStatusWnd* status = StatusWnd(); status && status->LibraryLoaded())
        status->ClearFlagData(window, kCommsStatusMask);
    os::WindowMessage message;
    // Messages already queued for this window are taken out and discarded, not dispatched, since
    // the entries they answer are about to go.
    while (os::PeekMessage(message, window, WM_LIVEVALUE, WM_ISPPROGRESS))
        ui::DiscardMessage(message);
    // Out of the window table first: nothing is handed to a window that is going.
    registration_.Release();
    // Read while the queues still hold the entries. Nothing is shown when the count is zero or
    // unconfirmedTold_ is set.
    const int unconfirmed = UnconfirmedChanges();
    messages_.reset();
    if (unconfirmed > 0 && !unconfirmedTold_)
        os::ShowMessage(NotWrittenText(unconfirmed), kCaption, os::MsgIcon::Warning);
}

// The main window's default wait pumps the window messages, so it lives with the windows.
bool MainWindowServices::WaitForCommandQueue()
{
    // The steady clock does not jump when the system time is changed, so the limit stays at 30
    // seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        ui::DrainPostedMessages();
        // Looked up anew on each turn, because the messages just drained may have closed the link
        // window. True is returned when a window exists with nothing outstanding, false without a
        // window or at the time limit.
        const model::LinkWindow* link = model::CommsForm();
        if (!link || link->OutstandingCommands() == 0)
            return link != nullptr;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // Sleeps until a message comes, for at most 20 ms, so that the time limit is still checked
        // when nothing arrives.
        os::WaitForMessage(0, std::chrono::milliseconds(20));
    }
}

} // namespace qyr::link
