#include "calprog/editors/EditorPrompts.h"

#include <utility>

namespace qyr::editors {

namespace {

SelectionValueAsk& SelectionAnswerer()
{
    static SelectionValueAsk ask;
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
    return std::exchange(SelectionAnswerer(), std::move(ask));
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
    if (seqChecked)
        return 0;
    return pairedChecked ? 1 : 2;
}

} // namespace qyr::editors
