#pragma once

// One paint of a top-level window as one window operation (logmodel::DataFileOperation). The
// screen asks for every part of a window due for painting in one update request (a graph's
// paper, its y labels, its values panel, its status bar, the windows beside it), and each part
// reaches the files it shows on its own: within the request each file is asked about once.
#include <QObject>

class QWidget;

namespace qyr::graphs {

class PaintOperation : public QObject
{
    Q_OBJECT

public:
    // Makes the paints of widget's top-level window one operation each; once per window,
    // however often it is asked.
    static void Install(QWidget& widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PaintOperation(QObject* parent) : QObject(parent) {}
    bool painting_ = false;
};

} // namespace qyr::graphs
