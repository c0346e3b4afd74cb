/*
 * Keeps the recent data and setup files in step between the settings, the store and the menus.
 * Adding a file changes the list in the settings, stores it and then rebuilds the menus from it.
 * Choosing an entry goes the other way: its position is looked up in the current list and the file
 * is handed to the opening code. Menu items carry positions and not names, so a changed list needs
 * its menu rebuilt.
 */
#include "logprog/shell/RecentFileCommands.h"

#include "logprog/shell/OpenDataGraph.h"
#include "logprog/shell/SetupEditorCommands.h"

#include "logprog/model/RecentFiles.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

namespace qyr::logshell {

RecentFileCommands::RecentFileCommands(Vorn99Frame& frame)
    : Vorn99Commands(frame), dataDropDown_(new QMenu(&frame.Window())),
      setupDropDown_(new QMenu(&frame.Window()))
{
    dataDropDown_->setObjectName(QStringLiteral("DataMRUPopup"));
    setupDropDown_->setObjectName(QStringLiteral("SetupMRUPopup"));
}

RecentFileCommands::~RecentFileCommands() = default;

void RecentFileCommands::Register(HandlerMap& handlers)
{
    // Tag is the entry's position in the list, 0 for the first. An item without the property also
    // gives 0.
    handlers["ReopenDataClick"] = [this](QAction& item) {
        ReopenData(item.property("Tag").toInt());
    };
    handlers["ReopenSetupClick"] = [this](QAction& item) {
        ReopenSetup(item.property("Tag").toInt());
    };
}

void RecentFileCommands::AddDataMRU(const std::string& fileName)
{
    auto& list = frame_.Settings().dataMru;
    logmodel::AddToMru(list, fileName);
    logmodel::StoreMru(list, "MRUList\\Data", "DRO");
    RebuildDataMRUMenu();
}

void RecentFileCommands::AddSetupMRU(const std::string& fileName)
{
    auto& list = frame_.Settings().setupMru;
    logmodel::AddToMru(list, fileName);
    logmodel::StoreMru(list, "MRUList\\Setup", "SRO");
    RebuildSetupMRUMenu();
}

void RecentFileCommands::RebuildDataMRUMenu()
{
    // The menu belongs to the main window, and the pointer is null once the window has deleted it.
    if (!dataDropDown_)
        return;
    Rebuild(frame_.Settings().dataMru, "DRO", "FileReopen", *dataDropDown_, "FileTools", "Open",
            true);
}

void RecentFileCommands::RebuildSetupMRUMenu()
{
    if (!setupDropDown_)
        return;
    Rebuild(frame_.Settings().setupMru, "SRO", "SetupReopen", *setupDropDown_, "SetupTools",
            "SOpen", false);
}

// Fills the fixed items and the drop-down from one list. With two data files, DRO0 and DRO1 get
// captions and are shown, and the fixed items from DRO2 on are hidden.
void RecentFileCommands::Rebuild(const std::vector<std::string>& list, const char* prefix,
                                 const char* reopenMenu, QMenu& dropDown, const char* toolbar,
                                 const char* openAction, bool data)
{
    // Clearing also deletes the items the menu owns, and their connections with them, so old
    // entries do not pile up.
    dropDown.clear();
    for (size_t k = 0; k < logmodel::MruLength; ++k) {
        QAction* fixed = frame_.Entry(prefix + std::to_string(k));
        if (k >= list.size()) {
            if (fixed)
                fixed->setVisible(false);
            continue;
        }
        const QString caption = QString::fromStdString(logmodel::MruCaption(k, list[k]));
        QAction* item = dropDown.addAction(caption);
        item->setProperty("Tag", int(k));
        // The position is bound now and the file looked up on the click. The menu as context ends
        // the connection when the menu goes.
        QObject::connect(item, &QAction::triggered, &dropDown,
                         [this, k, data] { data ? ReopenData(int(k)) : ReopenSetup(int(k)); });
        if (fixed) {
            fixed->setText(caption);
            fixed->setVisible(true);
            fixed->setEnabled(true);
        }
    }
    if (QAction* reopen = frame_.Entry(reopenMenu))
        reopen->setEnabled(!list.empty());
    // The Open button offers the list as its drop-down.
    auto* bar = frame_.Window().findChild<QToolBar*>(QLatin1String(toolbar));
    QAction* open = frame_.Entry(openAction);
    // The fixed items and the drop-down are already filled here; without the toolbar or the action
    // only the button goes without its menu.
    if (!bar || !open)
        return;
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(open))) {
        button->setMenu(&dropDown);
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
}

void RecentFileCommands::ReopenData(int index)
{
    const auto& list = frame_.Settings().dataMru;
    // A position past the end of the list, or a negative one, is ignored.
    if (index < 0 || size_t(index) >= list.size())
        return;
    // A copy: the open road reorders the list.
    const std::string file = list[size_t(index)];
    OpenNamedDataFile(frame_, file, false);
}

void RecentFileCommands::ReopenSetup(int index)
{
    const auto& list = frame_.Settings().setupMru;
    if (index < 0 || size_t(index) >= list.size())
        return;
    // Copied for the same reason as in ReopenData: ReopenSetupCommand moves the file to the top of
    // this very list while still using the name.
    const std::string file = list[size_t(index)];
    ReopenSetupCommand(frame_, file);
}

} // namespace qyr::logshell
