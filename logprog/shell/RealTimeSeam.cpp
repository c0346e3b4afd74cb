#include "RealTimeSeam.h"

namespace qyr::logshell {

namespace {

RealTimeWindowFactory& Factory()
{
    static RealTimeWindowFactory factory;
    return factory;
}

} // namespace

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
