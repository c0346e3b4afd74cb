#pragma once

// What the graph windows may ask of the main window: its window and work area, the settings,
// its actions by typed id, the setup editor and the current setup, the data file open dialog.
// The main window (logprog/shell) implements it; a graph window finds it as its main window.
#include "logprog/graphs/MainActions.h"

#include "logprog/model/LogSettings.h"

#include <QString>

#include <memory>
#include <string>

class QAction;
class QMdiArea;
class QWidget;

namespace qyr::logsetup {
class SetupEditorLink;
}

namespace qyr::graphs {

// Its actions come as the MainActionSource a graph window finds on its main window (virtual:
// a stand-in window may offer actions without being a whole host).
class GraphHost : public virtual MainActionSource
{
public:
    virtual ~GraphHost() = default;
    virtual QWidget& Window() = 0;
    virtual QMdiArea& WorkArea() = 0;
    // The program-wide state the windows read (folders, colours, header, files).
    virtual logmodel::LogSettings& Settings() = 0;
    // The setup editor a graph window views or extracts its data file's setup with, over the
    // main window's settings; nullptr when there is none.
    virtual std::unique_ptr<logsetup::SetupEditorLink> MakeSetupEditor() = 0;
    // An extracted setup file becomes the main window's current setup: its panel, its actions,
    // first of the recent setups, and its folder the setup folder.
    virtual void MakeCurrentSetup(const std::string& file) = 0;
    // The data file open dialog with its notes preview, from the data folder; the chosen file,
    // empty for a cancel.
    virtual QString ChooseDataFile(QWidget& parent, const QString& title) = 0;
    // A data file whose samples changed on disk since they were read: its graph windows closed
    // (each asking about its unsaved changes) and the file opened afresh as File > Open does.
    virtual void ReopenDataFile(const std::string& fileName) { (void)fileName; }
};

} // namespace qyr::graphs
