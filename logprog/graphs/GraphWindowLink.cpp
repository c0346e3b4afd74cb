#include "logprog/graphs/GraphWindowLink.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace qyr::graphs {

std::vector<GraphWindowLink*> GraphWindows(QMdiArea& area)
{
    std::vector<GraphWindowLink*> graphs;
    for (QMdiSubWindow* window : area.subWindowList())
        if (auto* graph = dynamic_cast<GraphWindowLink*>(window->widget()))
            graphs.push_back(graph);
    return graphs;
}

GraphWindowLink* CurrentGraph(QMdiArea& area)
{
    // The current child stays current while another program has the focus.
    QMdiSubWindow* window = area.currentSubWindow();
    if (!window)
        return nullptr;
    if (auto* graph = dynamic_cast<GraphWindowLink*>(window->widget()))
        return graph;
    auto* owned = dynamic_cast<OwnedByGraph*>(window->widget());
    return owned ? owned->OwningGraph() : nullptr;
}

GraphWindowLink* ActiveGraph(QMdiArea& area)
{
    GraphWindowLink* graph = CurrentGraph(area);
    if (!graph)
        return nullptr;
    QMdiSubWindow* window = area.currentSubWindow();
    QMdiSubWindow* owned = nullptr;
    if (window->widget() != &graph->Widget()) {
        // The owner comes to the front and takes the focus.
        owned = window;
        for (QMdiSubWindow* sub : area.subWindowList())
            if (sub->widget() == &graph->Widget())
                window = sub;
        area.setActiveSubWindow(window);
    }
    window->raise();
    // The owned window the user was at (an alarm report shown as the file opened) stays in
    // front of its graph: behind it, only the Window menu would find it again.
    if (owned)
        owned->raise();
    return graph;
}

GraphWindowLink* ActiveGraphWindow(QMdiArea& area)
{
    QMdiSubWindow* window = area.currentSubWindow();
    return window ? dynamic_cast<GraphWindowLink*>(window->widget()) : nullptr;
}

GraphNavigationLink* Navigation(GraphWindowLink* graph)
{
    return dynamic_cast<GraphNavigationLink*>(graph);
}

} // namespace qyr::graphs
