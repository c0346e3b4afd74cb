/*
 * Identifies the ECU on the line and then connects to it, sends or clears a calibration, or
 * downloads its log, as operation_ says. It works as a state machine: a step queues a command, the
 * answer comes back as a window message, and Dispatch hands it through the table in RepliesOf to
 * the handler for the operation_ of that moment, which sends the next command, changes operation_
 * or ends the dialog. A connection goes from the identity to the definition file, a read test of
 * region 0, a password unlock if that test fails, and then a stored calibration that agrees with
 * the ECU or a background load. ByteCounter and FailureCount are shared by these steps, so each
 * step depends on their having been reset before it.
 */
#include "calprog/link/ConnectForm.h"

#include "calprog/link/BkgndForm.h"
#include "calprog/link/LinkServices.h"
#include "calprog/link/PasswordForm.h"
#include "calprog/link/StatusWnd.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniFile.h"
#include "calprog/model/InstalledDefinitions.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/UserScalarSettings.h"
#include "calprog/model/VelmoraDefinition.h"
#include "platform/os/MessageBox.h"
#include "platform/os/WholeFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowSlot.h"
#include "seriallink/EraseCode.h"
#include "seriallink/SerialLink.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace qyr::link {

namespace {

namespace Op = ConnectOperation;

constexpr char kCannotAdd[] =
    "Communications library failure - Cannot add command parameter in CommandData";
constexpr char kBadCommand[] =
    "Communications library failure - Bad command parameter in CommandData";
constexpr char kAutoConnectFailure[] =
    "Communications library failure - Auto-connect multiple failure";
constexpr char kStartUploadFailure[] =
    "Communications library failure - Start upload multiple failure in CommandFailure";
constexpr char kChecksumFailure[] =
    "Communications library failure - Multiple failure requesting checksum in CommandFailure";
// A checksum that differs is read again this many times before the ECU is read instead.
constexpr int kChecksumMismatches = 16;
// Failed checksum reads are resent while fewer than this many failed before.
constexpr int kChecksumResends = 128;

// Swaps the first word of the line: "Found ECU type 'A' version 'B'" becomes "No installation for
// ECU type 'A' version 'B'". It depends on FoundEcuLine starting with "Found"; for a line shorter
// than those five characters substr would throw.
std::string NoInstallation(std::span<const uint8_t> ident)
{
    const std::string found = FoundEcuLine(ident); // "Found ECU type '...' version '...'"
    return "No installation for" + found.substr(std::string("Found").size());
}

} // namespace

ui::WindowSlot<TConnectForm>& ConnectForm()
{
    static ui::WindowSlot<TConnectForm> form;
    return form;
}

// With Op::None, FormShow reaches the default case of its switch and sends nothing.
TConnectForm::TConnectForm(QWidget* owner, model::CalibrationRef calibration,
                           MainWindowServices* main)
    : TConnectForm(owner, Op::None, calibration, main)
{}

TConnectForm::TConnectForm(int operation, QWidget* owner, model::CalibrationRef calibration,
                           MainWindowServices* main, std::string fileName)
    : TConnectForm(owner, operation, calibration, main, std::move(fileName))
{}

TConnectForm::TConnectForm(int operation, QWidget* owner, model::CalibrationRef calibration,
                           MainWindowServices* main, std::vector<int32_t>* sourceValues,
                           std::string fileName)
    : TConnectForm(owner, operation, calibration, main, std::move(fileName))
{
    // Set after the delegated constructor has finished, which is early enough because no step runs
    // before the dialog is shown. Only the pointer is kept, so the caller's vector must live as
    // long as the dialog may use it.
    sourceValuesOut_ = sourceValues;
}

TConnectForm::TConnectForm(QWidget* owner, int operation, model::CalibrationRef calibration,
                           MainWindowServices* main, std::string fileName)
    : QDialog(owner), calibration_(calibration), main_(main), operation_(operation),
      fileName_(std::move(fileName))
{
    // Only the firmware wizard makes these; their writes must run to their end.
    firmwareWrites_ = operation == Op::IdentifyAndClear || operation == Op::SendCurrent;
    ResetState();
    BuildControls();
    // Limits the wait for the first identification byte only: FormShow starts it and the first
    // answer stops it.
    firstIdentByte_.setSingleShot(true);
    firstIdentByte_.setInterval(kFirstIdentByteTimeLimit);
    connect(&firstIdentByte_, &QTimer::timeout, this, [this] { NoIdentity(); });
    // Commands are answered to this window, so it has to exist before any step runs; Handle()
    // gives 0 until then.
    messages_ = std::make_unique<ui::WindowOwner>(
        [this](const os::WindowMessage& message) { Dispatch(message); });
    ConnectForm() = this;
}

TConnectForm::~TConnectForm() = default;

// Clears what the steps share, but leaves operation_ and the file name from the constructor alone.
void TConnectForm::ResetState()
{
    PendingOperation = 0;
    ByteCounter = 0;
    FailureCount = 0;
    ConnectRetests = 0;
    IdentBytes.fill(0);
    UnlockBuffer.fill(0);
    BlockTransfer = false;
    TransferImage.clear();
}

void TConnectForm::BuildControls()
{
    setObjectName("ConnectForm");
    setWindowTitle(QString::fromStdString(ConnectCaption(operation_)));
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName("StatusLabel");
    StatusLabel->setAlignment(Qt::AlignCenter);
    StatusLabel->setWordWrap(true);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);

    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setDefault(true);
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });

    SaveLogPanel = new QWidget(this);
    SaveLogPanel->setObjectName("SaveLogPanel");
    SaveButton = new QPushButton("&Stop && Save", SaveLogPanel);
    SaveButton->setObjectName("SaveButton");
    ClearECUBox = new QCheckBox("Clear ECU", SaveLogPanel);
    ClearECUBox->setObjectName("ClearECUBox");
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveButtonClick(); });
    connect(ClearECUBox, &QCheckBox::clicked, this, [this] { ClearECUBoxClick(); });
    auto* saveRow = new QHBoxLayout(SaveLogPanel);
    saveRow->setContentsMargins(0, 0, 0, 0);
    saveRow->addWidget(SaveButton);
    saveRow->addWidget(ClearECUBox);
    saveRow->addStretch();
    // Stays hidden until FormShow finds that a log is to be downloaded.
    SaveLogPanel->setVisible(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CancelButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(StatusLabel);
    layout->addWidget(ProgressBar);
    layout->addWidget(SaveLogPanel);
    layout->addLayout(buttons);
    setMinimumWidth(360);
}

os::WindowHandle TConnectForm::Handle() const
{
    return messages_ ? messages_->Handle() : 0;
}

// Starts the work through the event queue, so the show event is finished before a step can end the
// dialog again. If the dialog is shown twice before the queued call runs, FormShow's own test of
// started_ drops the second one. The call is tied to this object and lapses with it.
void TConnectForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!started_)
        QMetaObject::invokeMethod(
            this, [this] { FormShow(); }, Qt::QueuedConnection);
}

void TConnectForm::FormShow()
{
    if (started_)
        return;
    started_ = true;
    if (operation_ == Op::DownloadLog)
        SaveLogPanel->setVisible(true);
    {
        // The inner block ends the registry object before the first command goes out.
        model::RegFunc registry(model::BaseKey);
        bool clearLog = false;
        // Read only where it exists: a read would make the key.
        if (registry.KeyExists(std::string(model::BaseKey) + "\\Defaults"))
            registry.ReadWriteBool("Defaults", "ClearLog", false, &clearLog);
        ClearECUBox->setChecked(clearLog);
    }
    switch (operation_) {
    case Op::Connect:
    case Op::IdentifyOnly:
    case Op::SendCalibration:
    case Op::DownloadLog:
        // Each of the 21 answers adds one. The last would make 21, which QProgressBar ignores as
        // above its maximum, so the bar simply stays full.
        ProgressBar->setRange(0, 20);
        ConnectRetests = 0;
        ShowStatus("Querying ECU...");
        // The firmware wizard's identification answers a silent ECU in its own way.
        if (operation_ != Op::IdentifyOnly)
            firstIdentByte_.start();
        Identify();
        break;
    // Runs without the first-byte timer; on a silent line it ends through the resend limit in
    // IdentityFailed.
    case Op::IdentifyAndClear:
        Identify();
        break;
    case Op::SendCurrent:
        StartUpload();
        break;
    case Op::CheckStat1:
        PendingOperation = Op::CheckStat1;
        CheckEngineStopped();
        break;
    case Op::ClearCalibration:
        StartClear();
        break;
    default:
        break;
    }
}

void TConnectForm::CancelButtonClick()
{
    // While closing is refused the click has no effect and the running operation goes on.
    if (RefusesClose())
        return;
    // A running dump is aborted on the way (done): Cancel keeps nothing and never clears the
    // ECU's log; once the file holds the log, it stops only the log's clear.
    done(ui::mrCancel);
}

// Repaints at once instead of waiting for the event loop, because some callers go straight on to
// long file work, as MatchCalibrationFile does. Each text is also kept in shownTexts_.
void TConnectForm::ShowStatus(const std::string& text)
{
    shownTexts_.push_back(text);
    StatusLabel->setText(ui::ToQString(text));
    StatusLabel->repaint();
}

// Shows the final text but leaves the dialog open for the user to read and dismiss. A caller whose
// own caller is waiting for the result has to call done itself, as IdentityFailed does for the
// wizard's operations. okCaption only relabels the Cancel button.
void TConnectForm::Stop(const std::string& text, bool okCaption)
{
    stopped_ = true;
    ShowStatus(text);
    if (okCaption)
        CancelButton->setText("OK");
}

void TConnectForm::NotAvailable(const std::string& what)
{
    Stop(what + " is not available in this version.", true);
}

// The key comes back in wParam of the answer, which is how the checksum and write handlers know
// what was answered. False means the frame was not queued, so no answer will follow and the caller
// must not wait for one; the reason is already on the status line.
bool TConnectForm::SendCommand(const uint8_t* frame, int key)
{
    const int32_t result = QueueCommand(frame, key);
    if (result == COMS_COMMANDS_FULL) {
        ShowStatus(kCannotAdd);
        return false;
    }
    if (result == COMS_BAD_COMMAND) {
        ShowStatus(kBadCommand);
        return false;
    }
    return true;
}

void TConnectForm::Dispatch(const os::WindowMessage& message)
{
    switch (message.message) {
    case WM_COMMANDDONE:
        OnCommandDone(message);
        break;
    case WM_COMMANDFAILED:
        OnCommandFailed(message);
        break;
    case WM_LIVEVALUE:
        OnLiveValue(message);
        break;
    case WM_DUMPPROGRESS:
        OnDumpProgress(message);
        // Whoever waits for the dump's end sits in a nested event loop; it is left once the
        // progress handler has found the dump no longer running.
        if (dumpEndLoop_ && !DumpRunning)
            dumpEndLoop_->quit();
        break;
    default:
        // A message that no case takes may still carry a memory block, which is given up here
        // instead of being left behind.
        if (ui::CarriesMemoryBlock(message))
            ui::DiscardMessage(message);
        break;
    }
}

// The handler is chosen by operation_ when the answer arrives, not when the command was sent. A
// step must therefore change operation_ before it queues its first command. Operations without a
// row in the table ignore the answer.
void TConnectForm::OnCommandDone(const os::WindowMessage& message)
{
    if (const ReplyHandlers* replies = RepliesOf(operation_))
        replies->done(*this, message);
}

void TConnectForm::OnCommandFailed(const os::WindowMessage& message)
{
    if (const ReplyHandlers* replies = RepliesOf(operation_))
        replies->failed(*this, message);
}

// Finds the pair of handlers for an operation, or null when it expects no answers. The shared
// pairs are written once with operation 0, and as() returns a copy stamped with the real
// operation. The table is static, so the returned pointer stays valid after the call.
const TConnectForm::ReplyHandlers* TConnectForm::RepliesOf(int operation)
{
    using Message = const os::WindowMessage&;
    // The operations that share a step share its handlers.
    constexpr ReplyHandlers identity{
        0,
        [](TConnectForm& f, Message m) { f.IdentityDone(static_cast<uint8_t>(m.lParam & 0xFF)); },
        [](TConnectForm& f, Message) { f.IdentityFailed(); }};
    constexpr ReplyHandlers regionTest{0, [](TConnectForm& f, Message) { f.RegionTestDone(); },
                                       [](TConnectForm& f, Message) { f.RegionTestFailed(); }};
    constexpr ReplyHandlers unlock{0, [](TConnectForm& f, Message) { f.UnlockDone(); },
                                   [](TConnectForm& f, Message) { f.UnlockFailed(); }};
    constexpr ReplyHandlers write{
        0, [](TConnectForm& f, Message m) { f.WriteDone(static_cast<int>(m.wParam)); },
        [](TConnectForm& f, Message m) { f.WriteFailed(static_cast<int>(m.wParam)); }};
    const auto as = [](int op, ReplyHandlers handlers) {
        handlers.operation = op;
        return handlers;
    };
    static const ReplyHandlers table[] = {
        as(Op::Connect, identity),
        as(Op::IdentifyOnly, identity),
        as(Op::SendCalibration, identity),
        as(Op::DownloadLog, identity),
        as(Op::IdentifyAndClear, identity),
        as(Op::TestRegionForSend, regionTest),
        as(Op::TestRegionForConnect, regionTest),
        as(Op::UnlockForConnect, unlock),
        as(Op::UnlockForSend, unlock),
        {Op::ReadCalName,
         [](TConnectForm& f, Message m) { f.CalNameDone(static_cast<uint32_t>(m.lParam)); },
         [](TConnectForm& f, Message m) { f.CalNameFailed(static_cast<int>(m.wParam)); }},
        {Op::CompareWorkMap,
         [](TConnectForm& f, Message m) {
             f.ChecksumDone(static_cast<int>(m.wParam), static_cast<uint32_t>(m.lParam));
         },
         [](TConnectForm& f, Message m) { f.ChecksumFailed(static_cast<int>(m.wParam)); }},
        {Op::CheckStat1,
         [](TConnectForm& f, Message m) { f.Stat1Done(static_cast<uint8_t>(m.lParam & 0xFF)); },
         [](TConnectForm& f, Message) { f.Stat1Failed(); }},
        {Op::ClearAutoEe,
         [](TConnectForm& f, Message) {
             f.FailureCount = 0;
             f.StartUpload();
         },
         [](TConnectForm& f, Message) { f.AutoEeFailed(); }},
        as(Op::SendCurrent, write),
        as(Op::ClearCalibration, write),
    };
    for (const ReplyHandlers& row : table)
        if (row.operation == operation)
            return &row;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Identification: 21 bytes, one read in flight at a time.

void TConnectForm::Identify()
{
    // Also the entry for a retest, so everything starts again from byte 0. ConnectRetests is left
    // as it is, since RetestOrGiveUp uses it to limit the rounds.
    ProgressBar->setValue(0);
    ByteCounter = 0;
    FailureCount = 0;
    SendIdentByte();
}

void TConnectForm::SendIdentByte()
{
    uint8_t frame[4] = {};
    model::IdentByteCommand(frame, ByteCounter);
    // The firmware wizard's operations end the dialog when the read cannot be queued, because
    // nothing would come back to end it later. The others stay open with the text SendCommand has
    // shown.
    if (!SendCommand(frame, ByteCounter) &&
        (operation_ == Op::IdentifyOnly || operation_ == Op::IdentifyAndClear))
        done(ui::mrCancel);
}

void TConnectForm::IdentityDone(uint8_t value)
{
    // One answer proves that an ECU is there; stopping the timer again for later bytes does
    // nothing.
    firstIdentByte_.stop();
    // Drops an answer that arrives after the last byte, which would otherwise be stored past the
    // bytes asked for and start the next step twice.
    if (ByteCounter >= kIdentByteCount)
        return;
    ProgressBar->setValue(ProgressBar->value() + 1);
    // Makes the resend limit count per byte, not for the whole identification.
    FailureCount = 0;
    IdentBytes[size_t(ByteCounter)] = value;
    ++ByteCounter;
    if (ByteCounter < kIdentByteCount) {
        SendIdentByte();
        return;
    }
    // With the last byte stored, the operation decides what the identity is used for.
    switch (operation_) {
    case Op::Connect:
    case Op::DownloadLog:
        RunConnectSteps(0);
        break;
    case Op::IdentifyOnly:
        if (MainWindowServices* main = main_)
            main->SetEcuIdentText(IdentText(IdentBytes, kIdentByteCount));
        done(ui::mrOk);
        break;
    case Op::SendCalibration:
        ConnectForUpload();
        break;
    case Op::IdentifyAndClear:
        StartClear();
        break;
    default:
        break;
    }
}

void TConnectForm::NoIdentity()
{
    // The timer may fire when the first byte is already in or the dialog has closed; neither is a
    // silent ECU.
    if (ByteCounter > 0 || closed_)
        return;
    // The message box runs its own event loop, in which the dialog can be destroyed or the first
    // byte can still arrive. So everything is tested again afterwards, and a connection that has
    // come alive meanwhile is not cancelled.
    QPointer<TConnectForm> self(this);
    os::ShowMessage("Failure connecting to ECU", model::MessageCaption(), os::MsgIcon::Warning,
                    os::MsgButtons::Ok);
    if (self && ByteCounter == 0 && isVisible())
        done(ui::mrCancel);
}

void TConnectForm::IdentityFailed()
{
    // Holds the count before this failure, so a byte is sent once and then up to kIdentResends
    // times more. ByteCounter has not moved, so the resend asks for the same byte.
    const int previous = FailureCount++;
    if (previous < kIdentResends) {
        SendIdentByte();
        return;
    }
    switch (operation_) {
    case Op::SendCalibration:
        Stop(kStartUploadFailure);
        break;
    case Op::IdentifyOnly:
    case Op::IdentifyAndClear:
        // The firmware wizard waits for this dialog: never leave it open on a dead line.
        Stop(kAutoConnectFailure);
        done(ui::mrCancel);
        break;
    default:
        Stop(kAutoConnectFailure);
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// The connection's steps.

void TConnectForm::RunConnectSteps(int step)
{
    // Each step returns the number of the next one; 1 and 6 end the run. Steps 3, 4 and 5 return
    // from here because they wait for answers or end the dialog. A plain connection runs 0, 2, 3
    // and leaves; the answer to the region test then enters again at 4 or 5.
    for (;;) {
        lastStep_ = step;
        int next = 1;
        switch (step) {
        case 0:
            next = CheckEcuAndFindDefinition();
            break;
        case 2:
            next = LoadDefinition(definitionFile_);
            // A log download needs the definition but not the calibration, so it leaves the
            // connection's path here.
            if (next == 3 && operation_ == Op::DownloadLog) {
                CheckLogSupport();
                return;
            }
            break;
        case 3:
            // Changed before the read is queued, so that its answer reaches the region test's
            // handlers and not the identification's.
            operation_ = Op::TestRegionForConnect;
            TestRegionRead();
            return;
        case 4:
            UseWorkMap();
            return;
        case 5:
            ReadCalibrationName();
            return;
        default:
            return;
        }
        if (next == 1 || next == 6)
            return;
        step = next;
    }
}

int TConnectForm::CheckEcuAndFindDefinition()
{
    // Puts a zero right behind the identity; the span below ends just before it.
    IdentBytes[kIdentityLength] = 0;
    const std::span<const uint8_t> identity(IdentBytes.data(), size_t(kIdentityLength));
    if (MainWindowServices* main = main_)
        main->SetEcuIdentText(IdentText(identity, kIdentityLength));

    const std::string found = FoundEcuLine(identity);
    if (TStatusWnd* status = StatusWnd())
        status->AddStatusLine(found);
    ShowStatus(found);

    // The bytes came from the wire and are about to name settings keys and a file.
    if (!HasMakerPrefix(identity) || !UsableIdentity(identity)) {
        // Bytes that cannot be an identity end the connection at once, without the retests that an
        // unknown but well-formed identity gets below.
        if (TStatusWnd* status = StatusWnd())
            status->AddStatusLine("Not a valid QYR ECU");
        ShowStatus("Not a valid QYR ECU");
        return 1;
    }

    std::string fileName;
    if (!model::FindInstalledDefinition(identity, fileName)) {
        // The lookup has already failed; the keys are tested only to pick the text. The type's key
        // is tested first and the version's key under it second, so the message names the first
        // level that is absent. If both exist, the general text is used.
        model::RegFunc registry(model::BaseKey);
        const std::string type(IdentBytes.begin(), IdentBytes.begin() + kEcuTypeLength);
        const std::string version(IdentBytes.begin() + kEcuTypeLength,
                                  IdentBytes.begin() + kIdentityLength);
        const std::string typeKey = std::string(model::BaseKey) + "\\ECU\\" + type;
        if (!registry.KeyExists(typeKey))
            RetestOrGiveUp("ECU Type not installed");
        else if (!registry.KeyExists(typeKey + "\\" + version))
            RetestOrGiveUp("No file for ECU version");
        else
            RetestOrGiveUp(NoInstallation(identity));
        return 1;
    }
    // The lookup can succeed and still give no file name; this counts as no installation too.
    if (fileName.empty()) {
        RetestOrGiveUp(NoInstallation(identity));
        return 1;
    }
    // With an error code, exists reports a file system error as false instead of throwing.
    std::error_code error;
    if (!std::filesystem::exists(fileName, error)) {
        Stop("File not found for ECU", true);
        return 1;
    }
    // The identity is passed on only once its definition file is known to exist.
    if (MainWindowServices* main = main_)
        main->SetCalIdentity(std::string(IdentBytes.begin(), IdentBytes.begin() + kIdentityLength));
    definitionFile_ = fileName;
    return 2;
}

// Repeats the whole identification, since a byte misread on the line also gives an unknown
// identity. The text is shown only after kConnectRetests rounds have failed; before that the user
// sees that a retest runs. After a retest has been started the caller must end its own run of
// steps, because IdentityDone starts a new one at step 0.
void TConnectForm::RetestOrGiveUp(const std::string& text)
{
    if (ConnectRetests >= kConnectRetests) {
        Stop(text, true);
        return;
    }
    ++ConnectRetests;
    ShowStatus("Retesting ECU...");
    Identify();
}

int TConnectForm::LoadDefinition(const std::string& fileName)
{
    try {
        // The readers fill the object behind calibration_.Definition(), so it has to be created
        // before either is called.
        model::CreateCurrentDefinition();
        const os::FileBytes file = os::ReadWholeFile(fileName);
        if (!file.Ok()) {
            model::FreeDefinitionSlot(model::CalLoadFlags::Current);
            Stop("Cannot open ZIN file: \n " + fileName + " Error: " + std::to_string(file.error));
            return 1;
        }
        const std::vector<uint8_t>& bytes = file.bytes;
        // The binary format is tried first and the structured one only if that fails. Each way out
        // with 1 frees the slot, so no half-read definition is left as the current one.
        if (!model::ReadIniFile(*calibration_.Definition(), bytes.data(), bytes.size())) {
            // What the binary reader left behind is no start for the structured one.
            model::CreateCurrentDefinition();
            if (!model::ReadVelmoraDefinition(*calibration_.Definition(), fileName)) {
                model::FreeDefinitionSlot(model::CalLoadFlags::Current);
                Stop("Bad ECU definition file");
                return 1;
            }
        }
    } catch (const std::exception& failure) {
        // An exception from a reader becomes a status text here instead of leaving through the
        // message handler that called this step.
        model::FreeDefinitionSlot(model::CalLoadFlags::Current);
        Stop(failure.what());
        return 1;
    }

    return ApplyDefinitionToLink("Bad log code for ZIN file");
}

// The byte order, the comms-OK frame and the log code of the definition just loaded go to the
// link; 3, the next connection step.
int TConnectForm::ApplyDefinitionToLink(const char* badLogText)
{
    const model::Ini<model::Stdcom>& definition = *calibration_.Definition();
    TStatusWnd* status = StatusWnd();
    // Without a status window there is no link to set up, yet the connection still moves on to
    // step 3.
    if (!status)
        return 3;
    status->SetBigEndian(definition.BigEndian() != 0);

    const int comOk = model::ParamIndexByName(definition, "COMOK", false);
    // A definition need not have this parameter; when GetParam gives null, no frame is registered.
    // A refused frame is only noted in the status window and does not stop the connection.
    if (const auto* parameter = definition.GetParam(comOk)) {
        uint8_t frame[4] = {};
        parameter->ReadCommand(frame);
        if (status->AddComOk(frame) != COMS_OK)
            status->AddStatusLine("Cannot add COMOK.");
    }

    const bool usb = main_ && main_->UsesUsb();
    // The log is set up only when the connection is not over USB and the definition has log slots.
    // A refusal shows badLogText, but the result is still 3.
    if (!usb && definition.LogSlotCount() != 0) {
        uint8_t frame[4] = {};
        definition.LogAddress().ReadCommand(frame);
        if (status->SetLog(frame, definition.LogSlotCount()) != COMS_OK)
            ShowStatus(badLogText);
    }
    return 3;
}

// ---------------------------------------------------------------------------------------------
// The read test of region 0 and the password unlock.

bool TConnectForm::SendRegionTestRead(int key)
{
    // Reads the first byte of region 0. The callers care only whether an answer comes, not about
    // its value. False means there is no such region or the read was not queued.
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    const auto* region = definition ? definition->GetRegion(0) : nullptr;
    if (!region)
        return false;
    uint8_t frame[4] = {};
    region->Start().ReadByteCommand(frame);
    return SendCommand(frame, key);
}

void TConnectForm::TestRegionRead()
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    if (!definition || !definition->GetRegion(0)) {
        // Nothing to read, nothing locked: the connection goes on.
        RegionTestDone();
        return;
    }
    SendRegionTestRead(ByteCounter);
}

void TConnectForm::RegionTestDone()
{
    FailureCount = 0;
    if (operation_ == Op::TestRegionForSend) {
        CheckEngineStopped();
        return;
    }
    // Step 5 reads the calibration name and searches the stored files for it; step 4 tries the
    // work map alone.
    const bool checkAll = main_ && main_->CheckAllFilesEnabled();
    RunConnectSteps(checkAll ? 5 : 4);
}

void TConnectForm::RegionTestFailed()
{
    // With a limit of n, failures 1 to n each send the read again and failure n + 1 turns to the
    // password.
    ++FailureCount;
    if (FailureCount > kRegionTestResends) {
        // A locked ECU does not answer reads of its calibration.
        operation_ =
            operation_ == Op::TestRegionForConnect ? Op::UnlockForConnect : Op::UnlockForSend;
        UnlockWithPassword(false);
        return;
    }
    // The key differs from the one in TestRegionRead, which does not matter because the region
    // test's handlers ignore it.
    SendRegionTestRead(0);
}

// Fills UnlockBuffer and starts writing it to the ECU. The first attempt passes false and uses the
// default password without troubling the user; UnlockFailed passes true when the ECU still does
// not answer reads, and does so again after each password that does not help. Refusing the
// password leads to the offer to erase the calibration, and refusing that ends the dialog.
void TConnectForm::UnlockWithPassword(bool ask)
{
    FailureCount = 0;
    if (!ask) {
        // The padding is what gets sent when there are no main window services to supply a default
        // password.
        UnlockBuffer.fill(kPasswordPadding);
        if (MainWindowServices* main = main_)
            UnlockBuffer = main->DefaultPassword();
    } else {
        // Both the password form and the question below run their own event loops, in which this
        // dialog can be destroyed. No member may be touched afterwards until self has been tested.
        QPointer<TConnectForm> self(this);
        int result = ui::mrCancel;
        std::string typed;
        {
            TPasswordForm form(this);
            result = ui::ExecModal(form);
            typed = ui::FromQString(form.PwdEdit->text());
            form.PwdEdit->clear();
        }
        if (!self)
            return;
        if (result == ui::mrOk) {
            // The typed text is overwritten only after PasswordBytes has made the bytes from it.
            UnlockBuffer = PasswordBytes(typed);
            std::fill(typed.begin(), typed.end(), '\0');
        } else {
            std::fill(typed.begin(), typed.end(), '\0');
            const os::MsgAnswer answer =
                os::ShowMessage("Do you wish to erase the ECU calibration to allow access?",
                                "Erase", os::MsgIcon::Question, os::MsgButtons::YesNo);
            if (!self)
                return;
            if (answer != os::MsgAnswer::Yes) {
                done(ui::mrCancel);
                return;
            }
            // The erase code takes the password's place and goes out through the same byte writes
            // and the same test afterwards.
            UnlockBuffer = kEraseCode;
        }
    }
    if (MainWindowServices* main = main_)
        main->SetPasswordState(2);
    ByteCounter = 0;
    SendPasswordByte();
}

bool TConnectForm::SendPasswordByte()
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    if (!definition)
        return false;
    uint8_t frame[4] = {};
    // ByteCounter chooses both the address and the byte to write, so it must be 0 to 5 here, and
    // UnlockBuffer must stay filled until the last resend.
    definition->PasswordAddress(ByteCounter)
        .ByteCommandAt(frame, 0, UnlockBuffer[size_t(ByteCounter)]);
    return SendCommand(frame, ByteCounter);
}

void TConnectForm::UnlockDone()
{
    FailureCount = 0;
    // The counter also marks the phase: 0 to 5 are password bytes and 6 is the read test. The
    // answer to the sixth write raises it from 5 to 6 and sends the test; the answer to the test
    // raises it to 7, which goes on with the operation.
    ++ByteCounter;
    if (ByteCounter < 6) {
        SendPasswordByte();
        return;
    }
    if (ByteCounter == 6) {
        // The ECU must now answer reads.
        if (!calibration_.Definition() || !calibration_.Definition()->GetRegion(0)) {
            ContinueAfterUnlock();
            return;
        }
        SendRegionTestRead(6);
        return;
    }
    ContinueAfterUnlock();
}

void TConnectForm::ContinueAfterUnlock()
{
    // Wiped only now, because until the test has passed a resend could still need the bytes.
    UnlockBuffer.fill(0);
    if (operation_ == Op::UnlockForSend) {
        CheckEngineStopped();
        return;
    }
    const bool checkAll = main_ && main_->CheckAllFilesEnabled();
    RunConnectSteps(checkAll ? 5 : 4);
}

void TConnectForm::UnlockFailed()
{
    ++FailureCount;
    // At 6 all bytes were written and only the read test fails, which means the password did not
    // open the ECU, so the user is asked. Below 6 the write itself got no good answer; another
    // password would not help there, and the dialog stops after the resends.
    if (ByteCounter == 6) {
        if (FailureCount > kPasswordTestResends) {
            UnlockWithPassword(true);
            return;
        }
        SendRegionTestRead(6);
        return;
    }
    if (FailureCount > kPasswordWriteResends) {
        Stop("Failure unlocking security");
        return;
    }
    SendPasswordByte();
}

// ---------------------------------------------------------------------------------------------
// Finding the ECU's calibration.

std::string TConnectForm::WorkMapPath() const
{
    // Without main window services the path is empty, which the callers take as having no work
    // map.
    MainWindowServices* main = main_;
    return main ? main->CalibrationFileName("WORKMAP") : std::string();
}

// Gives the first region at or after index that has any bytes, or -1 when none is left. With sizes
// 100, 0 and 50, index 1 gives 2 and index 3 gives -1. A negative index starts at 0.
int TConnectForm::NextFilledRegion(int index) const
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    if (!definition)
        return -1;
    for (int i = std::max(index, 0); i < definition->RegionCount(); ++i)
        if (definition->GetRegion(i)->Size() != 0)
            return i;
    return -1;
}

void TConnectForm::ReadCalibrationName()
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    if (!definition)
        return;
    // An ECU without a calibration name cannot be matched to a file by name, so only the work map
    // is tried.
    if (definition->CalNameLength() == 0) {
        UseWorkMap();
        return;
    }
    ByteCounter = 0;
    FailureCount = 0;
    EcuCalName.assign(definition->CalNameLength(), 0);
    // One entry per region, empty ones included, so that the region number is the index; an empty
    // region is not read and stays 0.
    EcuChecksums.assign(definition->RegionCount(), 0);
    ShowStatus("Reading calibration name from ECU...");
    operation_ = Op::ReadCalName;
    // If the read was not queued, no answer will come to carry the step on, so the calibration is
    // released. The reads that follow do the same.
    if (!SendCalNameRead(0))
        calibration_.Release();
}

// Key n below the name's length reads name byte n; from there on, the checksum of region
// key - length.
bool TConnectForm::SendCalNameRead(int key)
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    if (!definition)
        return false;
    const int length = definition->CalNameLength();
    uint8_t frame[4] = {};
    // With a name of 8 bytes, key 3 reads name byte 3 and key 10 reads the checksum of region 2.
    if (key < length) {
        model::Stdcom address = definition->CalNameAddress();
        address.ClearWord();
        address.Add(key);
        address.ReadByteCommand(frame);
        return SendCommand(frame, key);
    }
    const auto* region = definition->GetRegion(key - length);
    if (!region)
        return false;
    region->ChecksumAddress().ReadByteCommand(frame);
    return SendCommand(frame, key);
}

void TConnectForm::CalNameDone(uint32_t value)
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    if (!definition)
        return;
    const int length = definition->CalNameLength();
    // Held at the maximum because QProgressBar ignores a larger value.
    ProgressBar->setValue(std::min(ProgressBar->value() + 1, ProgressBar->maximum()));
    FailureCount = 0;
    // The place is taken from ByteCounter and not from the answer's key, which works because one
    // read is outstanding at a time.
    if (ByteCounter < length)
        EcuCalName[size_t(ByteCounter)] = static_cast<uint8_t>(value & 0xFF);
    else if (size_t(ByteCounter - length) < EcuChecksums.size())
        EcuChecksums[size_t(ByteCounter - length)] = value;
    ++ByteCounter;
    if (ByteCounter < length) {
        if (!SendCalNameRead(ByteCounter))
            calibration_.Release();
        return;
    }
    // Skips empty regions. With a name of 8 bytes and only regions 0 and 2 filled, the counter
    // goes from 7 to 8 and reads region 0; its answer raises it to 9, NextFilledRegion(1) gives 2,
    // and the counter jumps to 10. When no region is left, everything the match needs has been
    // read.
    const int region = NextFilledRegion(ByteCounter - length);
    if (region < 0) {
        MatchCalibrationFile();
        return;
    }
    ByteCounter = length + region;
    if (!SendCalNameRead(ByteCounter))
        calibration_.Release();
}

void TConnectForm::CalNameFailed(int key)
{
    ++FailureCount;
    if (!SendCalNameRead(key))
        calibration_.Release();
}

// Looks through the .cal files beside the work map for one with the ECU's name and checksums. The
// first match becomes the current calibration and ends the dialog with OK; if there is none, the
// work map gets its turn.
void TConnectForm::MatchCalibrationFile()
{
    namespace fs = std::filesystem;
    ShowStatus("Checking calibration files...");
    const std::string workMap = WorkMapPath();
    std::vector<fs::path> candidates;
    std::error_code error;
    const fs::path folder = fs::path(workMap).parent_path();
    if (!workMap.empty() && fs::is_directory(folder, error)) {
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            std::string extension = entry.path().extension().string();
            // The character goes in as unsigned because tolower is undefined for negative values,
            // which a plain char can hold in a file name.
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            if (extension != ".cal" || !entry.is_regular_file(error))
                continue;
            // The work map is left out because UseWorkMap tries it when no other file matches.
            if (entry.path().filename() == fs::path(workMap).filename())
                continue;
            candidates.push_back(entry.path());
        }
    }
    // The listing's order is the file system's: by name, so the outcome does not depend on it.
    std::sort(candidates.begin(), candidates.end());

    MainWindowServices* main = main_;
    const std::span<const uint8_t> identity(IdentBytes.data(), size_t(kIdentityLength));
    for (const fs::path& candidate : candidates) {
        // While candidates are being tried the program's file name is the work map's; it becomes
        // the candidate's only after a match.
        if (main)
            main->SetCalFileName(workMap);
        // The definition loaded for this ECU must survive each trial, and a file that does not fit
        // is passed over without a message.
        if (!model::LoadCalibrationFile(
                candidate.string(),
                model::CalLoadFlags::KeepDefinition | model::CalLoadFlags::Silent, identity))
            continue;
        // Fetched again for each candidate, since every load brings a new image.
        const model::IniMap<model::Stdcom>* image = calibration_.Image();
        const model::Ini<model::Stdcom>* definition = calibration_.Definition();
        bool match = image && definition;
        // All name bytes and then all checksums have to agree; the first difference clears match,
        // which also ends both loops.
        for (int i = 0; match && i < int(EcuCalName.size()); ++i) {
            uint8_t byte = 0;
            match = image->ReadCalNameByte(byte, i) && byte == EcuCalName[size_t(i)];
        }
        for (int r = 0; match && r < definition->RegionCount(); ++r) {
            if (definition->GetRegion(r)->Size() == 0)
                continue;
            uint8_t sum = 0;
            // Only the low byte counts: a stored answer of 0x1A3 agrees with a sum of 0xA3.
            match = image->RegionChecksum(r, sum) && size_t(r) < EcuChecksums.size() &&
                    sum == static_cast<uint8_t>(EcuChecksums[size_t(r)] & 0xFF);
        }
        if (!match) {
            // The rejected image is freed before the next file is loaded.
            model::FreeCalibrationSlot(model::CalLoadFlags::Current);
            continue;
        }
        if (main) {
            main->SetCalFileName(candidate.string());
            main->SetCaption(model::MessageCaption() + " - " + candidate.stem().string());
        }
        done(ui::mrOk);
        return;
    }
    // Drops an image that is still current, so that the work map starts without one.
    if (calibration_.Image())
        model::ReleaseCurrentImage();
    UseWorkMap();
}

// A work map is usable only if it loads for this ECU's identity. Even then it is only a candidate
// until ReadRegionChecksums has compared it with the ECU; without one the calibration is read from
// the ECU.
void TConnectForm::UseWorkMap()
{
    const std::string path = WorkMapPath();
    std::error_code error;
    const std::span<const uint8_t> identity(IdentBytes.data(), size_t(kIdentityLength));
    if (!path.empty() && std::filesystem::is_regular_file(path, error) &&
        model::LoadCalibrationFile(
            path, model::CalLoadFlags::KeepDefinition | model::CalLoadFlags::Silent, identity)) {
        if (TStatusWnd* status = StatusWnd())
            status->SetBigEndian(calibration_.Definition()->BigEndian() != 0);
        ReadRegionChecksums();
        return;
    }
    StartDownload();
}

bool TConnectForm::SendChecksumRead(int region)
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    const auto* found = definition ? definition->GetRegion(region) : nullptr;
    if (!found)
        return false;
    uint8_t frame[4] = {};
    found->ChecksumAddress().ReadByteCommand(frame);
    // The region number is the key, so the answer tells ChecksumDone and ChecksumFailed which
    // region it belongs to.
    return SendCommand(frame, region);
}

void TConnectForm::ReadRegionChecksums()
{
    const int region = NextFilledRegion(0);
    // With no filled region there is nothing to compare, and the work map is accepted as it is.
    if (region < 0) {
        if (MainWindowServices* main = main_)
            main->SetCalFileName(WorkMapPath());
        done(ui::mrOk);
        return;
    }
    ShowStatus("Reading checksums from ECU...");
    operation_ = Op::CompareWorkMap;
    FailureCount = 0;
    if (!SendChecksumRead(region))
        calibration_.Release();
}

void TConnectForm::ChecksumDone(int region, uint32_t value)
{
    const model::IniMap<model::Stdcom>* image = calibration_.Image();
    // The image may be gone by the time an answer arrives; there is then nothing to compare.
    if (!image)
        return;
    uint8_t sum = 0;
    // Agreement moves on to the next filled region and gives it a fresh failure count; after the
    // last region the work map is taken as the ECU's calibration.
    if (image->RegionChecksum(region, sum) && sum == static_cast<uint8_t>(value & 0xFF)) {
        FailureCount = 0;
        const int next = NextFilledRegion(region + 1);
        if (next < 0) {
            if (MainWindowServices* main = main_)
                main->SetCalFileName(WorkMapPath());
            done(ui::mrOk);
            return;
        }
        if (!SendChecksumRead(next))
            calibration_.Release();
        return;
    }
    // A single difference may be a misread, so the region is read again. If all reads are
    // answered, 16 differences are retried and the 17th gives up the work map. Failed reads add to
    // the same counter and use up these retries too.
    ++FailureCount;
    if (FailureCount > kChecksumMismatches) {
        FailureCount = 0;
        model::ReleaseCurrentImage();
        StartDownload();
        return;
    }
    if (!SendChecksumRead(region))
        calibration_.Release();
}

void TConnectForm::ChecksumFailed(int region)
{
    const int previous = FailureCount++;
    // The answer's key names the region, so a resend asks for the same one again.
    if (previous <= kChecksumResends) {
        if (!SendChecksumRead(region))
            calibration_.Release();
        return;
    }
    Stop(kChecksumFailure);
    calibration_.Release();
}

// Hands the reading of the calibration to a background window and ends this dialog with OK at
// once, so OK here means that the load has begun, not that it is complete.
void TConnectForm::StartDownload()
{
    model::LoadUserScalarSettings();
    ShowStatus("Background loading from ECU...");
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    MainWindowServices* main = main_;
    const std::string workMap = WorkMapPath();
    if (definition && definition->RegionCount() > 0) {
        // The image has to exist before the background window is made, since that window loads
        // into it.
        model::CreateCurrentImage();
        if (main)
            main->SetCalFileName(workMap);
        // It frees itself when the load ends; a close of the calibration frees it before.
        new TBkgndForm(TBkgndForm::LoadImage, parentWidget(), calibration_, main_);
    } else if (main) {
        // With no regions there is nothing to load; only the file name is set.
        main->SetCalFileName(workMap);
    }
    done(ui::mrOk);
}

} // namespace qyr::link
