#pragma once

class QWidget;

namespace qyr::editors {

// Answers the engine's questions (EditorPrompts.h) with the selection editor SelForm() and a
// new TDutyCycleForm owned by owner, both run through ui::ExecModal. The main window calls it
// once SelForm() exists.
void InstallEditorPrompts(QWidget* owner);
// Takes the answerers away again (the main window's close).
void RemoveEditorPrompts();

} // namespace qyr::editors
