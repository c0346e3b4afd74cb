#pragma once

// A paint device for print tests: it keeps every text drawn on it with its place and page, and
// the bounds of every line, and draws nothing.
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSize>

#include <algorithm>
#include <string>
#include <vector>

namespace testsupport {

// A page that keeps what is printed on it, page by page: texts, and the bounds of each
// line (lines reach the engine as polygons).
class TextPage : public QPaintDevice
{
public:
    struct Text
    {
        int page;
        QPointF at;
        std::string text;
    };
    struct Line
    {
        int page;
        QRectF bounds;
    };
    TextPage(int width, int height, int dpi = 300) : width(width), height(height), dpi(dpi)
    {
        engine.page = this;
    }
    QPaintEngine* paintEngine() const override { return &engine; }
    QSize Size() const { return {width, height}; }
    bool NewPage()
    {
        ++page;
        return true;
    }
    int Count(const std::string& text) const
    {
        return int(std::count_if(texts.begin(), texts.end(),
                                 [&](const Text& t) { return t.text == text; }));
    }

    std::vector<Text> texts;
    std::vector<Line> lines;
    int page = 0;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return width;
        case PdmHeight:
            return height;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return dpi;
        case PdmWidthMM:
            return width * 254 / (10 * dpi);
        case PdmHeightMM:
            return height * 254 / (10 * dpi);
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 1 << 24;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    struct Engine : QPaintEngine
    {
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override
        {
            page->lines.push_back(
                {page->page, QPolygonF(QList<QPointF>(points, points + count)).boundingRect()});
        }
        void drawTextItem(const QPointF& at, const QTextItem& item) override
        {
            page->texts.push_back({page->page, at, item.text().toStdString()});
        }
        Type type() const override { return QPaintEngine::User; }
        TextPage* page = nullptr;
    };
    mutable Engine engine;
    int width;
    int height;
    int dpi;
};

} // namespace testsupport
