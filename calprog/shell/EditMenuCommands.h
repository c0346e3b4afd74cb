#pragma once

// The Edit menu: undo and redo of whole edits, and Copy and Paste for the active editor window.
namespace qyr::shell {

class CommandFrame;
class TMainForm;

class EditMenuCommands
{
public:
    // program is the main window's changed state and its wait for the ECU.
    EditMenuCommands(CommandFrame& frame, TMainForm& program) : frame_(frame), program_(program)
    {}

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
    TMainForm& program_;
};

} // namespace qyr::shell
