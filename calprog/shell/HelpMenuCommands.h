#pragma once

// The Help menu: contents, context-sensitive help, the context window and About; and the
// context window's tool button.
namespace qyr::shell {

class CommandFrame;

class HelpMenuCommands
{
public:
    explicit HelpMenuCommands(CommandFrame& frame) : frame_(frame) {}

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
};

} // namespace qyr::shell
