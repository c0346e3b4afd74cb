/*
 * Draws a map as a surface in space, either into a bitmap handed to a TImage or onto a printed
 * page. The work runs in stages: value range, axis positions, cell values, projection, grid
 * points, picture. Flags such as rangeReady and gridReady make a stage refuse while its input is
 * missing, and Refresh and Print run the stages in order. Cell values and states lie in flat
 * arrays at i * yCount + j, i along x. Zooming, turning and tilting only store numbers, which show
 * once projection, grid and picture are made again.
 */
#include "calprog/editors/Map3d.h"

#include "calprog/editors/AliasedPolygons.h"

#include "calprog/editors/TMapInfo.h"

#include "calprog/model/CellStateColour.h"
#include "calprog/model/IniMap.h"
#include "platform/ui/Colour.h"
#include "platform/ui/Text.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace qyr::editors {

using model::Map;
using model::Stdcom;

namespace {

constexpr QImage::Format BitmapFormat = QImage::Format_RGB32;
const QColor Black(0, 0, 0);
const QColor White(255, 255, 255);
const QColor Silver(0xC0, 0xC0, 0xC0);
// The triad's colours.
const QColor Red(255, 0, 0);
const QColor Green(0, 128, 0);
const QColor Blue(0, 0, 255);
const char InfoTail[] = "          "; // a shorter line covers a longer one drawn before

// The font of the picture's texts: the application's, drawn without smoothing so that every
// text pixel has the text's colour, as on the canvas the pictures come from.
QFont PictureFont()
{
    QFont font = QGuiApplication::font();
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// A text with its top left corner at (x, y), on a background of the brush's colour.
void TextOut(QPainter& canvas, int x, int y, const QString& text, const QColor& colour,
             const QColor& background)
{
    // The box is as wide as this text only, so what an earlier, longer text left to the right of
    // it stays unless the new one is padded, as InfoTail does.
    const QFontMetrics fm = canvas.fontMetrics();
    canvas.fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), background);
    canvas.setPen(colour);
    // drawText takes the baseline, so the ascent is added to the top edge.
    canvas.drawText(x, y + fm.ascent(), text);
}

QPen LinePen(const QColor& colour)
{
    QPen pen(colour);
    pen.setWidth(1);
    return pen;
}

} // namespace

// Loads range, positions and values at once but leaves projection, grid and picture to later
// calls, which need a size first. The bitmap starts at 1 by 1 because SetSize refuses a null one.
Map3d::Map3d(int mapIndex, TImage* image, model::CalibrationRef calibration,
             const EditorContext& context)
    : mapInfo(TMapInfo::GetMapInfo(mapIndex, calibration, context)), image(image),
      bitmap(1, 1, BitmapFormat), mapIndex(mapIndex)
{
    bitmap.fill(White);
    if (mapInfo) {
        xCount = std::max(0, mapInfo->XCount());
        yCount = std::max(0, mapInfo->YCount());
    }
    // Without an engine or with a map of no sites there is nothing to draw.
    if (!mapInfo || xCount < 1 || yCount < 1) {
        // BuildGrid, Draw and Print refuse while this is false.
        valid = false;
        xCount = yCount = 0;
    }
    xPos.resize(std::size_t(xCount));
    yPos.resize(std::size_t(yCount));
    values.resize(std::size_t(xCount) * std::size_t(yCount));
    states.resize(values.size());
    // The range goes first: the positions and the values both refuse until rangeReady is set.
    LoadValueRange();
    ComputeXPositions();
    ComputeYPositions();
    LoadValues();
}

Map3d::~Map3d() = default;

// The indices are not range-checked; i must be below xCount and j below yCount.
QColor Map3d::StateColour(int i, int j) const
{
    return ui::BgrColour(model::CellStateColour(states[std::size_t(i * yCount + j)], 0));
}

// Calls f(i, j, value, state) for each cell, x in the outer loop. Returns false, without a single
// call, when the map or the calibration's image is missing; one unreadable cell does not make it
// fail. LoadValueRange and LoadValues both read through here, so range and values are in the same
// ToView terms.
template <class F> bool Map3d::ForEachCell(F&& f) const
{
    const Map<Stdcom>* map = mapInfo ? mapInfo->DataMap() : nullptr;
    const model::IniMap<Stdcom>* calibration = mapInfo ? mapInfo->Calibration().Image() : nullptr;
    if (!map || !calibration)
        return false;
    for (int i = 0; i < xCount; ++i)
        for (int j = 0; j < yCount; ++j) {
            int raw = 0;
            int state = 0;
            // A cell the image cannot give lies on the floor.
            if (!calibration->ReadMapCell(*map, unsigned(i), unsigned(j), raw, &state)) {
                f(i, j, 0.0f, 0);
                continue;
            }
            f(i, j, float(mapInfo->ToView(i, j, map->RawToDisplayValue(raw))), state);
        }
    return true;
}

bool Map3d::LoadValueRange()
{
    // Starting both ends at 0 keeps the floor inside the range: cells from 20 to 80 give 0 to 80,
    // cells from -5 to -1 give -5 to 0.
    float lo = 0;
    float hi = 0;
    const bool read = ForEachCell([&](int, int, float value, int) {
        lo = std::min(lo, value);
        hi = std::max(hi, value);
    });
    if (!read)
        return false;
    minValue = lo;
    maxValue = hi;
    rangeReady = true;
    return true;
}

bool Map3d::ComputeXPositions()
{
    return ComputePositions(true);
}

bool Map3d::ComputeYPositions()
{
    return ComputePositions(false);
}

// Places the sites of one axis in a box 10 * (count - 1) units long, spaced by the values of the
// axis table. Five sites of 0, 600, 1500, 3000 and 6000 land at 0, 4, 10, 20 and 40 on a length of
// 40.
bool Map3d::ComputePositions(bool xAxis)
{
    const int count = xAxis ? xCount : yCount;
    std::vector<int>& pos = xAxis ? xPos : yPos;
    bool& ready = xAxis ? xReady : yReady;
    const Map<Stdcom>* map = mapInfo ? mapInfo->DataMap() : nullptr;
    if (!rangeReady || !map || count < 1 || pos.size() != std::size_t(count))
        return false;
    const bool fromTable = xAxis ? map->XAxisFromTable() : map->YAxisFromTable();
    const int tableIndex = xAxis ? map->XAxisIndex() : map->YAxisIndex();
    const model::Table<Stdcom>* table =
        fromTable ? mapInfo->GetDefinition().GetTable(tableIndex) : nullptr;
    const model::IniMap<Stdcom>* calibration = mapInfo ? mapInfo->Calibration().Image() : nullptr;
    // An axis without its table is drawn with even sites, as one without a table.
    if (!table || !calibration) {
        // Steps of 10 fill the same length as the scaled sites do, so the floor computed in
        // BuildGrid fits both kinds of axis.
        for (int i = 0; i < count; ++i)
            pos[std::size_t(i)] = 10 * i;
        ready = true;
        return true;
    }
    std::vector<float> v(std::size_t(count), 0.0f);
    for (int i = 0; i < count; ++i) {
        int raw = 0;
        calibration->ReadTableCell(*table, unsigned(i), raw);
        v[std::size_t(i)] = table->RawToDisplayValue(raw);
    }
    // Only the two end sites set the scale. A falling table works as well and runs from the far
    // edge back to 0, but a site whose value lies outside the ends falls outside the box.
    const float lo = std::min(v.front(), v.back());
    const float hi = std::max(v.front(), v.back());
    // Equal ends would divide by zero below. A table axis with a single site comes here too, since
    // its first and last value are the same.
    if (lo == hi) {
        // No scale for the axis: this renderer never draws.
        valid = false;
        ready = false;
        gridReady = false;
        return false;
    }
    // In double, so the last site of a rising table lands exactly on the box's edge.
    for (int i = 0; i < count; ++i)
        pos[std::size_t(i)] = TruncatePixel((10.0 * count - 10) * (double(v[std::size_t(i)]) - lo) /
                                            (double(hi) - lo));
    ready = true;
    return true;
}

bool Map3d::LoadValues()
{
    if (!rangeReady || values.size() != std::size_t(xCount) * std::size_t(yCount))
        return false;
    // Read aside first, so a refusal changes nothing.
    std::vector<float> newValues(values.size());
    std::vector<uint8_t> newStates(states.size());
    const bool read = ForEachCell([&](int i, int j, float value, int state) {
        newValues[std::size_t(i * yCount + j)] = value;
        // DrawStatePatches and DrawStateWireGrid look the state up in arrays of eight entries, so
        // it is kept within 0 to 7.
        newStates[std::size_t(i * yCount + j)] = uint8_t(std::clamp(state, 0, 7));
    });
    if (!read)
        return false;
    values.swap(newValues);
    states.swap(newStates);
    valuesReady = true;
    return true;
}

// Gathers all that the projection is computed from. After a change to one of these values
// ComputeProjection and then BuildGrid must run, or the old grid goes on being drawn.
Map3dFrame Map3d::Frame() const
{
    Map3dFrame frame;
    frame.xCount = xCount;
    frame.yCount = yCount;
    frame.minValue = minValue;
    frame.maxValue = maxValue;
    frame.width = width;
    frame.height = height;
    // On the screen the information lines stand at the top right: the surface stays below
    // them, so neither covers the other.
    frame.top = printing ? 0 : InfoTextBottom();
    frame.zoom = zoom;
    frame.panX = panX;
    frame.panY = panY;
    frame.angles = {elevation, azimuth, mirrored};
    return frame;
}

// Leaves gridReady and the grid points alone: until BuildGrid runs, Draw still works with the
// points of the previous projection.
bool Map3d::ComputeProjection()
{
    if (!rangeReady)
        return false;
    projection = editors::ComputeProjection(Frame());
    projectionReady = true;
    return true;
}

// Counts each point it projects. BuildGrid adds the cells to the same counter itself, as
// BuildGridPoints works on the projection directly.
QPoint Map3d::Project(float x, float y, float z)
{
    ++projectedPoints;
    return projection.Project(x, y, z);
}

// Needs all earlier stages. On a refusal the previous grid's flag and version stay as they were,
// so gridVersion rises only with a completed grid.
bool Map3d::BuildGrid()
{
    if (!valid || !xReady || !yReady || !valuesReady || !projectionReady)
        return false;
    if (!BuildGridPoints(projection, xCount, yCount, xPos, yPos, values, grid))
        return false;
    projectedPoints += long(values.size());
    // The floor's corners and the triad are projected with the grid, so drawing projects
    // nothing.
    const float xl = float(10 * (xCount - 1));
    // The far edges of the floor, where the last sites lie: 5 columns give 40.
    const float yl = float(10 * (yCount - 1));
    floor[0] = Project(0, 0, 0);
    floor[1] = Project(xl, 0, 0);
    floor[2] = Project(xl, yl, 0);
    floor[3] = Project(0, yl, 0);
    // The origin and the point 25 units out along each axis. The same view is applied to them as
    // to the surface, so the triad turns with it.
    triad = {Project(0, 0, 0), Project(25, 0, 0), Project(0, 25, 0), Project(0, 0, 25)};
    gridReady = true;
    ++gridVersion;
    return true;
}

// Gives a null point while no grid is ready or when an index is out of range. The grid is finer
// than the map: with 4 columns a runs from 0 to 6, cells on the even numbers and the points
// between them on the odd ones.
QPoint Map3d::GridPoint(int a, int b) const
{
    if (!gridReady || a < 0 || b < 0 || a > 2 * xCount - 2 || b > 2 * yCount - 2)
        return QPoint();
    return P(a, b);
}

bool Map3d::Refresh()
{
    // The chain stops at the first refusal, and as Draw comes last, the picture shown stays in
    // place when a stage before it fails.
    const bool ok = LoadValueRange() && ComputeXPositions() && ComputeYPositions() &&
                    LoadValues() && ComputeProjection() && BuildGrid() && Draw();
    // A selection keeps its marking over the new picture.
    if (ok && selectionShown)
        markingOn = true;
    return ok;
}

// Only stores the style. The grid is the same for all styles, so Draw alone is enough to show the
// new one.
bool Map3d::SetStyle(int newStyle)
{
    if (newStyle < StatePatches || newStyle > StateWireGrid)
        return false;
    style = uint8_t(newStyle);
    return true;
}

// Takes a shown selection down first, even when the size is then refused. The projection and the
// grid are not touched; they must be made again before the next Draw for the picture to fit the
// new size.
bool Map3d::SetSize(int newWidth, int newHeight)
{
    if (selectionShown) {
        // The rectangle is asked for while the selection still counts as shown, and handed on once
        // the flag is cleared.
        const QRect before = MarksRect();
        selectionShown = false;
        MarksChanged(before);
    }
    if (newWidth <= 0 || newHeight <= 0 || bitmap.isNull())
        return false;
    width = newWidth;
    height = newHeight;
    // A bitmap that already has the size keeps its picture. Print relies on this when it puts the
    // screen's size back.
    if (bitmap.width() != width || bitmap.height() != height) {
        bitmap = QImage(width, height, BitmapFormat);
        bitmap.fill(ui::BgrColour(colours.paper));
    }
    return true;
}

bool Map3d::ZoomIn(int n)
{
    if (n < 1)
        return false;
    for (int k = 0; k < n; ++k)
        zoom = float(zoom * 1.0526315789473684);
    return true;
}

bool Map3d::ZoomOut(int n)
{
    if (n < 1)
        return false;
    for (int k = 0; k < n; ++k)
        zoom = float(zoom * 0.95);
    return true;
}

namespace {

// Keeps the angle within 0 to 359: 350 turned by 20 gives 10, and 10 turned by -30 gives -20, then
// 340. The sum is made in long long so that a large n cannot overflow it.
int Turned(int azimuth, long long by)
{
    long long a = (azimuth + by) % 360;
    if (a < 0)
        a += 360;
    return int(a);
}

// Unlike the azimuth, the elevation stops at its ends: 170 tilted by 20 gives 180.
int Tilted(int elevation, long long by)
{
    return int(std::clamp<long long>(elevation + by, 0, 180));
}

} // namespace

void Map3d::RotateLeft(int n)
{
    azimuth = Turned(azimuth, -(long long)n);
}

void Map3d::RotateRight(int n)
{
    azimuth = Turned(azimuth, n);
}

void Map3d::TiltUp(int n)
{
    // The sign flips with the mirror because SetMirror has replaced the elevation by 180 minus
    // itself.
    elevation = Tilted(elevation, mirrored ? (long long)n : -(long long)n);
}

void Map3d::TiltDown(int n)
{
    elevation = Tilted(elevation, mirrored ? -(long long)n : (long long)n);
}

// Switching turns the view by half a circle and reflects the elevation: 80 and azimuth 10 become
// 100 and 190, and a second switch brings 80 and 10 back. Projection and grid are made again here,
// but the caller still has to draw.
void Map3d::SetMirror(bool on)
{
    if (mirrored == on)
        return;
    mirrored = on;
    RotateRight(180);
    elevation = 180 - elevation;
    ComputeProjection();
    BuildGrid();
}

void Map3d::ResetView()
{
    zoom = 0.95f;
    elevation = 80;
    azimuth = 10;
    panX = 0;
    panY = 0;
}

bool Map3d::InViewSector(int mask) const
{
    return editors::InViewSector(mask, {elevation, azimuth, mirrored});
}

// The axis index counts tables or parameters, as XAxisFromTable says, so it must not be used
// before that is asked. An item the definition does not give leaves the name empty. YAxisName
// follows the same rule.
std::string Map3d::XAxisName() const
{
    const Map<Stdcom>* map = mapInfo ? mapInfo->DataMap() : nullptr;
    if (!map)
        return {};
    const Definition& d = mapInfo->GetDefinition();
    if (map->XAxisFromTable()) {
        const model::Table<Stdcom>* table = d.GetTable(map->XAxisIndex());
        return table ? table->Name() : std::string();
    }
    const model::Param<Stdcom>* param = d.GetParam(int16_t(map->XAxisIndex()));
    return param ? param->Name() : std::string();
}

std::string Map3d::YAxisName() const
{
    const Map<Stdcom>* map = mapInfo ? mapInfo->DataMap() : nullptr;
    if (!map)
        return {};
    const Definition& d = mapInfo->GetDefinition();
    if (map->YAxisFromTable()) {
        const model::Table<Stdcom>* table = d.GetTable(map->YAxisIndex());
        return table ? table->Name() : std::string();
    }
    const model::Param<Stdcom>* param = d.GetParam(int16_t(map->YAxisIndex()));
    return param ? param->Name() : std::string();
}

std::string Map3d::MapName() const
{
    return mapInfo ? mapInfo->MapName() : std::string();
}

std::vector<std::string> Map3d::InfoLines() const
{
    std::string x, y, cell;
    if (mapInfo) {
        double value = 0;
        bool editable = false;
        int state = 0;
        // The cursor counts rows from the opposite end: with 16 rows, cursorY 0 is row 15 of the
        // map.
        const int row = yCount - 1 - cursorY;
        // A text that could not be had is emptied, so that the line shows the name alone and not a
        // partial value.
        if (!mapInfo->XSiteText(cursorX, value, x, editable, state))
            x.clear();
        if (!mapInfo->YSiteText(row, value, y, editable, state))
            y.clear();
        if (!mapInfo->CellText(cursorX, row, cell, state, value))
            cell.clear();
    }
    return {XAxisName() + " : " + x + InfoTail, YAxisName() + " : " + y + InfoTail,
            MapName() + " : " + cell + InfoTail};
}

bool Map3d::Draw()
{
    if (!valid || !gridReady)
        return false;
    // The picture just shown shares the bitmap's pixels. Every pixel is painted anew, so the
    // picture shown before that (kept aside, no longer shown) takes its place: no copy and no
    // fresh memory for each picture.
    if (!bitmap.isDetached()) {
        std::swap(bitmap, spare);
        // The spare may itself still be shared, or be from another size or never used; only then
        // is a new bitmap made.
        if (!bitmap.isDetached() || bitmap.size() != QSize(width, height))
            bitmap = QImage(width, height, BitmapFormat);
    }
    {
        // The inner block ends the painter before Present hands the bitmap on.
        QPainter canvas(&bitmap);
        DrawPicture(canvas, style == StatePatches);
    }
    Present();
    return true;
}

// The order decides what covers what: walls behind, surface, information lines, walls in front,
// triad. The information lines are left out on paper, where Frame reserves no room for them
// either.
void Map3d::DrawPicture(QPainter& canvas, bool filledWalls)
{
    DrawBackWalls(canvas, filledWalls);
    switch (style) {
    case StatePatches:
        DrawStatePatches(canvas);
        break;
    case HiddenLineGrid:
        DrawHiddenLineGrid(canvas);
        break;
    case WireGrid:
        DrawWireGrid(canvas);
        break;
    default:
        DrawStateWireGrid(canvas);
        break;
    }
    if (!printing)
        DrawInfoText(canvas);
    DrawFrontWalls(canvas, filledWalls);
    if (printing)
        PrintAxisTriad(canvas);
    else
        DrawAxisTriad(canvas);
}

void Map3d::Present()
{
    // Every mark belonged to the picture just replaced; the marking comes back with the
    // operation that drew (ToggleSelectionOverlay, Refresh).
    markingOn = false;
    previewShown = false;
    starShown = false;
    liveShown = false;
    labelShown = false;
    if (image)
        image->Assign(bitmap);
    liveX = NoLiveValue;
    liveY = NoLiveValue;
}

// Filled walls are closed polygons whose upper edge follows the surface from cell to cell and
// which return along the floor. Unfilled ones are open lines: two uprights joined along the floor.
void Map3d::DrawWalls(QPainter& canvas, const std::vector<Map3dWall>& walls, bool filled)
{
    const int lastX = 2 * (xCount - 1);
    const int lastY = 2 * (yCount - 1);
    // The corners in the order BuildGrid stores them, going round the floor.
    const QPoint& b00 = floor[0];
    const QPoint& bx0 = floor[1];
    const QPoint& bxy = floor[2];
    const QPoint& b0y = floor[3];
    std::vector<QPoint> points;
    for (const Map3dWall wall : walls) {
        points.clear();
        switch (wall) {
        case Map3dWall::Floor:
            points = {b00, bx0, bxy, b0y};
            // drawPolyline does not close the outline, so the first corner is repeated;
            // drawPolygon closes it by itself.
            if (!filled)
                points.push_back(b00);
            break;
        case Map3dWall::HighX:
            if (filled) {
                for (int j = 0; j < yCount; ++j)
                    points.push_back(P(lastX, 2 * j));
                points.insert(points.end(), {bxy, bx0});
            } else {
                // The side along the surface stays open, as the grid itself draws that edge.
                points = {P(lastX, 0), bx0, bxy, P(lastX, lastY)};
            }
            break;
        case Map3dWall::HighY:
            if (filled) {
                for (int i = 0; i < xCount; ++i)
                    points.push_back(P(2 * i, lastY));
                points.insert(points.end(), {bxy, b0y});
            } else {
                points = {P(0, lastY), b0y, bxy, P(lastX, lastY)};
            }
            break;
        case Map3dWall::LowX:
            if (filled) {
                for (int j = 0; j < yCount; ++j)
                    points.push_back(P(0, 2 * j));
                points.insert(points.end(), {b0y, b00});
            } else {
                points = {P(0, 0), b00, b0y, P(0, lastY)};
            }
            break;
        case Map3dWall::LowY:
            if (filled) {
                for (int i = 0; i < xCount; ++i)
                    points.push_back(P(2 * i, 0));
                points.insert(points.end(), {bx0, b00});
            } else {
                points = {P(0, 0), b00, bx0, P(lastX, 0)};
            }
            break;
        }
        if (filled)
            canvas.drawPolygon(points.data(), int(points.size()));
        else
            canvas.drawPolyline(points.data(), int(points.size()));
    }
}

void Map3d::DrawBackWalls(QPainter& canvas, bool filled)
{
    if (printing) {
        canvas.setPen(LinePen(Black));
        canvas.setBrush(White);
    } else {
        const QColor paper = ui::BgrColour(colours.paper);
        // This also wipes the old picture from a bitmap that Draw uses again.
        canvas.fillRect(QRect(0, 0, width, height), paper);
        canvas.setPen(LinePen(ui::BgrColour(colours.grid)));
        // The walls' paper fill would land on the paper just laid: only their outlines show.
        // Leaving the fill out saves filling most of a full-size picture a second time.
        canvas.setBrush(Qt::NoBrush);
    }
    DrawWalls(canvas, PlanWalls({elevation, azimuth, mirrored}).back, filled);
}

void Map3d::DrawFrontWalls(QPainter& canvas, bool filled)
{
    canvas.setPen(LinePen(ui::BgrColour(colours.grid)));
    // The brush counts only for filled walls; drawPolyline ignores it.
    canvas.setBrush(Silver);
    DrawWalls(canvas, PlanWalls({elevation, azimuth, mirrored}).front, filled);
}

// Splits each mesh square into four corner triangles, each in the state colour of its cell, and a
// black middle piece between the four edge midpoints. Later polygons cover earlier ones, so the
// surface hides its far side only through the order ForEachMeshSquare gives.
void Map3d::DrawStatePatches(QPainter& canvas)
{
    // One colour per state, made once: the patches change colour five times a square.
    QColor stateColour[8];
    for (unsigned s = 0; s < 8; ++s)
        stateColour[s] = ui::BgrColour(model::CellStateColour(s, 0));
    auto colourOf = [&](int i, int j) -> const QColor& {
        return stateColour[states[std::size_t(i * yCount + j)] & 7];
    };
    // On the bitmap the patches are filled and outlined straight into its pixels; what that
    // refuses (and the printed page) the painter draws.
    AliasedPolygons direct(canvas, bitmap);
    const QRgb outline = Black.rgba();
    canvas.setPen(LinePen(Black));
    canvas.setBrush(Qt::NoBrush);
    auto patch = [&](const QPoint* points, int count, const QColor& colour) {
        // When Fill refuses, the painter does fill and outline in one call. When only Outline
        // refuses, the brush is still off, so the painter adds the outline without filling again.
        if (!direct.Fill(points, count, colour.rgba())) {
            canvas.setBrush(colour);
            canvas.drawPolygon(points, count);
            canvas.setBrush(Qt::NoBrush);
        } else if (!direct.Outline(points, count, outline)) {
            canvas.drawPolygon(points, count);
        }
    };
    ForEachMeshSquare(xCount, yCount, {elevation, azimuth, mirrored}, [&](int c, int r) {
        // Cells sit on even grid indices, so square (1, 0) spans 2 to 4 in a and 0 to 2 in b.
        const int a = 2 * c;
        const int b = 2 * r;
        const QPoint first[] = {P(a, b), P(a + 1, b), P(a, b + 1)};
        patch(first, 3, colourOf(c, r));
        const QPoint second[] = {P(a + 1, b), P(a + 2, b), P(a + 2, b + 1)};
        patch(second, 3, colourOf(c + 1, r));
        const QPoint middle[] = {P(a + 1, b), P(a, b + 1), P(a + 1, b + 2), P(a + 2, b + 1)};
        patch(middle, 4, Black);
        const QPoint fourth[] = {P(a + 2, b + 1), P(a + 2, b + 2), P(a + 1, b + 2)};
        patch(fourth, 3, colourOf(c + 1, r + 1));
        const QPoint fifth[] = {P(a + 1, b + 2), P(a, b + 2), P(a, b + 1)};
        patch(fifth, 3, colourOf(c, r + 1));
    });
}

void Map3d::DrawHiddenLineGrid(QPainter& canvas)
{
    canvas.setPen(LinePen(ui::BgrColour(colours.grid3D)));
    // The fill is what hides the lines behind: each square covers what was drawn before it, so the
    // order of the squares matters here as well.
    canvas.setBrush(ui::BgrColour(colours.fill3D));
    ForEachMeshSquare(xCount, yCount, {elevation, azimuth, mirrored}, [&](int c, int r) {
        const int a = 2 * c;
        const int b = 2 * r;
        const QPoint quad[] = {P(a, b), P(a + 2, b), P(a + 2, b + 2), P(a, b + 2)};
        canvas.drawPolygon(quad, 4);
    });
}

// Nothing is filled and all lines share one colour, so the order of drawing is free: first a line
// through each column, then one through each row.
void Map3d::DrawWireGrid(QPainter& canvas)
{
    canvas.setPen(LinePen(ui::BgrColour(colours.grid3D)));
    std::vector<QPoint> line;
    line.reserve(std::size_t(std::max(xCount, yCount)));
    for (int i = 0; i < xCount; ++i) {
        line.clear();
        for (int j = 0; j < yCount; ++j)
            line.push_back(P(2 * i, 2 * j));
        canvas.drawPolyline(line.data(), int(line.size()));
    }
    for (int j = 0; j < yCount; ++j) {
        line.clear();
        for (int i = 0; i < xCount; ++i)
            line.push_back(P(2 * i, 2 * j));
        canvas.drawPolyline(line.data(), int(line.size()));
    }
}

void Map3d::DrawStateWireGrid(QPainter& canvas)
{
    QPen statePen[8];
    for (unsigned s = 0; s < 8; ++s)
        statePen[s] = LinePen(ui::BgrColour(model::CellStateColour(s, 0)));
    auto penOf = [&](const QPoint& cell) -> const QPen& {
        return statePen[states[std::size_t(cell.x() * yCount + cell.y())] & 7];
    };
    // Each line between two cells is drawn in two halves, each in the colour of the cell it
    // touches. The sum of the two cell indices is the midpoint on the finer grid: cells (1, 2) and
    // (2, 2) lie at (2, 4) and (4, 4), and their middle at (3, 4).
    ForEachStateLine(xCount, yCount, {elevation, azimuth, mirrored}, [&](const CellLine& l) {
        const QPoint& from = P(2 * l.from.x(), 2 * l.from.y());
        const QPoint& middle = P(l.from.x() + l.to.x(), l.from.y() + l.to.y());
        const QPoint& to = P(2 * l.to.x(), 2 * l.to.y());
        canvas.setPen(penOf(l.from));
        canvas.drawLine(from, middle);
        canvas.setPen(penOf(l.to));
        canvas.drawLine(middle, to);
    });
}

int Map3d::InfoTextBottom()
{
    // The lower edge of the third line of DrawInfoText, which starts at 2 * h + 9 and is h high;
    // at a height of 13 that is 48. A change to the line positions there must be made here too.
    return 3 * QFontMetrics(PictureFont()).height() + 9;
}

void Map3d::DrawInfoText(QPainter& canvas) const
{
    DrawInfoText(canvas, InfoLines());
}

void Map3d::DrawInfoText(QPainter& canvas, const std::vector<std::string>& lines) const
{
    canvas.setFont(PictureFont());
    const QFontMetrics fm = canvas.fontMetrics();
    const int w = fm.horizontalAdvance(QStringLiteral("8"));
    const int h = fm.height();
    // Leaves room for 22 digits up to the right edge; what is longer runs out of the picture.
    const int x = width - 22 * w;
    // One entry per line, so lines may hold three at most.
    const int ys[] = {5, h + 7, 2 * h + 9};
    for (std::size_t n = 0; n < lines.size(); ++n)
        TextOut(canvas, x, ys[n], ui::ToQString(lines[n]), ui::BgrColour(colours.text),
                ui::BgrColour(colours.paper));
}

void Map3d::DrawAxisTriad(QPainter& canvas)
{
    // Moves the triad so that its leftmost and topmost points lie 10 pixels from the picture's
    // edges, whatever the view.
    const int dx = 10 - std::min({triad.o.x(), triad.x.x(), triad.y.x(), triad.z.x()});
    const int dy = 10 - std::min({triad.o.y(), triad.x.y(), triad.y.y(), triad.z.y()});
    const QPoint shift(dx, dy);
    const QPoint o = triad.o + shift;
    const QPoint x = triad.x + shift;
    const QPoint y = triad.y + shift;
    const QPoint z = triad.z + shift;
    // Not-xor: on the paper each line shows in its own colour.
    canvas.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    canvas.setPen(LinePen(Red));
    canvas.drawLine(o, x);
    canvas.setPen(LinePen(Green));
    canvas.drawLine(o, y);
    canvas.setPen(LinePen(Blue));
    canvas.drawLine(o, z);
    // Back to plain painting; the text boxes below would otherwise be mixed with the pixels under
    // them.
    canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);

    canvas.setFont(PictureFont());
    const QFontMetrics fm = canvas.fontMetrics();
    const int b = std::max({o.y(), x.y(), y.y(), z.y()});
    const int h1 = fm.height();
    const int h2 = fm.height();
    const QColor paper = ui::BgrColour(colours.paper);
    TextOut(canvas, 10, b + 5, ui::ToQString(XAxisName()), Red, paper);
    TextOut(canvas, 10, b + h1 + 9, ui::ToQString(YAxisName()), Green, paper);
    TextOut(canvas, 10, b + h1 + h2 + 13, ui::ToQString(MapName()), Blue, paper);
}

namespace {

bool SegmentMeetsRect(const QLine& segment, const QRect& rect)
{
    // Catches a segment lying wholly inside, which crosses none of the edges tested below.
    if (rect.contains(segment.p1()) || rect.contains(segment.p2()))
        return true;
    const QLineF line(segment);
    const QLineF edges[] = {{QPointF(rect.topLeft()), QPointF(rect.topRight())},
                            {QPointF(rect.topRight()), QPointF(rect.bottomRight())},
                            {QPointF(rect.bottomRight()), QPointF(rect.bottomLeft())},
                            {QPointF(rect.bottomLeft()), QPointF(rect.topLeft())}};
    for (const QLineF& edge : edges)
        if (line.intersects(edge, nullptr) == QLineF::BoundedIntersection)
            return true;
    return false;
}

} // namespace

// Works in two steps: the labels are placed around the triad where the projection put it, then
// triad and labels are moved together as one block to a corner of the page. It uses the font
// already set on the canvas.
void Map3d::PrintAxisTriad(QPainter& canvas)
{
    const Map<Stdcom>* map = mapInfo->DataMap();
    const QFontMetrics fm = canvas.fontMetrics();
    const int gap = std::max(fm.averageCharWidth(), 1);
    // Each label stands beyond its tip, on the side away from the origin, so no line of the
    // triad runs through a label (the labels are printed without a background).
    const QPoint tips[] = {triad.x, triad.y, triad.z};
    const std::string names[] = {XAxisName(), YAxisName(), map ? map->Name() : std::string()};
    // An axis seen end on has its tip at the origin: its label then takes the first place
    // around the tip that no line and no other label reaches.
    QRect labels[3];
    QRect block(triad.o, triad.o);
    for (int k = 0; k < 3; ++k) {
        const QPoint& tip = tips[k];
        const QPoint d = tip - triad.o;
        const int w = fm.horizontalAdvance(ui::ToQString(names[k]));
        const int h = fm.height();
        // A tip no further than gap from the origin in one direction counts as level with it. With
        // a gap of 6, a tip 40 to the right and 3 above gives (1, 0): the label stands to the
        // right, centred on the tip's height.
        const int outX = d.x() > gap ? 1 : d.x() < -gap ? -1 : 0;
        const int outY = d.y() > gap ? 1 : d.y() < -gap ? -1 : 0;
        auto placed = [&](int sx, int sy) {
            const int left = sx > 0 ? tip.x() + gap : sx < 0 ? tip.x() - gap - w : tip.x() - w / 2;
            const int top = sy > 0   ? tip.y() + gap / 2
                            : sy < 0 ? tip.y() - gap / 2 - h
                                     : tip.y() - h / 2;
            return QRect(left, top, w, h);
        };
        const QPoint sides[] = {{outX, outY}, {1, 1},  {-1, 1}, {1, -1}, {-1, -1},
                                {1, 0},       {-1, 0}, {0, 1},  {0, -1}};
        // Kept when none of the places tried below is free.
        labels[k] = placed(outX, outY);
        for (const QPoint& side : sides) {
            // This side would centre the label on the tip itself.
            if (side == QPoint(0, 0))
                continue;
            const QRect box = placed(side.x(), side.y());
            const bool free = std::none_of(std::begin(tips), std::end(tips),
                                           [&](const QPoint& t) {
                                               return SegmentMeetsRect(QLine(triad.o, t), box);
                                           }) &&
                              std::none_of(labels, labels + k, [&](const QRect& other) {
                                  // Only labels already placed are compared, so the first names
                                  // get the better places.
                                  return other.intersects(box);
                              });
            if (free) {
                labels[k] = box;
                break;
            }
        }
        block = block.united(QRect(tip, tip)).united(labels[k]);
    }
    // At the page's top left as far as the margin allows; where the surface reaches there, the
    // first corner the surface leaves free, so the labels never touch the mesh.
    std::vector<QLine> mesh;
    for (int i = 0; i < xCount; ++i)
        for (int j = 0; j < yCount; ++j) {
            if (i + 1 < xCount)
                mesh.emplace_back(P(2 * i, 2 * j), P(2 * i + 2, 2 * j));
            if (j + 1 < yCount)
                mesh.emplace_back(P(2 * i, 2 * j), P(2 * i, 2 * j + 2));
        }
    // A tenth of the page's width serves for all four sides.
    const int margin = width / 10;
    const QPoint corners[] = {{margin, margin},
                              {width - margin - block.width(), margin},
                              {margin, height - margin - block.height()},
                              {width - margin - block.width(), height - margin - block.height()}};
    // The top left corner also stands when the surface reaches into all four.
    QPoint shift = corners[0] - block.topLeft();
    for (const QPoint& corner : corners) {
        // Grown by gap on each side, so that a free corner keeps some distance from the mesh.
        const QRect at = block.translated(corner - block.topLeft()).adjusted(-gap, -gap, gap, gap);
        if (std::none_of(mesh.begin(), mesh.end(),
                         [&](const QLine& line) { return SegmentMeetsRect(line, at); })) {
            shift = corner - block.topLeft();
            break;
        }
    }
    // Filled anew with each print, in page coordinates as drawn, shift included.
    printedTriad = {};
    canvas.setPen(LinePen(Black));
    for (int k = 0; k < 3; ++k) {
        const QLine line(triad.o + shift, tips[k] + shift);
        canvas.drawLine(line);
        printedTriad.lines.push_back(line);
    }
    for (int k = 0; k < 3; ++k) {
        const QRect box = labels[k].translated(shift);
        canvas.drawText(box.left(), box.top() + fm.ascent(), ui::ToQString(names[k]));
        printedTriad.labels.push_back(box);
    }
}

// Borrows the fields of the screen view for the page: width, height, projection and grid are
// replaced while printing and put back at the end. Refusals at the start come before any of them
// is touched.
bool Map3d::Print(QPainter& printer)
{
    QPaintDevice* page = printer.device();
    if (!valid || !printer.isActive() || !page)
        return false;
    const int screenWidth = width;
    const int screenHeight = height;
    printing = true;
    printerCanvas = &printer;
    // The bitmap keeps its size; only the numbers used by the projection and the layout become
    // those of the page.
    width = page->width();
    height = page->height();
    // The stages of Refresh without Draw, as the picture goes to the printer and not into the
    // bitmap.
    const bool ready = LoadValueRange() && ComputeXPositions() && ComputeYPositions() &&
                       LoadValues() && ComputeProjection() && BuildGrid();
    if (ready) {
        printer.save();
        QFont heading(QStringLiteral("Times New Roman"));
        heading.setPointSize(12);
        heading.setBold(true);
        heading.setUnderline(true);
        printer.setFont(heading);
        printer.setBrush(White);
        const QString title = ui::ToQString(MapName() + " Map");
        const QFontMetrics fm = printer.fontMetrics();
        // A tenth of an inch plus one line of the heading: at 300 dots per inch, 30 dots and the
        // font's height.
        const int top = fm.height() + page->logicalDpiY() / 10;
        TextOut(printer, (width - fm.horizontalAdvance(title)) / 2, top, title, Black, White);
        heading.setBold(false);
        heading.setUnderline(false);
        // The plain font stays set for the triad's labels, which PrintAxisTriad measures and draws
        // with it.
        printer.setFont(heading);
        // On paper the hidden-line grid stands on filled walls too.
        DrawPicture(printer, style == StatePatches || style == HiddenLineGrid);
        printer.restore();
    }
    SetSize(screenWidth, screenHeight);
    // Cleared before the projection is made again, since Frame reads it to decide whether to keep
    // room for the information lines.
    printing = false;
    printerCanvas = nullptr;
    // The projection and grid back in the screen's size, so a redraw without a new projection
    // (a change of style) does not draw the page's grid on the screen.
    if (projectionReady)
        ComputeProjection();
    if (gridReady)
        BuildGrid();
    return ready;
}

} // namespace qyr::editors
