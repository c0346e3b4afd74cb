/*
 * Runs the firmware upgrade wizard as a state machine: RunStep dispatches on step_, and a step
 * either waits for the Next button or calls Go, which stores the following step and arms a timer
 * that brings control back to RunStep. The path leads from choosing and checking the firmware
 * file, through identifying the ECU and finding a matching definition and calibration, to clearing
 * the ECU, programming it and sending the calibration. While the ECU is without its calibration,
 * calibrationAway_ keeps the window from closing. Steps that open modal windows watch the wizard
 * through a QPointer, because it may be destroyed before they return. Closing goes through
 * FormClose, which releases the timer, the calibration and the link once.
 */
#include "calprog/link/ISP2Form.h"

#include "calprog/link/CommsForm.h"
#include "calprog/link/ConnectForm.h"
#include "calprog/link/FirmwareUpload.h"
#include "calprog/link/ISPForm.h"
#include "calprog/link/LinkServices.h"
#include "calprog/link/StatusWnd.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/InstalledDefinitions.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/Views.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ModalClose.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowSlot.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

namespace qyr::link {
namespace {

using os::MsgAnswer;
using os::MsgButtons;
using os::MsgIcon;

constexpr int kFinIdentityLength = 13;

// Indexed by action_, which the steps set as plain numbers, so entries must keep their places. The
// empty entry 12 is set by no step here and keeps the failure text at 13.
const char* const kActionTexts[] = {
    "This procedure guides you through the process of uploading a new firmware version to your "
    "ECU. Follow the instructions that appear here clicking the next button when ready to "
    "continue as necessary.",
    "Select the firmware file to upload to the ECU.",
    "Verifying firmware file...",
    "Verifying ECU compatibility with firmware upgrade...",
    "Verifying ZIN file installation...",
    "A ZIN file must be installed for the firmware upgrade. Click the next button to continue.",
    "Select the calibration file to upload to the ECU. A calibration must be specified to "
    "enable a firmware upgrade.",
    "Checking engine is stopped...",
    "Clearing calibration space for firmware upgrade...",
    "Uploading new firmware...",
    "Uploading new calibration...",
    "In-system programming has successfully upgraded the ECU firmware.",
    "",
    "System failure - quit in-system programming and try again.",
};

constexpr char kNoResponseText[] =
    "No response has been received from the ECU. Ensure the ECU is powered up and correctly "
    "connected to the PC and press the retry button. If the ECU has stopped communicating press "
    "the ignore button. If the ECU is not connected press the cancel button.";
constexpr char kDowngradeText[] =
    "The selected FIN file is for an older version of firmware than that currently running in "
    "the ECU. Are you sure you wish to downgrade the firmware?";
constexpr char kNotQyrEcuText[] = "The ECU connected is not a valid QYR ECU";
constexpr char kBadCalibrationText[] =
    "The selected calibration is not valid. Please choose another file. If you do not currently "
    "have a calibration, quit in-system programming and convert an existing calibration for "
    "another firmware version to the upgrade firmware version.";
constexpr char kWrongCalibrationText[] =
    "The selected calibration is not a calibration for the specified FIN file. Please choose "
    "another file. If you do not currently have a calibration, quit in-system programming and "
    "convert an existing calibration for another firmware version to the upgrade firmware "
    "version.";
constexpr char kEngineWarningText[] =
    "In-system programming is about to commence. Ensure the engine is not running before "
    "continuing. FAILURE TO DO SO MAY RESULT IN SERIOUS DAMAGE TO THE ENGINE AND PHYSICAL "
    "INJURIES. If in any doubt do not continue. Do you wish to continue?";
constexpr char kEngineOffText[] =
    "Turn the engine off before continuing. Do not attempt to restart the engine until the "
    "in-system programming process has completed. FAILURE TO DO SO MAY RESULT IN SERIOUS DAMAGE "
    "TO THE ENGINE AND PHYSICAL INJURIES.";
constexpr char kPowerUpText[] = "The ECU must be powered up to continue in-system programming. "
                                "Power the ECU up and connect it to the PC.";
constexpr char kFinishedText[] =
    "ECU firmware upgrade completed successfully. CYCLE THE POWER BEFORE CONTINUING";

// The minimum firmware an ECU beyond it must pass through before going lower.
constexpr double kBridgeVersion = 0.94;

MsgAnswer Box(const std::string& text, MsgIcon icon, MsgButtons buttons = MsgButtons::Ok)
{
    return os::ShowMessage(text, model::MessageCaption(), icon, buttons);
}

bool ReadAt(std::ifstream& in, std::streamoff offset, char* out, std::streamsize count)
{
    // A read that ran past the end leaves the stream failed, and seekg would then do nothing;
    // clearing lets one stream be probed at several offsets.
    in.clear();
    in.seekg(offset);
    if (!in)
        return false;
    in.read(out, count);
    // A short read counts as failure, so a caller does not take a partly filled buffer for an
    // identity.
    return in.gcount() == count;
}

bool EqualNoCase(const std::string& a, const std::string& b, size_t from, size_t count)
{
    // Both strings must cover the whole range: two equal but shorter strings, even two empty ones,
    // do not match.
    if (a.size() < from + count || b.size() < from + count)
        return false;
    for (size_t i = from; i < from + count; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string TextOf(const char* chars, size_t count)
{
    // The fields are fixed-width and may lack a terminator, so the length is bounded by count as
    // well as by the first zero byte.
    return std::string(chars, strnlen(chars, count));
}

} // namespace

std::optional<std::string> ReadFirmwareFileIdentity(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return std::nullopt;
    char identity[kFinIdentityLength] = {};
    // Reads just the 13 bytes at each place instead of loading the file. A file too short for the
    // first place, or with another prefix there, still goes on to the second.
    if (ReadAt(in, 512, identity, kFinIdentityLength) && std::memcmp(identity, "Qyr15", 5) == 0)
        return std::string(identity, kFinIdentityLength);
    if (ReadAt(in, 20480, identity, kFinIdentityLength) && std::memcmp(identity, "Qyr25", 5) == 0)
        return std::string(identity, kFinIdentityLength);
    return std::nullopt;
}

std::optional<double> IdentityVersionNumber(const std::string& identity)
{
    if (identity.size() < 13)
        return std::nullopt;
    // The version is the four characters at positions 9 to 12, so an identity ending in "0.94"
    // gives 0.94.
    const std::string digits = identity.substr(9, 4);
    // strtod alone would also take leading spaces, hexadecimal, exponents and words such as "inf";
    // this filter leaves plain decimal characters only.
    if (digits.find_first_not_of("0123456789.+-") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(digits.c_str(), &end);
    // The whole field has to be consumed: "1.2." passes the filter, but strtod stops at the second
    // point and the field is refused.
    if (end == digits.c_str() || *end != '\0')
        return std::nullopt;
    return value;
}

bool SameEcuType(const std::string& a, const std::string& b)
{
    return EqualNoCase(a, b, 0, 8);
}

bool SameEcuTypeAndVersion(const std::string& a, const std::string& b)
{
    // Thirteen characters cover both the type and the version, where SameEcuType stops after the
    // eight of the type.
    return EqualNoCase(a, b, 0, 13);
}

ui::WindowSlot<TISP2Form>& ISP2Form()
{
    static ui::WindowSlot<TISP2Form> form;
    return form;
}

TISP2Form::TISP2Form(QWidget* owner, model::CalibrationRef calibration,
                     model::CalibrationRef compare, MainWindowServices* main, std::string library)
    : QDialog(owner), calibration_(calibration), compare_(compare), main_(main),
      library_(std::move(library))
{
    BuildControls();
    // The first wizard takes the shared slot; a further one created while it is occupied leaves it
    // alone.
    if (!ISP2Form())
        ISP2Form() = this;
    RunStep();
}

TISP2Form::~TISP2Form()
{
    // Covers a wizard destroyed without having been closed; after a normal close FormClose returns
    // at once.
    FormClose();
}

void TISP2Form::BuildControls()
{
    setObjectName("ISP2Form");
    setWindowTitle("In-System Programming");
    setSizeGripEnabled(true);
    setMinimumWidth(262);

    auto* current = new QGroupBox("Current Action", this);
    CurActionLabel = new QLabel(current);
    CurActionLabel->setObjectName("CurActionLabel");
    CurActionLabel->setWordWrap(true);
    CurActionLabel->setMinimumHeight(64);
    CurActionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    (new QVBoxLayout(current))->addWidget(CurActionLabel);

    auto* actions = new QGroupBox("Actions to perform", this);
    auto* grid = new QGridLayout(actions);
    grid->addWidget(new QLabel("Current Action", actions), 0, 0);
    grid->addWidget(new QLabel("Completed", actions), 0, 1, Qt::AlignHCenter);
    static const char* const rows[8] = {
        "Select firmware file",    "Validate firmware selection", "Check / install ZIN file",
        "Select calibration file", "Check engine stopped",        "Clear calibration data",
        "Upload firmware",         "Upload calibration",
    };
    const QPixmap tick = style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(16, 16);
    // Grid row 0 holds the headings, so entry n sits in grid row n + 1. ShowTick and TickShown
    // count the entries from 1, while Images counts from 0.
    for (int row = 0; row < 8; ++row) {
        auto* label = new QLabel(rows[row], actions);
        grid->addWidget(label, row + 1, 0);
        if (row == 2)
            QyrCheckLabel = label;
        if (row == 3)
            QyrSelectLabel = label;
        if (row == 7)
            QyrUploadLabel = label;
        auto* image = new QLabel(actions);
        image->setObjectName(QString("Image%1").arg(row + 1));
        image->setPixmap(tick);
        image->setAccessibleName("Completed");
        // The ticks are created up front and hidden; ShowTick only switches their visibility.
        image->setVisible(false);
        grid->addWidget(image, row + 1, 1, Qt::AlignHCenter);
        Images[size_t(row)] = image;
    }

    BackButton = new QPushButton("< Back", this);
    BackButton->setObjectName("BackButton");
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");
    NextButton = new QPushButton("Next >", this);
    NextButton->setObjectName("NextButton");
    NextButton->setDefault(true);
    connect(BackButton, &QPushButton::clicked, this, [this] { BackButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    connect(NextButton, &QPushButton::clicked, this, [this] { NextButtonClick(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BackButton);
    buttons->addWidget(NextButton);
    buttons->addSpacing(12);
    buttons->addWidget(CancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(current);
    layout->addWidget(actions);
    layout->addLayout(buttons);

    if (auto* main = parentWidget() ? parentWidget()->window() : nullptr) {
        // The size has to be settled before the move, because rect() is used to centre the wizard
        // over the owner's top-level window.
        adjustSize();
        move(main->geometry().center() - rect().center());
    }
}

const char* TISP2Form::ActionText(int index)
{
    if (index < 0 || index >= int(std::size(kActionTexts)))
        return "";
    return kActionTexts[index];
}

std::string TISP2Form::FirmwareIdentity() const
{
    return TextOf(firmwareIdentity_.data(), kFinIdentityLength);
}

bool TISP2Form::TickShown(int row) const
{
    // isHidden tells the tick's own setting, whereas isVisible would be false for every tick while
    // the wizard itself is not on screen.
    return row >= 1 && row <= 8 && !Images[size_t(row - 1)]->isHidden();
}

void TISP2Form::ShowTick(int row, bool shown)
{
    // The row is not range-checked here, so callers must pass 1 to 8.
    Images[size_t(row - 1)]->setVisible(shown);
}

void TISP2Form::ShowAction()
{
    CurActionLabel->setText(ui::ToQString(ActionText(action_)));
}

void TISP2Form::SetButtons(bool next, bool back)
{
    NextButton->setEnabled(next);
    BackButton->setEnabled(back);
}

void TISP2Form::Wait(bool back)
{
    // Arms no timer, so the wizard stays at this step until a button is pressed.
    SetButtons(true, back);
    NextButton->setFocus();
}

// ---- Step timer ----

void TISP2Form::Arm(int interval)
{
    // At most one tick may be pending; a leftover one would run a step a second time.
    Disarm();
    // A nonzero value marks the timer as armed and Disarm does nothing on 0, so the interval must
    // not be 0.
    timerInterval_ = interval;
    if (MainWindowServices* main = main_) {
        // The callback is held by the main window's timer and could outlive the wizard, so it
        // checks a guarded pointer instead of using this directly.
        QPointer<TISP2Form> self(this);
        main->AddTimer(interval, kIsp2StepTimerId, [self] {
            if (self)
                self->ActionTimerTimer();
        });
        return;
    }
    // Without main window services the wizard uses a timer of its own, created on first need and
    // freed with it as its child.
    if (!ownTimer_) {
        ownTimer_ = new QTimer(this);
        ownTimer_->setSingleShot(true);
        connect(ownTimer_, &QTimer::timeout, this, [this] { ActionTimerTimer(); });
    }
    ownTimer_->start(interval);
}

void TISP2Form::Disarm()
{
    if (timerInterval_ == 0)
        return;
    timerInterval_ = 0;
    if (MainWindowServices* main = main_)
        main->RemoveTimer(kIsp2StepTimerId);
    if (ownTimer_)
        ownTimer_->stop();
}

void TISP2Form::ActionTimerTimer()
{
    // Disarming first makes the tick one-shot, whichever of the two timers delivered it.
    Disarm();
    // A step showing a modal window keeps running_ set while events are still handled; a tick
    // arriving then is dropped, so that no second step starts inside the first.
    if (running_ || closed_)
        return;
    RunStep();
}

void TISP2Form::Go(IspWizardStep step, int interval)
{
    // The next step starts from the event loop after the current one has returned, so steps do not
    // nest on the stack and the window can repaint between them.
    step_ = step;
    Arm(interval);
}

// ---- Navigation ----

void TISP2Form::NextButtonClick()
{
    // While an automatic step's tick is pending the step has already moved on.
    if (running_ || closed_ || TimerArmed())
        return;
    // Next moves to the following enumerator, so each step that waits for the user must stand
    // directly before the step its button starts. Pause is excepted: running it again arms its
    // delay, and the delay leads on.
    if (step_ != IspWizardStep::Pause)
        step_ = IspWizardStep(int(step_) + 1);
    RunStep();
}

void TISP2Form::BackButtonClick()
{
    if (running_ || closed_)
        return;
    // ValidateFirmware leaves Back enabled with a tick pending; without this, that tick would
    // still fire after the step has been changed here.
    Disarm();
    // The ranges below rest on the numeric order of IspWizardStep, so inserting a step means
    // adjusting them. A step outside them is simply run again.
    const int step = int(step_);
    if (step == 1) {
        ShowTick(1, false);
        step_ = IspWizardStep::Welcome;
    } else if (step >= 3 && step <= 8) {
        // Going back to the firmware prompt discards the results that depend on the chosen file,
        // so the first four ticks go together.
        for (int row = 1; row <= 4; ++row)
            ShowTick(row, false);
        // The ECU check opens the link again on the way back here; a second status window
        // could not bind the port the first one still holds.
        CloseLink();
        step_ = IspWizardStep::FirmwarePrompt;
    }
    RunStep();
}

void TISP2Form::CancelButtonClick()
{
    reject();
}

void TISP2Form::RunStep()
{
    if (closed_)
        return;
    // A step started by a button must not be followed by a tick left from an earlier one.
    Disarm();
    running_ = true;
    // A step can turn the event loop in a modal window and the wizard may be gone afterwards;
    // running_ is then not touched.
    QPointer<TISP2Form> self(this);
    switch (step_) {
    case IspWizardStep::Welcome:
        action_ = 0;
        ShowAction();
        // There is nothing before the first step, so Back is disabled.
        Wait(false);
        break;
    case IspWizardStep::FirmwarePrompt:
        action_ = 1;
        ShowAction();
        Wait(true);
        break;
    case IspWizardStep::SelectFirmware:
        SelectFirmware();
        break;
    case IspWizardStep::ValidateFirmware:
        ValidateFirmware();
        break;
    case IspWizardStep::CheckEcu:
        CheckEcu();
        break;
    case IspWizardStep::CheckDefinition:
        CheckDefinition();
        break;
    case IspWizardStep::DefinitionMissing:
        action_ = 5;
        ShowAction();
        Wait(true);
        break;
    case IspWizardStep::InstallDefinition:
        InstallDefinition();
        break;
    case IspWizardStep::CalibrationPrompt:
        action_ = 6;
        ShowAction();
        // Reaching this prompt means that a definition was found, which completes the third entry.
        ShowTick(3, true);
        Wait(true);
        break;
    case IspWizardStep::SelectCalibration:
        SelectCalibration();
        break;
    case IspWizardStep::CheckEngine:
        CheckEngine();
        break;
    case IspWizardStep::ClearCalibration:
        ClearCalibration();
        break;
    case IspWizardStep::UploadFirmware:
        UploadFirmware();
        break;
    case IspWizardStep::Pause:
        // Delays the calibration upload after programming. The buttons stay disabled from the
        // upload step.
        Go(IspWizardStep::UploadCalibration, kIsp2PauseInterval);
        break;
    case IspWizardStep::UploadCalibration:
        UploadCalibration();
        break;
    case IspWizardStep::Finished:
        Finish();
        break;
    case IspWizardStep::Cancelled:
        running_ = false;
        // With this flag still set, RefusesClose could turn the reject below away and leave the
        // wizard open.
        calibrationAway_ = false;
        reject();
        // Returns directly because reject has closed the wizard, and running_ was already reset
        // before it.
        return;
    case IspWizardStep::Failed:
        Fail();
        break;
    }
    if (self)
        running_ = false;
}

// ---- The link ----

bool TISP2Form::OpenLink()
{
    link_.emplace(parentWidget(), calibration_, main_, library_);
    if (link_->Connected())
        return true;
    // link_ holds a value only while connected, so a failed attempt is dropped at once.
    link_.reset();
    return false;
}

void TISP2Form::CloseLink()
{
    // Does nothing when no link is held, so steps can call it without checking.
    link_.reset();
}

// ---- Steps ----

void TISP2Form::SelectFirmware()
{
    action_ = 1;
    ShowAction();
    SetButtons(false, false);
    std::string file;
    MainWindowServices* main = main_;
    // A cancelled choice and missing main window services both lead back to the prompt, leaving
    // the earlier file name unchanged.
    if (main && main->ChooseFirmwareFile(file)) {
        firmwareFile_ = file;
        Go(IspWizardStep::ValidateFirmware);
    } else {
        Go(IspWizardStep::FirmwarePrompt);
    }
}

void TISP2Form::ValidateFirmware()
{
    action_ = 2;
    ShowAction();
    // Next looks enabled, but NextButtonClick ignores it while the tick armed below is pending;
    // Back does work.
    SetButtons(true, true);
    ShowTick(1, true);
    // Clears the identity of a previously chosen file, so that a rejected file leaves
    // FirmwareIdentity empty.
    firmwareIdentity_.fill(0);
    if (const auto identity = ReadFirmwareFileIdentity(firmwareFile_)) {
        std::copy(identity->begin(), identity->end(), firmwareIdentity_.begin());
        Go(IspWizardStep::CheckEcu);
        return;
    }
    Box(kInvalidFirmwareText, MsgIcon::Error);
    ShowTick(1, false);
    // Goes straight to the file chooser instead of to the prompt before it.
    Go(IspWizardStep::SelectFirmware);
}

void TISP2Form::CheckEcu()
{
    action_ = 3;
    ShowAction();
    SetButtons(false, false);
    // An unopened link ends in Failed, while an ECU that stays silent on an open link leads to the
    // retry question further down.
    if (!OpenLink()) {
        Go(IspWizardStep::Failed);
        return;
    }
    QPointer<TISP2Form> self(this);
    int result = ui::mrCancel;
    {
        TConnectForm connect(this, ConnectOperation::IdentifyOnly, calibration_, main_);
        result = ui::ExecModal(connect);
    }
    if (!self)
        return;
    if (result == ui::mrOk) {
        // Firmware for another kind of ECU is refused before anything is cleared or sent.
        const std::string ecu = main_ ? main_->EcuIdentText() : std::string();
        // Without main window services the ECU's text is empty, which does not match, so the
        // upgrade is refused.
        if (!SameEcuType(FirmwareIdentity(), ecu)) {
            Box(kNotQyrEcuText, MsgIcon::Error);
            CloseLink();
            Go(IspWizardStep::Cancelled);
            return;
        }
        if (!VersionAllowed()) {
            ShowTick(1, false);
            CloseLink();
            Go(IspWizardStep::FirmwarePrompt);
            return;
        }
        // The link stays open on this path: CheckEngine and ClearCalibration talk over it without
        // opening one, and UploadFirmware closes it.
        Go(IspWizardStep::CheckDefinition);
        return;
    }
    const MsgAnswer answer = Box(kNoResponseText, MsgIcon::Question, MsgButtons::RetryIgnoreCancel);
    // A retry opens the link afresh, and the ignore path carries on without one.
    CloseLink();
    if (answer == MsgAnswer::Retry) {
        Go(IspWizardStep::CheckEcu);
    } else if (answer == MsgAnswer::Ignore) {
        // With this set, CheckEngine asks the user instead of the ECU and skips the clearing step,
        // and the upload window is told as well.
        noResponse_ = true;
        Go(IspWizardStep::CheckDefinition);
    } else {
        Go(IspWizardStep::Cancelled);
    }
}

bool TISP2Form::VersionAllowed()
{
    const std::string ecu = main_ ? main_->EcuIdentText() : std::string();
    const auto ecuVersion = IdentityVersionNumber(ecu);
    const auto firmwareVersion = IdentityVersionNumber(FirmwareIdentity());
    // A version that cannot be read raises no objection, and neither does an equal or newer one;
    // the questions below concern downgrades only.
    if (!ecuVersion || !firmwareVersion || *firmwareVersion >= *ecuVersion)
        return true;
    if (Box(kDowngradeText, MsgIcon::Warning, MsgButtons::YesNo) != MsgAnswer::Yes)
        return false;
    // Both comparisons are strict, so 0.94 itself can be reached and left. From 1.02 to 0.90 is
    // refused even after a Yes, but 1.02 to 0.94 and then 0.94 to 0.90 both pass.
    if (*ecuVersion > kBridgeVersion && *firmwareVersion < kBridgeVersion) {
        char version[32];
        std::snprintf(version, sizeof version, "%.2f", *firmwareVersion);
        Box(std::string("You MUST program this ECU with version 0.94 firmware before programming "
                        "version ") +
                version + ". Click Next and select the 0.94 FIN file.",
            MsgIcon::Error);
        return false;
    }
    return true;
}

void TISP2Form::CheckDefinition()
{
    action_ = 4;
    ShowAction();
    SetButtons(false, false);
    ShowTick(2, true);
    const std::string identity = FirmwareIdentity();
    std::string definition;
    // A definition counts as installed only if the search succeeds and also yields a non-empty
    // name.
    const bool installed =
        model::FindInstalledDefinition(
            std::span(reinterpret_cast<const uint8_t*>(identity.data()), identity.size()),
            definition) &&
        !definition.empty();
    Go(installed ? IspWizardStep::CalibrationPrompt : IspWizardStep::DefinitionMissing);
}

void TISP2Form::InstallDefinition()
{
    action_ = 5;
    ShowAction();
    SetButtons(false, false);
    QPointer<TISP2Form> self(this);
    if (MainWindowServices* main = main_)
        main->InstallDefinitions();
    // The search is repeated instead of assuming success, so an installation that brought no
    // matching definition leads back to DefinitionMissing.
    if (self)
        Go(IspWizardStep::CheckDefinition);
}

void TISP2Form::SelectCalibration()
{
    action_ = 6;
    ShowAction();
    SetButtons(false, false);
    std::string file;
    MainWindowServices* main = main_;
    if (!main || !main->ChooseCalibrationToSend(FirmwareIdentity(), file)) {
        Go(IspWizardStep::CalibrationPrompt);
        return;
    }
    calibrationFile_ = file;
    // The file is loaded as the comparison calibration, just to read its identity;
    // UploadCalibration loads it again as the current one before sending.
    if (!model::LoadCalibrationFile(file, model::CalLoadFlags::Compare)) {
        Box(kBadCalibrationText, MsgIcon::Error);
    } else {
        const model::Ini<model::Stdcom>* compare = compare_.Definition();
        // Eight type and five version characters make up the same 13-character form as the
        // firmware's identity. A shorter field gives a shorter string, which then does not match.
        const std::string identity =
            compare ? TextOf(compare->EcuType(), 8) + TextOf(compare->EcuVersion(), 5) : "";
        // Letter case aside: the file's identity is written as the firmware's makers spell it.
        if (compare && SameEcuTypeAndVersion(FirmwareIdentity(), identity)) {
            // This is the one path that moves step_ on. After either error box it still names
            // SelectCalibration, so the Go at the end opens the chooser again.
            step_ = IspWizardStep::CheckEngine;
        } else {
            Box(kWrongCalibrationText, MsgIcon::Error);
        }
    }
    // The identity has been copied into a string by now, so the comparison calibration can go
    // whether or not it matched.
    compare_.Release();
    Go(step_);
}

void TISP2Form::CheckEngine()
{
    action_ = 7;
    ShowAction();
    SetButtons(false, false);
    ShowTick(4, true);
    // With no answer from the ECU its state cannot be read, so the user's word decides. Yes goes
    // directly to the firmware upload, past ClearCalibration.
    if (noResponse_) {
        if (Box(kEngineWarningText, MsgIcon::Warning, MsgButtons::YesNo) == MsgAnswer::Yes) {
            ShowTick(5, true);
            Go(IspWizardStep::UploadFirmware);
        } else {
            Go(IspWizardStep::Cancelled);
        }
        return;
    }
    const std::string ecu = main_ ? main_->EcuIdentText() : std::string();
    // Loads the definition for the firmware now in the ECU, not for the new one; ClearCalibration
    // later takes its command frames from it.
    if (!model::LoadEcuDefinitionFor(
            std::span(reinterpret_cast<const uint8_t*>(ecu.data()), ecu.size()),
            model::CalLoadFlags::Current)) {
        Go(IspWizardStep::Cancelled);
        return;
    }
    QPointer<TISP2Form> self(this);
    int result = ui::mrCancel;
    {
        TConnectForm connect(this, ConnectOperation::CheckStat1, calibration_, main_);
        result = ui::ExecModal(connect);
    }
    if (!self)
        return;
    IspWizardStep next = IspWizardStep::ClearCalibration;
    if (result != ui::mrOk) {
        // An ECU that is online but did not pass gets the engine warning, and one that is offline
        // gets the power-up request. OK repeats the check in both cases.
        const bool online = StatusWnd() && StatusWnd()->Online();
        const MsgAnswer answer = online ? Box(kEngineOffText, MsgIcon::Error, MsgButtons::OkCancel)
                                        : Box(kPowerUpText, MsgIcon::Warning, MsgButtons::OkCancel);
        next = answer == MsgAnswer::Ok ? IspWizardStep::CheckEngine : IspWizardStep::Cancelled;
    }
    // The definition is kept only when clearing follows, since that step still reads it; a
    // repeated check loads it again.
    if (next != IspWizardStep::ClearCalibration)
        calibration_.Release();
    Go(next);
}

void TISP2Form::ClearCalibration()
{
    action_ = 8;
    ShowAction();
    SetButtons(false, false);
    ShowTick(5, true);
    QPointer<TISP2Form> self(this);
    int result = ui::mrCancel;
    bool written = false;
    {
        TConnectForm connect(this, ConnectOperation::IdentifyAndClear, calibration_, main_);
        result = ui::ExecModal(connect);
        // Taken while the dialog still exists; it separates a clear that never started from one
        // that stopped partway.
        written = self && connect.WritesBegan();
    }
    if (!self)
        return;
    // Held from here, before anything turns the event loop, until the update ends.
    calibrationAway_ = result == ui::mrOk;
    // Both frames start from zero, so a parameter missing from the definition leaves no bytes from
    // an earlier run.
    comOkFrame_.fill(0);
    ispEnableFrame_.fill(0);
    // The frames must be built here: the definition is released below, and the upload window
    // receives only these copies.
    if (const model::Ini<model::Stdcom>* definition = calibration_.Definition()) {
        if (const auto* comOk =
                definition->GetParam(model::ParamIndexByName(*definition, "COMOK", false)))
            comOk->ReadCommand(comOkFrame_.data());
        if (const auto* enable = definition->GetParam(
                model::ParamIndexByName(*definition, "ISP Enable code", false)))
            enable->LastByteCommand(ispEnableFrame_.data(), kIspEnableValue);
    }
    calibration_.Release();
    // A clear that stopped midway has left part of a calibration: a failure to report.
    Go(result == ui::mrOk ? IspWizardStep::UploadFirmware
       : written          ? IspWizardStep::Failed
                          : IspWizardStep::Cancelled);
}

void TISP2Form::UploadFirmware()
{
    action_ = 9;
    ShowAction();
    SetButtons(false, false);
    ShowTick(6, true);
    // The upload window opens the port itself.
    CloseLink();
    QPointer<TISP2Form> self(this);
    bool ready = false;
    // Owned by the wizard (freed with it at the latest), as the upload window's creators expect.
    auto* upload = new TISPForm(this, main_, ispEnableFrame_.data(), comOkFrame_.data(), ready,
                                true, noResponse_, firmwareFile_, library_);
    // Must come before the window runs, so that it knows from the start that the ECU has no
    // calibration.
    if (calibrationAway_)
        upload->SetEcuWithoutCalibration();
    // The window's constructor reports through ready whether it could set itself up; if not, it is
    // deleted without having been shown.
    if (!ready) {
        delete upload;
        Go(IspWizardStep::Failed);
        return;
    }
    const int result = ui::ExecModal(*upload);
    // The upload window is a child of the wizard, so if the wizard is gone the child went with it
    // and must not be deleted again.
    if (!self)
        return;
    delete upload;
    // The ECU's calibration space is cleared by now: a programming that did not finish is a
    // failure to report, never a quiet close.
    Go(result == ui::mrOk ? IspWizardStep::Pause : IspWizardStep::Failed);
}

void TISP2Form::UploadCalibration()
{
    action_ = 10;
    ShowAction();
    SetButtons(false, false);
    ShowTick(7, true);
    // Loaded before the link is opened, so a file that has become unreadable since it was chosen
    // fails without touching the port.
    if (!model::LoadCalibrationFile(calibrationFile_, model::CalLoadFlags::Current)) {
        Go(IspWizardStep::Failed);
        return;
    }
    // A new link is needed because UploadFirmware closed the earlier one to free the port.
    if (!OpenLink()) {
        // Each way out after a successful load has to release the calibration; FormClose covers
        // the case where the wizard is closed first.
        calibration_.Release();
        Go(IspWizardStep::Failed);
        return;
    }
    QPointer<TISP2Form> self(this);
    MainWindowServices* main = main_;
    if (main)
        main->StartLogResetPulse();
    int result = ui::mrCancel;
    {
        TConnectForm connect(this, ConnectOperation::SendCurrent, calibration_, main_);
        if (calibrationAway_)
            connect.SetEcuWithoutCalibration();
        result = ui::ExecModal(connect);
        if (!self)
            return;
        if (result == ui::mrOk) {
            // Both windows are looked up at the moment of use and either may be absent, in which
            // case nothing is written.
            if (TStatusWnd* status = StatusWnd())
                if (TCommsForm* link = status->LinkWindow())
                    link->WriteProgramCode(128);
            // Waiting here, before CloseLink below, gives commands still queued the chance to go
            // out over the open link.
            if (main)
                main->WaitForCommandQueue();
            if (!self)
                return;
        }
    }
    calibration_.Release();
    CloseLink();
    Go(result == ui::mrOk ? IspWizardStep::Finished : IspWizardStep::Failed);
}

void TISP2Form::Finish()
{
    // Cleared before the message box, so that the wizard can be closed from now on.
    calibrationAway_ = false;
    action_ = 11;
    ShowAction();
    // Next and Back stay disabled and no timer is armed, which makes this a final step; the
    // remaining button only closes.
    SetButtons(false, false);
    CancelButton->setText("Close");
    ShowTick(8, true);
    Box(kFinishedText, MsgIcon::Information);
}

void TISP2Form::Fail()
{
    // Failure also ends the hold on the window, otherwise the user could not leave it. The ticks
    // are left as they are and show how far the upgrade came.
    calibrationAway_ = false;
    action_ = 13;
    ShowAction();
    SetButtons(false, false);
    CancelButton->setText("Close");
}

// ---- Closing ----

void TISP2Form::FormClose()
{
    // reject, closeEvent, done and the destructor can follow one another for a single close, so
    // only the first call does the work.
    if (closed_)
        return;
    // Set before anything is released, so that a tick or a click arriving meanwhile finds the
    // wizard closed and starts no step.
    closed_ = true;
    Disarm();
    if (calibration_.Image() || calibration_.Definition())
        calibration_.Release();
    CloseLink();
}

bool TISP2Form::RefusesClose()
{
    // Once FormClose has run there is nothing left to hold, and the remaining close calls must
    // pass.
    if (!ReturningCalibration() || closed_)
        return false;
    // Until the firmware is in, the calibration waits for it; afterwards it is on its way back.
    const bool firmwareIn =
        step_ == IspWizardStep::Pause || step_ == IspWizardStep::UploadCalibration;
    const char* text = firmwareIn ? CalibrationBackBusyText : FirmwareUpdateBusyText;
    return ui::RefuseCloseSayingWhyOnce(*this, tellingBusy_,
                                        [text] { Box(text, MsgIcon::Warning); });
}

void TISP2Form::reject()
{
    // Cancel and the Escape key both arrive here, so the check must stand before QDialog::reject,
    // which ends the dialog through done.
    if (RefusesClose())
        return;
    QDialog::reject();
}

void TISP2Form::closeEvent(QCloseEvent* event)
{
    if (RefusesClose()) {
        event->ignore();
        return;
    }
    // QDialog::closeEvent calls reject on a visible dialog; closed_ is set by then, so
    // RefusesClose lets it through.
    FormClose();
    QDialog::closeEvent(event);
}

void TISP2Form::done(int result)
{
    // Accepting and rejecting both end in done, so the link and the calibration are released
    // before a caller sees the result.
    FormClose();
    QDialog::done(result);
}

} // namespace qyr::link
