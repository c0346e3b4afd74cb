#pragma once

// The two questions the editing engine asks the user, free of Qt: a value or formula for a
// selection (the selection editor) and the injections per engine revolution (the duty-cycle
// dialog); and the "Injector Changes" window it opens. The program installs the dialogs
// (InstallEditorPrompts in EditorDialogs.h); tests install answers of their own. Without an
// answerer both questions give nothing, as Cancel, and no window opens.
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Ini.h"

#include <functional>
#include <optional>
#include <string>

namespace qyr::editors {

class EditorHost;

// The text typed under the prompt, or nothing on Cancel. preset, when given, stands in the
// value line as the dialog opens.
using SelectionValueAsk = std::function<std::optional<std::string>(
    const std::string& prompt, const std::optional<std::string>& preset)>;
// Why an answer cannot be taken, or nothing to take it.
using AnswerCheck = std::function<std::optional<std::string>(const std::string& answer)>;
// The text typed under the prompt that check took, or nothing on Cancel: the dialog stays open
// over an answer check refuses, the reason shown, so that the user retypes.
using CheckedSelectionValueAsk = std::function<std::optional<std::string>(
    const std::string& prompt, const std::optional<std::string>& preset, const AnswerCheck& check)>;
// 0 (half an injection per revolution), 1 or 2, or nothing on Cancel.
using InjectionsAsk = std::function<std::optional<int>()>;
// Runs the "Injector Changes" window for the definition modally and frees it when it closes;
// host: the opening window's, which the recalibration reports to.
using InjectorChangesOpen =
    std::function<void(EditorHost* host, const model::CalibrationRef& calibration,
                       const model::Ini<model::Stdcom>& definition)>;

// Each returns the answerer it replaces.
SelectionValueAsk SetSelectionValueAsk(SelectionValueAsk ask);
CheckedSelectionValueAsk SetCheckedSelectionValueAsk(CheckedSelectionValueAsk ask);
InjectionsAsk SetInjectionsAsk(InjectionsAsk ask);
InjectorChangesOpen SetInjectorChangesOpen(InjectorChangesOpen open);

std::optional<std::string> AskSelectionValue(const std::string& prompt,
                                             const std::optional<std::string>& preset = {});
// An answer the check takes, or nothing on Cancel. A refused answer never ends the question:
// the program's dialog stays open with the reason shown; an answerer of plain answers (a test's)
// is asked again, the refused answer standing in the value line, after the reason is shown.
std::optional<std::string> AskCheckedSelectionValue(const std::string& prompt,
                                                    const std::optional<std::string>& preset,
                                                    const AnswerCheck& check);
std::optional<int> AskInjectionsPerRevolution();
void OpenInjectorChanges(EditorHost* host, const model::CalibrationRef& calibration,
                         const model::Ini<model::Stdcom>& definition);

// The duty-cycle dialog's answer: first SeqButton (0), then PairedButton (1), otherwise 2.
int DutyCycleCode(bool seqChecked, bool pairedChecked);

} // namespace qyr::editors
