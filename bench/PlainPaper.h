#pragma once

// The plain peers of the graph window's benchmarks: a widget that shows a picture of the paper
// and, over it, a layer moved sideways, painting only what it is asked to, and a widget that
// shows a column of texts. Nothing of the graph window's own code.
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <string>
#include <vector>

namespace qyr::bench {

class PlainPaper : public QWidget
{
public:
    QImage Paper;
    QImage Layer; // drawn at LayerShift over the paper when not null
    int LayerShift = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.setClipRegion(event->region());
        p.drawImage(0, 0, Paper);
        if (!Layer.isNull())
            p.drawImage(LayerShift, 0, Layer);
    }
};

class PlainTexts : public QWidget
{
public:
    std::vector<std::string> Rows;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        const int height = p.fontMetrics().height();
        for (size_t i = 0; i < Rows.size(); ++i)
            p.drawText(4, int(i + 1) * height, QString::fromStdString(Rows[i]));
    }
};

} // namespace qyr::bench
