#pragma once

// A paint device for print tests: it keeps every text drawn on it with its place and page, and
// draws nothing else.
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPointF>
#include <QSize>

#include <algorithm>
#include <string>
#include <vector>

namespace testsupport {

// A page that keeps the texts printed on it, page by page.
class TextPage : public QPaintDevice
{
public:
    struct Text
    {
        int page;
        QPointF at;
        std::string text;
    };
    TextPage(int width, int height) : width(width), height(height) { engine.page = this; }
    QPaintEngine* paintEngine() const override { return &engine; }
    bool NewPage()
    {
        ++page;
        return true;
    }
    QSize Size() const { return {width, height}; }
    int Count(const std::string& text) const
    {
        return int(std::count_if(texts.begin(), texts.end(),
                                 [&](const Text& t) { return t.text == text; }));
    }

    std::vector<Text> texts;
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
            return 300;
        case PdmWidthMM:
            return width * 254 / 3000;
        case PdmHeightMM:
            return height * 254 / 3000;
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
        // Lines reach the engine as polygons; the two defaults call each other.
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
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
};

} // namespace testsupport
