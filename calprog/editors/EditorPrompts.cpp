/*
 * Keeps one replaceable answerer for each question the engine can ask and one opener for the
 * injector window. The Set functions swap these callbacks, and the Ask and Open functions look up
 * the current one at each call. With none installed, a question returns nothing, which callers
 * can't tell from Cancel.
 */
#include "calprog/editors/EditorPrompts.h"

#include "calprog/model/MessageCaption.h"
#include "platform/os/MessageBox.h"

#include <utility>

namespace qyr::editors {

namespace {

SelectionValueAsk& SelectionAnswerer()
{
    // A static inside the function is built at its first use, so an answerer can be installed
    // however early in the program's start.
    static SelectionValueAsk ask;
    return ask;
}

CheckedSelectionValueAsk& CheckedSelectionAnswerer()
{
    static CheckedSelectionValueAsk ask;
    return ask;
}

InjectionsAsk& InjectionsAnswerer()
{
    static InjectionsAsk ask;
    return ask;
}

InjectorChangesOpen& InjectorChangesOpener()
{
    static InjectorChangesOpen open;
    return open;
}

} // namespace

SelectionValueAsk SetSelectionValueAsk(SelectionValueAsk ask)
{
    // The old answerer goes back to the caller, who can put it in place again later.
    return std::exchange(SelectionAnswerer(), std::move(ask));
}

CheckedSelectionValueAsk SetCheckedSelectionValueAsk(CheckedSelectionValueAsk ask)
{
    return std::exchange(CheckedSelectionAnswerer(), std::move(ask));
}

InjectionsAsk SetInjectionsAsk(InjectionsAsk ask)
{
    return std::exchange(InjectionsAnswerer(), std::move(ask));
}

InjectorChangesOpen SetInjectorChangesOpen(InjectorChangesOpen open)
{
    return std::exchange(InjectorChangesOpener(), std::move(open));
}

void OpenInjectorChanges(EditorHost* host, const model::CalibrationRef& calibration,
                         const model::Ini<model::Stdcom>& definition)
{
    if (const InjectorChangesOpen& open = InjectorChangesOpener())
        open(host, calibration, definition);
}

std::optional<std::string> AskSelectionValue(const std::string& prompt,
                                             const std::optional<std::string>& preset)
{
    const SelectionValueAsk& ask = SelectionAnswerer();
    return ask ? ask(prompt, preset) : std::nullopt;
}

std::optional<std::string> AskCheckedSelectionValue(const std::string& prompt,
                                                    const std::optional<std::string>& preset,
                                                    const AnswerCheck& check)
{
    // This answerer runs the check itself; its answer is not checked again here.
    if (const CheckedSelectionValueAsk& ask = CheckedSelectionAnswerer())
        return ask(prompt, preset, check);
    std::optional<std::string> shown = preset;
    // Only an accepted text or nothing ends this loop, so a plain answerer must not repeat a
    // refused text for ever.
    for (;;) {
        std::optional<std::string> answer = AskSelectionValue(prompt, shown);
        if (!answer)
            return std::nullopt;
        // An empty check accepts whatever was typed.
        const std::optional<std::string> refusal = check ? check(*answer) : std::nullopt;
        if (!refusal)
            return answer;
        os::ShowMessage(*refusal, model::MessageCaption(), os::MsgIcon::Warning);
        shown = std::move(answer);
    }
}

std::optional<int> AskInjectionsPerRevolution()
{
    const InjectionsAsk& ask = InjectionsAnswerer();
    if (!ask)
        return std::nullopt;
    const std::optional<int> code = ask();
    // Only the three codes the engine knows.
    if (code && (*code < 0 || *code > 2))
        return std::nullopt;
    return code;
}

int DutyCycleCode(bool seqChecked, bool pairedChecked)
{
    // The first button wins if both are checked.
    if (seqChecked)
        return 0;
    return pairedChecked ? 1 : 2;
}

} // namespace qyr::editors
