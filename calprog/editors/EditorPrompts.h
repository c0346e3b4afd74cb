#pragma once

// The two questions the editing engine asks the user, free of Qt: a value or formula for a
// selection (the selection editor) and the injections per engine revolution (the duty-cycle
// dialog). The program installs the dialogs (InstallEditorPrompts in EditorDialogs.h); tests
// install answers of their own. Without an answerer both questions give nothing, as Cancel.
#include <functional>
#include <optional>
#include <string>

namespace qyr::editors {

// The text typed under the prompt, or nothing on Cancel. preset, when given, stands in the
// value line as the dialog opens.
using SelectionValueAsk = std::function<std::optional<std::string>(
    const std::string& prompt, const std::optional<std::string>& preset)>;
// 0 (half an injection per revolution), 1 or 2, or nothing on Cancel.
using InjectionsAsk = std::function<std::optional<int>()>;

// Each returns the answerer it replaces.
SelectionValueAsk SetSelectionValueAsk(SelectionValueAsk ask);
InjectionsAsk SetInjectionsAsk(InjectionsAsk ask);

std::optional<std::string> AskSelectionValue(const std::string& prompt,
                                             const std::optional<std::string>& preset = {});
std::optional<int> AskInjectionsPerRevolution();

// The duty-cycle dialog's answer: first SeqButton (0), then PairedButton (1), otherwise 2.
int DutyCycleCode(bool seqChecked, bool pairedChecked);

} // namespace qyr::editors
