#pragma once

// The Help menu: contents, context-sensitive help, the context window and About; and the
// context window's tool button.
namespace qyr::shell {

class CommandFrame;
struct ProgramState;

class HelpMenuCommands
{
public:
    // state holds the help file context help opens and the program's context help.
    HelpMenuCommands(CommandFrame& frame, ProgramState& state) : frame_(frame), state_(state) {}

    // Published handlers.
    void ContentsClick();
    // The item has its new check mark when this runs: context help follows it, and the
    // settings keep it for the next start.
    void ContextSensitiveHelpClick();
    void ContextWindow1Click();
    void AboutClick();
    void ContextButtonClick() { ContextWindow1Click(); }

private:
    CommandFrame& frame_;
    ProgramState& state_;
};

} // namespace qyr::shell
