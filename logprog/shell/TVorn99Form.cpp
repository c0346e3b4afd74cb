#include "logprog/shell/TVorn99Form.h"

#include "logprog/shell/TrackCommands.h"

#include "logprog/shell/DataFileWindows.h"
#include "logprog/shell/GraphWindowSeam.h"
#include "logprog/shell/OpenDataGraph.h"
#include "logprog/shell/RecentFileCommands.h"
#include "logprog/shell/TemplateBars.h"
#include "logprog/shell/Vorn99Pictures.h"
#include "logprog/shell/VornSplash.h"

#include "common/core/RegFunc.h"
#include "logprog/graphs/ChanStats.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/LogMessages.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/os/FileDescriptor.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Process.h"
#include "platform/ui/HandOver.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/ModalClose.h"
#include "platform/ui/QuitRequests.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowPlacement.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include <poll.h>
#include <sys/socket.h>

namespace qyr::logshell {

using logmodel::ProgramName;

namespace {

constexpr char ApplicationSection[] = "Windows\\Application";

Qt::ToolBarArea AreaOf(int32_t location)
{
    switch (location) {
    case LeftBar:
        return Qt::LeftToolBarArea;
    case RightBar:
        return Qt::RightToolBarArea;
    case BottomBar:
        return Qt::BottomToolBarArea;
    default:
        return Qt::TopToolBarArea;
    }
}

QString Flag(const char* name, bool on)
{
    return QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(on ? 1 : 0);
}

InstanceEnded StartOwnProgram()
{
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    int watch = -1;
    if (program.isEmpty() || !os::StartWatchedProcess(program.toStdString(), {}, watch))
        return {};
    auto ended = std::make_shared<os::FileDescriptor>(watch);
    return [ended] { return os::WatchedProcessEnded(ended->Get()); };
}

// The process of the window at the other end of a kept hand-over connection, as the system took
// it when that window listened; 0 when it cannot tell.
pid_t ListenerOf(int connection)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return 0;
    return credentials.pid;
}

InstanceLauncher& Launcher()
{
    static InstanceLauncher launcher = StartOwnProgram;
    return launcher;
}

// What a going window waits for, in a small window of its own: by then its main window is off
// the screen, and a user who started the program from a desktop sees no standard error. The
// waits run in blocking loops, which keep it painted through Pump and Pause.
class WaitNotice
{
public:
    void Say(const std::string& text)
    {
        if (!label_) {
            label_ = std::make_unique<QLabel>();
            label_->setObjectName(QLatin1String(HandBackNoticeName));
            label_->setWindowTitle(QStringLiteral("QyrLog"));
            label_->setTextFormat(Qt::PlainText);
            label_->setMargin(12);
            // Its end is no last window closed: the program's end goes on as it was.
            label_->setAttribute(Qt::WA_QuitOnClose, false);
        }
        label_->setText(QString::fromStdString(text));
        label_->adjustSize();
        label_->show();
        Pump();
    }
    // Runs what keeps the window painted. No input: the windows it would reach are going.
    void Pump()
    {
        if (label_)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    void Pause(std::chrono::milliseconds time)
    {
        Pump();
        std::this_thread::sleep_for(time);
    }
    void End() { label_.reset(); }

private:
    std::unique_ptr<QLabel> label_;
};

} // namespace

InstanceLauncher SetInstanceLauncher(InstanceLauncher launcher)
{
    return std::exchange(Launcher(),
                         launcher ? std::move(launcher) : InstanceLauncher(StartOwnProgram));
}

TVorn99Form::TVorn99Form(std::string programDir, TVornSplash* splash, QWidget* parent)
    : QMainWindow(parent), programDir_(std::move(programDir))
{
    setObjectName(QStringLiteral("Vorn99Form"));
    owner_ = std::make_unique<ui::WindowOwner>(
        [this](const os::WindowMessage& message) { HandleMessage(message); });
    mdi_ = new QMdiArea(this);
    mdi_->setObjectName(QStringLiteral("WorkArea"));
    setCentralWidget(mdi_);
    graphs::KeepWindowsInsideWorkArea(*mdi_);
    // Window > Close takes Ctrl+F4 for the window in front. A frame's own Close item, where the
    // desktop gives it the same key, would make the key ambiguous, and then it does nothing.
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* frame) {
        QAction* close = entries_.count("WindowClose1") ? Entry("WindowClose1") : nullptr;
        if (!frame || !frame->systemMenu() || !close)
            return;
        for (QAction* item : frame->systemMenu()->actions()) {
            QList<QKeySequence> keys = item->shortcuts();
            if (keys.removeAll(close->shortcut()) > 0)
                item->setShortcuts(keys);
        }
    });
    commands_ = MakeVorn99Commands(*this);
    for (const auto& area : commands_) {
        area->Register(handlers_);
        if (auto* recent = dynamic_cast<RecentFileCommands*>(area.get()))
            recentFiles_ = recent;
        if (auto* bars = dynamic_cast<TemplateBars*>(area.get()))
            templateBars_ = bars;
    }
    FormCreate(splash);
}

TVorn99Form::~TVorn99Form()
{
    BeginClosing();
    // A window destroyed without a close still hands back what it took (a close has done so
    // already); before the save questions of the end, so the new window does not wait for them.
    HandBackTakenFiles();
    FormDestroy();
    // A window destroyed while shown (its close refused) hides its work area only in the base
    // class, whose activation signal would reach this window's members gone by then.
    if (mdi_)
        disconnect(mdi_, nullptr, this, nullptr);
}

void TVorn99Form::BeginClosing()
{
    closing_ = true;
    // A file handed over from here on would never open where the user sees it: its sender is
    // answered nothing and opens it itself. Before anything that may show a box and turn the
    // event loop.
    if (handOver_)
        handOver_->Close();
}

void TVorn99Form::SessionEnding()
{
    BeginClosing();
    // The session closes the windows right after asking; a window still here once that has
    // run was kept (a box of its end answered Cancel).
    os::PostMessage(owner_->Handle(), WM_CLOSESETTLED, 0, 0);
}

void TVorn99Form::CloseSettled()
{
    // A close waiting for a modal box to return is still to come.
    if (!closing_ || closed_ || ui::CloseDeferred(*this))
        return;
    closing_ = false;
    // Another instance started meanwhile keeps the name; this window then takes no more files.
    if (handOver_)
        handOver_->Listen();
    for (size_t i = 0; i < handedOver_.size(); ++i)
        os::PostMessage(owner_->Handle(), WM_OPENDATAFILE, 0, 0);
}

void TVorn99Form::HandBackTakenFiles()
{
    if (handedOver_.empty())
        return;
    std::vector<HandedOverFile> files(handedOver_.begin(), handedOver_.end());
    handedOver_.clear();
    // A file counts as delivered only once a window has opened it (or tried, and told its user
    // why not): a window that runs, else a new instance started for them (one that ends at once,
    // with no display say, takes none; one killed after its first file opens the others never).
    std::vector<std::string> lost;
    // A quit signal while it waits ends the wait: the user asked the program to end.
    const unsigned quits = ui::QuitRequests::SignalsReceived();
    auto quitAsked = [quits] { return ui::QuitRequests::SignalsReceived() != quits; };
    struct Waiting
    {
        size_t file;
        os::FileDescriptor connection;
    };
    // The process of the window that took each file: a window that went before opening one
    // took the ones it had opened with it.
    std::vector<pid_t> takenBy(files.size(), 0);
    std::vector<Waiting> waiting;
    InstanceEnded ended;
    bool started = false;
    std::chrono::steady_clock::time_point launched;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(HandBackTimeoutMs);
    // Each wait is said once it is slow, not at every hand-back; and said again as it changes:
    // a new instance slow to listen may then be slow to open, and the user's answer to a box of
    // its first file may be what the wait is for.
    WaitNotice notice;
    std::string said;
    auto tellWaiting = [&](const std::string& what) {
        if (what == said)
            return;
        said = what;
        std::string names;
        for (const HandedOverFile& handed : files)
            names += "\n" + handed.file;
        const std::string text =
            what + " (up to " + std::to_string(HandBackTimeoutMs / 1000) + " s):" + names;
        std::fprintf(stderr, "QyrLog: %s\n", text.c_str());
        notice.Say(text);
    };
    const std::string toTake = "Waiting for the new QyrLog window it started to take the files "
                               "handed over to this one";
    auto slowToTake = [&] {
        return started && ended &&
               std::chrono::steady_clock::now() - launched > std::chrono::seconds(1);
    };
    auto whileAnswered = [&] {
        if (slowToTake())
            tellWaiting(toTake);
        notice.Pump();
    };
    for (size_t i = 0; i < files.size(); ++i) {
        std::string error;
        int kept = -1;
        const ui::HandOverResult result =
            ui::SendHandOver(LogProgramWindowClass, files[i].file, error, 200,
                             ui::HandOverAnswerTimeoutMs, &kept, whileAnswered);
        if (result == ui::HandOverResult::Sent) {
            takenBy[i] = ListenerOf(kept);
            waiting.push_back({i, os::FileDescriptor(kept)});
            continue;
        }
        if (result == ui::HandOverResult::Refused) {
            lost.push_back(files[i].file);
            continue;
        }
        if (!started) {
            started = true;
            ended = Launcher()();
            launched = std::chrono::steady_clock::now();
        }
        if (slowToTake())
            tellWaiting(toTake);
        if (!ended || ended() || std::chrono::steady_clock::now() > end || quitAsked()) {
            // A socket its process left behind would only delay the next start's files.
            if (ended && ended())
                ui::RemoveDeadHandOverSocket(LogProgramWindowClass);
            for (size_t j = i; j < files.size(); ++j)
                lost.push_back(files[j].file);
            break;
        }
        // Not listening yet: the same file again once it may be.
        notice.Pause(std::chrono::milliseconds(20));
        --i;
    }
    // Each taken file's second answer, or the end of its connection (the window went first).
    std::vector<bool> sent(files.size(), false), opened(files.size(), false);
    bool connectionEnded = false;
    std::vector<pid_t> gone;
    for (const Waiting& one : waiting)
        sent[one.file] = true;
    const auto taken = std::chrono::steady_clock::now();
    while (!waiting.empty()) {
        std::vector<pollfd> watched;
        for (const Waiting& one : waiting)
            watched.push_back({one.connection.Get(), POLLIN, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || quitAsked())
            break;
        const int ready =
            ::poll(watched.data(), watched.size(), int(std::min<long long>(left, 50)));
        if (ready < 0 && errno != EINTR)
            break;
        // Once a wait was said, this one is said at once: the one said no longer holds.
        if (ready == 0 &&
            (!said.empty() || std::chrono::steady_clock::now() - taken > std::chrono::seconds(1)))
            tellWaiting("Waiting for the QyrLog window that took the files handed over to this "
                        "one to open them");
        notice.Pump();
        for (size_t k = waiting.size(); k-- > 0;) {
            const ui::HandOverOpening answer = ui::ReadHandOverOpening(waiting[k].connection.Get());
            if (answer == ui::HandOverOpening::Waiting)
                continue;
            opened[waiting[k].file] = answer == ui::HandOverOpening::Opened;
            if (answer == ui::HandOverOpening::Lost) {
                connectionEnded = true;
                gone.push_back(takenBy[waiting[k].file]);
            }
            waiting.erase(waiting.begin() + std::ptrdiff_t(k));
        }
    }
    // Those still waiting at the end are taken by a window that has not opened them yet: its
    // first file's box waits for the user, say. They are not lost, and not said to be.
    std::vector<bool> stillWaiting(files.size(), false);
    for (const Waiting& one : waiting)
        stillWaiting[one.file] = true;
    // A file opened by a window that then went without opening another is gone with it, however
    // far that window got: whether it had opened a file before it went is a race the user
    // cannot see.
    const auto wentAfter = [&](size_t i) {
        return opened[i] && std::find(gone.begin(), gone.end(), takenBy[i]) != gone.end();
    };
    std::vector<std::string> notYet, closedAgain;
    for (size_t i = 0; i < files.size(); ++i) {
        if (stillWaiting[i])
            notYet.push_back(files[i].file);
        else if (sent[i] && !opened[i])
            lost.push_back(files[i].file);
        else if (wentAfter(i))
            closedAgain.push_back(files[i].file);
        // This window's own senders hear that their file is open only once it is.
        if (opened[i] && files[i].receipt)
            files[i].receipt->Done();
    }
    // A killed instance's connections end a moment before the system reports its end.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (started && ended && connectionEnded && !ended() &&
           std::chrono::steady_clock::now() < settle)
        notice.Pause(std::chrono::milliseconds(5));
    notice.End();
    if (started && ended && ended())
        ui::RemoveDeadHandOverSocket(LogProgramWindowClass);
    // Each list of files after what befell them; the lists given one box.
    using Named = std::pair<std::string, const std::vector<std::string>*>;
    auto tell = [&](const std::vector<Named>& parts, os::MsgIcon icon) {
        std::string text;
        for (const auto& [what, which] : parts) {
            if (which->empty())
                continue;
            text += (text.empty() ? "" : "\n\n") + what;
            for (const std::string& file : *which)
                text += "\n" + file;
        }
        if (text.empty())
            return;
        // Said where the user sees it even when no box can be shown (the session's display
        // gone); a user who asked the program to end is not held by a box.
        std::fprintf(stderr, "QyrLog: %s\n", text.c_str());
        if (!quitAsked())
            os::ShowMessage(text, "QyrLog", icon, os::MsgButtons::Ok);
    };
    tell({{"QyrLog could not hand the files handed over to it to a window that opens them; they "
           "were not opened:",
           &lost},
          {"The QyrLog window that opened these files handed over to this one has ended since; "
           "they are no longer open:",
           &closedAgain}},
         os::MsgIcon::Error);
    tell({{"QyrLog handed the files handed over to it to another window; not yet opened: the new "
           "window is waiting for you:",
           &notYet}},
         os::MsgIcon::Information);
}

QToolBar* TVorn99Form::Toolbar(const std::string& name) const
{
    auto found = toolbars_.find(name);
    return found == toolbars_.end() ? nullptr : found->second;
}

QAction* TVorn99Form::Entry(const std::string& name)
{
    auto found = entries_.find(name);
    return found == entries_.end() ? nullptr : found->second;
}

void TVorn99Form::Wire(QAction& action, const char* handler)
{
    if (!handler || !*handler)
        return;
    auto found = handlers_.find(handler);
    if (found == handlers_.end())
        return;
    Handler run = found->second;
    QAction* sender = &action;
    connect(&action, &QAction::triggered, this, [run, sender] {
        // A command's failure (a store that refuses a write) is said, and the program goes on.
        try {
            run(*sender);
        } catch (const std::exception& error) {
            os::ShowMessage(error.what(), "QyrLog", os::MsgIcon::Error, os::MsgButtons::Ok);
        }
    });
}

void TVorn99Form::BuildActions()
{
    std::map<std::string, QActionGroup*> groups;
    for (const ActionDef& def : Vorn99Actions()) {
        auto* action = new QAction(QString::fromUtf8(def.caption), this);
        action->setObjectName(QLatin1String(def.name));
        action->setProperty("Category", QLatin1String(def.category));
        action->setProperty("Tag", def.tag);
        action->setShortcut(QKeySequence::fromString(QLatin1String(def.shortcut)));
        action->setStatusTip(QString::fromUtf8(def.hint));
        action->setToolTip(QString::fromUtf8(def.hint));
        if (def.glyph >= 0)
            action->setIcon(QIcon(ActionGlyph(def.glyph)));
        action->setCheckable(def.checkable);
        if (*def.group) {
            QActionGroup*& group = groups[def.group];
            if (!group)
                group = new QActionGroup(this);
            group->addAction(action);
        }
        entries_[def.name] = action;
        Wire(*action, def.handler);
    }
}

void TVorn99Form::BuildMenus()
{
    std::vector<QMenu*> open; // the submenu of each depth
    std::map<std::string, QActionGroup*> groups;
    for (const MenuDef& def : Vorn99Menus()) {
        QMenu* parentMenu = def.depth == 0 ? nullptr : open[size_t(def.depth - 1)];
        const QString caption = QString::fromUtf8(def.caption);
        QAction* entry = nullptr;
        if (def.submenu) {
            QMenu* menu = parentMenu ? parentMenu->addMenu(caption) : menuBar()->addMenu(caption);
            menu->setObjectName(QLatin1String(def.name));
            entry = menu->menuAction();
            open.resize(size_t(def.depth) + 1);
            open[size_t(def.depth)] = menu;
        } else if (std::string_view(def.name) == "-" || (!*def.action && caption.isEmpty())) {
            entry = parentMenu->addSeparator();
        } else if (*def.action) {
            QAction* action = Entry(def.action);
            if (caption.isEmpty()) {
                parentMenu->addAction(action);
                continue;
            }
            // An item of its own caption that follows its action's states.
            entry = parentMenu->addAction(caption);
            QAction* item = entry;
            auto follow = [item, action] {
                item->setEnabled(action->isEnabled());
                item->setVisible(action->isVisible());
            };
            connect(action, &QAction::changed, item, follow);
            connect(item, &QAction::triggered, action, &QAction::trigger);
            follow();
            entry->setObjectName(QLatin1String(def.name));
            entries_[def.name] = entry;
            continue;
        } else {
            entry = parentMenu->addAction(caption);
            entry->setCheckable(def.checkable);
            entry->setShortcut(QKeySequence::fromString(QLatin1String(def.shortcut)));
            if (*def.group) {
                QActionGroup*& group = groups[def.group];
                if (!group)
                    group = new QActionGroup(this);
                group->addAction(entry);
            }
            Wire(*entry, def.handler);
        }
        if (std::string_view(def.name) != "-") {
            entry->setObjectName(QLatin1String(def.name));
            entries_[def.name] = entry;
        }
        entry->setProperty("Tag", def.tag);
    }

    // The Window menu lists the child windows.
    QMenu* windowMenu = Entry("WindowMenu")->menu();
    connect(windowMenu, &QMenu::aboutToShow, this, [this, windowMenu] {
        for (QAction* action : windowMenu->actions())
            if (action->property("WindowEntry").toBool())
                delete action;
        const auto windows = mdi_->subWindowList();
        if (!windows.isEmpty()) {
            windowMenu->addSeparator()->setProperty("WindowEntry", true);
        }
        int number = 1;
        for (QMdiSubWindow* window : windows) {
            QAction* item = windowMenu->addAction(
                QStringLiteral("&%1 %2").arg(number++).arg(window->windowTitle()));
            item->setProperty("WindowEntry", true);
            item->setCheckable(true);
            item->setChecked(window == mdi_->activeSubWindow());
            QPointer<QMdiSubWindow> target = window;
            connect(item, &QAction::triggered, this, [this, target] {
                if (target)
                    mdi_->setActiveSubWindow(target);
            });
        }
    });

    // The Tool Bars items toggle their bars.
    for (const ToolbarDef& bar : Vorn99Toolbars()) {
        QAction* item = Entry(bar.menuItem);
        item->setProperty("Toolbar", QLatin1String(bar.name));
        connect(item, &QAction::triggered, this, [this, item] { ToolbarItemClick(*item); });
    }
    connect(Entry("ResetToolbars1"), &QAction::triggered, this, [this] { ResetToolbars1Click(); });
}

void TVorn99Form::BuildToolbars()
{
    for (const ToolbarDef& def : Vorn99Toolbars()) {
        auto* bar = new QToolBar(QString::fromUtf8(def.caption), this);
        bar->setObjectName(QLatin1String(def.name));
        bar->setIconSize(QSize(16, 16));
        for (const char* name : def.actions) {
            if (!*name)
                bar->addSeparator();
            else
                bar->addAction(Entry(name));
        }
        // A bar's visibility is the user's: its menu tick follows it.
        connect(bar, &QToolBar::visibilityChanged, this,
                [this] { os::PostMessage(owner_->Handle(), WM_SYNCTOOLBARMENU, 0, 0); });
        // Docked where the stored places say once the settings are read (RestoreToolbars),
        // not here first and then again there.
        toolbars_[def.name] = bar;
    }
}

void TVorn99Form::BuildStatusBar()
{
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar"));
    const int widths[] = {300, 200, 200, 0};
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(bar);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        if (widths[i])
            panel->setMinimumWidth(widths[i]);
        bar->addWidget(panel, widths[i] ? 0 : 1);
        panels_[size_t(i)] = panel;
    }
    setStatusBar(bar);
    ui::AddDumpLines(bar, [this] { return DumpLines(); });
}

QStringList TVorn99Form::DumpLines() const
{
    QStringList lines;
    QStringList status{QStringLiteral("status")};
    for (QLabel* panel : panels_)
        status << ui::EscapeLogField(panel->text());
    lines << status.join(u'|');
    for (const ToolbarDef& def : Vorn99Toolbars()) {
        const ToolbarPlace place = CurrentPlace(def);
        lines << QStringList{QStringLiteral("toolbar"),
                             QLatin1String(def.name),
                             QStringLiteral("location=%1").arg(place.location),
                             QStringLiteral("left=%1").arg(place.left),
                             QStringLiteral("top=%1").arg(place.top),
                             Flag("visible", place.visible)}
                     .join(u'|');
    }
    // Where the windows of the work area must lie (the mdi children's places are in its terms).
    const QSize area = mdi_->viewport()->size();
    lines << QStringLiteral("workarea|%1x%2").arg(area.width()).arg(area.height());
    return lines;
}

void TVorn99Form::FormCreate(TVornSplash* splash)
{
    // Glyphs are drawn with the actions; the open dialog's filters are OpenDialogFilters().
    BuildActions();
    BuildMenus();
    // The graphs drive these by id: each registered once, under its published name.
    graphActions_ =
        graphs::MainActionsByName([this](const std::string& name) { return Entry(name); });
    BuildToolbars();
    BuildStatusBar();
    InitActionStates();
    LoadSettings();
    if (!logmodel::LoadVelmora()) {
        // The bars stay on the top bar in their order, where nothing placed them.
        for (const ToolbarDef& def : Vorn99Toolbars())
            addToolBar(Qt::TopToolBarArea, toolbars_[def.name]);
        logmodel::ErrorBox("Error loading VELMORA dynamic link library.",
                           logmodel::HelpVelmoraMissing);
        return;
    }
    velmoraLoaded_ = true;
    InstallDataFileWindows(this, programDir_);
    RestoreToolbars();
    if (splash)
        splash->deleteLater();
    setWindowTitle(QStringLiteral("Qyr Log"));
    HideStartEntries();
    created_ = true;
}

void TVorn99Form::InitActionStates()
{
    for (const ActionDef& def : Vorn99Actions()) {
        QAction* action = Entry(def.name);
        action->setEnabled(def.enabled);
        action->setVisible(def.visible);
        action->setChecked(def.checked);
    }
    for (const MenuDef& def : Vorn99Menus()) {
        if (*def.action || std::string_view(def.name) == "-")
            continue;
        QAction* entry = Entry(def.name);
        entry->setEnabled(def.enabled);
        entry->setVisible(def.visible);
        if (def.checkable)
            entry->setChecked(def.checked);
    }
}

void TVorn99Form::HideStartEntries()
{
    for (const std::string& name : HiddenAtStart()) {
        QAction* entry = Entry(name);
        entry->setProperty(ui::EnabledWhileHidden, entry->isEnabled());
        entry->setVisible(false);
        // A hidden action still answers its key (Qt disables a hidden action, so the key
        // runs the handler itself).
        const ActionDef* action = FindAction(name);
        auto handler = action ? handlers_.find(action->handler) : handlers_.end();
        if (handler != handlers_.end() && !entry->shortcut().isEmpty()) {
            auto* key = new QShortcut(entry->shortcut(), this);
            key->setObjectName(QString::fromStdString(name) + QStringLiteral("Key"));
            Handler run = handler->second;
            connect(key, &QShortcut::activated, entry, [run, entry] { run(*entry); });
        }
    }
    Entry(ShownAtStart)->setVisible(true);
}

void TVorn99Form::LoadSettings()
{
    logmodel::SettingsDisplay display;
    settings_ = logmodel::LoadSettings(programDir_, &display);
    for (const auto& tick : display.ticks) {
        const std::string name = TickedItem(tick.item);
        if (QAction* entry = name.empty() ? nullptr : Entry(name))
            entry->setChecked(tick.checked);
    }
    for (const char* name : {"TufoSep", "TufoDateTime1", "TufoFirmware1"})
        Entry(name)->setVisible(display.tufoEntriesVisible);
    Entry("AlarmEdit")->setEnabled(display.alarmEditEnabled);
    EnableSetupActions();
    LoadLastTrack(*this);
    recentFiles_->RebuildDataMRUMenu();
    recentFiles_->RebuildSetupMRUMenu();
    BuildTemplateButtons();
    BuildExportTemplateButtons();
    panels_[1]->setText(ui::ToQString(SetupPanelText(settings_.setupFile)));
    panels_[2]->setText(ui::ToQString(display.mathsPanel));
    panels_[3]->setText(ui::ToQString(display.alarmPanel));
}

void TVorn99Form::ShowHint(const QString& hint)
{
    panels_[0]->setText(hint);
}

void TVorn99Form::FormShow()
{
    const std::string text = logmodel::vlm::GetVVersion();
    velmoraVersion_ = VersionNumber(text).value_or(0);
    const std::string warning = VersionWarning(text);
    if (!warning.empty())
        os::ShowMessage(warning, "Warning", os::MsgIcon::Warning, os::MsgButtons::Ok);

    int32_t state = 2;
    logmodel::RegInteger(ProgramName, ApplicationSection, "State", state, false);
    QRect place = geometry();
    int32_t value = 0;
    if (logmodel::RegInteger(ProgramName, ApplicationSection, "Left", value, false))
        place.moveLeft(value);
    if (logmodel::RegInteger(ProgramName, ApplicationSection, "Top", value, false))
        place.moveTop(value);
    if (logmodel::RegInteger(ProgramName, ApplicationSection, "Width", value, false) && value > 0)
        place.setWidth(value);
    if (logmodel::RegInteger(ProgramName, ApplicationSection, "Height", value, false) && value > 0)
        place.setHeight(value);
    setGeometry(ui::OnAScreen(place));
    switch (ShowFromState(state)) {
    case WindowShow::Minimised:
        setWindowState(Qt::WindowMinimized);
        break;
    case WindowShow::Normal:
        setWindowState(Qt::WindowNoState);
        break;
    case WindowShow::Maximised:
        setWindowState(Qt::WindowMaximized);
        break;
    }
}

void TVorn99Form::FormClose()
{
    // The window's places reach the disk together when it is saved, not one value at a time.
    core::RegFuncBatch settings;
    SaveToolbars();
    QRect place = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    // A window maximised before it was ever shown normal has no normal place yet.
    if (!place.isValid())
        place = geometry();
    int32_t left = place.left(), top = place.top(), width = place.width(), height = place.height();
    int32_t state = StateFromShow(isMinimized()   ? WindowShow::Minimised
                                  : isMaximized() ? WindowShow::Maximised
                                                  : WindowShow::Normal);
    logmodel::RegInteger(ProgramName, ApplicationSection, "Left", left, true);
    logmodel::RegInteger(ProgramName, ApplicationSection, "Top", top, true);
    logmodel::RegInteger(ProgramName, ApplicationSection, "Width", width, true);
    logmodel::RegInteger(ProgramName, ApplicationSection, "Height", height, true);
    logmodel::RegInteger(ProgramName, ApplicationSection, "State", state, true);
}

void TVorn99Form::FormDestroy()
{
    if (velmoraLoaded_) {
        velmoraLoaded_ = false;
        // Asks about each modified file while the library and this window still exist.
        logmodel::CloseAllDataFiles();
        logmodel::SetDataFileViews(nullptr);
        logmodel::FreeVelmora();
    }
}

bool TVorn99Form::StartInstance(const std::vector<std::string>& arguments)
{
    handOver_ = new ui::HandOverServer(LogProgramWindowClass, this, this);
    connect(handOver_, &ui::HandOverServer::FileHandedOver, this, [this](const QByteArray& path) {
        TakeHandedOverFile(path.toStdString(), handOver_->TakeReceipt());
    });
#if QT_CONFIG(sessionmanager)
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { SessionEnding(); });
#endif
    bool listening = handOver_->Listen();
    // A window that cannot listen at all (its folder refused, a path too long for a socket)
    // takes no file from a second start or from QyrPro: said once, not left to be found out.
    bool told = false;
    auto tellNotListening = [this, &told] {
        if (told || handOver_->IsListening() || handOver_->AnotherListens())
            return;
        told = true;
        const std::string text = "QyrLog cannot take files from QyrPro or from a second start "
                                 "while it runs: " +
                                 handOver_->Error();
        std::fprintf(stderr, "QyrLog: %s\n", text.c_str());
        os::ShowMessage(text, "QyrLog", os::MsgIcon::Warning, os::MsgButtons::Ok);
    };
    tellNotListening();
    bool stays = arguments.empty();
    for (const std::string& file : arguments) {
        if (!listening) {
            // Another instance answers: it gets the argument, whatever it is, and comes to the
            // front.
            // The running instance reads a name against its own working folder: a relative
            // one goes as the whole name this start means.
            std::string error;
            std::error_code unknown;
            const std::string whole =
                file.empty() ? file : std::filesystem::absolute(file, unknown).string();
            // One that is busy (starting too, or at a long task) is asked again for a while
            // before this one opens the file beside it.
            if (!unknown &&
                ui::SendHandOverPatiently(LogProgramWindowClass, whole, error,
                                          BusyInstancePatienceMs) == ui::HandOverResult::Sent)
                continue;
            // It did not take it: it is going, or gone. This window takes the files from now on.
            listening = handOver_->Listen();
            tellNotListening();
        }
        stays = true;
        if (QString::fromStdString(std::filesystem::path(file).extension().string())
                .compare(QStringLiteral(".stf"), Qt::CaseInsensitive) == 0) {
            commandLineFiles_.push_back(file);
            os::PostMessage(owner_->Handle(), WM_OPENCMDLINEFILE, 0, 0);
        }
    }
    return stays;
}

void TVorn99Form::TakeHandedOverFile(const std::string& file,
                                     std::shared_ptr<ui::HandOverReceipt> receipt)
{
    handedOver_.push_back(
        {file, QApplication::activeWindow(), mdi_->activeSubWindow(), std::move(receipt)});
    os::PostMessage(owner_->Handle(), WM_OPENDATAFILE, 0, 0);
}

void TVorn99Form::OpenDataFileMessage()
{
    // Once the window begins to close the files wait: handed back if it goes, opened here if not.
    if (handedOver_.empty() || closing_)
        return;
    // A modal dialog runs: the file waits until it is closed, and is never dropped.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(100, this,
                           [this] { os::PostMessage(owner_->Handle(), WM_OPENDATAFILE, 0, 0); });
        return;
    }
    const HandedOverFile handed = handedOver_.front();
    handedOver_.pop_front();
    // The window or child window the user made or chose since the file came stays in front of
    // the new graph: the file is not what the user is at now.
    QPointer<QWidget> window = QApplication::activeWindow();
    if (window == handed.window || window == this)
        window = nullptr;
    QPointer<QMdiSubWindow> child = mdi_->activeSubWindow();
    if (child == handed.child)
        child = nullptr;
    OpenNamedDataFile(*this, handed.file, true);
    if (handed.receipt)
        handed.receipt->Done();
    if (child && child->mdiArea() == mdi_)
        mdi_->setActiveSubWindow(child);
    if (window && window->isVisible()) {
        window->raise();
        window->activateWindow();
    }
}

void TVorn99Form::OpenCmdLineFileMessage()
{
    if (commandLineFiles_.empty())
        return;
    if (!isVisible() || QApplication::activeModalWidget()) {
        QTimer::singleShot(100, this,
                           [this] { os::PostMessage(owner_->Handle(), WM_OPENCMDLINEFILE, 0, 0); });
        return;
    }
    const std::string file = commandLineFiles_.front();
    commandLineFiles_.pop_front();
    // The open road says itself when the file is missing.
    OpenNamedDataFile(*this, file, false);
}

void TVorn99Form::closeEvent(QCloseEvent* event)
{
    BeginClosing();
    switch (ui::DeferCloseWhileModal(*this)) {
    case ui::CloseWhileModal::Proceeds:
        break;
    case ui::CloseWhileModal::Waits:
        event->ignore();
        return;
    case ui::CloseWhileModal::Refused:
        // The window stays: it takes files again and opens those that came.
        event->ignore();
        os::PostMessage(owner_->Handle(), WM_CLOSESETTLED, 0, 0);
        return;
    }
    if (!closed_) {
        if (!AskToSaveGraphs()) {
            event->ignore();
            os::PostMessage(owner_->Handle(), WM_CLOSESETTLED, 0, 0);
            return;
        }
        closed_ = true;
        FormClose();
        // The hand-back waits for another window, turning the event loop: done here, with the
        // window whole but off the screen, never inside its destruction.
        hide();
        HandBackTakenFiles();
    }
    event->accept();
}

bool TVorn99Form::AskToSaveGraphs()
{
    // Each question turns the event loop: a window may go meanwhile.
    std::vector<QPointer<QMdiSubWindow>> frames;
    for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::CreationOrder))
        frames.emplace_back(sub);
    std::vector<logmodel::SessionHandle> asked, declined;
    for (const QPointer<QMdiSubWindow>& frame : frames) {
        auto* graph = frame ? dynamic_cast<graphs::GraphWindowLink*>(frame->widget()) : nullptr;
        if (!graph || !graph->Modified())
            continue;
        const logmodel::SessionHandle session = graph->Session();
        // One question a file, however many graphs show it.
        if (std::find(asked.begin(), asked.end(), session) != asked.end())
            continue;
        asked.push_back(session);
        // The question names no file: the graph it is about is the one in front.
        mdi_->setActiveSubWindow(frame);
        const graphs::SaveAnswer answer = graph->AskToSaveChanges();
        if (answer == graphs::SaveAnswer::Cancelled)
            return false;
        if (answer == graphs::SaveAnswer::NotSaved)
            declined.push_back(session);
    }
    for (logmodel::SessionHandle session : declined)
        logmodel::SetDataFileModified(session, false);
    return true;
}

bool TVorn99Form::event(QEvent* event)
{
    // Hints go to the first panel, leaving the others in place.
    if (event->type() == QEvent::StatusTip) {
        ShowHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void TVorn99Form::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        os::PostMessage(owner_->Handle(), WM_SYNCTOOLBARMENU, 0, 0);
    QMainWindow::changeEvent(event);
}

void TVorn99Form::HandleMessage(const os::WindowMessage& message)
{
    if (message.message == WM_SYNCTOOLBARMENU)
        SyncToolbarMenu();
    else if (message.message == WM_FITTOOLBAR)
        FitToolbar(int(message.wParam));
    else if (message.message == WM_OPENDATAFILE)
        OpenDataFileMessage();
    else if (message.message == WM_OPENCMDLINEFILE)
        OpenCmdLineFileMessage();
    else if (message.message == WM_CLOSESETTLED)
        CloseSettled();
}

// ---- tool bars ----

void TVorn99Form::RestoreToolbars()
{
    for (const auto& [name, bar] : toolbars_)
        removeToolBar(bar);
    std::vector<std::pair<const ToolbarDef*, ToolbarPlace>> places;
    {
        logmodel::SettingsSnapshot snapshot;
        for (const ToolbarDef& def : Vorn99Toolbars())
            places.emplace_back(&def, ReadToolbarPlace(def));
    }
    // Docked bars go onto their dock bar row by row, left to right.
    std::stable_sort(places.begin(), places.end(), [](const auto& a, const auto& b) {
        if (a.second.top != b.second.top)
            return a.second.top < b.second.top;
        return a.second.left < b.second.left;
    });
    for (const auto& [def, place] : places)
        PlaceToolbar(*def, place);
    // Playback has no entry in this program.
    toolbars_["PlayBackTools"]->setVisible(false);
    placed_["PlayBackTools"].visible = false;
    SyncToolbarMenu();
}

void TVorn99Form::PlaceToolbar(const ToolbarDef& def, const ToolbarPlace& place)
{
    QToolBar* bar = toolbars_[def.name];
    std::optional<int32_t> lastTop;
    for (const auto& [name, other] : placed_) {
        QToolBar* placedBar = toolbars_[name];
        if (placedBar != bar && other.location == place.location && place.location != Floating &&
            toolBarArea(placedBar) == AreaOf(place.location) && !placedBar->isWindow())
            lastTop = lastTop ? std::max(*lastTop, other.top) : other.top;
    }
    const Qt::ToolBarArea area = AreaOf(place.location);
    if (lastTop && place.top > *lastTop)
        addToolBarBreak(area);
    addToolBar(area, bar);
    if (place.location == Floating) {
        // Floating: a tool window of its own at the stored place, out of the dock bars' layout.
        bar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        bar->move(place.left, place.top);
        bar->adjustSize();
    }
    bar->setVisible(place.visible);
    placed_[def.name] = place;
    FitToolbar(def.number);
}

int32_t TVorn99Form::ToolbarLocation(const QToolBar& bar) const
{
    if (bar.isWindow())
        return Floating;
    switch (toolBarArea(const_cast<QToolBar*>(&bar))) {
    case Qt::LeftToolBarArea:
        return LeftBar;
    case Qt::RightToolBarArea:
        return RightBar;
    case Qt::BottomToolBarArea:
        return BottomBar;
    default:
        return TopBar;
    }
}

ToolbarPlace TVorn99Form::CurrentPlace(const ToolbarDef& def) const
{
    QToolBar* bar = toolbars_.at(def.name);
    ToolbarPlace place;
    place.location = ToolbarLocation(*bar);
    place.visible = !bar->isHidden();
    if (place.location == Floating) {
        place.left = bar->x();
        place.top = bar->y();
        return place;
    }
    // The bars of this dock bar, in the order they stand and in the order they were placed:
    // while the two agree the placed values stand, else the bars' own offsets on the dock bar.
    std::vector<std::pair<const ToolbarDef*, QToolBar*>> same;
    for (const ToolbarDef& other : Vorn99Toolbars()) {
        QToolBar* otherBar = toolbars_.at(other.name);
        if (ToolbarLocation(*otherBar) == place.location)
            same.emplace_back(&other, otherBar);
    }
    auto standing = same, placedOrder = same;
    std::stable_sort(standing.begin(), standing.end(), [](const auto& a, const auto& b) {
        return std::pair(a.second->y(), a.second->x()) < std::pair(b.second->y(), b.second->x());
    });
    bool agree = true;
    for (const auto& [otherDef, otherBar] : same) {
        auto found = placed_.find(otherDef->name);
        if (found == placed_.end() || found->second.location != place.location)
            agree = false;
    }
    if (agree) {
        std::stable_sort(placedOrder.begin(), placedOrder.end(),
                         [this](const auto& a, const auto& b) {
                             const auto& pa = placed_.at(a.first->name);
                             const auto& pb = placed_.at(b.first->name);
                             return std::pair(pa.top, pa.left) < std::pair(pb.top, pb.left);
                         });
        // Hidden bars take no room, so only the shown ones tell the order.
        auto shownOnly = [](auto list) {
            std::erase_if(list, [](const auto& entry) { return entry.second->isHidden(); });
            return list;
        };
        agree = shownOnly(standing) == shownOnly(placedOrder);
    }
    if (agree) {
        const ToolbarPlace& was = placed_.at(def.name);
        place.left = was.left;
        place.top = was.top;
        return place;
    }
    int minX = bar->x(), minY = bar->y();
    for (const auto& [otherDef, otherBar] : same) {
        minX = std::min(minX, otherBar->x());
        minY = std::min(minY, otherBar->y());
    }
    place.left = bar->x() - minX;
    place.top = bar->y() - minY;
    return place;
}

void TVorn99Form::SaveToolbars()
{
    std::vector<std::pair<const ToolbarDef*, ToolbarPlace>> places;
    for (const ToolbarDef& def : Vorn99Toolbars())
        places.emplace_back(&def, CurrentPlace(def));
    WriteToolbarPlaces(places);
}

void TVorn99Form::ResetToolbars1Click()
{
    QToolBar* templates = toolbars_["TemplateTools"];
    const int templateWidth = templates->sizeHint().width();
    for (const auto& [name, bar] : toolbars_) {
        removeToolBar(bar);
        if (bar->isWindow())
            bar->setWindowFlags(Qt::Widget);
    }
    placed_.clear();
    for (const ToolbarDef& def : Vorn99Toolbars()) {
        const bool hasButtons = !toolbars_[def.name]->actions().isEmpty();
        PlaceToolbar(def, ResetPlace(def, templateWidth, hasButtons));
    }
    SyncToolbarMenu();
}

void TVorn99Form::ToolbarItemClick(QAction& item)
{
    QToolBar* bar = Toolbar(item.property("Toolbar").toString().toStdString());
    if (!bar)
        return;
    bar->setVisible(bar->isHidden());
    item.setChecked(!bar->isHidden());
}

void TVorn99Form::SyncToolbarMenu()
{
    for (const ToolbarDef& def : Vorn99Toolbars())
        Entry(def.menuItem)->setChecked(!toolbars_[def.name]->isHidden());
}

void TVorn99Form::FitToolbar(int number)
{
    for (const ToolbarDef& def : Vorn99Toolbars()) {
        if (def.number != number)
            continue;
        QToolBar* bar = toolbars_[def.name];
        const FittedSize size = FittedToolbarSize(ToolbarLocation(*bar));
        if (size.height)
            bar->setFixedHeight(*size.height);
        else
            bar->setMaximumHeight(QWIDGETSIZE_MAX);
        if (size.width)
            bar->setFixedWidth(*size.width);
        else
            bar->setMaximumWidth(QWIDGETSIZE_MAX);
        if (!size.height)
            bar->setMinimumHeight(0);
        if (!size.width)
            bar->setMinimumWidth(0);
    }
}

void TVorn99Form::ShowAlarmFile()
{
    const std::string& file = settings_.alarmFile;
    panels_[3]->setText(
        ui::ToQString(file.empty() ? std::string("No Alarms")
                                   : "Alarm - " + std::filesystem::path(file).filename().string()));
    std::error_code error;
    Entry("AlarmEdit")->setEnabled(!file.empty() && std::filesystem::exists(file, error));
    EnableCurrentGraphActions();
}

void TVorn99Form::EnableCurrentGraphActions()
{
    // "Show for Current" and "Recalculate" follow the alarm and maths "Edit..." items only when
    // the graph enables its actions, which it otherwise does only when it is activated.
    if (graphs::GraphNavigationLink* graph = graphs::Navigation(graphs::CurrentGraph(*mdi_)))
        graph->EnableActions(true);
}

void TVorn99Form::EnableSetupActions()
{
    const bool setup = !settings_.setupFile.empty();
    for (const char* name : {"SEdit", "SPrint", "MathsOpen", "MathsCreate1"})
        ui::SetEnabledKeepingHidden(*Entry(name), setup);
    Entry("MathsEdit")->setEnabled(setup && !settings_.mathsLibrary.empty());
    if (panels_[1])
        panels_[1]->setText(ui::ToQString(SetupPanelText(settings_.setupFile)));
    EnableCurrentGraphActions();
}

void TVorn99Form::EnableTemplateButtons(bool enabled)
{
    templateBars_->EnableTemplateButtons(enabled);
}

void TVorn99Form::BuildTemplateButtons()
{
    templateBars_->BuildTemplateButtons();
    os::PostMessage(owner_->Handle(), WM_FITTOOLBAR, 4, 0);
}

void TVorn99Form::BuildExportTemplateButtons()
{
    templateBars_->BuildExportTemplateButtons();
    os::PostMessage(owner_->Handle(), WM_FITTOOLBAR, 6, 0);
}

void TVorn99Form::AddDataMRU(const std::string& fileName)
{
    recentFiles_->AddDataMRU(fileName);
}

void TVorn99Form::AddSetupMRU(const std::string& fileName)
{
    recentFiles_->AddSetupMRU(fileName);
}

void TVorn99Form::ShowMathsLibrary()
{
    panels_[2]->setText(ui::ToQString(
        settings_.mathsLibrary.empty()
            ? std::string("No Maths")
            : "Maths - " + std::filesystem::path(settings_.mathsLibrary).filename().string()));
    Entry("MathsEdit")->setEnabled(!settings_.setupFile.empty() && !settings_.mathsLibrary.empty());
    EnableCurrentGraphActions();
}

void TVorn99Form::ApplyGraphColours()
{
    const GraphColours colours = GraphColoursOf(settings_);
    for (QMdiSubWindow* window : mdi_->subWindowList()) {
        auto* graph = dynamic_cast<GraphColourReceiver*>(window->widget());
        if (!graph)
            continue;
        graph->SetLineColours(colours);
        window->widget()->update();
    }
}

} // namespace qyr::logshell
