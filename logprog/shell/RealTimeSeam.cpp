/*
 * Holds one replaceable window factory and one layout dialog for the whole process, each in a
 * function-local static that is built on first use. Installing one returns the one before, so a
 * caller can put it back; with nothing installed, the calls give false or nullptr.
 */
#include "logprog/shell/RealTimeSeam.h"

namespace qyr::logshell {

namespace {

RealTimeWindowFactory& Factory()
{
    static RealTimeWindowFactory factory;
    return factory;
}

LayoutDialog& Layout()
{
    static LayoutDialog dialog;
    return dialog;
}

} // namespace

LayoutDialog SetLayoutDialog(LayoutDialog dialog)
{
    LayoutDialog previous = std::move(Layout());
    Layout() = std::move(dialog);
    return previous;
}

bool RunLayoutDialog(QWidget* parent, int& style, int& side, int& percent)
{
    return Layout() && Layout()(parent, style, side, percent);
}

RealTimeWindowFactory SetRealTimeWindowFactory(RealTimeWindowFactory factory)
{
    RealTimeWindowFactory previous = std::move(Factory());
    Factory() = std::move(factory);
    return previous;
}

RealTimeWindowLink* MakeRealTimeWindow(RealTimeHost& host, QWidget* parent)
{
    return Factory() ? Factory()(host, parent) : nullptr;
}

} // namespace qyr::logshell
