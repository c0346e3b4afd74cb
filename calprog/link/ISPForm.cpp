/*
 * Drives a firmware upload through function pointers looked up in a link library that the dialog
 * loads itself. The constructor checks and pads the image and loads the library, and the first
 * show event opens the port. After that the work is driven by messages: the library is given the
 * handle of the dialog's message window, and Dispatch passes what arrives there to handlers that
 * read the ECU's identity, compare its type, send the enable frame if there is one and start the
 * programming. The shared fields state_, portOpen_ and ispStarted_ decide which step may still run
 * and whether a close is refused. The library is closed before the dialog ends, because its
 * messages and entry pointers depend on the window.
 */
#include "calprog/link/ISPForm.h"

#include "calprog/link/LinkClose.h"
#include "calprog/link/LinkServices.h"
#include "calprog/link/NoticeDialog.h"

#include "calprog/model/RegFunc.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/ModalClose.h"
#include "platform/ui/Text.h"
#include "seriallink/SerialLink.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace qyr::link {
namespace {

using UsbInitComsFn = int32_t (*)(os::WindowHandle window, int32_t instance);

constexpr char kWarningText[] =
    "In System Programming is in progress. \nDO NOT interrupt this process!";

void Warn(const char* text)
{
    os::ShowMessage(text, "Error", os::MsgIcon::Warning);
}

// Takes every link message still queued for window off the queue, freeing what they carry.
void PurgeLinkMessages(os::WindowHandle window)
{
    os::WindowMessage message;
    // The two constants bound a range of message numbers, so other messages for the window stay
    // queued. What is found is discarded rather than dispatched, so no handler runs while the link
    // is being closed.
    while (os::PeekMessage(message, window, WM_LIVEVALUE, WM_ISPPROGRESS))
        ui::DiscardMessage(message);
}

} // namespace

// Reports through ready and boxes instead of throwing. With an unusable file it returns before the
// library is loaded, leaving image_ empty and blockCount_ at 0.
TISPForm::TISPForm(QWidget* owner, MainWindowServices* main, const uint8_t* ispEnableFrame,
                   const uint8_t* comOkFrame, bool& ready, bool silent, bool startAtOnce,
                   std::string fileName, std::string library)
    : QDialog(owner), main_(main), libraryFile_(std::move(library)), fileName_(std::move(fileName)),
      silent_(silent), startAtOnce_(startAtOnce)
{
    // A null frame leaves the four bytes at zero, and later code takes a first byte of 0 to mean
    // that there is no frame. A frame that begins with 0 would therefore not be sent.
    if (ispEnableFrame)
        std::copy_n(ispEnableFrame, 4, ispEnableFrame_.begin());
    if (comOkFrame)
        std::copy_n(comOkFrame, 4, comOkFrame_.begin());
    BuildControls();
    // The message window must exist before StartComms, which hands its handle to the library as
    // the destination for answers and progress.
    messages_ = std::make_unique<ui::WindowOwner>(
        [this](const os::WindowMessage& message) { Dispatch(message); });

    // The file is checked before anything is opened: an image that cannot be the firmware of
    // any ECU is never sent.
    std::optional<std::vector<uint8_t>> file = ReadFirmwareBytes(fileName_);
    std::optional<std::string> identity;
    if (file && !file->empty())
        identity = FirmwareIdentity(*file);
    if (!identity) {
        os::ShowMessage(kInvalidFirmwareText, "Error", os::MsgIcon::Error);
        ready = false;
        return;
    }
    firmwareIdentity_ = *identity;
    image_ = PadFirmwareImage(std::move(*file), kIspBlockSize);
    // The division drops a remainder, so it relies on the padding above: a partial last block
    // would not be counted and so not be announced to the library.
    blockCount_ = static_cast<uint32_t>(image_.size() / kIspBlockSize);

    ready = LoadCommsLibrary();
    if (ready)
        ReadPortSettings();
}

// Builds neither the normal controls nor a message window. Handle() therefore gives 0 here, and
// showEvent must skip FormShow, which uses the progress bar.
TISPForm::TISPForm(QWidget* owner, bool& ready, std::vector<uint8_t> image)
    : QDialog(owner), calibrationMode_(true), image_(std::move(image))
{
    BuildNoticeDialog(*this, "ISPForm", "In System Programming",
                      "In-system programming of a calibration is not available in this version.");
    ready = false;
}

TISPForm::~TISPForm()
{
    // Does nothing when done() or closeEvent() has already released the library. Otherwise it runs
    // while messages_ still exists, which the purge of queued messages needs.
    CloseCommsLibrary();
}

void TISPForm::BuildControls()
{
    setObjectName("ISPForm");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle("In-System Programming");
    InfoLabel = new QLabel("Starting Comms", this);
    InfoLabel->setObjectName("InfoLabel");
    InfoLabel->setAlignment(Qt::AlignCenter);
    InfoLabel->setFixedSize(280, 40);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    WarningLabel = new QLabel(kWarningText, this);
    WarningLabel->setObjectName("WarningLabel");
    WarningLabel->setAlignment(Qt::AlignCenter);
    WarningLabel->setStyleSheet("color: red;");
    WarningLabel->setVisible(false);
    OKCanBtn = new QPushButton("Cancel", this);
    OKCanBtn->setObjectName("OKCanBtn");
    OKCanBtn->setDefault(true);
    connect(OKCanBtn, &QPushButton::clicked, this, [this] { OKCanBtnClick(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(InfoLabel, 0, Qt::AlignHCenter);
    layout->addWidget(ProgressBar);
    layout->addWidget(WarningLabel);
    layout->addWidget(OKCanBtn, 0, Qt::AlignHCenter);
}

os::WindowHandle TISPForm::Handle() const
{
    return messages_ ? messages_->Handle() : 0;
}

// Loads the library and fills entries_, using the USB or the serial set of names. The main
// window's setting picks the set even when libraryFile_ names the file. If an entry is missing the
// library stays loaded until CloseCommsLibrary, but the result is false and the constructor
// reports not ready.
bool TISPForm::LoadCommsLibrary()
{
    if (library_.IsLoaded())
        return true;
    MainWindowServices* services = main_;
    usesUsb_ = services && services->UsesUsb();
    const std::string name =
        !libraryFile_.empty() ? libraryFile_
                              : (usesUsb_ ? std::string("QYRUSB.DLL") : std::string("QYRCOMS.DLL"));
    if (!library_.Load(name)) {
        os::ShowMessage("Cannot open communications library", "Error", os::MsgIcon::Error);
        StopIsp();
        return false;
    }
    bool complete = true;
    const auto& names = IspEntryNames();
    // The loop goes on past a missing entry so that the checks below can tell a missing InitComs,
    // which gets its own message, from any other gap.
    for (int entry = 0; entry < IspEntryCount; ++entry) {
        const IspEntryName& name = names[static_cast<size_t>(entry)];
        entries_[static_cast<size_t>(entry)] = library_.Symbol(usesUsb_ ? name.usb : name.serial);
        complete = complete && entries_[static_cast<size_t>(entry)];
    }
    if (!entries_[ieInitComs]) {
        os::ShowMessage(usesUsb_ ? "Bad USB DLL; InitComs function missing."
                                 : "Bad serial DLL; InitComs function missing.",
                        "Error", os::MsgIcon::Error);
        return false;
    }
    if (!complete) {
        os::ShowMessage("Bad communications library - obtain a newer version.", "Error",
                        os::MsgIcon::Error);
        return false;
    }
    return true;
}

void TISPForm::ReadPortSettings()
{
    model::RegFunc registry(model::BaseKey);
    portName_ = model::RegLayout::DefaultPort;
    // Both fallbacks are assigned again after a failed read, so the result does not depend on what
    // the call left in the variable.
    if (!registry.ReadWriteString(model::RegLayout::Connect, model::RegLayout::Port, false,
                                  &portName_))
        portName_ = "COM1";
    int baud = 9600;
    if (!registry.ReadWriteInteger(model::RegLayout::Connect, model::RegLayout::Baud, false, &baud))
        baud = 9600;
    baud_ = baud;
}

void TISPForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (shown_ || calibrationMode_)
        return;
    // Set before FormShow because that can open message boxes, and a show event handled meanwhile
    // must not open the port a second time.
    shown_ = true;
    FormShow();
}

void TISPForm::FormShow()
{
    // The last block number is one less than the count: with 120 blocks the range is 0 to 119, and
    // a progress value of 119 fills the bar. The test for zero avoids a maximum of -1.
    ProgressBar->setRange(0, blockCount_ > 0 ? static_cast<int>(blockCount_) - 1 : 0);
    ProgressBar->setValue(0);
    StartComms();
    // Needs no check of its own for a failed StartComms, since StartIsp returns at once when
    // portOpen_ is false.
    if (startAtOnce_)
        StartIsp();
}

void TISPForm::StartComms()
{
    if (!library_.IsLoaded() || !entries_[ieInitComs] || !entries_[ieAddFlagData]) {
        StopIsp();
        return;
    }
    PortOpenResult opened;
    if (usesUsb_) {
        opened = UsbPortOpenResult(Entry<UsbInitComsFn>(ieInitComs)(Handle(), 0));
    } else {
        MainWindowServices* services = main_;
        const bool autoBaud = services && services->AutoBaud();
        opened = SerialPortOpenResult(Entry<InitComsFn>(ieInitComs)(
            Handle(), 0, portName_.c_str(), baud_, 'O', 1, 8, nullptr, 0, autoBaud ? 1 : 0));
    }
    // The box and the open flag are tested separately, so a result can carry a warning and still
    // let the work go on.
    if (opened.box)
        Warn(opened.box);
    if (!opened.open) {
        SetInfo("Error");
        StopIsp();
        return;
    }
    if (Entry<AddFlagDataFn>(ieAddFlagData)(Handle(), kIspStatusMask) != 0) {
        Warn("Cannot add flag data");
        SetInfo("Error");
        StopIsp();
        return;
    }
    // Set only after the status subscription has succeeded, because StartIsp takes it as proof of
    // both. On the failures above, whatever was opened is left for CloseCommsLibrary.
    portOpen_ = true;
    SetInfo("Comms initialised");
    if (!startAtOnce_ && comOkFrame_[0] != 0)
        Entry<AddComOkFn>(ieAddComOk)(comOkFrame_.data());
}

bool TISPForm::QueueCommand(const uint8_t* frame, int32_t key)
{
    // Two results count as failure and any other as queued. On failure the window is finished, so
    // callers just return.
    const int32_t result =
        Entry<AddCommandParameterFn>(ieAddCommandParameter)(Handle(), frame, key);
    if (result == COMS_COMMANDS_FULL)
        Warn("Cannot add command to DLL");
    else if (result == COMS_BAD_COMMAND)
        Warn("Error in software");
    else
        return true;
    StopIsp();
    return false;
}

bool TISPForm::QueueIdentifyRead(int key)
{
    // The key is both the offset in the frame and the tag that comes back with the answer. The
    // read for key 5 thus asks for byte 5, and its answer is stored in identity_[5].
    const uint8_t frame[4] = {kIdentifyPage, static_cast<uint8_t>(key), 0, 0};
    return QueueCommand(frame, key);
}

void TISPForm::IdentifyEcu()
{
    SetInfo("Identifying ECU");
    state_ = IspWindowState::Identifying;
    received_ = 0;
    // Two reads in flight: each answer queues the next.
    if (!QueueIdentifyRead(0) || !QueueIdentifyRead(1))
        return;
    nextKey_ = 2;
}

// Collects the identity bytes by key, so answers may arrive in any order. With reads 0 and 1 in
// flight, the first answer queues read 2 and the next one read 3; once nextKey_ reaches
// kIdentifyBytes, the remaining answers are only counted. The identity is complete when received_
// reaches the same number.
void TISPForm::OnCommandDone(int32_t key, int32_t value)
{
    if (state_ == IspWindowState::Finished)
        return;
    if (key >= 0 && key < kIdentifyBytes) {
        ++received_;
        identity_[static_cast<size_t>(key)] = static_cast<char>(value & 0xFF);
        if (nextKey_ < kIdentifyBytes) {
            if (!QueueIdentifyRead(nextKey_))
                return;
            ++nextKey_;
        }
        if (received_ == kIdentifyBytes)
            IdentityComplete();
        return;
    }
    if (key == kIspEnableKey) {
        // Any value other than the expected one queues the enable frame again, so the request
        // repeats until the ECU accepts or the window is finished or closed.
        if (value == kIspEnableValue)
            StartIsp();
        else
            Entry<AddCommandParameterFn>(ieAddCommandParameter)(Handle(), ispEnableFrame_.data(),
                                                                kIspEnableKey);
    }
}

void TISPForm::IdentityComplete()
{
    const std::string ecu(identity_.data(), kIdentifyBytes);
    // The type check must come before both ways onward, since either the enable frame or StartIsp
    // would begin changing the ECU's mode or contents.
    SetInfo("Found " + ecu);
    // Firmware of another ECU type would leave the ECU unusable.
    if (!FirmwareFitsEcu(firmwareIdentity_, ecu)) {
        SetInfo(WrongTypeText(firmwareIdentity_));
        StopIsp();
        return;
    }
    if (ispEnableFrame_[0] == 0)
        StartIsp();
    else
        Entry<AddCommandParameterFn>(ieAddCommandParameter)(Handle(), ispEnableFrame_.data(),
                                                            kIspEnableKey);
}

// Queues the failed command again under the same key. received_ and nextKey_ stay as they are,
// because a failed read was not counted and its key was already handed out; the two reads in
// flight are thereby kept up.
void TISPForm::OnCommandFailed(int32_t key)
{
    if (state_ == IspWindowState::Finished)
        return;
    if (key >= kIspEnableKey) {
        Entry<AddCommandParameterFn>(ieAddCommandParameter)(Handle(), ispEnableFrame_.data(),
                                                            kIspEnableKey);
        return;
    }
    QueueIdentifyRead(key);
}

// The first online status starts the identification, which moves state_ out of Waiting, so later
// ones change just the text. Going offline does not end the work: failed commands are queued again
// by OnCommandFailed.
void TISPForm::OnLinkStatus(int32_t code)
{
    if (state_ == IspWindowState::Finished)
        return;
    if (code == LS_ONLINE) {
        // Programming started at once runs in the waiting state: nothing to identify then.
        if (state_ == IspWindowState::Waiting && !ispStarted_)
            IdentifyEcu();
        else if (state_ == IspWindowState::Identifying)
            SetInfo("ECU Online");
    } else if (code == LS_OFFLINE) {
        SetInfo("ECU Offline");
    }
}

void TISPForm::OnIspProgress(int32_t code, int32_t value)
{
    switch (code) {
    case IP_STARTED:
        SetInfo("ISP Initialised");
        WarningLabel->setVisible(true);
        OKCanBtn->setVisible(false);
        break;
    case IP_BLOCK:
        SetInfo("Programming ECU");
        ProgressBar->setValue(value);
        break;
    case IP_OUTCOME:
        SetInfo(IspOutcomeText(value));
        // After a failure the window stays open so that the outcome can be read, and StopIsp
        // brings the button back and lifts the refusal to close.
        if (value != IO_FINISHED) {
            StopIsp();
            break;
        }
        WarningLabel->setVisible(false);
        if (!silent_)
            os::ShowMessage("In system programming has been successfully completed. ",
                            "Information", os::MsgIcon::Information);
        // Must come before done(), which releases the library and clears entries_. It replaces the
        // time-out of 2000 that StartIsp set.
        if (entries_[ieSetTimeOut])
            Entry<SetTimeOutFn>(ieSetTimeOut)(500);
        // Ends the dialog directly instead of asking it to close: state_ is not Finished on this
        // path, so Programming() is still true and RefusesClose would refuse.
        done(QDialog::Accepted);
        break;
    default:
        break;
    }
}

void TISPForm::StartIsp()
{
    // Only an open port subscribed to the link's statuses can carry the programming.
    if (!portOpen_ || ispStarted_)
        return;
    // Set before the library is called, so that closes are refused from this point, and not
    // cleared again: a window starts the programming at most once, whichever of its callers comes
    // first.
    ispStarted_ = true;
    Entry<SetTimeOutFn>(ieSetTimeOut)(2000);
    // The library gets a pointer into image_, which is not changed after the constructor and so
    // stays valid as long as the window does.
    const int32_t result =
        Entry<ISPFn>(ieISP)(Handle(), kIspSelector, static_cast<int32_t>(blockCount_), baud_,
                            static_cast<int32_t>(kIspBlockSize), image_.data());
    if (result != COMS_OK) {
        SetInfo("ISP Failure : comms library result " + std::to_string(result));
        StopIsp();
    }
}

// Marks the work as ended without telling the library anything; the port stays open until
// CloseCommsLibrary. In the Finished state late command and status messages are ignored and the
// window may close.
void TISPForm::StopIsp()
{
    state_ = IspWindowState::Finished;
    if (OKCanBtn)
        OKCanBtn->setVisible(true);
    if (WarningLabel)
        WarningLabel->setVisible(false);
}

void TISPForm::OKCanBtnClick()
{
    // Goes straight to done() without asking RefusesClose, so the button works even where other
    // closes are refused. OnIspProgress hides it when the programming reports its start.
    done(QDialog::Rejected);
}

const char* TISPForm::BusyText()
{
    return "The ECU's firmware is being programmed and cannot be interrupted: stopped midway, "
           "the ECU would be left without a working firmware. The window closes, and the "
           "program can be quit, once the programming has ended.";
}

bool TISPForm::RefusesClose()
{
    // Covers the time before the programming starts, when Programming() is still false but the ECU
    // already lacks its calibration. An ended attempt, even a failed one, lifts this refusal.
    const bool waiting = ecuWithoutCalibration_ && state_ != IspWindowState::Finished;
    if (!Programming() && !waiting)
        return false;
    const char* text = Programming() ? BusyText() : FirmwareUpdateBusyText;
    // The programming goes on while the box is up: the link's messages still arrive.
    return ui::RefuseCloseSayingWhyOnce(*this, tellingBusy_, [text] {
        os::ShowMessage(text, "In-System Programming", os::MsgIcon::Warning);
    });
}

void TISPForm::reject()
{
    if (RefusesClose())
        return;
    // QDialog::reject() calls the virtual done(), and that is where the library gets closed.
    QDialog::reject();
}

bool TISPForm::FormCloseQuery()
{
    CloseCommsLibrary();
    return true;
}

void TISPForm::done(int result)
{
    // Closing here covers success, the button and reject() alike, since they all end in done().
    FormCloseQuery();
    QDialog::done(result);
}

void TISPForm::closeEvent(QCloseEvent* event)
{
    // The refusal must be decided before FormCloseQuery, which would unload the library in the
    // middle of the programming.
    if (RefusesClose()) {
        event->ignore();
        return;
    }
    FormCloseQuery();
    QDialog::closeEvent(event);
}

void TISPForm::CloseCommsLibrary()
{
    if (!library_.IsLoaded())
        return;
    if (entries_[ieCloseComs]) {
        // Purged twice: first what was queued before the close, then what the library posted while
        // it was closing.
        PurgeLinkMessages(Handle());
        CloseLinkServingBoxes(Entry<CloseComsFn>(ieCloseComs));
        PurgeLinkMessages(Handle());
    }
    portOpen_ = false;
    // The pointers lead into the library, so they are cleared before it is released. The null
    // entries also make the later checks in StartComms and OnIspProgress fail cleanly.
    entries_.fill(nullptr);
    library_.Release();
}

void TISPForm::SetInfo(const std::string& text)
{
    InfoLabel->setText(ui::ToQString(text));
}

void TISPForm::Dispatch(const os::WindowMessage& message)
{
    // The first parameter is a command's key or a status or progress code, depending on the
    // message; the second is used as a value by just the command-done and progress handlers.
    const auto key = static_cast<int32_t>(message.wParam);
    const auto value = static_cast<int32_t>(message.lParam);
    switch (message.message) {
    case WM_COMMANDDONE:
        OnCommandDone(key, value);
        break;
    case WM_LINKSTATUS:
        OnLinkStatus(key);
        break;
    case WM_COMMANDFAILED:
        OnCommandFailed(key);
        break;
    case WM_ISPPROGRESS:
        OnIspProgress(key, value);
        break;
    default:
        // Messages without a handler here may carry memory, so they are discarded through the
        // helper rather than ignored.
        ui::DiscardMessage(message);
        break;
    }
}

} // namespace qyr::link
