#pragma once

// The main window's commands, one small object per menu area. Each holds what it needs and
// reaches the window only through the narrow frame interface, so a later part adds its area's
// behaviour here without growing the window class. The window wires every menu item and
// action to the handler of its published name.
#include "logprog/graphs/GraphHost.h"
#include "logprog/model/LogSettings.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMdiArea;
class QWidget;

namespace qyr::logshell {

// What the commands may ask of the main window, beyond what the graph windows may ask of it.
class Vorn99Frame : public graphs::GraphHost
{
public:
    // An action or menu item by its published name; nullptr for a name the window lacks.
    virtual QAction* Entry(const std::string& name) = 0;
    // Reads the settings again and shows them (after an import of settings).
    virtual void ReloadSettings() = 0;
    // The loaded structured-file library's version.
    virtual double VelmoraVersion() const = 0;
    // The colours and line slots of the settings handed to every open graph window, which
    // repaints.
    virtual void ApplyGraphColours() = 0;
    // Shows the current maths library (status panel and Maths > Edit Library's state).
    virtual void ShowMathsLibrary() = 0;
    // Shows the current alarm file (status panel 3 and Alarms > Edit's state).
    virtual void ShowAlarmFile() {}
    // The setup file's actions (with Maths > Open, Edit and Create) follow whether a setup
    // file is current.
    virtual void EnableSetupActions() {}
    // A data file opened or saved under a new name goes to the top of the recent data files.
    virtual void AddDataMRU(const std::string& fileName) { (void)fileName; }
    // A setup file opened or saved goes to the top of the recent setup files.
    virtual void AddSetupMRU(const std::string& fileName) { (void)fileName; }
    // The template buttons and their menu entries; enabled while a child window is open.
    virtual void EnableTemplateButtons(bool enabled) { (void)enabled; }
    // The template bars and their menu entries again from the settings' lists.
    virtual void BuildTemplateButtons() {}
    virtual void BuildExportTemplateButtons() {}

    // What the graph windows ask beyond that, answered by the commands over this frame.
    std::unique_ptr<logsetup::SetupEditorLink> MakeSetupEditor() override;
    void MakeCurrentSetup(const std::string& file) override;
    QString ChooseDataFile(QWidget& parent, const QString& title) override;
    // The open road's ReopenDataFile (OpenDataGraph.h).
    void ReopenDataFile(const std::string& fileName) override;
};

// A handler gets the menu item or action that ran it (its tag and check state).
using Handler = std::function<void(QAction&)>;
using HandlerMap = std::map<std::string, Handler>;

class Vorn99Commands
{
public:
    explicit Vorn99Commands(Vorn99Frame& frame) : frame_(frame) {}
    virtual ~Vorn99Commands() = default;
    virtual void Register(HandlerMap& handlers) = 0;

protected:
    // Handlers of commands whose behaviour a later part brings: they exist and do nothing.
    static void Later(HandlerMap& handlers, std::initializer_list<const char*> names);
    Vorn99Frame& frame_;
};

// File: open, read, save, export, import, print, exit.
class FileCommands : public Vorn99Commands
{
public:
    using Vorn99Commands::Vorn99Commands;
    // The work area outlives the commands while the window's children are deleted.
    ~FileCommands() override { QObject::disconnect(notesFollow_); }
    void Register(HandlerMap& handlers) override;
    // File > Open: the open dialog with notes preview, then the open road.
    void Open();
    // File > Import...: a text table chosen, imported through the import window and opened.
    void Import();
    // File > Export as Text... and Abstract...: the export dialog on the active graph's file.
    void ExportData(bool abstract);
    // File > Save and Save As...: the active graph's data file, under its name or a new one.
    void Save();
    void SaveAs();
    // File > Print: the active child prints itself when it is a window that prints.
    void Print();

private:
    QMetaObject::Connection notesFollow_;
};

class GraphCommands : public Vorn99Commands
{
public:
    using Vorn99Commands::Vorn99Commands;
    void Register(HandlerMap& handlers) override;
    // Graph > Filters: the filter table; when changed, every graph recalculates with it.
    void Filters();
    // Graph > Plot Types > Time and Distance.
    void PlotVsDistance(bool distance);
    // Graph > Plot Types > Real, A-D and Plot Real, Show Raw (one exclusive group).
    void ValueDisplay(bool realValues, bool showRaw);
    // Graph > Plot Types > Standard Plot and Lap Plot.
    void StandardPlot();
    void LapPlot();
};

class AnalysisCommands : public Vorn99Commands
{
public:
    using Vorn99Commands::Vorn99Commands;
    void Register(HandlerMap& handlers) override;
};

// Alarms: create, open and edit an alarm file in the alarm editor; the alarm report of the
// active graph.
class AlarmCommands : public Vorn99Commands
{
public:
    using Vorn99Commands::Vorn99Commands;
    void Register(HandlerMap& handlers) override;
    void Create();
    void Open();
    void Edit();

private:
    // Runs the editor on a new file (file empty) or on file; after it closes, the open alarm
    // reports are evaluated again.
    void RunEditor(const std::string& file, const std::function<void()>& prepared);
};

class MathsCommands : public Vorn99Commands
{
public:
    using Vorn99Commands::Vorn99Commands;
    void Register(HandlerMap& handlers) override;
    // Maths > Open Library: choose a library, make it current, then edit it.
    void OpenLibrary();
    // Maths > Edit Library: the editor on the current library.
    void EditLibrary();
    // Maths > Create: a new library.
    void CreateLibrary();
    // Maths > Recalculate: the active graph's maths channels again with the current library.
    void Recalculate();

private:
    // The library editor, prepared by prepare; every graph recalculates after a change.
    void RunEditor(const std::function<bool(class TMathsLib&)>& prepare);
};

// Templates, auto export, playback and real time.
class TemplateCommands : public Vorn99Commands
{
public:
    using Vorn99Commands::Vorn99Commands;
    void Register(HandlerMap& handlers) override;
    // Templates > Save and Run: the active graph's settings to a template file, or a template
    // file applied to it.
    void SaveTemplate();
    void RunTemplate();
};

class WindowCommands : public Vorn99Commands
{
public:
    using Vorn99Commands::Vorn99Commands;
    void Register(HandlerMap& handlers) override;
};

// Setup, track and the logger's entries of the Config menu.
class SetupCommands : public Vorn99Commands
{
public:
    using Vorn99Commands::Vorn99Commands;
    void Register(HandlerMap& handlers) override;
};

// Config: options, export and import of the settings.
class ConfigCommands : public Vorn99Commands
{
public:
    using Vorn99Commands::Vorn99Commands;
    void Register(HandlerMap& handlers) override;
    void ExportSettings();
    void ImportSettings();
    // Config > Options: the options dialog over copies of the values; OK stores them.
    void ConfigOptions();
};

class HelpCommands : public Vorn99Commands
{
public:
    using Vorn99Commands::Vorn99Commands;
    void Register(HandlerMap& handlers) override;
};

// Every area's commands, in menu order.
std::vector<std::unique_ptr<Vorn99Commands>> MakeVorn99Commands(Vorn99Frame& frame);

} // namespace qyr::logshell
