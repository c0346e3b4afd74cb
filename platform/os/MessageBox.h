#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qyr::os {

enum class MsgIcon
{
    None,
    Information,
    Warning,
    Error,
    Question,
};

enum class MsgButtons
{
    Ok,
    OkCancel,
    YesNo,
    YesNoCancel,
    RetryCancel,
    AbortRetryIgnore,
    RetryIgnoreCancel,
};

enum class MsgAnswer
{
    Ok = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
};

// A box that says what may stop being true while it is up: its owner withdraws it then, and
// the box closes as Escape would close it. Made and withdrawn on the UI thread; the handler
// showing the box names how to close it while it is up.
class MessageWithdrawal
{
public:
    void Withdraw()
    {
        withdrawn_ = true;
        if (auto close = std::move(close_))
            close();
    }
    bool Withdrawn() const { return withdrawn_; }
    // The handler's: how to close the box while it is up (empty: it is no longer up).
    void WhileUp(std::function<void()> close) { close_ = std::move(close); }

private:
    bool withdrawn_ = false;
    std::function<void()> close_;
};

struct MessageBoxRequest
{
    std::string text;
    std::string caption;
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
    // 0: none; else the box also has a Help button that opens this topic of the program's
    // help and leaves the box open.
    int helpContext = 0;
    // The button Enter presses; none (or one the box lacks): the first.
    std::optional<MsgAnswer> defaultButton = std::nullopt;
    // Set: the box can be withdrawn while it is up; one already withdrawn is not shown.
    std::shared_ptr<MessageWithdrawal> withdrawal = nullptr;
};

// The one seam through which every message box of the suite is shown. Model code and the
// libraries call ShowMessage; a program installs its dialogs, tests install a recorder.
//
// Threads: ShowMessage may be called from any thread, the link library's worker included,
// and returns the answer on the calling thread. The handler decides where the box runs: the
// program's Qt handler shows every box on the UI thread, handing a box raised on another
// thread over with a blocking queued call and waiting for the answer (so the UI thread must
// never wait for such a thread without turning its event loop); the recording handler of
// tests records and answers on whichever thread calls it.
using MessageHandler = std::function<MsgAnswer(const MessageBoxRequest&)>;

// Installs handler for the whole process and returns the one it replaces.
MessageHandler SetMessageHandler(MessageHandler handler);

// Shows a box through the installed handler. Without one, the text goes to standard error
// and the answer is the first button (Ok, Yes, Retry or Abort).
MsgAnswer ShowMessage(std::string_view text, std::string_view caption, MsgIcon icon = MsgIcon::None,
                      MsgButtons buttons = MsgButtons::Ok);
// The same with a Help button for that help context (0: none) and the button Enter presses.
MsgAnswer ShowMessage(std::string_view text, std::string_view caption, MsgIcon icon,
                      MsgButtons buttons, int helpContext,
                      std::optional<MsgAnswer> defaultButton = std::nullopt);

// The same for a request made whole, withdrawal included: a box withdrawn before it is shown
// is not shown and gives the answer Escape gives (WithdrawnAnswer).
MsgAnswer ShowMessage(const MessageBoxRequest& request);
// The answer of a withdrawn box, as Escape closes it: Cancel, else No, else Ok, else Abort.
MsgAnswer WithdrawnAnswer(MsgButtons buttons);

// The answer that pressing the first button of a box gives.
MsgAnswer FirstButton(MsgButtons buttons);
// Whether the box has the button that gives answer.
bool HasButton(MsgButtons buttons, MsgAnswer answer);
// The answer of the button Enter presses in the box.
MsgAnswer DefaultAnswer(const MessageBoxRequest& request);

} // namespace qyr::os
