#include "logprog/graphs/PaintOperation.h"

#include "logprog/model/DFMgr.h"

#include <QEvent>
#include <QWidget>

namespace qyr::graphs {

void PaintOperation::Install(QWidget& widget)
{
    QWidget* top = widget.window();
    if (!top || top->findChild<PaintOperation*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    top->installEventFilter(new PaintOperation(top));
}

bool PaintOperation::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::UpdateRequest || painting_)
        return false;
    // The window paints every part due within its own handling of the request: that handling,
    // inside the operation, is the request's.
    painting_ = true;
    const logmodel::DataFileOperation operation;
    static_cast<QObject*>(watched)->event(event);
    painting_ = false;
    return true;
}

} // namespace qyr::graphs
