/*
 * Steps the ECU's ignition sync option while a live timing value is shown, and can hold a fixed
 * timing for a test. The constructor finds the parameter and options by name in the current
 * calibration, builds the controls and subscribes to the live value, which arrives as window
 * messages at OnLiveValue. The Advance and Retard buttons meet in StepSync; the fixed test takes
 * its value from FixedRaw, which turns the typed text into a raw value or refuses it. Every write
 * is followed by CalibrationChanged, so the host learns of the edit. done() runs FormClose first,
 * which unsubscribes and ends the test.
 */
#include "calprog/setup/TIgnSetup.h"

#include "calprog/setup/ParamRows.h"
#include "calprog/setup/SetupOptions.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/WriteServices.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/ChildSignals.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowSlot.h"

#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qyr::setup {

namespace {

constexpr const char* IdleText =
    "Make sure the car is idling. Click on the Advance or Retard buttons as necessary until the "
    "timing as verified with a timing light matches the IGN Timing value shown above. Then press "
    "OK.";
constexpr const char* IgnTimingText =
    "Make sure the car is idling. Do not touch the throttle. Advance or retard the ignition as "
    "necessary until the timing shows the same value as 'Ign Timing' for cylinder #1. Then press "
    "OK.";

// Gives null when the calibration has no definition. The callers test the result before using it,
// because the option names they look up need not exist in every calibration.
const qyr::model::Option<qyr::model::Stdcom>*
CurrentOptionItem(const model::CalibrationRef& calibration, int index)
{
    const auto* definition = calibration.Definition();
    return definition ? definition->GetOption(index) : nullptr;
}

void Warn(const std::string& text)
{
    qyr::os::ShowMessage(text, qyr::model::MessageCaption(), qyr::os::MsgIcon::Warning);
}

// Holds the one dialog pointer that the constructor fills and IgnSetup() reads.
ui::WindowSlot<TIgnSetup>& IgnSetupSlot()
{
    static ui::WindowSlot<TIgnSetup> slot;
    return slot;
}

} // namespace

// A dialog that has run FormClose can still exist as an object, so the closed flag is tested as
// well as the pointer.
TIgnSetup* IgnSetup()
{
    TIgnSetup* dialog = IgnSetupSlot();
    return dialog && !dialog->Closed() ? dialog : nullptr;
}

TIgnSetup::TIgnSetup(QWidget* owner, model::CalibrationRef calibration, const SetupContext& context)
    : QDialog(owner), calibration_(calibration), context_(context)
{
    setObjectName(QStringLiteral("IgnSetup"));
    setWindowTitle(QStringLiteral("Set up Ignition Timing"));
    // Live values are posted to this window's handle rather than to the dialog itself; the same
    // handle must be used to subscribe, drain and unsubscribe.
    owner_ = std::make_unique<ui::WindowOwner>(
        [this](const os::WindowMessage& message) { OnLiveValue(message); });
    // The watch exists before the labels are built, so its callback has to test ValueLabel.
    linkWatch_ = std::make_unique<model::LiveLinkWatch>([this](bool lost) {
        if (lost && ValueLabel)
            ValueLabel->clear();
    });

    // "ADV (comp)" is preferred and "Ign Timing" is the fallback. With neither, timing_ stays
    // negative and no live value is subscribed to.
    timing_ = CurrentParameter(calibration_, "ADV (comp)");
    if (timing_ < 0)
        timing_ = CurrentParameter(calibration_, "Ign Timing");
    sync_ = CurrentOption(calibration_, "Ignition sync");
    // The tooth count is read from "Spark Teeth", or taken as 255 when that option is missing. It
    // is then converted to the sync option's raw units, because StepSync adds and wraps raw
    // values. Without a sync option modulus_ keeps its initial 0.
    const int spark = CurrentOption(calibration_, "Spark Teeth");
    const int teeth = spark >= 0 ? CurrentOptionRaw(calibration_, spark) : 255;
    if (const auto* sync = CurrentOptionItem(calibration_, sync_))
        modulus_ = sync->ValueToRaw(float(teeth));

    auto* layout = new QVBoxLayout(this);
    auto* timingRow = new QHBoxLayout;
    NameLabel = new QLabel(QStringLiteral("IGN Timing :"), this);
    ValueLabel = new QLabel(QStringLiteral("-"), this);
    NameLabel->setObjectName(QStringLiteral("NameLabel"));
    ValueLabel->setObjectName(QStringLiteral("ValueLabel"));
    ValueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ValueLabel->setMinimumWidth(100);
    for (QLabel* label : {NameLabel, ValueLabel}) {
        QFont font = label->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.5);
        label->setFont(font);
        timingRow->addWidget(label);
    }
    timingRow->addStretch();
    layout->addLayout(timingRow);

    auto* stepRow = new QHBoxLayout;
    AdvanceButton = new QPushButton(QStringLiteral("Advance"), this);
    RetardButton = new QPushButton(QStringLiteral("Retard"), this);
    FineRadio = new QRadioButton(QStringLiteral("Fine"), this);
    CoarseRadio = new QRadioButton(QStringLiteral("Coarse"), this);
    AdvanceButton->setObjectName(QStringLiteral("AdvanceButton"));
    RetardButton->setObjectName(QStringLiteral("RetardButton"));
    FineRadio->setObjectName(QStringLiteral("FineRadio"));
    CoarseRadio->setObjectName(QStringLiteral("CoarseRadio"));
    CoarseRadio->setChecked(true);
    stepRow->addWidget(AdvanceButton);
    stepRow->addWidget(RetardButton);
    stepRow->addWidget(FineRadio);
    stepRow->addWidget(CoarseRadio);
    layout->addLayout(stepRow);

    InfoLabel = new QLabel(QString::fromLatin1(IdleText), this);
    InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
    InfoLabel->setWordWrap(true);
    layout->addWidget(InfoLabel);

    FixedGroup = new QGroupBox(QStringLiteral("Fixed Ignition Test"), this);
    FixedGroup->setObjectName(QStringLiteral("FixedGroup"));
    auto* fixed = new QHBoxLayout(FixedGroup);
    FixedBox = new QCheckBox(QStringLiteral("Set Fixed Timing"), FixedGroup);
    FixedBox->setObjectName(QStringLiteral("FixedBox"));
    FixedEdit = new QLineEdit(QStringLiteral("0"), FixedGroup);
    FixedEdit->setObjectName(QStringLiteral("FixedEdit"));
    fixed->addWidget(FixedBox);
    fixed->addWidget(FixedEdit);
    layout->addWidget(FixedGroup);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    auto* okRow = new QHBoxLayout;
    okRow->addStretch();
    okRow->addWidget(OKButton);
    layout->addLayout(okRow);
    // Enter in the timing edit writes it; it must not close the dialog.
    for (QPushButton* button : {AdvanceButton, RetardButton, OKButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    connect(AdvanceButton, &QPushButton::clicked, this, [this] { AdvanceClick(); });
    connect(RetardButton, &QPushButton::clicked, this, [this] { RetardClick(); });
    // toggled fires for setChecked as well as for a click, which is why FixedBoxClick needs the
    // settingBox_ guard.
    connect(FixedBox, &QCheckBox::toggled, this, [this](bool on) { FixedBoxClick(on); });
    connect(FixedEdit, &QLineEdit::editingFinished, this, [this] { FixedEditExit(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { accept(); });

    if (CurrentParameter(calibration_, "Ign Timing") >= 0) {
        NameLabel->setText(QStringLiteral("Ign Timing :"));
        InfoLabel->setText(QString::fromLatin1(IgnTimingText));
    }
    setFixedWidth(360);

    // subscribed_ keeps the result of AddReader, so that closing removes only a reader that was
    // really added. RemoveReader is given the same definition, handle, parameter and zeros as
    // here; the calls must be changed together.
    if (timing_ >= 0)
        if (ParamReaders* readers = context_.readers)
            subscribed_ =
                readers->AddReader(calibration_.Definition(), owner_->Handle(), timing_, 0, 0);
    IgnSetupSlot() = this;
    // With no sync option, no "Ign Timing" parameter and no reading yet, the line is "ignition|IGN
    // Timing :|-|sync=-1|modulus=0".
    ui::AddDumpLines(this, [this] {
        return QStringList{QStringLiteral("ignition|%1|%2|sync=%3|modulus=%4")
                               .arg(NameLabel->text(), ValueLabel->text())
                               .arg(sync_ >= 0 ? CurrentOptionRaw(calibration_, sync_) : -1)
                               .arg(modulus_)};
    });
}

TIgnSetup::~TIgnSetup()
{
    // Children are destroyed after this body has run; a signal from one of them must not call back
    // into a dialog that is already partly gone.
    ui::DisconnectChildrenFrom(*this);
    // Normally closed already; a dialog dropped unshown still leaves the link.
    if (!closed_) {
        closed_ = true;
        if (subscribed_)
            if (ParamReaders* readers = context_.readers)
                readers->RemoveReader(calibration_.Definition(), owner_->Handle(), timing_, 0, 0);
    }
}

void TIgnSetup::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The test needs both the switch and the timing option. With either missing the group is
    // disabled, so the user cannot reach FixedBoxClick or FixedEditExit.
    FixedGroup->setEnabled(CurrentOption(calibration_, "Ignition Fixed") >= 0 &&
                           CurrentOption(calibration_, "Ign Fixed") >= 0);
}

os::WindowHandle TIgnSetup::Handle() const
{
    return owner_->Handle();
}

int TIgnSetup::Step() const
{
    return CoarseRadio->isChecked() ? CoarseStep : FineStep;
}

// Advancing lowers the sync value: the delta is -20 for coarse and -2 for fine. RetardClick passes
// the same step with a plus sign.
void TIgnSetup::AdvanceClick()
{
    StepSync(-Step());
}

void TIgnSetup::RetardClick()
{
    StepSync(Step());
}

// Does nothing without a sync option. Otherwise WrapSync gets the current raw value, the signed
// step and the modulus. From a raw value of 50, a coarse advance asks for -20 and a fine retard
// for +2. No result means that there is no turn to wrap round, and nothing is written.
void TIgnSetup::StepSync(int delta)
{
    if (!CurrentOptionItem(calibration_, sync_))
        return;
    const std::optional<int> value =
        WrapSync(CurrentOptionRaw(calibration_, sync_), delta, modulus_);
    if (!value) {
        Warn("The ignition sync cannot be stepped: the tooth count is 0.");
        return;
    }
    qyr::model::WriteOptionValue(sync_, *value);
    qyr::editors::CalibrationChanged(context_.host);
}

void TIgnSetup::OnLiveValue(const os::WindowMessage& message)
{
    if (closed_)
        return;
    // The queue is drained before the other tests, so values that arrive while the link is lost
    // are dropped instead of being shown later. Of several waiting values only the last is shown,
    // formatted by the parameter itself.
    const std::vector<qyr::model::LiveValue> values =
        qyr::model::DrainLiveValues(owner_->Handle(), message);
    const auto* definition = calibration_.Definition();
    const auto* parameter = definition ? definition->GetParam(timing_) : nullptr;
    if (values.empty() || !parameter || qyr::model::LiveLinkLost())
        return;
    ValueLabel->setText(ui::ToQString(parameter->ValueText(values.back().value)));
}

// Returns a raw value only when the text stands for one. On refusal it explains why, puts the held
// timing back in the edit and returns nothing, so callers write only what they receive.
std::optional<int> TIgnSetup::FixedRaw(int timing)
{
    const auto* option = CurrentOptionItem(calibration_, timing);
    if (!option)
        return std::nullopt;
    // Never the nearest limit or step in place of the timing typed.
    std::string why;
    const std::optional<int> raw =
        editors::TypedTextRaw(*option, ui::FromQString(FixedEdit->text()), &why);
    if (raw)
        return raw;
    // The message box runs its own event loop, in which the dialog may be destroyed; no member is
    // touched afterwards unless the guard still holds.
    const QPointer<TIgnSetup> self(this);
    Warn(why);
    if (!self)
        return std::nullopt;
    // The box shows the timing held again, selected, so the next key retypes it: a refused
    // text left there would read as the timing in force.
    const QSignalBlocker quiet(FixedEdit);
    FixedEdit->setText(ui::ToQString(option->ValueText(CurrentOptionRaw(calibration_, timing))));
    FixedEdit->selectAll();
    return std::nullopt;
}

void TIgnSetup::FixedBoxClick(bool on)
{
    // Unticking the box after a refusal comes back here with on false. Without this return it
    // would write 0 to the switch and report a change, although nothing was switched on.
    if (settingBox_)
        return;
    const int fixedSwitch = CurrentOption(calibration_, "Ignition Fixed");
    const int timing = CurrentOption(calibration_, "Ign Fixed");
    if (on) {
        const std::optional<int> raw = FixedRaw(timing);
        if (!raw) {
            settingBox_ = true;
            FixedBox->setChecked(false);
            settingBox_ = false;
            return;
        }
        // The timing goes out before the switch is turned on, so the test does not start at the
        // timing held earlier. Both values are in place before the open windows are told of
        // either.
        qyr::model::WriteOptionValue(timing, *raw);
        qyr::model::WriteOptionValue(fixedSwitch, 255);
        qyr::model::OptionChanged(fixedSwitch);
        qyr::model::OptionChanged(timing);
    } else {
        qyr::model::WriteOptionValue(fixedSwitch, 0);
        qyr::model::OptionChanged(fixedSwitch);
    }
    qyr::editors::CalibrationChanged(context_.host);
}

void TIgnSetup::FixedEditExit()
{
    if (closed_)
        return;
    const int timing = CurrentOption(calibration_, "Ign Fixed");
    const std::optional<int> raw = FixedRaw(timing);
    // The box left again after a refusal shows the timing held: nothing new to send.
    if (!raw || *raw == CurrentOptionRaw(calibration_, timing))
        return;
    qyr::model::WriteOptionValue(timing, *raw);
    qyr::model::OptionChanged(timing);
    qyr::editors::CalibrationChanged(context_.host);
}

void TIgnSetup::FormClose()
{
    if (closed_)
        return;
    // Set before anything else, so that a focus loss or a live message during the steps below
    // finds the dialog closed and returns, and a second call does nothing.
    closed_ = true;
    if (subscribed_) {
        if (ParamReaders* readers = context_.readers)
            readers->RemoveReader(calibration_.Definition(), owner_->Handle(), timing_, 0, 0);
        subscribed_ = false;
    }
    // What the link posted before the unsubscription is not shown any more.
    qyr::model::DrainLiveValues(owner_->Handle(), os::WindowMessage{});
    // The fixed test never outlives the dialog.
    const int fixedSwitch = CurrentOption(calibration_, "Ignition Fixed");
    // A calibration without the switch gives a negative index and is skipped. The write happens
    // whether or not the box was ticked.
    if (fixedSwitch >= 0) {
        qyr::model::WriteOptionValue(fixedSwitch, 0);
        qyr::model::OptionChanged(fixedSwitch);
    }
    qyr::editors::CalibrationChanged(context_.host);
}

// OK, Escape and the window's close button all end in done() in a QDialog, so the clean-up belongs
// here. It runs while the handle and the controls still exist.
void TIgnSetup::done(int result)
{
    FormClose();
    QDialog::done(result);
}

} // namespace qyr::setup
