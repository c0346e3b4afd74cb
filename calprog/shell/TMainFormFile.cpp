// The main window's side of an open calibration: its menus and caption, working offline at
// start.
#include "calprog/shell/TMainForm.h"

#include "calprog/compare/CompareWindows.h"
#include "calprog/link/BkgndForm.h"
#include "calprog/shell/AddDlg.h"
#include "calprog/shell/CalNameWnd.h"
#include "calprog/shell/FileCommands.h"
#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/General.h"
#include "calprog/shell/InstallWnd.h"
#include "calprog/shell/KzDialogs.h"
#include "calprog/shell/NewFileWnd.h"
#include "calprog/shell/NotesWnd.h"
#include "calprog/shell/QyrProApplication.h"
#include "calprog/shell/StartUp.h"
#include "calprog/shell/TMainFormLink.h"
#include "calprog/shell/Warnwnd.h"

#include "calprog/link/ConnectForm.h"
#include "calprog/link/KeyEventWnd.h"
#include "calprog/link/StatusWnd.h"
#include "calprog/link/VirtualPot.h"
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/ExtraCalibration.h"
#include "calprog/model/IniFile.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/SameText.h"
#include "calprog/model/UserScalarSettings.h"
#include "calprog/model/VelmoraDefinition.h"
#include "calprog/model/Views.h"
#include "calprog/model/WriteServices.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/Text.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace qyr::shell {

namespace {

using Definition = qyr::model::Ini<qyr::model::Stdcom>;
using Image = qyr::model::IniMap<qyr::model::Stdcom>;
namespace RegLayout = qyr::model::RegLayout;
using qyr::os::MsgAnswer;
using qyr::os::MsgButtons;
using qyr::os::MsgIcon;

// The caption as shown: a single "&" marks the hot key and is dropped, "&&" is one "&".
std::string StripHotkey(const std::string& caption)
{
    // "&File" gives "File", and "A&&B" gives "A&B".
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        // Steps over the "&" so that the character after it is copied untested; that is how the
        // second "&" of a pair survives. A lone "&" at the end has nothing after it and falls to
        // the next branch, which drops it.
        if (caption[i] == '&' && i + 1 < caption.size())
            ++i;
        else if (caption[i] == '&')
            continue;
        out += caption[i];
    }
    return out;
}

// Compares the raw text exactly, with any "&" still in it, and returns null when no item matches,
// so callers test the result.
QAction* TopLevelMenu(QMenuBar* bar, const std::string& caption)
{
    for (QAction* item : bar->actions())
        if (ui::FromQString(item->text()) == caption)
            return item;
    return nullptr;
}

// Enables the children first and then the item itself, whatever state they had before. An item
// that must stay disabled has to be disabled again after this call.
void EnableTree(QAction* item, int depth)
{
    // Menus nest a few deep; the bound only guards against a menu that holds itself.
    if (!item || depth > 32)
        return;
    if (QMenu* menu = item->menu())
        for (QAction* child : menu->actions())
            EnableTree(child, depth + 1);
    item->setEnabled(true);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The main window's state of the open calibration.

void TMainForm::EnableMenuTree(QAction* item)
{
    EnableTree(item, 0);
}

// Only ever enables items, so it can be called again without harm to what is already enabled.
// Menus named in the registry for the ECU type come first, then the View menu, then the items that
// need a link, and last those that need just an open calibration.
void TMainForm::EnableFileMenus()
{
    const std::string ecuType = state_.EcuType();
    // The type becomes the last part of a registry path below, so an empty one or one that fails
    // the key check skips the lookup.
    if (!Item("DisableMenu")->isChecked() && !ecuType.empty() &&
        qyr::model::IsSafeEcuTypeKey(ecuType)) {
        const std::string key =
            std::string(qyr::model::BaseKey) + "\\" + RegLayout::Menus3 + "\\" + ecuType;
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        if (qyr::os::Registry* store = registry.Registry()) {
            // Each subkey's name is the caption of a top-level menu to enable.
            for (const std::string& name : store->SubKeyNames(key)) {
                for (QAction* item : menuBar()->actions()) {
                    // Both sides lose their hot key marks, so "&Tools" in the menu bar matches a
                    // subkey "Tools".
                    if (qyr::model::SameText(StripHotkey(ui::FromQString(item->text())),
                                             StripHotkey(name))) {
                        EnableMenuTree(item);
                        break;
                    }
                }
            }
        }
    }
    EnableMenuTree(Item("ViewMenu"));

    const Definition* definition = state_.Current.Definition();
    if (state_.Online) {
        for (const char* name : {"RunWiz", "Pause", "LoggingMenu", "SetThrottle", "SetIgn"})
            Item(name)->setEnabled(true);
        if (definition && definition->HasPassword()) {
            Item("SetPassword")->setEnabled(true);
            Item("ClearPassword")->setEnabled(true);
        }
        if (definition && definition->RegionCount() > 0)
            Item("Checksum")->setEnabled(true);
        // While a BkgndForm exists, Verify keeps the state it has.
        if (!link::BkgndForm())
            Item("Verify")->setEnabled(true);
    }
    Item("Compare")->setEnabled(true);
    if (QAction* options = TopLevelMenu(menuBar(), "Options"))
        EnableMenuTree(options);
    // Unlike Options, just the direct entries are enabled here; the Wizards item itself and deeper
    // menus are left as they are.
    if (QAction* wizards = TopLevelMenu(menuBar(), "Wizards"); wizards && wizards->menu())
        for (QAction* item : wizards->menu()->actions())
            item->setEnabled(true);
    for (const char* name : {"COButton", "Save", "SaveAs", "Export", "Print", "SaveToolButton"})
        Item(name)->setEnabled(true);
    if (definition && definition->CalNameLength() != 0)
        Item("CalName")->setEnabled(true);
}

void TMainForm::ViewMenuBuilt()
{
    for (const char* name : {"EditMenu", "DashSeparator", "UserMenuMenu"})
        Item(name)->setEnabled(true);
    // Configure > Menu > Edit... waits for a calibration, which names the type it edits.
    Item("EditUserMenu")->setEnabled(true);
    // EnableFileMenus enables this same item when online, so whichever of the two runs last
    // decides its state.
    if (state_.Online)
        Item("RunWiz")->setEnabled(false);
    LoadTemplateButtons();
    Item("Templates")->setEnabled(true);
    Item("CloseFile")->setEnabled(true);
    ShowCalibrationCaption();
}

void TMainForm::ShowCalibrationCaption()
{
    // Without a definition the title stays as it was.
    if (!state_.Current.Definition())
        return;
    const std::string file = NameInField(state_.CurrentFileName);
    setWindowTitle(ui::ToQString(CalibrationCaption(
        state_.EcuIdentityText(), file.empty() ? std::string() : NameWithoutLastExtension(file),
        CalNameOf(state_.Current))));
}

void TMainForm::ResetStatusIndicators()
{
    state_.ChangedBlink = 0;
    ShowTransferProgress(0);
    SetEcuOffline(false);
    state_.KeyModeShown = 0;
    state_.AutoMappingCount = 0;
    state_.PcLogging = 0;
    state_.PasswordState = 0;
}

// ---------------------------------------------------------------------------------------------
// Start question.

void TMainForm::WorkOffline()
{
    // When the set-up chain returns true, the start ends here and the last calibration is not
    // opened.
    if (RunSetupChain())
        return;
    std::string last;
    {
        // The block ends the registry object before the calibration is loaded.
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        if (!registry.ReadWriteString(RegLayout::Defaults, RegLayout::LastZDF, false, &last))
            return;
    }
    // Cuts the value at its first NUL: ten characters that end in two NULs become eight. Without
    // this, a value made of NULs alone would pass the empty test below.
    last.resize(strnlen(last.c_str(), last.size()));
    // A calibration gone since is passed over; anything else there (a folder) is tried, so
    // the load says what it is.
    std::error_code error;
    // With the error argument, a path that can't be examined gives false instead of throwing, and
    // is passed over like a missing file.
    if (last.empty() || !std::filesystem::exists(last, error))
        return;
    // A failed load returns before any menu is touched.
    if (!file_->OpenCalibration(last))
        return;
    qyr::model::UpdateUserScalars();
    // Has to come before EnableFileMenus, which can enable only the View menu entries that exist
    // by then.
    BuildViewMenu();
    EnableFileMenus();
    LoadDefaultTemplate();
}

} // namespace qyr::shell
