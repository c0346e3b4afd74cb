/*
 * Makes graph windows through one replaceable factory held in a function-local static; while that
 * factory is empty, MakeGraphWindow builds a TListGraph as a child of the given parent.
 */
#include "logprog/shell/GraphWindowSeam.h"

#include "logprog/shell/ListGraph.h"

namespace qyr::logshell {

namespace {

GraphWindowFactory& Factory()
{
    static GraphWindowFactory factory;
    return factory;
}

} // namespace

GraphWindowFactory SetGraphWindowFactory(GraphWindowFactory factory)
{
    GraphWindowFactory previous = std::move(Factory());
    Factory() = std::move(factory);
    return previous;
}

GraphWindowLink* MakeGraphWindow(QWidget* parent)
{
    if (Factory())
        return Factory()(parent);
    return new TListGraph(parent);
}

} // namespace qyr::logshell
