#pragma once

#include <QApplication>

#include <functional>
#include <string>

namespace qyr::shell {

// Shows what a handler threw as the "Problem" box; the program then goes on with the next
// event. A throw that is not a std::exception reports an empty message.
void AppExceptionHandler(const std::string& message);
// Runs fn and reports what it throws through AppExceptionHandler instead of passing it on.
void RunGuarded(const std::function<void()>& fn);

// The calibration program's application object: every event handler runs guarded, so an
// exception that reaches the event loop is one box and never the end of the program.
class QyrProApplication : public QApplication
{
public:
    QyrProApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace qyr::shell
