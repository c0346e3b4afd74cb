#include "QyrProApplication.h"

#include "StartUp.h"
#include "TMainForm.h"

#include "os/MessageBox.h"

#include <exception>

namespace qyr::shell {

void AppExceptionHandler(const std::string& message)
{
    TMainForm* form = MainForm();
    std::string maker = form ? form->MakerText : " Qyr ";
    qyr::os::ShowMessage(ProblemText(ProgramTitle(), maker, message), "Problem",
                         qyr::os::MsgIcon::Warning, qyr::os::MsgButtons::Ok);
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

bool& LinkReadsHalted()
{
    static bool halted = false;
    return halted;
}

LinkReadControl*& LinkStatusWindow()
{
    static LinkReadControl* window = nullptr;
    return window;
}

void AppMessageHook(bool startsMoveOrSize)
{
    LinkReadControl* link = LinkStatusWindow();
    bool loaded = link && link->LinkLibraryLoaded();
    if (LinkReadsHalted() && loaded) {
        LinkReadsHalted() = false;
        link->ContinueRead();
    }
    if (startsMoveOrSize) {
        // Set even without a link, and then cleared only once a link with its library exists.
        LinkReadsHalted() = true;
        if (loaded)
            link->HaltRead();
    }
}

QyrProApplication::QyrProApplication(int& argc, char** argv) : QApplication(argc, argv)
{}

bool QyrProApplication::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    RunGuarded([&] {
        AppMessageHook();
        handled = QApplication::notify(receiver, event);
    });
    return handled;
}

} // namespace qyr::shell
