/*
 * Connects the editors' prompt hooks to modal dialogs and ties the shared selection form and
 * clipboard to holder objects. Each hook runs its form when called, and those that ask for a value
 * return nothing unless the user confirms. The selection form is looked up at each call, while the
 * other two dialogs are created afresh.
 */
#include "calprog/editors/EditorDialogs.h"

#include "calprog/editors/EditorPrompts.h"
#include "calprog/editors/QtClipboardText.h"
#include "calprog/editors/TDutyCycleForm.h"
#include "calprog/editors/TFuelModForm.h"
#include "calprog/editors/TSelForm.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/Owned.h"
#include "platform/ui/Text.h"

namespace qyr::editors {

void InstallEditorPrompts(QWidget* owner)
{
    // The plain prompt is the checked one with nothing to check.
    const auto ask = [](const std::string& prompt, const std::optional<std::string>& preset,
                        const AnswerCheck& check) -> std::optional<std::string> {
        TSelForm* form = SelForm();
        if (!form)
            return std::nullopt;
        form->SetPrompt(ui::ToQString(prompt));
        if (preset)
            form->SetValue(ui::ToQString(*preset));
        form->SetCheck(check);
        // The form can be destroyed while its modal loop runs; the QPointer then turns null and
        // the form is not touched again.
        const QPointer<TSelForm> alive(form);
        const int result = ui::ExecModal(*form);
        if (!alive)
            return std::nullopt;
        // The same form serves later prompts, so this caller's check must not stay on it.
        form->SetCheck({});
        if (result != ui::mrOk)
            return std::nullopt;
        return ui::FromQString(form->Value());
    };
    SetSelectionValueAsk(
        [ask](const std::string& prompt, const std::optional<std::string>& preset) {
            return ask(prompt, preset, {});
        });
    SetCheckedSelectionValueAsk(ask);
    // The hooks can outlive the owner; the QPointer then gives the dialogs a null parent instead
    // of a dangling one.
    const QPointer<QWidget> parent(owner);
    SetInjectionsAsk([parent]() -> std::optional<int> {
        // On the heap: the owner may close while the dialog runs, and it frees its children.
        const ui::Owned<TDutyCycleForm> form(new TDutyCycleForm(parent));
        DutyCycleForm() = form.get();
        const int result = ui::ExecModal(*form);
        if (!form)
            return std::nullopt;
        return result == ui::mrOk ? std::optional<int>(form->Code()) : std::nullopt;
    });
    SetInjectorChangesOpen([parent](EditorHost* host, const model::CalibrationRef& calibration,
                                    const model::Ini<model::Stdcom>& definition) {
        const ui::Owned<TFuelModForm> form(new TFuelModForm(calibration, definition, host, parent));
        ui::ExecModal(*form);
    });
}

void RemoveEditorPrompts()
{
    SetSelectionValueAsk({});
    SetCheckedSelectionValueAsk({});
    SetInjectionsAsk({});
    SetInjectorChangesOpen({});
}

GlobalClipboardHolder::GlobalClipboardHolder(ZelkClipbrd*& slot)
    : clipboard(std::make_unique<ZelkClipbrd>(MakeQtClipboardText())), entry(slot, clipboard.get())
{}

GlobalClipboardHolder::~GlobalClipboardHolder() = default;

SelectionEditorHolder::SelectionEditorHolder(QWidget* owner) : form(new TSelForm(owner))
{
    // The form is registered before the hooks are installed, since they find it through SelForm().
    SelForm() = form.get();
    InstallEditorPrompts(owner);
}

SelectionEditorHolder::~SelectionEditorHolder()
{
    // A destructor's body runs before its members are destroyed, so the hooks are gone before the
    // form is.
    RemoveEditorPrompts();
}

} // namespace qyr::editors
