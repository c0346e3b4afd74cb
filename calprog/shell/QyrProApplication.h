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

// What the message hook asks of the link status window while it exists.
class LinkReadControl
{
public:
    virtual ~LinkReadControl() = default;
    // The link library is loaded and its reads can be halted.
    virtual bool LinkLibraryLoaded() const = 0;
    virtual void HaltRead() = 0;
    virtual void ContinueRead() = 0;
};

// Runs for every event the application dispatches. Live reads halted while a window was moved
// or sized resume with the next event; startsMoveOrSize halts them. Window managers here move
// and size windows without holding up our event loop, so nothing starts such a halt yet.
void AppMessageHook(bool startsMoveOrSize = false);

// The calibration program's application object: every event handler runs guarded, so an
// exception that reaches the event loop is one box and never the end of the program.
class QyrProApplication : public QApplication
{
public:
    QyrProApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace qyr::shell
