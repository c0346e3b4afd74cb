/*
 * Shows and edits the options of one injector or one coil at a time, chosen with NumberSpin. The
 * shared base builds option names from that number, writes the options and handles the three check
 * boxes; each derived window adds its radio buttons and its own Refresh and ApplyEnabling. Refresh
 * reads the calibration into the controls with updating_ set, so that handlers fired by the
 * controls do not write back; a user's click runs the other way, through ToggleOption or
 * WriteOption. Either may end with the window destroyed, so code that goes on after them tests a
 * QPointer before touching members.
 */
#include "calprog/setup/TFuelOpWnd.h"

#include "calprog/setup/SetupOptions.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/link/LinkServices.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/WriteServices.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/WindowSlot.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace qyr::setup {

namespace {

ui::WindowSlot<TFuelOpWnd>& FuelOpSlot()
{
    static ui::WindowSlot<TFuelOpWnd> window;
    return window;
}

ui::WindowSlot<TIgnOpWnd>& IgnOpSlot()
{
    static ui::WindowSlot<TIgnOpWnd> window;
    return window;
}

// A radio set from code, unchecked too: an exclusive group would refuse to uncheck its
// checked button.
void ShowRadio(QRadioButton* radio, bool on)
{
    const bool exclusive = radio->autoExclusive();
    radio->setAutoExclusive(false);
    radio->setChecked(on);
    radio->setAutoExclusive(exclusive);
}

QRadioButton* Radio(QWidget* parent, const char* name, const char* caption)
{
    // Radio buttons with the same parent exclude each other, so the parent passed here decides the
    // group.
    auto* radio = new QRadioButton(QString::fromLatin1(caption), parent);
    radio->setObjectName(QString::fromLatin1(name));
    return radio;
}

// Gives for example ActiveBox=1 or Knock1Box=0(disabled).
QString State(const QAbstractButton* button)
{
    return QStringLiteral("%1=%2%3")
        .arg(button->objectName())
        .arg(button->isChecked() ? 1 : 0)
        .arg(button->isEnabled() ? QString() : QStringLiteral("(disabled)"));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The shared part

InjectorCoilWindow::InjectorCoilWindow(QWidget* owner, model::CalibrationRef calibration,
                                       const SetupContext& context, const char* objectName,
                                       const char* caption, const char* prefix,
                                       const char* enableOption, const char* numberCaption)
    : QWidget(owner, Qt::Window | Qt::MSWindowsFixedSizeDialogHint), calibration_(calibration),
      context_(context), prefix_(prefix), enableOption_(enableOption)
{
    setObjectName(QString::fromLatin1(objectName));
    setWindowTitle(QString::fromLatin1(caption));
    // Closing also deletes the window, but later, from the event loop; closed_ covers the time
    // between.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QVBoxLayout(this);
    auto* numberRow = new QHBoxLayout;
    auto* numberLabel = new QLabel(QString::fromLatin1(numberCaption), this);
    NumberSpin = new QSpinBox(this);
    NumberSpin->setObjectName(QStringLiteral("NumberSpin"));
    numberLabel->setBuddy(NumberSpin);
    numberRow->addWidget(numberLabel);
    numberRow->addWidget(NumberSpin);
    numberRow->addStretch();
    layout->addLayout(numberRow);

    auto* boxes = new QHBoxLayout;
    ActiveBox = new QCheckBox(QStringLiteral("Active"), this);
    Knock1Box = new QCheckBox(QStringLiteral("Knock 1"), this);
    Knock2Box = new QCheckBox(QStringLiteral("Knock 2"), this);
    int tag = 0;
    for (QCheckBox* box : {ActiveBox, Knock1Box, Knock2Box}) {
        static const char* const names[] = {"ActiveBox", "Knock1Box", "Knock2Box"};
        box->setObjectName(QString::fromLatin1(names[tag]));
        boxes->addWidget(box);
        // tag is captured by value, so each box keeps its own number: 0 Active, 1 Knock 1, 2 Knock
        // 2. BoxOption and LoadBoxes depend on this order.
        connect(box, &QCheckBox::toggled, this, [this, tag] { BoxClick(tag); });
        ++tag;
    }
    layout->addLayout(boxes);
    body_ = new QWidget(this);
    layout->addWidget(body_);

    // A change while the window is hidden needs no refresh, since showEvent does one. The test
    // also keeps Refresh from running before the derived window's controls exist.
    connect(NumberSpin, &QSpinBox::valueChanged, this, [this] {
        if (!updating_ && isVisible())
            Refresh();
    });
    ui::AddDumpLines(this, [this] { return DumpLines(); });
}

std::string InjectorCoilWindow::Prefix() const
{
    // Number 3 gives "Fuel3 " for an injector and "Coil3 " for a coil; the trailing space is part
    // of the option name.
    return prefix_ + std::to_string(NumberSpin->value()) + " ";
}

int InjectorCoilWindow::BoxOption(int tag) const
{
    // The Active option is named by another scheme, "Injector #3" or "Coil #3", so it does not use
    // Prefix.
    switch (tag) {
    case 0:
        return CurrentOption(calibration_, enableOption_ + std::to_string(NumberSpin->value()));
    case 1:
        return CurrentOption(calibration_, Prefix() + "Knock1");
    default:
        return CurrentOption(calibration_, Prefix() + "Knock2");
    }
}

void InjectorCoilWindow::WriteOption(int optionIndex, int value)
{
    if (optionIndex < 0)
        return;
    QPointer<InjectorCoilWindow> self(this);
    qyr::model::WriteOptionValue(optionIndex, value);
    // Online the image holds the value only once the ECU has answered.
    if (auto* main = context_.linkHost)
        main->WaitForCommandQueue();
    if (self)
        qyr::model::OptionChanged(optionIndex);
}

// Moves an option one step on from its stored raw value, writes it, and then tells the host that
// the calibration changed. OptionChanged goes out again after that, on top of the one WriteOption
// sends.
void InjectorCoilWindow::ToggleOption(int optionIndex)
{
    const auto* definition = calibration_.Definition();
    const auto* option = definition ? definition->GetOption(optionIndex) : nullptr;
    if (!option)
        return;
    QPointer<InjectorCoilWindow> self(this);
    WriteOption(optionIndex, option->StepRaw(CurrentOptionRaw(calibration_, optionIndex), 1));
    if (!self)
        return;
    qyr::editors::CalibrationChanged(context_.host);
    if (self)
        qyr::model::OptionChanged(optionIndex);
}

void InjectorCoilWindow::BoxClick(int tag)
{
    if (updating_)
        return;
    QPointer<InjectorCoilWindow> self(this);
    // The step starts from the stored value; the box's own state is not read.
    ToggleOption(BoxOption(tag));
    if (self)
        ApplyEnabling();
}

// setChecked fires toggled when the state changes, so callers set updating_ first; otherwise
// loading the boxes would toggle the options.
void InjectorCoilWindow::LoadBoxes()
{
    int tag = 0;
    for (QCheckBox* box : {ActiveBox, Knock1Box, Knock2Box})
        box->setChecked(CurrentOptionOn(calibration_, BoxOption(tag++)));
}

void InjectorCoilWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Refresh();
}

void InjectorCoilWindow::closeEvent(QCloseEvent* event)
{
    // From here on FuelOpWnd and IgnOpWnd no longer hand this window out, though it is not deleted
    // yet.
    closed_ = true;
    QWidget::closeEvent(event);
}

QStringList InjectorCoilWindow::DumpLines() const
{
    QStringList states;
    states << QStringLiteral("number=%1").arg(NumberSpin->value());
    for (const QAbstractButton* button : findChildren<QAbstractButton*>())
        states << State(button);
    return {states.join(u'|')};
}

// ---------------------------------------------------------------------------------------------
// The injector window

TFuelOpWnd::TFuelOpWnd(QWidget* owner, model::CalibrationRef calibration,
                       const SetupContext& context)
    : InjectorCoilWindow(owner, calibration, context, "FuelOpWnd", "Injector Options", "Fuel",
                         "Injector #", "Select Injector Number")
{
    // Setting the range lifts the spin from 0 to 1 and fires its handler; updating_ holds that
    // back while the controls are still missing.
    updating_ = true;
    NumberSpin->setRange(1, 10);

    auto* layout = new QHBoxLayout(body_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* groupA = new QGroupBox(body_);
    auto* a = new QGridLayout(groupA);
    O2FB1Radio = Radio(groupA, "O2FB1Radio", "Oxygen Feedback 1");
    O2FB2Radio = Radio(groupA, "O2FB2Radio", "Oxygen Feedback 2");
    EGTRadio = Radio(groupA, "EGTRadio", "EGT");
    EGTSpin = new QSpinBox(groupA);
    EGTSpin->setObjectName(QStringLiteral("EGTSpin"));
    EGTSpin->setRange(1, 4);
    EGTLabel = new QLabel(QStringLiteral("Number"), groupA);
    EGTLabel->setObjectName(QStringLiteral("EGTLabel"));
    a->addWidget(O2FB1Radio, 0, 0, 1, 3);
    a->addWidget(O2FB2Radio, 1, 0, 1, 3);
    a->addWidget(EGTRadio, 2, 0);
    a->addWidget(EGTSpin, 2, 1);
    a->addWidget(EGTLabel, 2, 2);
    layout->addWidget(groupA);

    auto* groupB = new QGroupBox(body_);
    auto* b = new QVBoxLayout(groupB);
    BaseRadio = Radio(groupB, "BaseRadio", "Base");
    PrimaryRadio = Radio(groupB, "PrimaryRadio", "Primary");
    SecondaryRadio = Radio(groupB, "SecondaryRadio", "Secondary");
    for (QRadioButton* radio : {BaseRadio, PrimaryRadio, SecondaryRadio})
        b->addWidget(radio);
    layout->addWidget(groupB);

    // Checking one radio also unchecks another, and both emit toggled. Only the one turned on runs
    // its handler, so a click writes its options once.
    const auto onCheck = [this](QRadioButton* radio, auto handler) {
        connect(radio, &QRadioButton::toggled, this, [this, handler](bool on) {
            if (on && !updating_)
                handler();
        });
    };
    onCheck(O2FB1Radio, [this] { OxygenClick(true); });
    onCheck(O2FB2Radio, [this] { OxygenClick(false); });
    onCheck(EGTRadio, [this] { EgtClick(); });
    onCheck(BaseRadio, [this] { GroupBClick(0, 0); });
    onCheck(PrimaryRadio, [this] { GroupBClick(255, 0); });
    onCheck(SecondaryRadio, [this] { GroupBClick(0, 255); });
    connect(EGTSpin, &QSpinBox::valueChanged, this, [this](int value) { EgtSpinChange(value); });

    setFixedSize(sizeHint());
    updating_ = false;
    FuelOpSlot() = this;
}

TFuelOpWnd::~TFuelOpWnd() = default;

int TFuelOpWnd::Option(const char* suffix) const
{
    return CurrentOption(calibration_, Prefix() + suffix);
}

// The spelling without a space is tried first, so "Fuel2 O2FB1" wins over "Fuel2 O2 FB1" where a
// definition has both.
int TFuelOpWnd::O2FB1() const
{
    return CurrentOption(calibration_, Prefix() + "O2FB1", Prefix() + "O2 FB1");
}

int TFuelOpWnd::O2FB2() const
{
    return CurrentOption(calibration_, Prefix() + "O2FB2", Prefix() + "O2 FB2");
}

void TFuelOpWnd::SetEgtEnabled(bool enabled)
{
    EGTSpin->setEnabled(enabled);
    EGTLabel->setEnabled(enabled);
}

// Reads the chosen injector's options into the controls. Where the calibration has both feedback
// options on, or both Primary and Secondary, it toggles the second of the pair in the calibration
// itself, so merely showing an injector can write. updating_ stays set throughout and is cleared
// only at the end, on a window that still exists.
void TFuelOpWnd::Refresh()
{
    QPointer<TFuelOpWnd> self(this);
    updating_ = true;
    LoadBoxes();

    const int fb1 = O2FB1();
    const int fb2 = O2FB2();
    const bool on1 = CurrentOptionOn(calibration_, fb1);
    const bool on2 = CurrentOptionOn(calibration_, fb2);
    if (on1 && on2) {
        ToggleOption(fb2);
        if (!self)
            return;
    }
    if (on1 || on2) {
        (on1 ? O2FB1Radio : O2FB2Radio)->setChecked(true);
        // Without EGT the spin just rests at 1; updating_ keeps that 1 from being written to the
        // EGT option.
        EGTSpin->setValue(1);
        SetEgtEnabled(false);
    } else {
        EGTRadio->setChecked(true);
        EGTSpin->setEnabled(true);
        // The spin clamps to 1..4, so a stored 0 shows as 1, and updating_ keeps this from being
        // written back.
        EGTSpin->setValue(int(std::trunc(CurrentOptionNumber(calibration_, Option("EGT")))));
        EGTLabel->setEnabled(ActiveBox->isChecked());
    }

    const int primary = Option("Primary");
    const int secondary = Option("Secondary");
    const bool onP = CurrentOptionOn(calibration_, primary);
    const bool onS = CurrentOptionOn(calibration_, secondary);
    // Primary wins over Secondary; with neither on the injector shows as Base, which has no option
    // of its own.
    if (onP && onS) {
        ToggleOption(secondary);
        if (!self)
            return;
    }
    (onP ? PrimaryRadio : onS ? SecondaryRadio : BaseRadio)->setChecked(true);

    ApplyEnabling();
    updating_ = false;
}

void TFuelOpWnd::ApplyEnabling()
{
    const bool active = ActiveBox->isChecked();
    // ActiveBox is left out so that an inactive injector can be switched on again.
    for (QWidget* w :
         std::initializer_list<QWidget*>{Knock1Box, Knock2Box, O2FB1Radio, O2FB2Radio, EGTRadio,
                                         BaseRadio, PrimaryRadio, SecondaryRadio})
        w->setEnabled(active);
}

void TFuelOpWnd::OxygenClick(bool first)
{
    QPointer<TFuelOpWnd> self(this);
    WriteOption(O2FB1(), first ? 255 : 0);
    if (!self)
        return;
    WriteOption(O2FB2(), first ? 0 : 255);
    if (self)
        SetEgtEnabled(false);
}

// Neither feedback option on is what Refresh shows as EGT, so both are written as 0 before the
// number is loaded.
void TFuelOpWnd::EgtClick()
{
    QPointer<TFuelOpWnd> self(this);
    WriteOption(O2FB1(), 0);
    if (!self)
        return;
    WriteOption(O2FB2(), 0);
    if (!self)
        return;
    SetEgtEnabled(true);
    // Fires the spin's handler when the value changes; it writes only a number that differs
    // from the stored one.
    EGTSpin->setValue(int(std::trunc(CurrentOptionNumber(calibration_, Option("EGT")))));
}

void TFuelOpWnd::EgtSpinChange(int value)
{
    if (updating_)
        return;
    const int index = Option("EGT");
    const auto* definition = calibration_.Definition();
    const auto* option = definition ? definition->GetOption(index) : nullptr;
    // Compares whole numbers, as the spin shows them: a stored 2.7 shows as 2, and setting 2 again
    // leaves the 2.7 alone.
    if (!option || value == int(std::trunc(CurrentOptionNumber(calibration_, index))))
        return;
    // The spin shows the option's number, so the raw value comes through its conversion.
    WriteOption(index, option->ValueToRaw(float(value)));
}

// Base passes 0 and 0, Primary 255 and 0, Secondary 0 and 255, so at most one of the two options
// is written as on.
void TFuelOpWnd::GroupBClick(int primary, int secondary)
{
    QPointer<TFuelOpWnd> self(this);
    WriteOption(Option("Primary"), primary);
    if (self)
        WriteOption(Option("Secondary"), secondary);
}

// ---------------------------------------------------------------------------------------------
// The coil window

TIgnOpWnd::TIgnOpWnd(QWidget* owner, model::CalibrationRef calibration, const SetupContext& context)
    : InjectorCoilWindow(owner, calibration, context, "IgnOpWnd", "Coil Options", "Coil", "Coil #",
                         "Select Coil Number")
{
    updating_ = true;
    const auto* definition = calibration_.Definition();
    // Counted once, here; without a definition or without Coil #1 it is 0, and Refresh then shows
    // everything off.
    coils_ = definition ? CountCoils(*definition) : 0;
    NumberSpin->setRange(1, std::max(coils_, 1));
    NumberSpin->setEnabled(coils_ > 0);

    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(body_);
    auto* g = new QVBoxLayout(group);
    LeadRadio = Radio(group, "LeadRadio", "Lead (Normal)");
    TrailRadio = Radio(group, "TrailRadio", "Trail (Rotary only)");
    g->addWidget(LeadRadio);
    g->addWidget(TrailRadio);
    layout->addWidget(group);
    for (QRadioButton* radio : {LeadRadio, TrailRadio})
        connect(radio, &QRadioButton::toggled, this, [this, radio](bool on) {
            if (on && !updating_)
                GroupClick(radio == LeadRadio);
        });

    setFixedSize(sizeHint());
    updating_ = false;
    IgnOpSlot() = this;
}

TIgnOpWnd::~TIgnOpWnd() = default;

int TIgnOpWnd::Option(const char* suffix) const
{
    return CurrentOption(calibration_, Prefix() + suffix);
}

// Settles the coil on one of Lead and Trail and shows it. With both on it toggles Trail, with
// neither on it toggles Lead, so here too merely showing a coil can write to the calibration.
void TIgnOpWnd::Refresh()
{
    updating_ = true;
    if (coils_ == 0) {
        // No coil to show: every control off and nothing written.
        for (QCheckBox* box : {ActiveBox, Knock1Box, Knock2Box}) {
            box->setChecked(false);
            box->setEnabled(false);
        }
        for (QRadioButton* radio : {LeadRadio, TrailRadio}) {
            ShowRadio(radio, false);
            radio->setEnabled(false);
        }
        updating_ = false;
        return;
    }
    QPointer<TIgnOpWnd> self(this);
    LoadBoxes();
    const int lead = Option("Lead");
    const int trail = Option("Trail");
    const bool onL = CurrentOptionOn(calibration_, lead);
    const bool onT = CurrentOptionOn(calibration_, trail);
    if (onL && onT)
        ToggleOption(trail);
    else if (!onL && !onT)
        ToggleOption(lead);
    if (!self)
        return;
    // Read again after the toggle, so the radios show what the image holds now, even if the write
    // has not taken effect; ShowRadio is needed because both may then have to be off.
    ShowRadio(LeadRadio, CurrentOptionOn(calibration_, lead));
    ShowRadio(TrailRadio, CurrentOptionOn(calibration_, trail));
    ApplyEnabling();
    updating_ = false;
}

void TIgnOpWnd::ApplyEnabling()
{
    const bool active = ActiveBox->isChecked();
    // Only the coil count decides over ActiveBox; an inactive coil must stay switchable.
    ActiveBox->setEnabled(coils_ > 0);
    for (QWidget* w : std::initializer_list<QWidget*>{Knock1Box, Knock2Box, LeadRadio, TrailRadio})
        w->setEnabled(active);
}

void TIgnOpWnd::GroupClick(bool lead)
{
    QPointer<TIgnOpWnd> self(this);
    WriteOption(Option("Lead"), lead ? 255 : 0);
    if (self)
        WriteOption(Option("Trail"), lead ? 0 : 255);
}

// ---------------------------------------------------------------------------------------------

QWidget* FuelOpWnd()
{
    // A window that has been closed but not yet deleted counts as none.
    TFuelOpWnd* window = FuelOpSlot();
    return window && !window->Closed() ? window : nullptr;
}

QWidget* IgnOpWnd()
{
    TIgnOpWnd* window = IgnOpSlot();
    return window && !window->Closed() ? window : nullptr;
}

} // namespace qyr::setup
