#pragma once

// Map3d draws one map of the current calibration as a 3-D surface: x sites along one
// horizontal axis, y sites along the other, each cell's value as the height. It draws off
// screen into its bitmap and hands the finished picture to the graph window's image in one
// step, or draws the same picture on a printer page. Qt GUI only: QPainter on a QImage or on
// a paged device, no widgets.
//
// The work runs as a chain whose steps each need the one before: value range, axis positions,
// values, projection, grid, drawing. A change of view (zoom, pan, turn, tilt, size, mirror)
// projects again; a change of style or colour only draws again from the grid already projected.
#include "calprog/editors/Map3dGeometry.h"
#include "calprog/editors/TMapInfo.h"

#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Ini.h"

#include <QColor>
#include <QImage>
#include <QLine>
#include <QPoint>
#include <QRect>
#include <QString>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

class QPainter;

namespace qyr::editors {

class TMapInfo;

// The widget that shows the renderer's picture (the graph window's image). Present assigns
// each finished picture; marks that move often are drawn on this picture, never on the
// renderer's bitmap, so the next picture removes them.
class TImage
{
public:
    virtual ~TImage() = default;

    void Assign(const QImage& bitmap)
    {
        picture = bitmap;
        PictureChanged();
    }
    QImage& Picture() { return picture; }
    const QImage& Picture() const { return picture; }

    // The marks drawn over the picture changed inside area (image pixels): the widget paints
    // that part again.
    virtual void MarksChanged(const QRect& /*area*/) {}
    // A point of the image in screen coordinates (the image's client origin added).
    virtual QPoint ToScreen(const QPoint& point) const { return point; }

protected:
    // The widget shows the new picture.
    virtual void PictureChanged() {}

private:
    QImage picture;
};

// Moves the mouse pointer. A window system may refuse (offscreen, Wayland), so nothing the
// renderer keeps depends on it.
class PointerWarp
{
public:
    virtual ~PointerWarp() = default;
    virtual void MoveTo(const QPoint& screen) = 0;
};

// The message of a change refused on a read-only map.
extern const char* const Map3dReadOnlyText;

// The drawing styles (MapGraphStyle).
enum MapGraphStyle : uint8_t
{
    StatePatches = 0,   // each cell a diamond in its state colour
    HiddenLineGrid = 1, // filled mesh, the near squares hide the far ones
    WireGrid = 2,       // every line, nothing hidden
    StateWireGrid = 3,  // the lines in their cells' state colours
};

// The view colours the picture is drawn with, in 0x00BBGGRR order; the cell states take
// theirs from the model's colour set.
struct Map3dColours
{
    uint32_t paper = 0xFFFFFF;
    uint32_t grid = 0x00FFFF;
    uint32_t text = 0x000000;
    uint32_t grid3D = 0xFF0000;
    uint32_t fill3D = 0x00FFFF;
};

class Map3d
{
public:
    using Definition = model::Ini<model::Stdcom>;

    // liveX or liveY holding no live value.
    static constexpr int NoLiveValue = INT_MIN;

    // Takes the map's editing engine and loads the value range, the axis positions and the
    // values; it neither projects nor draws. image may be null (nothing is shown). context:
    // the graph window's, for the engine when the renderer is the first to take it.
    Map3d(int mapIndex, TImage* image, model::CalibrationRef calibration,
          const EditorContext& context);
    ~Map3d();
    Map3d(const Map3d&) = delete;
    Map3d& operator=(const Map3d&) = delete;

    // The chain. Each step returns false and changes nothing when the step before it has not
    // run (or, for the first, when there is no map or calibration image to read).
    bool LoadValueRange();
    bool ComputeXPositions();
    bool ComputeYPositions();
    bool LoadValues();
    bool ComputeProjection();
    bool BuildGrid();
    // Draws the picture in the current style into the bitmap and shows it.
    bool Draw();
    // The whole chain after a change of the map's data or value view.
    bool Refresh();

    // The screen point of a model point under the current projection.
    QPoint Project(float x, float y, float z);

    // The view. The callers project again (ComputeProjection, BuildGrid) before the next Draw;
    // SetMirror does so itself.
    bool SetStyle(int style);
    bool SetSize(int width, int height);
    bool ZoomIn(int n);
    bool ZoomOut(int n);
    void PanLeft(int n) { panX -= n; }
    void PanRight(int n) { panX += n; }
    void PanUp(int n) { panY -= n; }
    void PanDown(int n) { panY += n; }
    void RotateLeft(int n);
    void RotateRight(int n);
    void TiltUp(int n);
    void TiltDown(int n);
    void SetMirror(bool on);
    void ResetView();

    bool IsValid() const { return valid; }
    bool InViewSector(int mask) const;

    // The interactive operations. Coordinates are image pixels; cells are (column, map row),
    // map row 0 at the lowest y site. The marks (the selection's marking with the information
    // text, the drag preview with its percentage label, the drag star and the live marker) are
    // state drawn over the shown picture by DrawMarks with exclusive-or, never into the
    // bitmap; each change asks the image for a paint of the marks' rectangle.

    // The nearest cell whose grid point lies closer than about 31.6 pixels (squared distance
    // below 1000; columns outer, rows inner, the first wins a tie). On a hit point becomes the
    // cell's point on the screen.
    bool PickCell(QPoint& point, QPoint& cell) const;
    void SelectAt(int x, int y);
    void ExtendSelectionTo(int x, int y);
    void MoveCursorX(int n);
    void MoveCursorY(int n);
    void ExtendSelectionX(int n);
    void ExtendSelectionY(int n);
    // The corners in table coordinates: table row t shows map row YCount - 1 - t.
    void GetSelection(QPoint& c1, QPoint& c2) const;
    void SetSelection(int col1, int row1, int col2, int row2);
    // Flips the selection's marking on the picture (while a selection is active).
    void ToggleSelectionOverlay();
    // Steps every selected cell's raw value by n: one batch, one CalibrationChanged, one
    // refresh of the map's views.
    void StepSelection(int n);
    void BeginDrag(int x, int y);
    void DragValue(int x, int y);
    void DrawDragPreview();
    void DrawDragStar();
    // Applies the drag to the selected block in per mille of the anchor's change.
    void CommitDrag();
    void SetLiveX(int raw) { liveX = raw; }
    void SetLiveY(int raw) { liveY = raw; }
    int GetLiveX() const { return liveX; }
    int GetLiveY() const { return liveY; }
    // Shows the live point's marker, or removes a shown one.
    void ToggleLiveMarker();

    // Paints the marks that are on over the picture (canvas in image pixels).
    void DrawMarks(QPainter& canvas) const;
    // Paints the shown picture, marks and all, onto a canvas of the image's size: what the
    // window's image paints.
    void PaintShown(QPainter& canvas) const;
    // The picture as shown: the image's picture with the marks over it.
    QImage Shown() const;
    void SetPointerWarp(PointerWarp* warp) { pointerWarp = warp; }

    bool SelectionActive() const { return selectionShown; }
    bool MarkingShown() const { return selectionShown && markingOn; }
    bool PreviewShown() const { return previewShown; }
    bool StarShown() const { return starShown; }
    bool LiveMarkerShown() const { return liveShown; }
    QPoint LiveMarkerCentre() const { return liveCentre; }
    QPoint Corner1() const { return QPoint(corner1X, corner1Y); }
    QPoint Corner2() const { return QPoint(corner2X, corner2Y); }
    QPoint Anchor() const { return QPoint(anchorX, anchorY); }
    int NewRaw() const { return newRaw; }
    // The drag's percentage label as last drawn.
    const QString& DragLabel() const { return dragLabel; }
    // The preview's polylines as last computed.
    const std::vector<std::vector<QPoint>>& PreviewLines() const { return previewLines; }

    // Draws the graph on the printer page that painter is open on: a heading, the picture in
    // the page's size and the axis triad in black. The screen picture and size stay as they
    // were.
    bool Print(QPainter& printer);

    // The colours of the main window's settings.
    void SetColours(const Map3dColours& set) { colours = set; }
    const Map3dColours& Colours() const { return colours; }

    // What the window and the tests read.
    int MapIndex() const { return mapIndex; }
    TMapInfo* MapInfo() const { return mapInfo.get(); }
    int XCount() const { return xCount; }
    int YCount() const { return yCount; }
    int Style() const { return style; }
    int Elevation() const { return elevation; }
    int Azimuth() const { return azimuth; }
    bool Mirrored() const { return mirrored; }
    float Zoom() const { return zoom; }
    int PanX() const { return panX; }
    int PanY() const { return panY; }
    int Width() const { return width; }
    int Height() const { return height; }
    int CursorX() const { return cursorX; }
    int CursorY() const { return cursorY; }
    int LiveX() const { return liveX; }
    int LiveY() const { return liveY; }
    float MinValue() const { return minValue; }
    float MaxValue() const { return maxValue; }
    const std::vector<int>& XPositions() const { return xPos; }
    const std::vector<int>& YPositions() const { return yPos; }
    // Cell (i, j) at i * YCount + j.
    const std::vector<float>& Values() const { return values; }
    const std::vector<uint8_t>& States() const { return states; }
    const Map3dProjection& Projection() const { return projection; }
    // The lowest pixel row below the information text's three lines; on the screen the
    // surface is fitted below it.
    static int InfoTextBottom();
    // P(a, b), a = 0..2 * XCount - 2, b = 0..2 * YCount - 2.
    QPoint GridPoint(int a, int b) const;
    const std::vector<QPoint>& Grid() const { return grid; }
    bool RangeReady() const { return rangeReady; }
    bool ProjectionReady() const { return projectionReady; }
    bool XReady() const { return xReady; }
    bool YReady() const { return yReady; }
    bool ValuesReady() const { return valuesReady; }
    bool GridReady() const { return gridReady; }
    const QImage& Bitmap() const { return bitmap; }
    // How many model points have been projected so far: a redraw from the grid adds none.
    long ProjectedPoints() const { return projectedPoints; }

    // The names the triad and the information text show: an axis table's name, else the name
    // of the live parameter that positions the axis; the map's name as its engine keeps it.
    std::string XAxisName() const;
    std::string YAxisName() const;
    std::string MapName() const;
    // The three lines of the information text, each followed by ten spaces.
    std::vector<std::string> InfoLines() const;

    // The triad as the last print placed it on the page: its three lines from the origin and
    // the boxes of their labels (x, y, map), in the page's pixels.
    struct PrintedTriad
    {
        std::vector<QLine> lines;
        std::vector<QRect> labels;
    };
    const PrintedTriad& LastPrintedTriad() const { return printedTriad; }

private:
    // ExtendSelectionX or Y over the cursor, corners and site count of one axis.
    void ExtendSelectionAlong(int& cursor, int& corner1, int& corner2, int count, int n);
    struct Triad
    {
        QPoint o, x, y, z;
    };

    bool ComputePositions(bool xAxis);
    // f(i, j, value in the current value view, state) for every cell; false without a map or
    // a calibration image.
    template <class F> bool ForEachCell(F&& f) const;
    Map3dFrame Frame() const;
    QImage& PaintTarget();
    void DrawPicture(QPainter& canvas, bool filledWalls);
    void DrawWalls(QPainter& canvas, const std::vector<Map3dWall>& walls, bool filled);
    void DrawBackWalls(QPainter& canvas, bool filled);
    void DrawFrontWalls(QPainter& canvas, bool filled);
    void DrawStatePatches(QPainter& canvas);
    void DrawHiddenLineGrid(QPainter& canvas);
    void DrawWireGrid(QPainter& canvas);
    void DrawStateWireGrid(QPainter& canvas);
    void DrawInfoText(QPainter& canvas) const;
    void DrawInfoText(QPainter& canvas, const std::vector<std::string>& lines) const;
    void DrawAxisTriad(QPainter& canvas);
    void PrintAxisTriad(QPainter& canvas);
    void Present();
    // The selected block's lowest and highest column and map row.
    QRect Block() const;
    bool ReadRaw(int i, int j, int& raw) const;
    void ClampCursor();
    void ShowMarking();
    // What the marks cover now; a change asks for a paint of before | after.
    QRect MarksRect() const;
    // What the selection's marking covers, kept until grid or block change.
    QRect MarkingRect() const;
    void MarksChanged(const QRect& before);
    void ComputePreview();
    double DragPercent(double perHundred) const;
    void DrawMarking(QPainter& canvas) const;
    // The shown picture with the selection's marking, kept until picture, grid or block
    // change: a drag repaints its preview over it without inverting the block again.
    const QImage& MarkedPicture() const;
    void DrawMarkText(QPainter& canvas) const;
    void DrawMarkTextOn(QPainter& canvas, const std::vector<std::string>& info) const;
    // The marks that are drawn over the marked picture; the drag preview only with preview.
    void DrawOverMarking(QPainter& canvas, bool preview = true) const;
    // The picture, marked or not, with the drag preview's lines inverted in.
    const QImage& PreviewedPicture() const;
    const QPoint& P(int a, int b) const { return grid[std::size_t(GridIndex(a, b, yCount))]; }
    QColor StateColour(int i, int j) const;

    // Fields in the order the class has always kept them; the cursor, live-point, drag and
    // selection fields serve the interactive operations on the picture.
    uint8_t style = WireGrid;
    int cursorX = 0;
    int cursorY = 0;
    int liveSiteX = 0;
    int liveSiteY = 0;
    float liveFractionX = 0;
    float liveFractionY = 0;
    int liveX = NoLiveValue;
    int liveY = NoLiveValue;
    bool valid = true;
    int dragOffsetX = 0;
    int dragOffsetY = 0;
    MapInfoHandle mapInfo;
    TImage* image = nullptr;
    QImage bitmap;
    std::vector<QPoint> grid;
    std::vector<float> values;
    std::vector<int> xPos;
    std::vector<int> yPos;
    std::vector<uint8_t> states;
    float maxValue = 0;
    float minValue = 0;
    int panX = 0;
    int panY = 0;
    float zoom = 0.95f;
    int mapIndex = -1;
    int elevation = 100;
    int azimuth = 190;
    int width = 1;
    int height = 1;
    Map3dProjection projection;
    bool rangeReady = false;
    bool projectionReady = false;
    bool xReady = false;
    bool yReady = false;
    bool valuesReady = false;
    bool gridReady = false;
    bool mirrored = false;
    int anchorX = -1;
    int anchorY = -1;
    int newRaw = 0;
    int corner1X = 0;
    int corner1Y = 0;
    int corner2X = 0;
    int corner2Y = 0;
    bool selectionShown = false;
    bool printing = false;
    QPainter* printerCanvas = nullptr;
    bool previewShown = false;

    // Ours: the site counts the arrays were made for, the floor corners and triad points
    // projected with the grid, the colours, the count of projected points and a second bitmap.
    int xCount = 0;
    int yCount = 0;
    QPoint floor[4]; // B(0, 0), B(xl, 0), B(xl, yl), B(0, yl)
    Triad triad;
    PrintedTriad printedTriad;
    Map3dColours colours;
    long projectedPoints = 0;
    QImage spare; // the picture shown before the one on screen, to paint the next into
    // The marks as state: which are on and what they draw.
    PointerWarp* pointerWarp = nullptr;
    bool markingOn = false;
    bool starShown = false;
    bool liveShown = false;
    bool labelShown = false;
    bool dragComputed = false; // a value came from the mouse since BeginDrag
    QPoint liveCentre;
    std::vector<std::vector<QPoint>> previewLines;
    std::vector<QLine> previewSegments; // the same lines, drawn in one call
    // The block's values and limits in the view's terms, read once a drag: they stay while the
    // mouse moves.
    struct PreviewCell
    {
        double value;
        double low;
        double high;
    };
    std::vector<PreviewCell> previewCells;
    QRect previewCellsBlock;
    long previewCellsGrid = -1;
    std::vector<QPoint> starPoints; // the dragged point, then the neighbours' points
    QString dragLabel;
    QColor labelColour;
    QRect labelBox;
    // The picture with the drag preview inverted in, kept between moves: a move inverts the old
    // lines back and the new ones in instead of copying the whole picture and drawing 8,000
    // lines through the painter.
    mutable QImage previewedPicture;
    mutable qint64 previewedBase = 0;
    mutable std::vector<QLine> previewedLines;
    mutable QRect previewedRect; // where previewedLines lie
    mutable QImage markedPicture;
    mutable qint64 markedKey = 0;
    mutable QRect markedBlock;
    mutable long markedGrid = -1;
    // The texts drawn over the marks (information text, drag label), kept as an overlay of the
    // picture's top band and drawn again only when what they show changes. Both fonts draw
    // without antialiasing on opaque boxes, so every overlay pixel is either fully the text's
    // or fully transparent, and laying it over gives the pixels drawing the texts would.
    struct MarkTextKey
    {
        std::vector<std::string> info; // empty: no information text
        QString label;                 // empty: no label
        QColor labelColour;
        QRect labelBox;
        int width = 0;
        int height = 0;
        uint32_t text = 0;
        uint32_t paper = 0;
        bool operator==(const MarkTextKey&) const = default;
    };
    QRect previewRect; // what the preview's lines cover
    mutable QRect markingRect;
    mutable QRect markingRectBlock;
    mutable long markingRectGrid = -1;
    mutable QImage textOverlay;
    mutable MarkTextKey textKey;
    long gridVersion = 0; // counts the grids built
};

} // namespace qyr::editors
