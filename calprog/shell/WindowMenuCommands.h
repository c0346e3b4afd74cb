#pragma once

// The Window menu's commands: tile, cascade, arrange, minimise, close and close all, over the
// frame's work area and the program's open views.
namespace qyr::shell {

class CommandFrame;
struct ProgramState;

class WindowMenuCommands
{
public:
    // state is the calibration whose views Close All closes.
    WindowMenuCommands(CommandFrame& frame, const ProgramState& state)
        : frame_(frame), state_(state)
    {}

    // Published handlers.
    void TileItemClick();
    void CascadeItemClick();
    void ArrangeAllItemClick();
    void MinimiseItemClick();
    void CloseItemClick();
    // Closes every view of the current calibration, the option groups and every window of the
    // work area. While connected it asks first whether the link (and with it the calibration)
    // is to end too: No closes the rest, Cancel nothing.
    void CloseAll1Click();
    // The same without asking; the first step of closing a calibration. withLink false keeps
    // the ECU Status window and so the link.
    void CloseAllWindows(bool withLink);

private:
    CommandFrame& frame_;
    const ProgramState& state_;
};

} // namespace qyr::shell
