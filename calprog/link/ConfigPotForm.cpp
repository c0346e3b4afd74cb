/*
 * Lets the user give each pot box knob a channel, starting from the settings stored for the loaded
 * definition, and turns the drawn knobs as WM_POTBOX reports come in. The constructor fills the
 * controls first and registers last, once its hidden message window exists; reports then run from
 * that window through Dispatch to OnPotBox. Ending the dialog leads through done to FormClose,
 * which deregisters, stores the choices and has the background window reload them. closed_ keeps
 * that from happening twice, also when the destructor runs afterwards.
 */
#include "calprog/link/ConfigPotForm.h"

#include "calprog/link/PotBoxForm.h"
#include "calprog/link/StatusWnd.h"

#include "calprog/model/Ini.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/Text.h"
#include "seriallink/SerialLink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace qyr::link {
namespace {

constexpr char kCaption[] = "Qyr Pro";
constexpr int kKnobWidth = 81;
constexpr int kKnobHeight = 145;
constexpr int kGap = 8;

} // namespace

TConfigPotForm::TConfigPotForm(QWidget* owner, model::CalibrationRef calibration)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      calibration_(calibration)
{
    setObjectName("ConfigPotForm");
    setWindowTitle("Pot box configuration");
    setFixedSize(364, 370);
    for (int n = 0; n < kPotBoxKnobs; ++n) {
        auto* knob = new TPotBox(this);
        knob->setObjectName(QString("PotBox%1").arg(n + 1));
        // Knobs fill rows of four: n = 5 gives column 1 and row 1, so x = 8 + 89 = 97 and y = 8 +
        // 153 = 161.
        const int column = n % 4;
        const int row = n / 4;
        knob->setGeometry(kGap + column * (kKnobWidth + kGap), kGap + row * (kKnobHeight + kGap),
                          kKnobWidth, kKnobHeight);
        PotBoxes[std::size_t(n)] = knob;
    }
    CheckBox1 = new QCheckBox("Do not use potboxes", this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setGeometry(16, 2 * (kKnobHeight + kGap) + 12, 200, 20);
    CheckBox2 = new QCheckBox("Show this screen every time", this);
    CheckBox2->setObjectName("CheckBox2");
    CheckBox2->setGeometry(16, 2 * (kKnobHeight + kGap) + 36, 200, 20);
    Button1 = new QPushButton("Ok", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(364 - 16 - 75, 370 - 16 - 25, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Told before this window subscribes; the matching Reload comes at the end of FormClose.
    if (TPotBoxForm* background = PotBoxForm())
        background->BeginConfig();

    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    // Row i of every list stands for channels_[i], with "None" in row 0; FormClose relies on this
    // to turn a row back into a channel. Without a definition the table must hold at most one
    // entry, because the loop below dereferences definition.
    channels_ = PotBoxChannels(definition);
    for (TPotBox* knob : PotBoxes) {
        knob->Resize();
        knob->List->clear();
        knob->List->addItem("None");
        knob->List->setCurrentIndex(0);
        for (std::size_t i = 1; i < channels_.size(); ++i)
            knob->List->addItem(ui::ToQString(definition->GetParam(channels_[i])->Name()));
    }

    PotBoxSettings settings;
    // Without a definition key_ stays empty, the boxes show the defaults, and FormClose stores
    // nothing.
    if (definition) {
        key_ = PotBoxKey(*definition);
        model::RegFunc registry(model::BaseKey);
        settings = ReadPotBoxSettings(registry, key_);
    }
    // The box asks the opposite of the stored value, so a setting that was never stored counts as
    // not in use and shows the box checked.
    CheckBox1->setChecked(!settings.use.value_or(false));
    for (int n = 0; n < kPotBoxKnobs; ++n)
        PotBoxes[std::size_t(n)]->List->setCurrentIndex(
            PotBoxSelection(channels_, settings.knobs[std::size_t(n)]));
    CheckBox2->setChecked(settings.showSetup.value_or(true));

    // Must exist before Subscribe, which registers Handle(); until then Handle() is 0.
    messages_ = std::make_unique<ui::WindowOwner>(
        [this](const os::WindowMessage& message) { Dispatch(message); });
    Subscribe();
}

TConfigPotForm::~TConfigPotForm()
{
    // A window ended without its close still gives up its registration.
    if (!closed_)
        Unsubscribe();
}

os::WindowHandle TConfigPotForm::Handle() const
{
    return messages_ ? messages_->Handle() : 0;
}

void TConfigPotForm::Dispatch(const os::WindowMessage& message)
{
    if (message.message == WM_POTBOX)
        OnPotBox(message);
}

void TConfigPotForm::OnPotBox(const os::WindowMessage& message)
{
    const PotBoxReport report = DecodePotBoxReport(message.wParam, message.lParam);
    // A negative knob marks a report that is not to be acted on. Any other number indexes PotBoxes
    // directly, so the decoder has to keep it below kPotBoxKnobs.
    if (report.knob < 0)
        return;
    TPotBox* knob = PotBoxes[std::size_t(report.knob)];
    switch (report.action) {
    case PotBoxAction::Press:
        knob->SetButton();
        break;
    case PotBoxAction::StepBack:
        knob->ChangePosition(-1);
        break;
    case PotBoxAction::StepOn:
        knob->ChangePosition(+1);
        break;
    case PotBoxAction::None:
        break;
    }
}

// The link library knows only a connected program; without one there is nothing to register.
void TConfigPotForm::Subscribe()
{
    if (TStatusWnd* status = StatusWnd(); status && status->AddPotBox(Handle()) != COMS_OK)
        os::ShowMessage("Failed adding potbox request", kCaption);
}

void TConfigPotForm::Unsubscribe()
{
    if (TStatusWnd* status = StatusWnd(); status && status->DelPotBox(Handle()) != COMS_OK)
        os::ShowMessage("Failed removing potbox request", kCaption, os::MsgIcon::Warning);
}

void TConfigPotForm::FormClose()
{
    if (closed_)
        return;
    // Set before Unsubscribe, so that neither a second call nor the destructor deregisters again.
    closed_ = true;
    Unsubscribe();
    if (!key_.empty()) {
        PotBoxSettings settings;
        settings.use = !CheckBox1->isChecked();
        settings.showSetup = CheckBox2->isChecked();
        for (int n = 0; n < kPotBoxKnobs; ++n) {
            const int selected = PotBoxes[std::size_t(n)]->List->currentIndex();
            // A list with no current row reports -1; that knob then keeps the default entry of a
            // fresh PotBoxSettings.
            if (selected >= 0 && std::size_t(selected) < channels_.size())
                settings.knobs[std::size_t(n)] = channels_[std::size_t(selected)];
        }
        model::RegFunc registry(model::BaseKey);
        WritePotBoxSettings(registry, key_, settings);
    }
    // Comes after the write so that the reload finds the new settings, and runs even when nothing
    // was stored.
    if (TPotBoxForm* background = PotBoxForm())
        background->Reload();
}

// Every way out (the button, Escape) closes the window the same way, with OK.
void TConfigPotForm::done(int)
{
    // Reads the check boxes and lists before QDialog::done ends the dialog.
    FormClose();
    QDialog::done(ui::mrOk);
}

} // namespace qyr::link
