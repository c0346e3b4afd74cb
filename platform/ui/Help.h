#pragma once

#include <QString>

#include <functional>

class QUrl;
class QWidget;

namespace qyr::ui {

// The stand-in for the platform's help system. A help file such as "KzLink.hlp" is a folder of
// HTML pages named after the file's base name: <help folder>/KzLink/<topic>.html, with
// index.html as its contents page; a window's help context N is the page N.html. The help
// folder is <program folder>/help unless set. Pages open in the program's own help viewer
// (HelpViewer.h).
//
// Requests are the ones the programs send to the help viewer: the jump-to-topic macro
// JI("<file>","<topic>") and "contents".

// Empty: <program folder>/help.
void SetHelpFolder(const QString& folder);
QString HelpFolder();

// The jump-to-topic macro as the programs write it: JI("file","topic"), no blanks.
QString JumpMacro(const QString& file, const QString& topic);

// The page a request opens in helpFolder; empty when the request names none or when its topic
// could not be a page of the file's own folder (a '/', '\', a leading '.').
QString HelpPage(const QString& helpFolder, const QString& file, const QString& request);

// A window's help context: the topic number of its help page, <number>.html. The request
// for it is "context:<number>".
void SetHelpContext(QWidget& window, int context);
// The context of the widget or of the nearest enclosing widget that has one; 0 for none.
int HelpContextOf(const QWidget* widget);
QString ContextRequest(int context);
// F1 on widget, or a window's Help button: the topic of its help context, or the contents
// when it has none.
bool ShowContextHelp(const QWidget* widget, const QString& file);

// Runs a request on a help file: records it, then opens its page. A help file that is absent is
// said once per run, and a missing topic once per run and topic, so that context help does not
// raise a box at every selection. True when a page was handed to the viewer.
bool RunHelp(const QString& file, const QString& request);

// Every request, before it is served (the scripted UI logs it as help|<file>|<request>).
using HelpRecorder = std::function<void(const QString& file, const QString& request)>;
HelpRecorder SetHelpRecorder(HelpRecorder recorder);
// What opens a page; the run's help viewer unless replaced (the scripted UI loads the page in
// the viewer without showing it).
using HelpOpener = std::function<bool(const QUrl& page)>;
HelpOpener SetHelpOpener(HelpOpener opener);
// Forgets which absent files and topics were said already, as a new run would.
void ResetHelpNotices();

// Bringing a window back to the front once the help viewer has taken it: wait (a bounded
// number of steps) while the window is still active, then raise it until it is active again,
// giving up after a bounded number of tries. A plain state machine so it is tested without a
// window manager.
class FrontRetry
{
public:
    enum class Action
    {
        Wait,   // look again at the next step
        Raise,  // raise and activate the window, then look again
        Done,   // the window is in front again
        GiveUp, // the viewer never took the front, or the window manager refuses
    };

    explicit FrontRetry(int waitSteps = 20, int raiseSteps = 10)
        : waitSteps_(waitSteps), raiseSteps_(raiseSteps)
    {}
    Action Step(bool windowActive);

private:
    int waitSteps_;
    int raiseSteps_;
    int waited_ = 0;
    int raised_ = 0;
    bool raising_ = false;
};

// Runs FrontRetry on the window, one step each 100 ms; stops by itself.
void BringBackToFront(QWidget& window);

} // namespace qyr::ui
