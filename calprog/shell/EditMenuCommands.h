#pragma once

// The Edit menu: undo and redo of whole edits, and Copy and Paste for the active editor window.
namespace qyr::shell {

class CommandFrame;
struct ProgramState;

class EditMenuCommands
{
public:
    // frame waits for the ECU; state is the changed state an undo or redo sets.
    EditMenuCommands(CommandFrame& frame, ProgramState& state) : frame_(frame), state_(state) {}

    // Published handlers. The menu's own click sets Undo and Redo from the current image's
    // history as the menu opens.
    void EditMenuClick();
    void UndoMenuClick();
    void RedoMenuClick();
    void CopyMenuClick();
    void PasteMenuClick();

private:
    // Writes the current image's previous (undo) or next (redo) step back.
    void ReplayStep(bool undo);
    void RouteClipboard(bool paste);

    CommandFrame& frame_;
    ProgramState& state_;
};

} // namespace qyr::shell
