#pragma once

// The log program's main window: a multiple-document frame with the action list, the menus and
// six dockable tool bars built from Vorn99Layout, a four-panel status bar, and the start and
// end of the program (settings, the structured-file library, tool bar and window places). The
// commands live in one object per menu area (Vorn99Commands); this class keeps the frame.
#include "logprog/shell/Vorn99Commands.h"
#include "logprog/shell/Vorn99Layout.h"

#include "logprog/model/LogSettings.h"
#include "platform/os/WindowMessages.h"

#include <QMainWindow>
#include <QPointer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QToolBar;

namespace qyr::ui {
class HandOverServer;
class HandOverReceipt;
class WindowOwner;
} // namespace qyr::ui

namespace qyr::logshell {

class RecentFileCommands;
class TemplateBars;
class TVornSplash;

inline constexpr uint32_t WM_SYNCTOOLBARMENU = os::WM_USER + 200;
inline constexpr uint32_t WM_FITTOOLBAR = os::WM_USER + 201;
// A file handed over by another program or a second instance; the path waits in the window.
inline constexpr uint32_t WM_OPENDATAFILE = os::WM_USER + 202;
inline constexpr uint32_t WM_OPENCMDLINEFILE = os::WM_USER + 203;
// After the session's end asked the window to go: whether it went, or takes files again.
inline constexpr uint32_t WM_CLOSESETTLED = os::WM_USER + 204;

// The class name other programs find this window by (its hand-over socket).
inline constexpr char LogProgramWindowClass[] = "TVorn99Form";

// Whether a started instance has ended (it then takes nothing more); false while it runs or
// when that cannot be told.
using InstanceEnded = std::function<bool()>;
// Starts a new instance of the program, detached and with no file, for a going window's files,
// which it then hands over to it; the check of its end, empty when none could be started. The
// default starts this program's own file in this process's environment.
using InstanceLauncher = std::function<InstanceEnded()>;
// How long a going window waits for the instance it started to take its files.
inline constexpr int HandBackTimeoutMs = 60000;
// How long a second start asks a running window that holds its file but has not answered (busy
// starting, or at a long task) before it opens the file itself.
inline constexpr int BusyInstancePatienceMs = 30000;
// The object name of the small window that says what a going window waits for, once the wait is
// slow: its main window is off the screen by then.
inline constexpr char HandBackNoticeName[] = "HandBackWait";
// For tests: replaces the launcher (an empty one restores the default); returns the one before.
InstanceLauncher SetInstanceLauncher(InstanceLauncher launcher);

class TVorn99Form : public QMainWindow, public Vorn99Frame
{
public:
    // programDir: the program's folder (ProgramDir). The splash, when given, is released once
    // the settings and the structured-file library are loaded. Check Created() afterwards.
    TVorn99Form(std::string programDir, TVornSplash* splash, QWidget* parent = nullptr);
    ~TVorn99Form() override;

    // False when the structured-file library could not be loaded: the box was shown and the
    // program ends without showing the window.
    bool Created() const { return created_; }

    QMdiArea* WorkAreaWidget() const { return mdi_; }
    QLabel* Panel(int index) const { return panels_[size_t(index)]; }
    QToolBar* Toolbar(const std::string& name) const;
    QAction* Entry(const std::string& name) override;
    // The actions the graph windows drive, by id.
    const graphs::MainActions& Actions() const override { return graphActions_; }

    // Single instance and command line, once created and before the window shows. Listens for
    // hand-overs; hands each argument to a running instance, and returns false when that took
    // them all (this instance then ends unseen); the ".stf" files (any case) left open here
    // once shown.
    bool StartInstance(const std::vector<std::string>& arguments);
    // A file a peer handed over: it waits in the window, which opens it on WM_OPENDATAFILE.
    void TakeHandedOverFile(const std::string& file,
                            std::shared_ptr<ui::HandOverReceipt> receipt = nullptr);
    // The hand-over handlers: a file a peer sent, and the command line's file.
    void OpenDataFileMessage();
    void OpenCmdLineFileMessage();
    // The session ends: the window takes no file until it is known whether it goes. When it
    // is still here once the session's close has run (cancelled), it takes and opens them again.
    void SessionEnding();

    // The published handlers of the start and end.
    void FormCreate(TVornSplash* splash);
    void FormShow();
    void FormClose();
    void FormDestroy();
    void InitActionStates();
    void LoadSettings();
    void ShowHint(const QString& hint);

    // Tool bars.
    void RestoreToolbars();
    void PlaceToolbar(const ToolbarDef& bar, const ToolbarPlace& place);
    int32_t ToolbarLocation(const QToolBar& bar) const;
    // Where each bar stands now, as it would be stored.
    ToolbarPlace CurrentPlace(const ToolbarDef& bar) const;
    void SaveToolbars();
    void ResetToolbars1Click();
    void ToolbarItemClick(QAction& item);
    void SyncToolbarMenu();
    void FitToolbar(int number);

    // Vorn99Frame
    QWidget& Window() override { return *this; }
    QMdiArea& WorkArea() override { return *mdi_; }
    logmodel::LogSettings& Settings() override { return settings_; }
    void ReloadSettings() override { LoadSettings(); }
    double VelmoraVersion() const override { return velmoraVersion_; }
    void ApplyGraphColours() override;
    void ShowMathsLibrary() override;
    void ShowAlarmFile() override;
    void EnableSetupActions() override;
    void AddDataMRU(const std::string& fileName) override;
    void AddSetupMRU(const std::string& fileName) override;
    RecentFileCommands& RecentFiles() const { return *recentFiles_; }
    void EnableTemplateButtons(bool enabled) override;
    // The template bars and their menu entries from the settings' lists; each bar is fitted.
    void BuildTemplateButtons() override;
    void BuildExportTemplateButtons() override;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildActions();
    void BuildMenus();
    void BuildToolbars();
    void BuildStatusBar();
    void HideStartEntries();
    void HandleMessage(const os::WindowMessage& message);
    // Stops taking hand-overs as the window begins to close: a sender then opens its own file.
    void BeginClosing();
    // The close did not end the window: it takes hand-overs again and opens those waiting.
    void CloseSettled();
    // The handed-over files still waiting as the window goes: their senders were told they
    // were taken, so they are handed over again, to a window that runs or to a new instance;
    // those that no window took are named.
    void HandBackTakenFiles();
    // The quit asks each changed graph what its close asks, in the order they were opened;
    // false once a save is cancelled (the program stays). A file whose graph was answered No
    // is not asked about again by the file table's question at the end.
    bool AskToSaveGraphs();
    void Wire(QAction& action, const char* handler);
    void EnableCurrentGraphActions();
    QStringList DumpLines() const;

    std::string programDir_;
    bool created_ = false;
    bool velmoraLoaded_ = false;
    bool closed_ = false;
    // From the start of a close (or the session's end) until it is known not to end the window.
    bool closing_ = false;
    double velmoraVersion_ = 0;
    logmodel::LogSettings settings_;
    QMdiArea* mdi_ = nullptr;
    std::array<QLabel*, 4> panels_{};
    std::map<std::string, QAction*> entries_;
    graphs::MainActions graphActions_;
    std::map<std::string, QToolBar*> toolbars_;
    // The places the bars were put at; kept while the bars still stand in that order.
    std::map<std::string, ToolbarPlace> placed_;
    std::vector<std::unique_ptr<Vorn99Commands>> commands_;
    HandlerMap handlers_;
    RecentFileCommands* recentFiles_ = nullptr;
    TemplateBars* templateBars_ = nullptr;
    std::unique_ptr<ui::WindowOwner> owner_;
    ui::HandOverServer* handOver_ = nullptr;
    // A handed-over file with the windows in front when it came: a window the user makes
    // before it opens keeps the front over its graph.
    struct HandedOverFile
    {
        std::string file;
        QPointer<QWidget> window;
        QPointer<QMdiSubWindow> child;
        // Answered once the file is open (or its open said why not); its sender waits for that.
        std::shared_ptr<ui::HandOverReceipt> receipt;
    };
    std::deque<HandedOverFile> handedOver_;
    std::deque<std::string> commandLineFiles_;
};

} // namespace qyr::logshell
