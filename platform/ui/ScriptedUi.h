#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class QMainWindow;
class QObject;

class QAction;

namespace qyr::ui {

// Scripted UI mode: a program run offscreen answers its message boxes, file dialogs and modal
// forms from a script, records every dialog in a log, and is driven through its menus and
// tool buttons. Off unless QYR_UI_SCRIPT names a file; QYR_UI_LOG names the log (standard
// error when unset or unwritable). The programs a scripted program starts run no script,
// unless QYR_UI_NEXT_SCRIPT and QYR_UI_NEXT_LOG name theirs.
//
// The script has one step per line; a line whose first character (after blanks) is "#" is a
// comment, blank lines are skipped:
//   box <button> [<ms>]              answers the next message box (Yes No OK Cancel Abort Retry
//   Ignore),
//                                    waiting for it at most ms (kUnusedAfter when not given);
//                                    "box Help" presses its Help button and leaves it for the next
//                                    box step (a box with a help context logs help=<context>,
//                                    one whose Enter presses another than its first button logs
//                                    default=<button>)
//   box <button> [<ms>] until <path> [<ms>]
//                                    shows the next message box, modal as the program would show
//                                    it, and holds it open while the program runs on until that
//                                    file or folder is there (at most the second ms, 60000 when
//                                    not given; then it logs an error), then answers it; logged
//                                    as held|<box> once it is up. A box the program closes
//                                    meanwhile (its close, a withdrawal) gives Escape's answer,
//                                    logged closed or withdrawn
//   file <path> [<ms>] | file cancel answers the next file or folder dialog, waiting for it at
//                                    most ms (kUnusedAfter when not given)
//   form <Class> [<name>=<value> ...] <result>
//                                    answers the next modal form of that class: sets its children
//                                    by object name (edit text, check box 0/1, combo, list or tree
//                                    item; tree items as parent/child; "click" clicks a button),
//                                    then closes it with OK, Cancel, Abort, Retry, Ignore, Yes, No
//                                    or a number. A value with blanks is written in double quotes.
//   form <Class> <ms> [<name>=<value> ...] <result>
//                                    as form, awaiting the form at most ms rather than kUnusedAfter
//   trigger <name>                   an action or tool button by object name (a hidden action
//                                    too), or a menu path ("&View/A Table/&Table"; the "&" may
//                                    be left out)
//   start <name>                     as trigger, but the steps after it run while the command
//                                    it starts is under way (a save waiting for the link, say);
//                                    those left when it ends run after it
//   type <objectName> <text>         types into that widget of the focused window (\n Enter,
//                                    \e Escape, \t Tab, \\ a backslash, \{Shift+Right} one
//                                    key with its modifiers, as a key sequence's text)
//   keys <ms> <objectName> <text>    gives that widget the focus, then the text's keys one every
//                                    ms to the window with the focus, as the window system gives
//                                    them (each to the widget with the focus when it comes, also
//                                    while the program waits); besides type's escapes,
//                                    \[<objectName> <x> <y>] a left click there and \(<key> <n>)
//                                    a key held for n presses; the next step waits for the last
//                                    key
//   click <objectName> <x> <y>       a left click at that point of the widget (found as for type)
//   let <Class> [<ms>]               lets the next modal form of that class run until it ends by
//                                    itself (at most ms, 60000 when not given; then Cancel); with
//                                    ms written, the form is also awaited that long to come
//   during <Class> [<ms>]            as let, but the steps after it run while the form is open
//                                    (type, click, dump ... into it; box steps answer its boxes)
//   gone <Class> [<ms>]              waits until no widget of that class is left (at most ms, 60000
//                                    when not given; then it logs an error and the run goes on)
//   exists <path> [<ms>]             waits, as gone does, until that file or folder is there
//   enabled <objectName> [<ms>]      waits, as gone does, until that widget (found as for type)
//                                    is there and enabled
//   close <Class>                    closes the shown window of that class (its work-area frame,
//                                    else its own window) as its close box would, active or not
//   mark <text>                      writes mark|<text> to the log, so that what the next steps
//                                    log can be told apart from what came before
//   grab <png> [<Class>]             a picture of the main window, or of a window of that class
//                                    (a bitmap when the name ends in .bmp)
//                                    (the help viewer is HelpViewer)
//   quits <ms> [SIGINT|SIGTERM|SIGHUP]
//                                    from here on asks the main window to close, as quit does
//                                    (or by sending the program that signal), at every change of
//                                    the window in front (a form of the seam opening or ending,
//                                    the modal window or its texts changing) and every ms
//                                    between, until a close goes through; each ask is logged as
//                                    quits|<class>\|<texts>...|refused, closes or sent
//   wait <ms>                        lets ms pass, and then the program's timers that came due
//                                    meanwhile run before the next step
//   dump <file>   quit
//
// Help requests are logged as help|<file>|<request>; a scripted run shows no help viewer, but
// loads the page in it unseen, so that "grab <png> HelpViewer" shows what help would show.
//
// Call InstallScriptedUiIfRequested after the program's own handlers are installed (it
// replaces them) and before any window; RunScriptedUi once the main window is shown.
bool InstallScriptedUiIfRequested();
void RunScriptedUi(QMainWindow& mainWindow);

// Qt disables every hidden action. An action hidden on purpose keeps, in this property, the
// enabled state it would have if shown; trigger fires a hidden action whose property is set.
inline constexpr char EnabledWhileHidden[] = "qyrEnabledWhileHidden";
// Sets the action's enabled state and, for when it is hidden, the property above.
void SetEnabledKeepingHidden(QAction& action, bool enabled);

// Widgets add lines to the dump (the status bar its panel states); removed with owner.
void AddDumpLines(QObject* owner, std::function<QStringList()> lines);

// One log field: "|", "\" and line ends escaped as \|, \\ and \n.
QString EscapeLogField(const QString& field);

// The runner itself, for hosts and tests that set it up by hand.
class ScriptedUi
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // A box, file or form step that no dialog takes within this time is logged as unused.
    static constexpr std::chrono::seconds kUnusedAfter{5};

    // Reads the script (an unreadable one is logged and runs as an empty script) and opens
    // the log. Without a clock the steady clock is used.
    ScriptedUi(const QString& scriptPath, const QString& logPath, Clock clock = {});
    ~ScriptedUi(); // removes its handlers, restoring the ones it replaced
    ScriptedUi(const ScriptedUi&) = delete;
    ScriptedUi& operator=(const ScriptedUi&) = delete;

    // Installs the scripted message-box handler, modal hook and file-dialog hook.
    void Install();
    // Starts running the steps on the event loop; they need the main window and nothing else.
    void Run(QMainWindow& mainWindow);
    // Every step has run or been skipped (or the main window was closed by quit).
    bool Finished() const;

    // The main window's state as the dump step writes it.
    static QString Dump(QMainWindow& mainWindow);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qyr::ui
