#pragma once

// The graph's drawing calls on a QPainter: the window's paper and strip (QImage, RGB32,
// no antialiasing) and the printed page.
#include "logprog/graphs/GraphCanvas.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>

#include <memory>
#include <optional>
#include <vector>

class QImage;
class QPainter;

namespace qyr::ui {
class AliasedLines;
}

namespace qyr::graphs {

QColor ToQColor(Colour colour);

class QtGraphCanvas : public GraphCanvas
{
public:
    // The painter must be active; width and height are those of the area drawn on.
    QtGraphCanvas(QPainter& painter, int32_t width, int32_t height);
    // Writes the traces it kept: the painter may be used on after the canvas.
    ~QtGraphCanvas() override;

    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    void SetPen(Colour colour, int32_t width, PenStyle style) override;
    void SetRasterOp(RasterOp op) override;
    void Line(Point from, Point to) override;
    void Polyline(const Point* points, size_t count) override;
    void FillRect(const Rect& rect, Colour colour) override;
    void FrameRect(const Rect& rect, Colour colour) override;
    void SetFont(const std::string& family, int32_t points) override;
    void SetTextColour(Colour colour) override;
    void Text(int32_t x, int32_t y, const std::string& text) override;
    int32_t TextWidth(const std::string& text) override;
    int32_t TextHeight(const std::string& text) override;
    void SetClip(const Rect& rect) override;
    void ClearClip() override;
    void MarkerBitmap(int32_t kind, Point at) override;
    void MarkerBitmap(int32_t kind, const Rect& into) override;

private:
    // Draws the polyline straight into the painter's image where its pixels can be matched;
    // kept, it is written with the polylines kept after it by Flush.
    bool Direct(const QPoint* points, size_t count, bool keep);
    // The kept polylines written: before anything else draws on the image.
    void Flush();

    QPainter& painter_;
    int32_t width_;
    int32_t height_;
    QColor text_;
    std::vector<QPoint> points_;
    // The clip the canvas set, when it set one; the painter's clip is the canvas's own.
    std::optional<QRect> clip_;
    bool painterClipped_ = false; // the painter came with a clip of its own
    // The direct lines of the image they were made for. Consecutive traces are kept and written
    // together, each pixel once, however many traces of a plot cover it.
    std::unique_ptr<ui::AliasedLines> lines_;
    const QImage* linesImage_ = nullptr;
    const uchar* linesBits_ = nullptr;
};

} // namespace qyr::graphs
