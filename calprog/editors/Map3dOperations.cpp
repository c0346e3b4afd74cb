// The interactive side of the 3-D map picture: picking and selecting cells, stepping them,
// dragging the anchor's value, and the live operating point. Every mark is state painted over
// the shown picture by DrawMarks, so moving one costs a few lines, never a new picture.
#include "calprog/editors/EditBatch.h"
#include "calprog/editors/Map3d.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/editors/TMapInfo.h"

#include "calprog/model/AxisBreakpoints.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ViewRefresh.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Text.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace qyr::editors {

using model::CellState;
using model::Map;
using model::Stdcom;

// StepSelection and CommitDrag show this text in place of their writes.
const char* const Map3dReadOnlyText = "This map is read-only and cannot be modified.";

namespace {

// Inverts the pixels of each line of a 32-bit image, from its first point up to but not
// including its last (so the lines of a polyline meet without inverting a pixel twice); what
// lies outside the image is left out. Inverting the same lines again restores the image.
void InvertLines(QImage& picture, const std::vector<QLine>& lines)
{
    // The loop below treats a pixel as one 32-bit word, so an image of another depth is left as it
    // is.
    if (lines.empty() || picture.depth() != 32)
        return;
    const int w = picture.width();
    const int h = picture.height();
    // Counted in pixels, not bytes, because pixels is a 32-bit pointer.
    const qsizetype stride = picture.bytesPerLine() / 4;
    auto* pixels = reinterpret_cast<uint32_t*>(picture.bits());
    for (const QLine& line : lines) {
        int x = line.x1(), y = line.y1();
        const int dx = std::abs(line.x2() - x), dy = -std::abs(line.y2() - y);
        const int sx = x < line.x2() ? 1 : -1, sy = y < line.y2() ? 1 : -1;
        // Bresenham's line: dy is held negative, so one error term serves all eight directions.
        // From (0, 0) to (3, 1), dx = 3, dy = -1 and the error starts at 2. The inverted pixels
        // are (0, 0), (1, 0) and (2, 1), and the loop ends on reaching (3, 1) without touching it.
        int error = dx + dy;
        // Most lines lie wholly inside: no test per pixel for them.
        const bool inside = unsigned(x) < unsigned(w) && unsigned(y) < unsigned(h) &&
                            unsigned(line.x2()) < unsigned(w) && unsigned(line.y2()) < unsigned(h);
        while (x != line.x2() || y != line.y2()) {
            // A negative coordinate cast to unsigned becomes huge, so one comparison per axis
            // covers both edges. The mask leaves the top byte alone and flips the three colour
            // bytes.
            if (inside || (unsigned(x) < unsigned(w) && unsigned(y) < unsigned(h)))
                pixels[y * stride + x] ^= 0x00FFFFFFu;
            // Taken once before either step, since the x step changes error and the y test must
            // still see the old value.
            const int e2 = 2 * error;
            if (e2 >= dy) {
                error += dy;
                x += sx;
            }
            if (e2 <= dx) {
                error += dx;
                y += sy;
            }
        }
    }
}

// Copies the area of from into to, two images of one size and format.
void CopyArea(QImage& to, const QImage& from, const QRect& area)
{
    // Only the target's bounds are checked, so from must be at least as large as to.
    const QRect r = area.intersected(to.rect());
    if (r.isEmpty())
        return;
    // Goes row by row because only part of each row is copied; bottom() is the last row itself,
    // hence the <= in the loop.
    const int bytes = to.depth() / 8;
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(to.scanLine(y) + r.left() * bytes, from.constScanLine(y) + r.left() * bytes,
                    std::size_t(r.width() * bytes));
}

// The marks' pens: white, inverted onto the picture.
void XorPen(QPainter& canvas, int width)
{
    // XOR with white flips the colour beneath, so the mark shows on light and dark ground alike.
    // Where two separate strokes cross, the second flips the pixel back.
    canvas.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    canvas.setPen(QPen(Qt::white, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    canvas.setBrush(Qt::NoBrush);
}

// ComputePreview and DrawMarkText measure with this font and DrawMarkTextOn draws with it. They
// must all use the same one, or the label no longer fits its box.
QFont LabelFont()
{
    QFont font = QGuiApplication::font();
    font.setStyleStrategy(QFont::NoAntialias);
    font.setPointSize(16);
    font.setBold(true);
    return font;
}

// The change in percent as the label writes it: two decimals, "+" for a rise.
QString PercentText(double p)
{
    char text[64];
    // to_chars ignores the locale, so the decimal separator is a dot everywhere. 12.5 becomes
    // "+12.50%", -3 becomes "-3.00%", and zero gets no sign.
    const auto r = std::to_chars(text, text + sizeof text, p, std::chars_format::fixed, 2);
    QString s = QString::fromLatin1(text, int(r.ptr - text));
    if (p > 0)
        s.prepend(QLatin1Char('+'));
    return s + QLatin1Char('%');
}

// The smallest rectangle holding all the points, edges included: a single point gives a 1 by 1
// rectangle, an empty list a null one.
QRect Bounds(const std::vector<QPoint>& points)
{
    if (points.empty())
        return {};
    int l = points.front().x(), r = l, t = points.front().y(), b = t;
    for (const QPoint& p : points) {
        l = std::min(l, p.x());
        r = std::max(r, p.x());
        t = std::min(t, p.y());
        b = std::max(b, p.y());
    }
    return QRect(QPoint(l, t), QPoint(r, b));
}

// A mark's rectangle with room for its pen.
QRect Padded(const QRect& r)
{
    // A null rectangle must stay null: padded, it would become a 6 by 6 area at the origin and be
    // repainted for a mark that isn't there.
    return r.isNull() ? r : r.adjusted(-3, -3, 3, 3);
}

} // namespace

// The corners may stand in any order, so they are sorted here per axis. Right and bottom are the
// last cells of the block, not one past them: corners (5, 2) and (3, 4) give columns 3..5 and rows
// 2..4, and width() * height() is the 9 cells.
QRect Map3d::Block() const
{
    return QRect(QPoint(std::min(corner1X, corner2X), std::min(corner1Y, corner2Y)),
                 QPoint(std::max(corner1X, corner2X), std::max(corner1Y, corner2Y)));
}

// Reads the stored value of cell (i, j). A missing map or calibration, or a cell outside the
// counts, gives false with raw untouched, which is why callers set raw to 0 first.
bool Map3d::ReadRaw(int i, int j, int& raw) const
{
    const Map<Stdcom>* map = mapInfo ? mapInfo->DataMap() : nullptr;
    const model::IniMap<Stdcom>* calibration = mapInfo ? mapInfo->Calibration().Image() : nullptr;
    if (!map || !calibration || i < 0 || j < 0 || i >= xCount || j >= yCount)
        return false;
    return calibration->ReadMapCell(*map, unsigned(i), unsigned(j), raw);
}

// The inner max keeps the upper bound from falling below the lower one on an empty map, where the
// cursor then rests at 0.
void Map3d::ClampCursor()
{
    cursorX = std::clamp(cursorX, 0, std::max(0, xCount - 1));
    cursorY = std::clamp(cursorY, 0, std::max(0, yCount - 1));
}

// Finds the cell whose projected point lies nearest to the given one by trying them all. On a hit,
// point is overwritten with that cell's own screen position; on a miss, point and cell both stay
// as they were.
bool Map3d::PickCell(QPoint& point, QPoint& cell) const
{
    if (!gridReady)
        return false;
    // A squared distance in pixels that must be undercut: 31 pixels along one axis (961) still
    // hits, 32 (1024) misses. With equal distances the cell found first wins.
    long long best = 1000;
    bool hit = false;
    for (int i = 0; i < xCount; ++i)
        for (int j = 0; j < yCount; ++j) {
            const QPoint& g = P(2 * i, 2 * j);
            // Grid coordinates can be very large at high zoom, and their squares would not fit an
            // int.
            const long long dx = (long long)point.x() - g.x();
            const long long dy = (long long)point.y() - g.y();
            const long long d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                cell = QPoint(i, j);
                hit = true;
            }
        }
    if (!hit)
        return false;
    const QPoint& g = P(2 * cell.x(), 2 * cell.y());
    point = image ? image->ToScreen(g) : g;
    return true;
}

// Starts a one-cell selection at the cell near the point. With no cell in reach the marking is
// hidden, but the corners, anchor and cursor keep their places.
void Map3d::SelectAt(int x, int y)
{
    QPoint point(x, y);
    QPoint cell;
    if (!PickCell(point, cell)) {
        const QRect before = MarksRect();
        selectionShown = false;
        MarksChanged(before);
        return;
    }
    // A new picture takes every other mark away.
    Draw();
    // Taken after Draw and before the fields change, so MarksChanged can repaint both the old and
    // the new area. The other methods that change marks keep the same order.
    const QRect before = MarksRect();
    selectionShown = true;
    corner1X = corner2X = anchorX = cursorX = cell.x();
    corner1Y = corner2Y = anchorY = cursorY = cell.y();
    // PickCell has replaced the clicked point by the cell's own, so the pointer jumps onto the
    // cell.
    if (pointerWarp)
        pointerWarp->MoveTo(point);
    int raw = 0;
    // Starting newRaw at the cell's present value means no change: DragPercent gives 0 until a
    // drag sets another value.
    if (ReadRaw(anchorX, anchorY, raw))
        newRaw = raw;
    markingOn = true;
    MarksChanged(before);
}

// The first corner stays where SelectAt put it; the second corner, the anchor and the cursor go to
// the cell under the mouse. Moves that stay on the same cell return early and repaint nothing.
void Map3d::ExtendSelectionTo(int x, int y)
{
    if (!selectionShown)
        return;
    QPoint point(x, y);
    QPoint cell;
    if (!PickCell(point, cell) || cell == QPoint(corner2X, corner2Y))
        return;
    const QRect before = MarksRect();
    corner2X = anchorX = cursorX = cell.x();
    corner2Y = anchorY = cursorY = cell.y();
    markingOn = true;
    MarksChanged(before);
}

// Steps the cursor by n columns and shrinks the selection to that one cell, which also becomes the
// anchor.
void Map3d::MoveCursorX(int n)
{
    if (xCount < 1)
        return;
    const QRect before = MarksRect();
    // Added as long long so that a large n cannot overflow before the clamp. With 8 columns,
    // cursor 6 and n = 5 give column 7.
    cursorX = int(std::clamp<long long>((long long)cursorX + n, 0, xCount - 1));
    ClampCursor();
    corner1X = corner2X = anchorX = cursorX;
    corner1Y = corner2Y = anchorY = cursorY;
    ShowMarking();
    MarksChanged(before);
}

void Map3d::MoveCursorY(int n)
{
    if (yCount < 1)
        return;
    const QRect before = MarksRect();
    // Unmirrored the picture's y axis runs towards the viewer: up on the screen is down.
    const long long by = mirrored ? n : -(long long)n;
    // With the cursor on row 4, n = 1 leads to row 3 unmirrored and to row 5 mirrored. The sum is
    // a long long because by is one.
    cursorY = int(std::clamp<long long>(cursorY + by, 0, yCount - 1));
    ClampCursor();
    corner1X = corner2X = anchorX = cursorX;
    corner1Y = corner2Y = anchorY = cursorY;
    ShowMarking();
    MarksChanged(before);
}

// Hands the column fields over by reference, so ExtendSelectionAlong changes the members
// themselves.
void Map3d::ExtendSelectionX(int n)
{
    ExtendSelectionAlong(cursorX, corner1X, corner2X, xCount, n);
}

void Map3d::ExtendSelectionY(int n)
{
    ExtendSelectionAlong(cursorY, corner1Y, corner2Y, yCount, n);
}

// Moves one edge of the block along one axis; cursor, corner1 and corner2 are the members of that
// axis. From corners 2 and 5 with the cursor on 2, n = 1 gives 3 and 5. From a single site 4, n =
// 1 gives 4 and 5, and n = -1 after that closes it to 4 again.
void Map3d::ExtendSelectionAlong(int& cursor, int& corner1, int& corner2, int count, int n)
{
    if (count < 1)
        return;
    const QRect before = MarksRect();
    // Kept because cursor is overwritten before the test below asks which corner it stood on.
    const int from = cursor;
    cursor = int(std::clamp<long long>((long long)from + n, 0, count - 1));
    ClampCursor();
    // The corner the cursor stood on follows it; a one-site span grows from its second corner.
    if (corner1 != corner2 && from == corner1)
        corner1 = cursor;
    else
        corner2 = cursor;
    anchorX = cursorX;
    anchorY = cursorY;
    ShowMarking();
    MarksChanged(before);
}

// Rows are handed out counted from the other end of the y axis: with 10 rows, row 2 is reported as
// 7. SetSelection turns them back the same way, so a selection survives the round trip. The
// corners come unsorted.
void Map3d::GetSelection(QPoint& c1, QPoint& c2) const
{
    c1 = QPoint(corner1X, yCount - 1 - corner1Y);
    c2 = QPoint(corner2X, yCount - 1 - corner2Y);
}

// Takes corners in the form GetSelection gives and pulls any outside the map to its edge. The
// cursor lands on the first corner, so a following ExtendSelectionX moves that corner if the block
// is wider than one column, and the second one otherwise.
void Map3d::SetSelection(int col1, int row1, int col2, int row2)
{
    if (xCount < 1 || yCount < 1)
        return;
    const QRect before = MarksRect();
    const auto column = [&](int c) { return std::clamp(c, 0, xCount - 1); };
    // With 10 rows, row 7 becomes 2, and row 12 would become -3 and is held at 0.
    const auto mapRow = [&](int t) { return std::clamp(yCount - 1 - t, 0, yCount - 1); };
    corner1X = column(col1);
    corner1Y = mapRow(row1);
    corner2X = column(col2);
    corner2Y = mapRow(row2);
    anchorX = cursorX = corner1X;
    anchorY = cursorY = corner1Y;
    ShowMarking();
    MarksChanged(before);
}

// The marking is drawn only when both flags are set. This repaints nothing itself, so callers take
// MarksRect before it and call MarksChanged after it.
void Map3d::ShowMarking()
{
    selectionShown = true;
    markingOn = true;
}

// Hides or shows the marking without giving up the selection: the corners stay, and StepSelection
// or CommitDrag still work on the block.
void Map3d::ToggleSelectionOverlay()
{
    if (!selectionShown)
        return;
    const QRect before = MarksRect();
    markingOn = !markingOn;
    MarksChanged(before);
}

// Moves every cell of the block by n raw steps from its own value, so the cells keep their
// differences except where StepRaw or a failed read or write intervenes.
void Map3d::StepSelection(int n)
{
    const Map<Stdcom>* map = mapInfo ? mapInfo->DataMap() : nullptr;
    if (!map || xCount < 1 || yCount < 1)
        return;
    if (mapInfo->MapReadOnly()) {
        os::ShowMessage(Map3dReadOnlyText, model::MessageCaption(), os::MsgIcon::Information);
        return;
    }
    const QRect block = Block();
    const int dataMap = mapInfo->DataMapIndex();
    {
        // The batch is told the number of cells up front, and the enclosing braces end it before
        // the marking is touched.
        EditBatch batch(mapInfo->Context().host, block.width() * block.height());
        for (int i = block.left(); i <= block.right() && !batch.Stopped(); ++i)
            for (int j = block.top(); j <= block.bottom(); ++j) {
                int raw = 0;
                // A cell that cannot be read is passed over and the rest are still stepped.
                if (!ReadRaw(i, j, raw))
                    continue;
                // A failed write leaves only the inner loop; whether the next column is tried
                // depends on batch.Stopped() in the outer one.
                if (!batch.WriteMapCell(dataMap, i, j, map->StepRaw(raw, n), CellState::Changed))
                    break;
            }
        // The refresh is handed to Close once for the whole block instead of being run for each
        // cell.
        batch.Close([&] { model::RefreshMapViews(mapIndex); });
    }
    // The marking stays exactly while the selection is active.
    if (selectionShown && !markingOn) {
        const QRect before = MarksRect();
        markingOn = true;
        MarksChanged(before);
    }
}

// Notes where the mouse took hold of the anchor. Call it before DragValue, which subtracts the
// offsets found here.
void Map3d::BeginDrag(int x, int y)
{
    // Cleared so that a press and release without a computed value leaves CommitDrag nothing to
    // apply.
    dragComputed = false;
    // Drops the cached cell values, so that this drag's first preview reads them afresh.
    previewCellsGrid = -1;
    int raw = 0;
    const Map<Stdcom>* map = mapInfo ? mapInfo->DataMap() : nullptr;
    if (anchorX < 0 || !map || !ReadRaw(anchorX, anchorY, raw) || !projectionReady)
        return;
    const float v = map->RawToDisplayValue(raw);
    const QPoint s = Project(float(xPos[std::size_t(anchorX)]), float(yPos[std::size_t(anchorY)]),
                             projection.valueScale * v);
    // The mouse rarely hits the point exactly. Pressed at (105, 203) on a point at (100, 200), the
    // offsets are 5 and 3, and subtracting them later keeps the value from jumping at the first
    // move.
    dragOffsetX = x - s.x();
    dragOffsetY = y - s.y();
}

// Turns the mouse position into a value for the anchor: the mouse is dropped onto the anchor's
// value axis as seen on the screen, and the projection is solved backwards for the height at that
// point. The result goes to newRaw, and the whole block is previewed with the same relative
// change.
void Map3d::DragValue(int x, int y)
{
    // Taken before the flags are cleared, or the old preview and label would not be part of the
    // repainted area.
    const QRect before = MarksRect();
    previewShown = false;
    labelShown = false;
    const Map<Stdcom>* map = mapInfo ? mapInfo->DataMap() : nullptr;
    // Seen from the side or from below the value axis has no height on the screen, and the
    // value under the mouse would divide by zero.
    if (!selectionShown || anchorX < 0 || !map || !projectionReady ||
        std::fabs(projection.sinEl) < 0.001f || projection.valueScale == 0 ||
        projection.scale == 0) {
        MarksChanged(before);
        return;
    }
    const float ax = float(xPos[std::size_t(anchorX)]);
    const float ay = float(yPos[std::size_t(anchorY)]);
    // The foot of the value axis, at value 0. A second point at the map's maximum gives the axis
    // its direction; if the maximum is 0 the minimum is used, since both points would otherwise
    // coincide.
    const QPoint b = Project(ax, ay, 0);
    float top = map->MaxValue();
    if (top == 0)
        top = map->MinValue();
    const QPoint t = Project(ax, ay, projection.valueScale * top);
    const double dx = double(t.x()) - b.x();
    const double dy = double(t.y()) - b.y();
    const double mx = double(x) - dragOffsetX - b.x();
    const double my = double(y) - dragOffsetY - b.y();
    // Foot and tip fall on one pixel: the axis has no direction and the next division would be by
    // zero.
    if (dx == 0 && dy == 0) {
        MarksChanged(before);
        return;
    }
    // The share of the axis reached by the mouse, 0 at the foot and 1 at the tip, not limited to
    // that range. For an axis of (0, -100) and a mouse at (7, -50) from the foot it is 5000 /
    // 10000 = 0.5; the 7 pixels sideways have no effect.
    const double along = (dx * mx + dy * my) / (dx * dx + dy * dy);
    const int qy = TruncatePixel(b.y() + dy * along);
    // Mirrored, y runs back from 10 * yCount: with 8 rows, y = 20 counts as 60.
    const double yp = mirrored ? 10.0 * yCount - ay : ay;
    // Takes offset, scale and the y share out of the screen row, and what is left is the height.
    // With cosEl = 0, sinEl = 1, scale 2, valueScale 0.5 and offsetY 300, row 200 gives -50 / -0.5
    // = 100.
    const double value =
        ((qy - projection.offsetY) / double(projection.scale) - yp * projection.cosEl) /
        (-double(projection.sinEl) * projection.valueScale);
    const std::optional<int> raw = ToRaw(*map, value);
    if (!raw) {
        MarksChanged(before);
        return;
    }
    // Must be set before ComputePreview, which works out the percentage from it through
    // DragPercent.
    newRaw = *raw;
    dragComputed = true;
    ComputePreview();
    previewShown = true;
    labelShown = true;
    MarksChanged(before);
}

// The anchor's change from its stored value to newRaw, as a share of perHundred: from 50 to 60 it
// is 20 for 100 and 200 for 1000. An old value of 0 is divided by 1 instead, so 0 to 3 gives 300
// for 100. The caller must have made sure that the map exists.
double Map3d::DragPercent(double perHundred) const
{
    const Map<Stdcom>* map = mapInfo->DataMap();
    int raw = 0;
    ReadRaw(anchorX, anchorY, raw);
    const double old = map->RawToDisplayValue(raw);
    const double now = map->RawToDisplayValue(newRaw);
    return old == 0 ? (now - old) / (old + 1) * perHundred : (now - old) / old * perHundred;
}

// Moves every cell of the block by the anchor's percentage and builds the lines through the moved
// points, their bounds and the label. It only fills the fields; DragValue and DrawDragPreview
// decide whether they are shown.
void Map3d::ComputePreview()
{
    previewLines.clear();
    const Map<Stdcom>* map = mapInfo ? mapInfo->DataMap() : nullptr;
    if (!map || anchorX < 0 || !gridReady)
        return;
    const double p = DragPercent(100);
    const QRect block = Block();
    const int c0 = block.left(), c1 = block.right(), r0 = block.top(), r1 = block.bottom();
    const int rows = r1 - r0 + 1;
    // The previewed points of the block, column by column.
    std::vector<QPoint> moved(std::size_t(block.width()) * std::size_t(rows));
    // During a drag only the percentage changes, so the cells' values and limits are read once and
    // reused until the block or the grid is another.
    if (previewCellsBlock != block || previewCellsGrid != gridVersion ||
        previewCells.size() != moved.size()) {
        const double lowest = map->MinValue();
        const double highest = map->MaxValue();
        previewCells.resize(moved.size());
        for (int i = c0; i <= c1; ++i)
            for (int j = r0; j <= r1; ++j) {
                int raw = 0;
                ReadRaw(i, j, raw);
                double v = mapInfo->ToView(i, j, map->RawToDisplayValue(raw));
                // A percentage of zero would never move the point, so a zero cell is previewed as
                // if it held 1.
                if (v == 0)
                    v = 1;
                // The limits are cut to whole numbers toward zero and then sorted, because ToView
                // may turn their order round and the clamp below needs low <= high.
                const double a = std::trunc(mapInfo->ToView(i, j, lowest));
                const double b = std::trunc(mapInfo->ToView(i, j, highest));
                previewCells[std::size_t((i - c0) * rows + (j - r0))] = {v, std::min(a, b),
                                                                         std::max(a, b)};
            }
        previewCellsBlock = block;
        previewCellsGrid = gridVersion;
    }
    for (int i = c0; i <= c1; ++i)
        for (int j = r0; j <= r1; ++j) {
            const std::size_t n = std::size_t((i - c0) * rows + (j - r0));
            const PreviewCell& cell = previewCells[n];
            // A value of 40 at 25 percent goes to 50, or to 45 if that is the cell's upper limit.
            const double v = std::clamp(cell.value + cell.value * p * 0.01, cell.low, cell.high);
            moved[n] = Project(float(xPos[std::size_t(i)]), float(yPos[std::size_t(j)]),
                               float(projection.valueScale * v));
        }
    for (int i = c0; i <= c1; ++i) {
        std::vector<QPoint> line;
        // Where the block does not reach the edge, the line starts at the unmoved neighbour, so
        // the preview joins the surface around it. Cells sit at even grid indices, hence the step
        // of 2.
        if (r0 > 0)
            line.push_back(P(2 * i, 2 * r0 - 2));
        for (int j = r0; j <= r1; ++j)
            line.push_back(moved[std::size_t((i - c0) * rows + (j - r0))]);
        if (r1 < yCount - 1)
            line.push_back(P(2 * i, 2 * r1 + 2));
        previewLines.push_back(std::move(line));
    }
    // The same lines in the other direction, one for each row of the block.
    for (int j = r0; j <= r1; ++j) {
        std::vector<QPoint> line;
        if (c0 > 0)
            line.push_back(P(2 * c0 - 2, 2 * j));
        for (int i = c0; i <= c1; ++i)
            line.push_back(moved[std::size_t((i - c0) * rows + (j - r0))]);
        if (c1 < xCount - 1)
            line.push_back(P(2 * c1 + 2, 2 * j));
        previewLines.push_back(std::move(line));
    }
    previewSegments.clear();
    previewRect = QRect();
    for (const auto& line : previewLines)
        previewRect |= Padded(Bounds(line));
    // Kept in drawing order, since InvertLines leaves out each segment's last point and counts on
    // the next segment to start there.
    for (const auto& line : previewLines)
        for (std::size_t n = 1; n < line.size(); ++n)
            previewSegments.emplace_back(line[n - 1], line[n]);
    // The label at the top centre; halves truncate toward zero.
    dragLabel = PercentText(p);
    // Green for a rise, yellow for a fall or no change.
    labelColour = p > 0 ? QColor(0, 255, 0) : QColor(255, 255, 0);
    const QFontMetrics fm(LabelFont());
    // Measured on a fixed pattern, so the box keeps its size while the number changes. For a
    // picture 641 wide and a text 91 wide it runs from 320 - 45 = 275 to 320 + 45 = 365.
    const int w = fm.horizontalAdvance(QStringLiteral("+XXX.X%"));
    const int h = fm.height();
    labelBox = QRect(QPoint(width / 2 - w / 2, 5), QPoint(width / 2 + w / 2, h + 5));
}

// Switches the preview and its label on or off together; the lines are computed only when they are
// about to appear.
void Map3d::DrawDragPreview()
{
    if (anchorX < 0)
        return;
    const QRect before = MarksRect();
    if (!previewShown)
        ComputePreview();
    previewShown = !previewShown;
    labelShown = previewShown;
    MarksChanged(before);
}

// Switches the star on or off. Its points are found when it appears, so a later change of newRaw
// does not move a star already shown.
void Map3d::DrawDragStar()
{
    const Map<Stdcom>* map = mapInfo ? mapInfo->DataMap() : nullptr;
    if (anchorX < 0 || !map || !gridReady)
        return;
    const QRect before = MarksRect();
    if (!starShown) {
        const int a = 2 * anchorX;
        const int b = 2 * anchorY;
        // The first point is the anchor at its new value; up to four unmoved neighbours follow,
        // fewer at the map's edge. DrawOverMarking relies on this order, drawing a line from the
        // first point to each of the others.
        starPoints = {Project(float(xPos[std::size_t(anchorX)]), float(yPos[std::size_t(anchorY)]),
                              projection.valueScale * map->RawToDisplayValue(newRaw))};
        if (anchorX > 0)
            starPoints.push_back(P(a - 2, b));
        if (anchorX < xCount - 1)
            starPoints.push_back(P(a + 2, b));
        if (anchorY > 0)
            starPoints.push_back(P(a, b - 2));
        if (anchorY < yCount - 1)
            starPoints.push_back(P(a, b + 2));
    }
    starShown = !starShown;
    MarksChanged(before);
}

// Ends a drag: takes the preview away, shows the star and writes the anchor's relative change to
// every cell of the block. DragValue must have produced a value since BeginDrag, otherwise nothing
// is written.
void Map3d::CommitDrag()
{
    if (anchorX < 0)
        return;
    {
        const QRect before = MarksRect();
        previewShown = false;
        MarksChanged(before);
    }
    const Map<Stdcom>* map = mapInfo ? mapInfo->DataMap() : nullptr;
    // No value came from the mouse (a view without a value axis): nothing to apply.
    if (!selectionShown || !map || !std::exchange(dragComputed, false))
        return;
    DrawDragStar();
    if (mapInfo->MapReadOnly()) {
        os::ShowMessage(Map3dReadOnlyText, model::MessageCaption(), os::MsgIcon::Information);
        model::RefreshMapViews(mapIndex);
    } else {
        // In thousandths, matched by the factor 0.001 below. If the anchor goes from 50 to 60, q
        // is 200 and a cell of 80 is aimed at 80 + 80 * 200 * 0.001 = 96.
        const double q = DragPercent(1000);
        const QRect block = Block();
        const int dataMap = mapInfo->DataMapIndex();
        // Named now: the writes may wait for the link, and the window with them.
        const std::string name = map->Name();
        int rounded = 0;
        int cells = 0;
        EditBatch batch(mapInfo->Context().host, block.width() * block.height());
        for (int i = block.left(); i <= block.right() && !batch.Stopped(); ++i)
            for (int j = block.top(); j <= block.bottom(); ++j) {
                int raw = 0;
                if (!ReadRaw(i, j, raw))
                    continue;
                // Every cell between two steps rounds the same way; the user is told once.
                const double v = map->RawToValue(raw);
                const std::optional<NearestWrite> changed = NearestRaw(*map, v + v * q * 0.001);
                // No raw value was found for the target: the cell keeps its value and is not
                // counted.
                if (!changed)
                    continue;
                // Counted before the write, so the totals in the message include a cell whose
                // write then fails.
                ++cells;
                rounded += changed->rounded ? 1 : 0;
                if (!batch.WriteMapCell(dataMap, i, j, changed->raw, CellState::Changed))
                    break;
            }
        batch.Close([&] { model::RefreshMapViews(mapIndex); });
        // Shown after the batch is closed and once for the block, however many cells were rounded.
        if (rounded > 0)
            os::ShowMessage(RoundedCellsText(name, rounded, cells), model::MessageCaption(),
                            os::MsgIcon::Information);
    }
    if (selectionShown && !markingOn) {
        const QRect before = MarksRect();
        markingOn = true;
        MarksChanged(before);
    }
}

// Shows the operating point between the cells around it, or hides it if it is shown. Moving a
// visible marker therefore takes two calls, one to hide it and one to place it from the current
// liveX and liveY.
void Map3d::ToggleLiveMarker()
{
    if (liveShown) {
        const QRect before = MarksRect();
        liveShown = false;
        MarksChanged(before);
        return;
    }
    if (liveX == NoLiveValue || liveY == NoLiveValue || !mapInfo || !gridReady)
        return;
    const int data = mapInfo->DataMapIndex();
    int32_t s = 0, u = 0;
    float fx = 0, fy = 0;
    // Gives the site and a signed fraction whose sign tells on which side of the site the point
    // lies.
    model::MapXAxisPosition(data, liveX, s, fx);
    model::MapYAxisPosition(data, liveY, u, fy);
    // An axis without a step places no point: no marker rather than points off the grid.
    if (s == model::NoAxisPosition || u == model::NoAxisPosition || s < 0 || u < 0 || s >= xCount ||
        u >= yCount)
        return;
    // The second site to mix with. Of 8 sites, site 3 with -0.25 pairs with 2 and with +0.25 pairs
    // with 4. At either end a site pairs with itself, so the marker cannot leave the grid.
    const auto neighbour = [](int site, float fraction, int count) {
        if (fraction < 0)
            return site == 0 ? 0 : site - 1;
        return site >= count - 1 ? count - 1 : site + 1;
    };
    const int c2 = neighbour(s, fx, xCount);
    const int r2 = neighbour(u, fy, yCount);
    const double ax = std::fabs(double(fx));
    const double ay = std::fabs(double(fy));
    const QPoint& p00 = P(2 * s, 2 * u);
    const QPoint& p10 = P(2 * c2, 2 * u);
    const QPoint& p01 = P(2 * s, 2 * r2);
    const QPoint& p11 = P(2 * c2, 2 * r2);
    // Bilinear mean of the four cell points. With ax = 0.25 and ay = 0.5 the weights are 0.375,
    // 0.125, 0.375 and 0.125, which add up to 1.
    const auto mix = [&](int a, int b, int c, int d) {
        return TruncatePixel((1 - ay) * (1 - ax) * a + (1 - ay) * ax * b + ay * (1 - ax) * c +
                             ay * ax * d);
    };
    const QRect before = MarksRect();
    liveCentre =
        QPoint(mix(p00.x(), p10.x(), p01.x(), p11.x()), mix(p00.y(), p10.y(), p01.y(), p11.y()));
    liveShown = true;
    MarksChanged(before);
}

// --- the marks on the picture -----------------------------------------------------------------

QRect Map3d::MarksRect() const
{
    // The area covered by the marks now shown, null without a grid. A mark drawn outside it would
    // leave remains when it moves, so any change to a mark's size in the drawing code has to be
    // followed here.
    QRect r;
    if (!gridReady)
        return r;
    if (selectionShown && markingOn) {
        r |= MarkingRect();
        // The information text along the top right.
        r |= QRect(width / 2, 0, width - width / 2, 80);
    }
    if (previewShown)
        r |= previewRect;
    if (labelShown)
        r |= labelBox.adjusted(-2, -2, 2, 2);
    if (starShown)
        r |= Padded(Bounds(starPoints));
    // Two pixels more on each side than the marker's square, which reaches 4 pixels from its
    // centre.
    if (liveShown)
        r |= QRect(liveCentre.x() - 6, liveCentre.y() - 6, 13, 13);
    return r;
}

// The marking's bounds, kept until the block or the grid changes. It reads grid points without a
// check, so the grid must be ready, as MarksRect makes sure.
QRect Map3d::MarkingRect() const
{
    const QRect block = Block();
    if (markingRectBlock == block && markingRectGrid == gridVersion)
        return markingRect;
    // The crosses reach half a cell past the block, one grid index, cut off at the grid's edge.
    // With 5 columns all selected, the indices run from 0 to 8, not from -1 to 9.
    const int a0 = std::max(0, 2 * block.left() - 1);
    const int a1 = std::min(2 * xCount - 2, 2 * block.right() + 1);
    const int b0 = std::max(0, 2 * block.top() - 1);
    const int b1 = std::min(2 * yCount - 2, 2 * block.bottom() + 1);
    int l = P(a0, b0).x(), rt = l, t = P(a0, b0).y(), bt = t;
    // Every point is looked at, not just the corners, since a peak inside the block may stand out
    // beyond them on the screen.
    for (int a = a0; a <= a1; ++a)
        for (int b = b0; b <= b1; ++b) {
            const QPoint& p = P(a, b);
            l = std::min(l, p.x());
            rt = std::max(rt, p.x());
            t = std::min(t, p.y());
            bt = std::max(bt, p.y());
        }
    markingRect = Padded(QRect(QPoint(l, t), QPoint(rt, bt)));
    markingRectBlock = block;
    markingRectGrid = gridVersion;
    return markingRect;
}

// Asks for a repaint of what the marks covered before and cover now, limited to the picture. Call
// it after the fields have changed, with the MarksRect taken before.
void Map3d::MarksChanged(const QRect& before)
{
    if (!image)
        return;
    const QRect area = (before | MarksRect()).intersected(QRect(0, 0, width, height));
    if (!area.isEmpty())
        image->MarksChanged(area);
}

void Map3d::DrawMarking(QPainter& canvas) const
{
    const QRect block = Block();
    const int lastA = 2 * xCount - 2;
    const int lastB = 2 * yCount - 2;
    XorPen(canvas, 2);
    // A cross on each corner cell of the block, once where corners coincide.
    const int columns[] = {block.left(), block.right()};
    const int rows[] = {block.top(), block.bottom()};
    // Drawing the same cross twice would invert it away, so coinciding columns or rows are run
    // through only once.
    for (int ci = 0; ci < (block.left() == block.right() ? 1 : 2); ++ci)
        for (int ri = 0; ri < (block.top() == block.bottom() ? 1 : 2); ++ri) {
            const int a = 2 * columns[ci];
            const int b = 2 * rows[ri];
            // Each arm runs from midpoint to midpoint through the cell's point; at the map's edge
            // the outer half is left out.
            std::vector<QPoint> arm;
            if (a > 0)
                arm.push_back(P(a - 1, b));
            arm.push_back(P(a, b));
            if (a < lastA)
                arm.push_back(P(a + 1, b));
            canvas.drawPolyline(arm.data(), int(arm.size()));
            arm.clear();
            if (b > 0)
                arm.push_back(P(a, b - 1));
            arm.push_back(P(a, b));
            if (b < lastB)
                arm.push_back(P(a, b + 1));
            canvas.drawPolyline(arm.data(), int(arm.size()));
        }
    // The mesh squares inside the block, in the picture's drawing order.
    canvas.setBrush(Qt::white);
    // Square c lies between columns c and c + 1, so the last one inside the block is right - 1. A
    // block one cell wide or high has no squares and shows only its crosses.
    ForEachMeshSquare(xCount, yCount, {elevation, azimuth, mirrored}, [&](int c, int r) {
        if (c < block.left() || c >= block.right() || r < block.top() || r >= block.bottom())
            return;
        const QPoint quad[] = {P(2 * c, 2 * r), P(2 * c + 2, 2 * r), P(2 * c + 2, 2 * r + 2),
                               P(2 * c, 2 * r + 2)};
        canvas.drawPolygon(quad, 4);
    });
}

// The picture with the marking drawn in, kept because a drag asks for it again and again while
// neither changes. It is made anew when the picture, the block, the grid or the size differs. The
// callers check that the grid is ready.
const QImage& Map3d::MarkedPicture() const
{
    const QImage& picture = image ? image->Picture() : bitmap;
    const QRect block = Block();
    if (markedPicture.isNull() || markedKey != picture.cacheKey() || markedBlock != block ||
        markedGrid != gridVersion || markedPicture.size() != picture.size()) {
        // The marking is inverted into a copy; the picture itself must stay unmarked for the next
        // block.
        markedPicture = picture.copy();
        QPainter canvas(&markedPicture);
        canvas.setRenderHint(QPainter::Antialiasing, false);
        DrawMarking(canvas);
        markedKey = picture.cacheKey();
        markedBlock = block;
        markedGrid = gridVersion;
    }
    return markedPicture;
}

// Lays the information lines and the drag label over the picture from a transparent image, which
// is redrawn only when something the texts depend on has changed.
void Map3d::DrawMarkText(QPainter& canvas) const
{
    const bool info = selectionShown && markingOn;
    if (!info && !labelShown)
        return;
    // Whatever influences the texts has to be in this key, or an outdated overlay stays on the
    // screen. Parts not shown keep their defaults, so a hidden label causes no redraw.
    MarkTextKey key;
    if (info)
        key.info = InfoLines();
    if (labelShown) {
        key.label = dragLabel;
        key.labelColour = labelColour;
        key.labelBox = labelBox;
    }
    key.width = width;
    key.height = height;
    key.text = colours.text;
    key.paper = colours.paper;
    if (textOverlay.isNull() || !(key == textKey)) {
        // The band the texts lie in: three information lines, or the label's box and text,
        // with room for glyphs reaching past their boxes.
        const int infoBottom = InfoTextBottom();
        const int labelBottom =
            std::max(labelBox.bottom() + 1, QFontMetrics(LabelFont()).height() + 5);
        // Never higher than the picture: texts ending at 60 and 40 give a band of 68 rows.
        const int band = std::min(height, std::max(infoBottom, labelBottom) + 8);
        textOverlay =
            QImage(std::max(1, width), std::max(1, band), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, which would otherwise show around the letters.
        textOverlay.fill(Qt::transparent);
        QPainter overlay(&textOverlay);
        overlay.setRenderHint(QPainter::Antialiasing, false);
        DrawMarkTextOn(overlay, key.info);
        // Moved only now, because the drawing above still reads key.info.
        textKey = std::move(key);
    }
    // DrawOverMarking leaves the canvas in XOR mode, which would invert the overlay into the
    // picture instead of laying it on top.
    canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    canvas.drawImage(0, 0, textOverlay);
}

void Map3d::DrawMarkTextOn(QPainter& canvas, const std::vector<std::string>& info) const
{
    canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!info.empty())
        DrawInfoText(canvas, info);
    if (labelShown) {
        canvas.setFont(LabelFont());
        canvas.setPen(Qt::black);
        canvas.setBrush(Qt::black);
        canvas.drawRect(labelBox);
        const QFontMetrics fm = canvas.fontMetrics();
        canvas.setPen(labelColour);
        // Centred by the real text's width, while the box was sized by the pattern; the 5 matches
        // the top of labelBox.
        canvas.drawText(width / 2 - fm.horizontalAdvance(dragLabel) / 2, 5 + fm.ascent(),
                        dragLabel);
    }
}

// Paints the picture and all its marks onto a canvas whose old content does not matter.
void Map3d::PaintShown(QPainter& canvas) const
{
    canvas.save();
    canvas.setCompositionMode(QPainter::CompositionMode_Source);
    // The marked and previewed picture stands in for the picture: one copy of the pixels.
    canvas.drawImage(0, 0, PreviewedPicture());
    // The preview is passed as false because its lines are already in the image just drawn;
    // inverting them again would erase them.
    canvas.restore();
    DrawOverMarking(canvas, false);
}

// The last of three layers: the plain picture, the marking on it if shown, and the preview lines
// on top. Between calls only the lines are exchanged, and a new copy is made only when the layer
// below or its size changes.
const QImage& Map3d::PreviewedPicture() const
{
    const QImage& picture = image ? image->Picture() : bitmap;
    const bool marked = gridReady && valid && selectionShown && markingOn;
    const QImage& base = marked ? MarkedPicture() : picture;
    if (previewedPicture.isNull() || previewedBase != base.cacheKey() ||
        previewedPicture.size() != base.size()) {
        // InvertLines works on 32-bit images only, so any other depth is converted first.
        previewedPicture =
            base.depth() == 32 ? base.copy() : base.convertToFormat(QImage::Format_RGB32);
        previewedBase = base.cacheKey();
        // The fresh copy holds no lines yet, so there are none to take back.
        previewedLines.clear();
    }
    static const std::vector<QLine> none;
    const std::vector<QLine>& wanted = gridReady && valid && previewShown ? previewSegments : none;
    if (wanted != previewedLines) {
        // Copying the old lines' area back is cheaper than inverting them one by one.
        if (base.format() == previewedPicture.format())
            CopyArea(previewedPicture, base, previewedRect);
        else
            InvertLines(previewedPicture, previewedLines);
        // At this point the image equals its base again, so the new lines are inverted exactly
        // once.
        InvertLines(previewedPicture, wanted);
        previewedLines = wanted;
        // The next call restores only this area, so it must cover every pixel inverted here.
        previewedRect = wanted.empty() ? QRect() : previewRect;
    }
    return previewedPicture;
}

// Draws the marks onto a canvas that already shows the picture. With the marking on, the whole
// marked picture replaces it first; the other marks are inverted onto whatever is there.
void Map3d::DrawMarks(QPainter& canvas) const
{
    if (!gridReady || !valid)
        return;
    if (selectionShown && markingOn) {
        canvas.save();
        canvas.setCompositionMode(QPainter::CompositionMode_Source);
        canvas.drawImage(0, 0, MarkedPicture());
        canvas.restore();
    }
    DrawOverMarking(canvas);
}

// Draws the marks above the marking, with the texts last so that no line is inverted across them.
// A caller whose picture already holds the preview lines passes false for preview.
void Map3d::DrawOverMarking(QPainter& canvas, bool preview) const
{
    if (!gridReady || !valid)
        return;
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    XorPen(canvas, 1);
    if (previewShown && preview)
        canvas.drawLines(previewSegments.data(), int(previewSegments.size()));
    if (starShown)
        for (std::size_t n = 1; n < starPoints.size(); ++n)
            canvas.drawLine(starPoints.front(), starPoints[n]);
    // Nine pixels across, both edges included, and unfilled, so the surface stays visible inside.
    if (liveShown)
        canvas.drawRect(QRect(liveCentre - QPoint(4, 4), liveCentre + QPoint(4, 4)));
    DrawMarkText(canvas);
    canvas.restore();
}

// The picture with its marks as an image of its own, null if there is no picture. The new image
// needs no clearing, since PaintShown first covers it completely.
QImage Map3d::Shown() const
{
    const QImage& picture = image ? image->Picture() : bitmap;
    if (picture.isNull())
        return {};
    QImage shown(picture.size(), picture.format());
    QPainter canvas(&shown);
    PaintShown(canvas);
    return shown;
}

} // namespace qyr::editors
