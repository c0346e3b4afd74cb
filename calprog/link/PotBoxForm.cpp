/*
 * Keeps one background window registered for pot-box reports by way of the status window.
 * Construction makes the message window first, because its handle is what gets registered, then
 * fills the process-wide slot, reads the settings and subscribes. Destruction unsubscribes while
 * that handle still exists.
 */
#include "calprog/link/PotBoxForm.h"

#include "calprog/link/StatusWnd.h"

#include "platform/os/MessageBox.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/WindowSlot.h"
#include "seriallink/SerialLink.h"

namespace qyr::link {
namespace {

constexpr char kCaption[] = "Qyr Pro";

} // namespace

ui::WindowSlot<TPotBoxForm>& PotBoxForm()
{
    static ui::WindowSlot<TPotBoxForm> form;
    return form;
}

TPotBoxForm::TPotBoxForm(model::CalibrationRef calibration, QWidget* owner)
    : QWidget(owner, Qt::Window), calibration_(calibration)
{
    setObjectName("PotBoxForm");
    setWindowTitle("Setup potboxes");
    // The handler is empty, so a report delivered to this handle changes nothing in the form.
    messages_ = std::make_unique<ui::WindowOwner>([](const os::WindowMessage&) {});
    PotBoxForm() = this;
    ReadSettings();
    Subscribe();
}

TPotBoxForm::~TPotBoxForm()
{
    Unsubscribe();
}

os::WindowHandle TPotBoxForm::Handle() const
{
    return messages_ ? messages_->Handle() : 0;
}

bool TPotBoxForm::Subscribe()
{
    TStatusWnd* status = StatusWnd();
    if (PotBoxesOff || !status)
        return true;
    if (status->AddPotBox(Handle()) != COMS_OK) {
        os::ShowMessage("Failed adding potbox request", kCaption);
        return false;
    }
    return true;
}

bool TPotBoxForm::Unsubscribe()
{
    TStatusWnd* status = StatusWnd();
    if (PotBoxesOff || !status)
        return true;
    if (status->DelPotBox(Handle()) != COMS_OK) {
        os::ShowMessage("Failed removing potbox request", kCaption, os::MsgIcon::Warning);
        return false;
    }
    return true;
}

void TPotBoxForm::ReadSettings()
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    // Without a definition no registry key can be built, so the members keep the values they have.
    if (!definition)
        return;
    model::RegFunc registry(model::BaseKey);
    const PotBoxSettings settings = ReadPotBoxSettings(registry, PotBoxKey(*definition));
    // An absent value counts as pot boxes in use: value_or(true) negated leaves PotBoxesOff false.
    PotBoxesOff = !settings.use.value_or(true);
    ShowSetup = settings.showSetup.value_or(true);
    for (int knob = 0; knob < kPotBoxKnobs; ++knob)
        Channels[std::size_t(knob)] = settings.knobs[std::size_t(knob)].value_or(-1);
}

void TPotBoxForm::Reload()
{
    // This must come before the read: Unsubscribe tests PotBoxesOff, and if the new settings had
    // just switched pot boxes off it would return early and leave the window registered.
    Unsubscribe();
    ReadSettings();
    // Overrides the stored flag just read, so ShowSetup is false after a reload whatever the
    // registry holds.
    ShowSetup = false;
    Configuring = false;
    Subscribe();
}

} // namespace qyr::link
