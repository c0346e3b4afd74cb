#include "calprog/shell/QyrProApplication.h"

#include "calprog/shell/QyrPro.h"
#include "calprog/shell/StartUp.h"
#include "calprog/shell/TMainForm.h"

#include "calprog/model/ProgramServices.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Help.h"
#include "platform/ui/Text.h"

#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMdiSubWindow>

#include <exception>

namespace qyr::shell {

void AppExceptionHandler(const std::string& message)
{
    TMainForm* form = MainForm();
    std::string maker = form ? form->State().MakerText : " Qyr ";
    const std::string title = form ? form->State().ProgramTitle : DefaultProgramTitle;
    qyr::os::ShowMessage(ProblemText(title, maker, message), "Problem", qyr::os::MsgIcon::Warning,
                         qyr::os::MsgButtons::Ok);
}

void RunGuarded(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& error) {
        AppExceptionHandler(error.what());
    } catch (...) {
        AppExceptionHandler({});
    }
}

void AppMessageHook(bool startsMoveOrSize)
{
    LinkReadControl* link = services::Hosts().linkStatus;
    bool loaded = link && link->LinkLibraryLoaded();
    if (services::Hosts().linkReadsHalted && loaded) {
        services::Hosts().linkReadsHalted = false;
        link->ContinueRead();
    }
    if (startsMoveOrSize) {
        // Set even without a link, and then cleared only once a link with its library exists.
        services::Hosts().linkReadsHalted = true;
        if (loaded)
            link->HaltRead();
    }
}

QyrProApplication::QyrProApplication(int& argc, char** argv) : QApplication(argc, argv)
{}

namespace {

// F1 asks the window that has the keyboard for help: a window that answers help requests
// itself does; any other shows the topic of its help context (or the contents).
bool HelpKey(QObject* receiver, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget || ui::HelpContextOf(widget) == 0)
        return false; // the main window's own F1: Help > Contents
    if (event->type() == QEvent::ShortcutOverride) {
        // The key stays with the window, so it is not the main window's shortcut.
        key->accept();
        return true;
    }
    QWidget* form = widget;
    while (form->parentWidget() && !form->isWindow() &&
           !qobject_cast<QMdiSubWindow*>(form->parentWidget()))
        form = form->parentWidget();
    QHelpEvent ask(QEvent::WhatsThis, QPoint(), QCursor::pos());
    if (QApplication::sendEvent(form, &ask) && ask.isAccepted())
        return true;
    const TMainForm* main = MainForm();
    ui::ShowContextHelp(widget, ui::ToQString(main ? main->State().HelpFile : LinkHelpFile));
    return true;
}

} // namespace

bool QyrProApplication::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    RunGuarded([&] {
        AppMessageHook();
        if (HelpKey(receiver, event)) {
            handled = true;
            return;
        }
        handled = QApplication::notify(receiver, event);
    });
    return handled;
}

} // namespace qyr::shell
