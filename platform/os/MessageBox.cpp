/*
 * Passes message boxes to the one handler installed for the process and works out the answers used
 * when no box appears. Whether given loose arguments or a whole request, ShowMessage copies the
 * handler under the mutex and calls the copy after releasing it. DefaultAnswer and WithdrawnAnswer
 * test their candidates with HasButton, so they agree on which answers a box offers.
 */
#include "platform/os/MessageBox.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace qyr::os {
namespace {

std::mutex& HandlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Built on first use, so code that runs during static initialisation finds a valid, empty handler.
// Hold HandlerMutex while using the reference.
MessageHandler& Handler()
{
    static MessageHandler handler;
    return handler;
}

} // namespace

MsgAnswer FirstButton(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel:
        return MsgAnswer::Yes;
    case MsgButtons::RetryCancel:
    case MsgButtons::RetryIgnoreCancel:
        return MsgAnswer::Retry;
    case MsgButtons::AbortRetryIgnore:
        return MsgAnswer::Abort;
    case MsgButtons::Ok:
    case MsgButtons::OkCancel:
        break;
    }
    return MsgAnswer::Ok;
}

bool HasButton(MsgButtons buttons, MsgAnswer answer)
{
    switch (buttons) {
    case MsgButtons::Ok:
        return answer == MsgAnswer::Ok;
    case MsgButtons::OkCancel:
        return answer == MsgAnswer::Ok || answer == MsgAnswer::Cancel;
    case MsgButtons::YesNo:
        return answer == MsgAnswer::Yes || answer == MsgAnswer::No;
    case MsgButtons::YesNoCancel:
        return answer == MsgAnswer::Yes || answer == MsgAnswer::No || answer == MsgAnswer::Cancel;
    case MsgButtons::RetryCancel:
        return answer == MsgAnswer::Retry || answer == MsgAnswer::Cancel;
    case MsgButtons::AbortRetryIgnore:
        return answer == MsgAnswer::Abort || answer == MsgAnswer::Retry ||
               answer == MsgAnswer::Ignore;
    case MsgButtons::RetryIgnoreCancel:
        return answer == MsgAnswer::Retry || answer == MsgAnswer::Ignore ||
               answer == MsgAnswer::Cancel;
    }
    return false;
}

MsgAnswer DefaultAnswer(const MessageBoxRequest& request)
{
    if (request.defaultButton && HasButton(request.buttons, *request.defaultButton))
        return *request.defaultButton;
    return FirstButton(request.buttons);
}

// A ShowMessage on another thread that has already copied the replaced handler can still run it
// after this returns, so what it refers to must outlive such calls.
MessageHandler SetMessageHandler(MessageHandler handler)
{
    std::lock_guard lock(HandlerMutex());
    return std::exchange(Handler(), std::move(handler));
}

MsgAnswer ShowMessage(std::string_view text, std::string_view caption, MsgIcon icon,
                      MsgButtons buttons)
{
    return ShowMessage(text, caption, icon, buttons, 0);
}

MsgAnswer ShowMessage(std::string_view text, std::string_view caption, MsgIcon icon,
                      MsgButtons buttons, int helpContext, std::optional<MsgAnswer> defaultButton)
{
    // Calling a copy outside the lock lets the handler itself call ShowMessage or
    // SetMessageHandler, which would otherwise deadlock on this non-recursive mutex.
    MessageHandler handler;
    {
        std::lock_guard lock(HandlerMutex());
        handler = Handler();
    }
    MessageBoxRequest request;
    request.text = std::string(text);
    request.caption = std::string(caption);
    request.icon = icon;
    request.buttons = buttons;
    request.helpContext = helpContext;
    request.defaultButton = defaultButton;
    if (handler)
        return handler(request);
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    // The requested default plays no part here: a YesNo box with default No still answers Yes.
    return FirstButton(buttons);
}

MsgAnswer ShowMessage(const MessageBoxRequest& request)
{
    // Tested before the handler is looked up, so a withdrawn request is not printed either.
    if (request.withdrawal && request.withdrawal->Withdrawn())
        return WithdrawnAnswer(request.buttons);
    MessageHandler handler;
    {
        std::lock_guard lock(HandlerMutex());
        handler = Handler();
    }
    if (handler)
        return handler(request);
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return FirstButton(request.buttons);
}

MsgAnswer WithdrawnAnswer(MsgButtons buttons)
{
    // The order decides: YesNoCancel gives Cancel although it also has No. AbortRetryIgnore has
    // none of the three and ends at Abort.
    for (MsgAnswer answer : {MsgAnswer::Cancel, MsgAnswer::No, MsgAnswer::Ok})
        if (HasButton(buttons, answer))
            return answer;
    return MsgAnswer::Abort;
}

} // namespace qyr::os
