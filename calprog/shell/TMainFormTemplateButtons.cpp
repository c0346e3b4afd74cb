/*
 * Fills the tool bar and the Templates menu with buttons for the numbered templates of the current
 * ECU, and runs a template when its button is clicked. A load clears the old buttons, adds one for
 * each number that has a file name, then puts the fixed buttons back. A click takes its number
 * from the button's Tag property, looks the file name up in a fresh list and picks the kind of run
 * from the background load state. When the file is gone and the user won't search for it, a timer
 * removes the entry and rebuilds the buttons.
 */
#include "calprog/files/ZelkTemplate.h"
#include "calprog/shell/ConfigTempBtns.h"
#include "calprog/shell/QyrProApplication.h"
#include "calprog/shell/TMainForm.h"
#include "calprog/shell/TemplateButtons.h"

#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QMenu>

#include <filesystem>

// The template buttons of the main window: rebuilt from the current ECU's list, and their click.

namespace qyr::shell {

namespace {

// The fixed buttons the template buttons follow on the tool bar, in their order.
constexpr const char* FixedButtonNames[] = {
    "UndoButton",    "RedoButton",    "Spacer1Button",  "ConnectToolButton", "UploadToolButton",
    "Spacer2Button", "NewToolButton", "OpenToolButton", "SaveToolButton",    "Spacer3Button",
    "COButton",      "QyrLogButton",  "Spacer4Button",
};

void ErrorBox(const char* text)
{
    os::ShowMessage(text, "Error", os::MsgIcon::Error, os::MsgButtons::Ok);
}

} // namespace

TemplateHolder& TMainForm::TemplateButtons()
{
    // The holder is made on first use and kept. Names without an item are left out, so the fixed
    // list can be shorter than the name table. The callback tests CommandsHeld at each click, not
    // when the holder is made.
    if (!templateHolder_) {
        std::vector<QAction*> fixed;
        for (const char* name : FixedButtonNames)
            if (QAction* button = Item(name))
                fixed.push_back(button);
        templateHolder_ = std::make_unique<TemplateHolder>(
            ToolBar(), Menu("Templates"), std::move(fixed), [this](QAction* sender) {
                if (!CommandsHeld())
                    RunGuarded([&] { Template1ButtonClick(sender); });
            });
    }
    return *templateHolder_;
}

void TMainForm::LoadTemplateButtons()
{
    QAction* separator = Item("TemplateSeparator");
    separator->setVisible(false);
    TemplateHolder& holder = TemplateButtons();
    holder.Clear(true);
    // Without a definition there is no installation whose buttons could show.
    if (state_.EcuIdentity[0] == 0) {
        holder.ReattachFixedButtons();
        return;
    }
    TemplateButtonList list;
    // From the highest number down: each button goes in front of the last, and the menu lists
    // the highest first.
    for (int n = MaxTemplateButtons; n >= 1; --n) {
        // Numbers may have gaps: with names stored for 1 and 3 only, the loop adds 3, then 1, and
        // skips the rest. The separator shows from the first button added.
        const auto file = list.FileName(n);
        if (!file)
            continue;
        holder.Add(n, list.Icon(n), TemplateCaption(*file));
        separator->setVisible(true);
    }
    holder.ReattachFixedButtons();
}

void TMainForm::ClearTemplateButtons()
{
    TemplateButtons().Clear(false);
}

void TMainForm::Template1ButtonClick(QAction* sender)
{
    const int n = sender ? sender->property("Tag").toInt() : 0;
    TemplateButtonList list;
    auto file = list.FileName(n);
    if (!file) {
        ErrorBox("Could not find template");
        return;
    }
    std::string path = *file;
    if (!std::filesystem::exists(path)) {
        const std::string question =
            "The template '" + path + "' cannot be found. Do you wish to find it?";
        if (os::ShowMessage(question, "Confirm", os::MsgIcon::Question, os::MsgButtons::YesNo) !=
            os::MsgAnswer::Yes) {
            // The rebuild frees the button being clicked, so it waits for the timer.
            if (MultiTimer* timer = GlobalMultiTimer())
                timer->Add(10, MultiTimerId::DeleteTemplateButton, n,
                           [this](MultiTimer&) { RunGuarded([&] { DeleteTimerTimer(); }); });
            return;
        }
        const std::filesystem::path old(path);
        ui::FileDialog find(ui::FileDialog::Mode::Open);
        find.SetTitle("Find Template");
        find.SetFilter("Template Files|*.ztp");
        find.SetFileName(ui::ToQString(old.filename().string()));
        find.SetFolder(ui::ToQString(old.parent_path().string()));
        if (!find.Execute(this))
            return;
        path = ui::FromQString(find.FileName());
        // The chosen path is stored under the same number before the run, so the number keeps it
        // even when the run then fails.
        list.SetFileName(n, path);
    }
    ZelkTemplate run(state_.Current);
    run.SetWindows(&TemplateRunWindows());
    bool ran = false;
    switch (TemplateRunWindows().BackgroundLoadState()) {
    case BackgroundLoad::None:
        ran = run.RunTemplate(path);
        break;
    case BackgroundLoad::Running:
        ran = run.RunLiveWindows(path);
        break;
    case BackgroundLoad::Finished:
        ran = run.RunCalibrationWindows(path);
        break;
    }
    if (!ran)
        ErrorBox("Error opening template");
}

void TMainForm::DeleteTimerTimer()
{
    MultiTimer* timer = GlobalMultiTimer();
    if (!timer)
        return;
    // The timer's Tag carries the number of the clicked button. The entry has to go before the
    // reload, which would otherwise read it in again, and the timer is taken out last so that this
    // runs once.
    RemoveTemplateButton(timer->Tag());
    ClearTemplateButtons();
    LoadTemplateButtons();
    timer->Remove(MultiTimerId::DeleteTemplateButton);
}

} // namespace qyr::shell
