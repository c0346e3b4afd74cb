#pragma once

// File > Reopen and Setup > Reopen: the five most recent data and setup files, newest first,
// in the fixed Reopen items and in the drop-down menus of the two Open tool buttons.
#include "logprog/shell/Vorn99Commands.h"

#include <QMenu>
#include <QPointer>

namespace qyr::logshell {

class RecentFileCommands : public Vorn99Commands
{
public:
    explicit RecentFileCommands(Vorn99Frame& frame);
    ~RecentFileCommands() override;
    void Register(HandlerMap& handlers) override;

    // Puts the file at the top of its list, stores the list and rebuilds its menus.
    void AddDataMRU(const std::string& fileName);
    void AddSetupMRU(const std::string& fileName);
    void RebuildDataMRUMenu();
    void RebuildSetupMRUMenu();
    // The drop-down menus of the File Tools and Setup Tools Open buttons.
    QMenu* DataDropDown() const { return dataDropDown_; }
    QMenu* SetupDropDown() const { return setupDropDown_; }

    void ReopenData(int index);
    void ReopenSetup(int index);

private:
    void Rebuild(const std::vector<std::string>& list, const char* prefix, const char* reopenMenu,
                 QMenu& dropDown, const char* toolbar, const char* openAction, bool data);

    // Owned by the main window, like the buttons that show them.
    QPointer<QMenu> dataDropDown_;
    QPointer<QMenu> setupDropDown_;
};

} // namespace qyr::logshell
