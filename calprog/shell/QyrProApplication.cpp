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

QyrProApplication::QyrProApplication(int& argc, char** argv) : QApplication(argc, argv)
{}

bool QyrProApplication::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    RunGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace qyr::shell
