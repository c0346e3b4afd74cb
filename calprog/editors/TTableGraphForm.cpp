/*
 * Shows one calibration table as a curve and lets the user reshape it with the keyboard, the mouse
 * and the table operations. DrawGraph renders axes and curve into the plot image. Each paint
 * copies that image and lays the readouts, selection, drag band and live marker over the copy, so
 * moving a mark needs no new plot. Key steps and dragged points stay apart from the calibration
 * until the key or the button is released. Two messages arrive through the window owner's handle:
 * live values, and a posted request to pass the selection to the table view of the same index.
 * Drawing, live values and the selection sync work only while the window holds its slot in the
 * list of graph views, which closing gives up.
 */
#include "calprog/editors/TTableGraphForm.h"

#include "calprog/editors/EditBatch.h"
#include "calprog/editors/EditorForms.h"
#include "calprog/editors/EditorHost.h"
#include "calprog/editors/EditorKeys.h"
#include "calprog/editors/EditorPalette.h"
#include "calprog/editors/FineAdjust.h"
#include "calprog/editors/MapSlice.h"
#include "calprog/editors/TMapInfo.h"
#include "calprog/editors/TTableForm.h"
#include "calprog/editors/TableViewState.h"

#include "calprog/model/CellStateColour.h"
#include "calprog/model/FormatTwoDecimals.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ViewRefresh.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Colour.h"
#include "platform/ui/FormFont.h"
#include "platform/ui/Help.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowPlacement.h"
#include "seriallink/SerialLink.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace qyr::editors {

using model::CellState;
using model::Stdcom;

namespace {

const char* const RemoveReaderFailedText = "Error removing table graph window parameter request";

bool Online()
{
    return model::CommsForm() != nullptr;
}

QString TwoDecimals(double value)
{
    std::string text;
    return ui::ToQString(model::FormatTwoDecimals(float(value), text));
}

const model::Table<Stdcom>* TableAt(const model::CalibrationRef& calibration, int index)
{
    // The table is looked up again at each use instead of being kept, and comes back null when the
    // calibration has no definition, so callers test the result.
    const model::Ini<Stdcom>* d = calibration.Definition();
    return d ? d->GetTable(index) : nullptr;
}

// A window in the main window's work area is restored through its frame.
QWidget* FrameOf(QWidget* window)
{
    if (auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
        return frame;
    return window;
}

// Mark drawing: each of these inverts what it covers, so drawing it again restores it.
void XorPen(QPainter& painter, int width)
{
    // White xor-ed onto a pixel flips every colour bit: 0x204060 becomes 0xDFBF9F, and a second
    // pass gives 0x204060 again. Antialiasing has to be off, because blended edge pixels would not
    // come back to their old colour.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
}

} // namespace

// The frame repainter has to exist before Init, since Init subscribes to live values and
// OnLiveValue uses it without a test.
TTableGraphForm::TTableGraphForm(int tableIndex, QWidget* owner, model::CalibrationRef calibration,
                                 const EditorContext& context)
    : QWidget(owner), tableIndex(tableIndex), calibration(calibration), context(context),
      definition(calibration.Definition()), steps(calibration, context.host, tableIndex)
{
    BuildControls();
    liveFrame = new components::FrameRepaint(this);
    Init();
}

TTableGraphForm::TTableGraphForm(int tableIndex, QWidget* owner, model::CalibrationRef calibration,
                                 const EditorContext& context, Qt::WindowStates state)
    : TTableGraphForm(tableIndex, owner, calibration, context)
{
    setWindowState(state);
}

TTableGraphForm::~TTableGraphForm()
{
    CloseIfNotClosed(*this, closed);
}

void TTableGraphForm::BuildControls()
{
    // The window deletes itself once closed. That is why handlers that may run a message box or
    // wait keep a QPointer to it and test that before touching a member.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    // With tracking on, moves without a button pressed arrive too; FormMouseMove uses them to
    // choose the help item.
    setMouseTracking(true);
    setMinimumSize(150, 150);
    resize(sizeHint());
    setFont(ui::FormFont());

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    const EditActions edit = AddEditActions(*PopupMenu1, EditMenuKind::Table);
    const auto item = [this](QAction* action, void (TTableGraphForm::*handler)()) {
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    Copy = item(edit.copy, &TTableGraphForm::CopyClick);
    Paste = item(edit.paste, &TTableGraphForm::PasteClick);
    Calculate1 = item(edit.calculate, &TTableGraphForm::Calculate1Click);
    Change1 = item(edit.change, &TTableGraphForm::Change1Click);
    Function1 = item(edit.function, &TTableGraphForm::Function1Click);
    Setvalue1 = item(edit.setValue, &TTableGraphForm::Setvalue1Click);
    Percentchange1 = item(edit.percentChange, &TTableGraphForm::Percentchange1Click);
    Resetstates1 = item(edit.resetStates, &TTableGraphForm::Resetstates1Click);
    ResetAllStates1 = item(edit.resetAllStates, &TTableGraphForm::ResetAllStates1Click);
    // The states are worked out each time the menu opens, so they follow the table as it is then.
    // The two reset actions are left as they are.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] {
        const TablePopupState state = TablePopupFor(calibration, tableIndex, false);
        Copy->setEnabled(state.copy);
        for (QAction* action : {Paste, Calculate1, Change1, Function1, Setvalue1, Percentchange1})
            action->setEnabled(state.edits);
    });

    FineAdjust = new QCheckBox(QStringLiteral(" Fine Adjust"), this);
    FineAdjust->setObjectName("FineAdjust");
    FineAdjust->setAutoFillBackground(true);
    // The form sees the box's keys first, as it sees its own.
    FineAdjust->installEventFilter(this);
    connect(FineAdjust, &QCheckBox::clicked, this, &TTableGraphForm::FineAdjustClick);
}

// The order matters: setup gives the size of the drag slots, and the window owner must exist
// before the selection sync is posted and before a live reader can be added under its handle.
void TTableGraphForm::Init()
{
    ui::SetHelpContext(*this, 2500);
    setup = TableGraphSetupFor(calibration, tableIndex);
    operations = std::make_unique<TableOperations>(calibration, context, tableIndex);
    // One slot per point, however many the table has.
    dragValues.assign(std::size_t(std::max(setup.points, 0)), -1);
    activationLock = false;
    dragging = false;
    steps.Drop();
    xs.clear();
    ys.clear();
    owner = std::make_unique<ui::WindowOwner>([this](const os::WindowMessage& message) {
        if (message.message == link::WM_LIVEVALUE)
            OnLiveValue(message);
        else if (message.message == model::WM_SYNCSELECTION)
            OnSelectionSync();
    });
    // An index outside the slots gets no entry, so Registered stays false for it and DrawGraph
    // draws nothing.
    if (tableIndex >= 0 && tableIndex < model::TableViewSlots)
        entry = model::ViewRegistration<model::TableGraphView>(model::TableGraphForm(), tableIndex,
                                                               this);
    selection = {};
    PostSelectionSync();
    UpdateReadouts();
    liveRaw.reset();
    // Any change of the link repaints the window, because whether the marker shows is asked at
    // paint time in DrawLiveMarker.
    linkWatch = std::make_unique<model::LiveLinkWatch>([this](bool) { update(); });
    setWindowTitle(ui::ToQString(setup.caption));
    // A liveParam of -1 means the table has no live input. The result of AddReader is kept, so
    // Unsubscribe removes a reader only if one was accepted.
    if (Online() && setup.liveParam != -1)
        if (LiveReaders* readers = context.readers)
            subscribed = readers->AddReader(owner->Handle(), 0, setup.liveParam);
}

bool TTableGraphForm::Registered() const
{
    // The closed flag and the index range are tested before the slot is read, so a caller that
    // finds this true may index the view arrays with tableIndex.
    return !closed && tableIndex >= 0 && tableIndex < model::TableViewSlots &&
           model::TableGraphForm()[std::size_t(tableIndex)] == this;
}

os::WindowHandle TTableGraphForm::MessageHandle() const
{
    return owner ? owner->Handle() : 0;
}

os::WindowHandle TTableGraphForm::LiveHandle() const
{
    // Zero stands for no live subscription, even while the window still has a handle for its own
    // messages.
    return subscribed && owner ? owner->Handle() : 0;
}

void TTableGraphForm::Invalidate()
{
    DrawGraph();
    update();
}

void TTableGraphForm::Refresh()
{
    UpdateReadouts();
    DrawGraph();
    update();
}

void TTableGraphForm::Rebuild()
{
    // Only the texts and, for an axis that is not taken from a table, the point count are renewed.
    // Caption, live parameter and the read-only flag stay as Init found them, and an invalid setup
    // changes nothing.
    const TableGraphSetup now = TableGraphSetupFor(calibration, tableIndex);
    if (!now.valid)
        return;
    setup.axisTitle = now.axisTitle;
    setup.tableLabel = now.tableLabel;
    setup.units = now.units;
    if (!setup.axisFromTable)
        setup.points = now.points;
    // A different point count makes the dragged index and its slots meaningless, so the drag ends
    // before the slots are laid out anew. With an equal count a drag goes on.
    if (int(dragValues.size()) != setup.points) {
        EndDrag();
        dragValues.assign(std::size_t(std::max(setup.points, 0)), -1);
    }
    DrawGraph();
    update();
}

bool TTableGraphForm::FineAdjustTicked() const
{
    return FineAdjust->isChecked();
}

std::optional<int> TTableGraphForm::DragValue(int point) const
{
    // A point out of range and a slot still at -1 both give no value, so callers need no range
    // check of their own.
    if (point < 0 || std::size_t(point) >= dragValues.size() || dragValues[std::size_t(point)] < 0)
        return std::nullopt;
    return dragValues[std::size_t(point)];
}

// ---------------------------------------------------------------------------------------
// Drawing

void TTableGraphForm::FormResize()
{
    // The margins are fixed: a window of 400 by 300 gets a plot from x 50 to 380 and from y 20 to
    // 260. The room on the left takes the value labels and units, the room below the axis labels,
    // title and check box.
    area = {50, 20, width() - 20, height() - 40};
    FineAdjust->adjustSize();
    FineAdjust->move(width() - std::max(80, FineAdjust->width()), height() - 20);
    DrawGraph();
    update();
}

void TTableGraphForm::CloseLater(const std::string& message)
{
    // The flag is not cleared again: a second drawing that fails in the same way queues no second
    // box, and DrawGraph does nothing from here on.
    if (closing)
        return;
    closing = true;
    // Neither the box nor the close inside the drawing: both follow once the handler that
    // drew has returned, so the window never goes under its own handler.
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            os::ShowMessage(message, model::MessageCaption(), os::MsgIcon::None,
                            os::MsgButtons::Ok);
            close();
        },
        Qt::QueuedConnection);
}

// Renders the plot image anew from the calibration. Callers follow it with update(), since this
// changes the image but schedules no repaint.
void TTableGraphForm::DrawGraph()
{
    if (closing || !Registered())
        return;
    ++plotDrawings;
    // The marker comes back with the next live value.
    liveRaw.reset();
    // The old marker was placed with the previous scale and area. Clearing liveRaw together with
    // it matters too: OnLiveValue skips a value equal to the last one, so a steady engine would
    // otherwise leave the graph without its marker.
    marker.reset();
    UpdateReadouts();
    // At least one pixel each way, as an image with an empty size is null and cannot be painted
    // on.
    const QSize size(std::max(width(), 1), std::max(height(), 1));
    plot = QImage(size, QImage::Format_RGB32);
    QPainter painter(&plot);
    painter.setFont(font());
    DrawGraphOn(painter, size, false);
    painter.end();

    // The box fills its own background, so it takes the graph's paper and text colours at every
    // drawing and follows a change of palette.
    QPalette palette = FineAdjust->palette();
    palette.setColor(QPalette::Window, ui::BgrColour(context.Palette().paper));
    palette.setColor(QPalette::WindowText, ui::BgrColour(context.Palette().text));
    FineAdjust->setPalette(palette);
}

// The first source that has a value wins: a key step not yet written, if the caller asks for
// pending values, then a dragged value, then the value read with the scale. A point outside the
// scale gives 0.
double TTableGraphForm::PointValue(int point, bool pending) const
{
    const model::Table<Stdcom>* table = TableAt(calibration, tableIndex);
    if (table && pending && steps.Pending())
        if (const std::optional<int> raw = steps.Value(point))
            return table->RawToDisplayValue(*raw);
    if (table && dragging)
        if (const std::optional<int> raw = DragValue(point); raw && point < table->Count())
            return table->RawToDisplayValue(*raw);
    return point >= 0 && point < scale.Points() ? scale.values[std::size_t(point)] : 0.0;
}

// Draws the graph for screen and printer alike, inside the area the caller has set beforehand. The
// point positions are cleared first, so after an early return the mouse and the marks find no
// points from an older drawing.
void TTableGraphForm::DrawGraphOn(QPainter& painter, const QSize& client, bool printing)
{
    xs.clear();
    ys.clear();
    const QColor paper = printing ? QColor(Qt::white) : ui::BgrColour(context.Palette().paper);
    const QColor grid = printing ? QColor(Qt::black) : ui::BgrColour(context.Palette().grid);
    const QColor text = printing ? QColor(Qt::black) : ui::BgrColour(context.Palette().text);
    const QColor fineGrid = printing ? QColor(Qt::gray) : grid;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(QPoint(0, 0), client), paper);

    scale = TableGraphScaleFor(calibration, tableIndex);
    // On screen an error closes the window through CloseLater; while printing it just ends the
    // drawing here.
    if (!scale.error.empty()) {
        if (!printing)
            CloseLater(scale.error);
        return;
    }
    const int n = scale.Points();
    if (!scale.drawable || n == 0)
        return;
    states = GraphCellStates(calibration, tableIndex, n);
    xs = GraphPointXs(scale, area);
    const int L = area.left, T = area.top, R = area.right, B = area.bottom;
    const QFontMetrics fm = painter.fontMetrics();

    // The dotted grid: a vertical line at every point, a horizontal one at every value step.
    painter.setPen(QPen(grid, 0, Qt::DotLine));
    for (const int x : xs)
        painter.drawLine(x, T, x, B);
    const ValueRange yRange{scale.ymin, scale.ymax};
    // The ticks stay empty when all values span no range or no step fits the height, and the plot
    // then has no horizontal grid lines and no value labels.
    std::vector<double> ticks;
    if (scale.ymax > scale.ymin)
        if (const std::optional<double> step = ValueStep(yRange, area, fm.height()))
            ticks = ValueTicks(yRange, *step);
    painter.setPen(QPen(fineGrid, 0, Qt::DotLine));
    for (const double v : ticks) {
        const int y = GraphValueY(scale, area, v);
        painter.drawLine(L, y, R, y);
    }

    // The x ticks and labels, as many labels as fit.
    const int zeroX = AxisZeroX(area, {scale.xmin, scale.xmax});
    std::vector<QString> labels;
    std::vector<int> widths;
    painter.setPen(QPen(fineGrid, 0));
    for (int i = 0; i < n; ++i) {
        painter.drawLine(xs[std::size_t(i)], B, xs[std::size_t(i)], B + 3);
        labels.push_back(TwoDecimals(scale.axis[std::size_t(i)]));
        widths.push_back(fm.horizontalAdvance(labels.back()));
    }
    // All labels are measured before any is drawn, because which ones fit depends on their
    // neighbours. The tick marks above were drawn for every point regardless.
    const std::vector<bool> shown = LabelsShown(xs, widths);
    painter.setPen(text);
    for (int i = 0; i < n; ++i)
        if (shown[std::size_t(i)])
            painter.drawText(CentredLeft(xs[std::size_t(i)], widths[std::size_t(i)]),
                             B + 5 + fm.ascent(), labels[std::size_t(i)]);

    // The y ticks and labels.
    int widest = 0;
    for (const double v : ticks) {
        const int y = GraphValueY(scale, area, v);
        const QString label = TwoDecimals(v);
        const int w = fm.horizontalAdvance(label);
        // The widest value label decides further down how far left the units go.
        widest = std::max(widest, w);
        painter.setPen(QPen(fineGrid, 0));
        painter.drawLine(L - 3, y, L, y);
        painter.setPen(text);
        // The label ends 5 pixels left of the axis. drawText takes a baseline, hence the sum: with
        // a height of 16 and an ascent of 12, a tick at y 100 gives baseline 104, and the text box
        // runs from 92 to 108, centred on the tick.
        painter.drawText(L - 5 - w, y - fm.height() / 2 + fm.ascent(), label);
    }

    // The x axis and the horizontal zero line.
    painter.setPen(QPen(grid, 0));
    painter.drawLine(L, B, R, B);
    painter.setPen(QPen(text, 0));
    const int zeroY = GraphZeroLineY(scale, area);
    painter.drawLine(L, zeroY, R, zeroY);

    if (!printing) {
        // The units up the y axis, the axis title under the plot, the labels at the top right.
        painter.save();
        const QFont verdana = ui::FormFont(QStringLiteral("Verdana"));
        painter.setFont(verdana);
        const QFontMetrics vm(verdana);
        // The units stand left of the widest value label. With L at 50, a label 24 wide puts them
        // at x 6; one 40 wide would give -10, so the lower bound holds them at 1.
        const int ux = std::max(L - widest - 20, 1);
        const int uy = (client.height() - 40) / 2;
        painter.translate(ux, uy);
        // After the quarter turn the text runs upwards from the translated origin. Starting it at
        // minus half its width centres it on that height.
        painter.rotate(-90);
        const QString units = ui::ToQString(setup.units);
        painter.drawText(-vm.horizontalAdvance(units) / 2, vm.ascent(), units);
        painter.restore();

        const QString title = ui::ToQString(setup.axisTitle);
        painter.drawText((client.width() - fm.horizontalAdvance(title)) / 2,
                         client.height() - fm.height() - 2 + fm.ascent(), title);
        const QString tableLabel = ui::ToQString(setup.tableLabel);
        // The sample digits reserve room to the right of the label for the readout, which Picture
        // draws right-aligned on the same line. The readout is not part of the plot image, as it
        // changes with the selection.
        painter.drawText(client.width() - fm.horizontalAdvance(title + "8888.88") - 15,
                         2 + fm.ascent(), title);
        painter.drawText(client.width() - fm.horizontalAdvance(tableLabel + "8888.88") - 15,
                         fm.height() + 4 + fm.ascent(), tableLabel);
    }

    // The y axis and the vertical zero line.
    painter.setPen(QPen(grid, 0));
    painter.drawLine(L, T, L, B);
    painter.setPen(QPen(text, 0));
    painter.drawLine(zeroX, T, zeroX, B);

    // The curve in half segments, each in the state colour of the point it belongs to; a
    // point drawn from its drag value counts as unchanged.
    for (int i = 0; i < n; ++i)
        ys.push_back(GraphValueY(scale, area, PointValue(i, false)));
    const auto stateColour = [&](int i) {
        if (printing)
            return QColor(Qt::black);
        const bool fromDrag = dragging && DragValue(i).has_value();
        return ui::BgrColour(
            model::CellStateColour(unsigned(fromDrag ? 0 : states[std::size_t(i)]), 0));
    };
    QPoint at(xs[0], ys[0]);
    painter.setPen(QPen(stateColour(0), 0));
    // A single point has no segment and the loop below does not run for it; this also keeps the
    // division by n - 1 away from zero.
    if (n == 1)
        painter.drawPoint(at);
    for (int i = 1; i < n; ++i) {
        // With an axis from a table the midpoint lies between the two real positions. Otherwise it
        // comes from the even spacing: with L 50, R 380 and 12 points, i = 1 gives 50 + 0.5 * 330
        // / 11 = 65. DrawSelection repeats this formula and has to stay the same, or its line
        // would leave the curve.
        const int mx = scale.axisFromTable ? (xs[std::size_t(i) - 1] + xs[std::size_t(i)]) / 2
                                           : int(L + (i - 0.5) * (R - L) / (n - 1));
        const QPoint mid(mx, (ys[std::size_t(i) - 1] + ys[std::size_t(i)]) / 2);
        const QPoint next(xs[std::size_t(i)], ys[std::size_t(i)]);
        // The first half still has the pen of point i - 1; the pen changes at the middle, so each
        // point colours the curve halfway to both neighbours.
        painter.drawLine(at, mid);
        painter.setPen(QPen(stateColour(i), 0));
        painter.drawLine(mid, next);
        at = next;
    }
}

// Traces the selected points and half a segment on either side, in inverted colours. With pending
// set, the selected points stand at their stepped values while the neighbours keep the stored
// ones, so the line shows where the curve will go.
void TTableGraphForm::DrawSelection(QPainter& painter, bool pending) const
{
    // The shorter of the two lists counts, because a drawing that stopped early or a closed window
    // leaves them empty.
    const int n = int(std::min(xs.size(), ys.size()));
    if (n == 0 || selection.first > selection.last || selection.first >= n)
        return;
    const auto point = [&](int i, bool selected) {
        const double v = PointValue(i, selected && pending);
        return QPoint(xs[std::size_t(i)], GraphValueY(scale, area, v));
    };
    const auto midX = [&](int i) {
        // Between points i - 1 and i, as the curve has it.
        return scale.axisFromTable
                   ? (xs[std::size_t(i) - 1] + xs[std::size_t(i)]) / 2
                   : int(area.left + (i - 0.5) * (area.right - area.left) / (n - 1));
    };
    const int first = std::max(selection.first, 0);
    const int last = std::min(selection.last, n - 1);
    QPolygon line;
    // A half segment is added only where a neighbour exists. That also means midX runs only with
    // two or more points and does not divide by zero.
    if (first > 0)
        line << QPoint(midX(first), (point(first - 1, false).y() + point(first, true).y()) / 2);
    for (int i = first; i <= last; ++i)
        line << point(i, true);
    if (last < n - 1)
        line << QPoint(midX(last + 1), (point(last, true).y() + point(last + 1, false).y()) / 2);
    if (line.size() == 1)
        line << line.front();
    painter.save();
    XorPen(painter, 3);
    painter.drawPolyline(line);
    painter.restore();
}

// Draws the band of a drag: from the previous point to the dragged one at height y and on to the
// next. At either end of the table the missing side is left out, and a table of one point gets no
// band.
void TTableGraphForm::SiteDraw(QPainter& painter, int y) const
{
    const int n = int(std::min(xs.size(), ys.size()));
    if (dragged < 0 || dragged >= n)
        return;
    y = std::clamp(y, area.top, area.bottom);
    QPolygon band;
    if (dragged > 0)
        band << QPoint(xs[std::size_t(dragged) - 1], ys[std::size_t(dragged) - 1]);
    band << QPoint(xs[std::size_t(dragged)], y);
    if (dragged < n - 1)
        band << QPoint(xs[std::size_t(dragged) + 1], ys[std::size_t(dragged) + 1]);
    if (band.size() == 1)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // This mode inverts the pixels under the line whatever the pen's colour is, so the band stands
    // out on any palette.
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.setPen(QPen(Qt::black, 0));
    painter.drawPolyline(band);
    painter.restore();
}

void TTableGraphForm::DrawLiveMarker(QPainter& painter) const
{
    // The marker is dereferenced below without a test of its own, so ShowsLiveMarker must be false
    // whenever there is none.
    if (!ShowsLiveMarker())
        return;
    painter.save();
    // Qt outlines a rectangle one pixel beyond its size to the right and below, so the 7 by 7 one
    // covers x - 4 to x + 3.
    XorPen(painter, 1);
    // Eight pixels a side.
    painter.drawRect(QRect(marker->x() - 4, marker->y() - 4, 7, 7));
    painter.restore();
}

QImage TTableGraphForm::Picture() const
{
    // The marks go onto a copy and the plot itself stays unmarked. Each paint starts afresh from
    // it, and no mark has to be erased.
    QImage picture = plot.copy();
    if (picture.isNull())
        return picture;
    QPainter painter(&picture);
    painter.setFont(font());
    const QFontMetrics fm(font());
    painter.setPen(ui::BgrColour(context.Palette().text));
    const int right = picture.width() - 10;
    if (!axisReadout.isEmpty())
        painter.drawText(right - fm.horizontalAdvance(axisReadout), 2 + fm.ascent(), axisReadout);
    if (!valueReadout.isEmpty())
        painter.drawText(right - fm.horizontalAdvance(valueReadout), fm.height() + 4 + fm.ascent(),
                         valueReadout);
    DrawSelection(painter, steps.Pending());
    if (dragging)
        SiteDraw(painter, bandY);
    DrawLiveMarker(painter);
    return picture;
}

void TTableGraphForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // There is no image before the first DrawGraph, nor for a window without a slot; plain paper
    // is shown then.
    if (plot.isNull()) {
        painter.fillRect(rect(), ui::BgrColour(context.Palette().paper));
        return;
    }
    painter.drawImage(0, 0, Picture());
}

void TTableGraphForm::UpdateReadouts()
{
    // The value shown follows the same order as PointValue: pending step, dragged value, stored
    // cell. Pending steps are asked only for a cell inside the selection, and with no value at all
    // the readout is empty.
    const int cell = selection.current;
    axisReadout = ui::ToQString(GraphAxisText(calibration, tableIndex, cell));
    std::optional<int> raw;
    if (steps.Pending() && cell >= selection.first && cell <= selection.last)
        raw = steps.Value(cell);
    if (!raw)
        raw = DragValue(cell);
    if (!raw)
        raw = GraphCellRaw(calibration, tableIndex, cell);
    valueReadout =
        raw ? ui::ToQString(GraphValueText(calibration, tableIndex, cell, *raw)) : QString();
}

// ---------------------------------------------------------------------------------------
// Live position

void TTableGraphForm::OnLiveValue(const os::WindowMessage& message)
{
    if (!Registered() || !owner)
        return;
    // All queued values are taken at once and the last one counts, so a burst moves the marker one
    // time instead of lagging behind the engine.
    const std::vector<model::LiveValue> values = model::DrainLiveValues(owner->Handle(), message);
    if (values.empty())
        return;
    const int32_t raw = values.back().value;
    if (liveRaw && *liveRaw == raw)
        return;
    liveRaw = raw;
    ++liveUpdates;
    marker.reset();
    // The marker was cleared just before, so a value that has no place on the graph takes the
    // marker away instead of leaving it at the old point.
    if (const std::optional<GraphLivePoint> at =
            GraphLiveMarker(calibration, tableIndex, setup, scale, area, raw))
        marker = QPoint(at->x, at->y);
    // Values come faster than a person sees: the marker is repainted once a frame.
    liveFrame->Add(rect());
}

// ---------------------------------------------------------------------------------------
// Selection

void TTableGraphForm::PostSelectionSync()
{
    // One message at a time is enough, since its handler reads the selection as it is on arrival:
    // a fast run of arrow keys sends just the last state.
    if (syncPending || !owner)
        return;
    // If the post fails, the flag stays false and the next change of the selection tries again.
    syncPending = os::PostMessage(owner->Handle(), model::WM_SYNCSELECTION, 0, 0);
}

void TTableGraphForm::OnSelectionSync()
{
    // Cleared before the test below, so that a later change can post again whatever happens here.
    syncPending = false;
    if (!Registered())
        return;
    if (model::TableView* view = model::TableForm()[std::size_t(tableIndex)])
        view->SetSelection(selection.first, selection.last);
}

// Takes a selection given from outside, in either order and cut to the points there are: 7 to 3 in
// a table of 6 points becomes 3 to 5. It posts no sync, unlike Select, or the two views would send
// the selection back and forth.
void TTableGraphForm::SetSelection(int first, int last)
{
    // The scale has no points before the first drawing, so the count from the setup serves until
    // then.
    const int end = std::max(scale.Points(), setup.points) - 1;
    if (end < 0)
        return;
    const int low = std::clamp(std::min(first, last), 0, end);
    const int high = std::clamp(std::max(first, last), 0, end);
    // An unchanged range returns early and so keeps the current point, which would otherwise jump
    // to the low end.
    if (low == selection.first && high == selection.last)
        return;
    selection = {low, low, high};
    UpdateReadouts();
    update();
}

void TTableGraphForm::Select(int point)
{
    selection = {point, point, point};
    PostSelectionSync();
    UpdateReadouts();
    update();
}

TableSelection TTableGraphForm::OperationSelection() const
{
    return {selection.first, selection.last, false};
}

// ---------------------------------------------------------------------------------------
// Keys

void TTableGraphForm::DropPending()
{
    // Steps not yet written belong to the cells selected when they were made, so they are
    // discarded before the selection moves or an operation starts.
    if (!steps.Pending())
        return;
    steps.Drop();
    UpdateReadouts();
    update();
}

void TTableGraphForm::EndDrag()
{
    if (!dragging)
        return;
    // The drag's values were never written: nothing shows them any more.
    dragging = false;
    // The flag and the slots are both cleared before DrawGraph, which would otherwise build the
    // curve from the dragged values again.
    std::fill(dragValues.begin(), dragValues.end(), -1);
    DrawGraph();
    UpdateReadouts();
    update();
}

void TTableGraphForm::FormKeyDown(int code, bool shift, bool ctrl)
{
    if (closed)
        return;
    const GraphKey key = TableGraphKeyFor(code, ctrl);
    switch (key.action) {
    case GraphKeyAction::Step:
        // A drag and a key step would both claim the value of the same point, so the drag gives
        // way. The steps are collected while the key is down and handed on for writing by
        // FormKeyUp.
        EndDrag();
        steps.KeyDown(OperationSelection(), key.step, FineAdjust->isChecked());
        UpdateReadouts();
        update();
        return;
    case GraphKeyAction::Left:
    case GraphKeyAction::Right:
        // Moving the cursor with a step key still down gives up that step instead of writing it to
        // the old cells.
        DropPending();
        selection = key.action == GraphKeyAction::Left
                        ? MoveGraphSelectionLeft(selection, shift)
                        : MoveGraphSelectionRight(selection, shift, scale.Points());
        PostSelectionSync();
        UpdateReadouts();
        update();
        return;
    case GraphKeyAction::TickFineAdjust:
    case GraphKeyAction::UntickFineAdjust:
        // A byte table's box stays hidden and ticked.
        if (!FineAdjust->isHidden())
            FineAdjust->setChecked(key.action == GraphKeyAction::TickFineAdjust);
        return;
    case GraphKeyAction::ShowTable:
        ShowTableView();
        return;
    case GraphKeyAction::None:
        return;
    }
}

void TTableGraphForm::ShowTableView()
{
    // The view is sought in three ways: one already open, one the main window opens on request,
    // and finally one created here. The list is read again after the request because the host
    // returns nothing this code uses.
    auto* table = dynamic_cast<QWidget*>(model::TableForm()[std::size_t(tableIndex)]);
    if (!table) {
        // The main window opens it in the work area; without one it stands on its own.
        if (EditorHost* host = context.host)
            host->ShowTableView(tableIndex);
        table = dynamic_cast<QWidget*>(model::TableForm()[std::size_t(tableIndex)]);
        if (!table) {
            table = new TTableForm(tableIndex, nullptr, calibration, context);
            table->show();
        }
    }
    QWidget* frame = FrameOf(table);
    // Both bits are cleared, so a minimized or maximized table view comes back at normal size
    // beside the graph.
    frame->setWindowState(frame->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    frame->show();
    frame->raise();
    // Posted even though the selection has not changed, because a table view just opened does not
    // know it yet.
    PostSelectionSync();
}

void TTableGraphForm::FormKeyUp(int code)
{
    // Releases of other keys, and of a step key whose steps were dropped meanwhile, write nothing.
    if (!IsGraphStepKey(code) || !steps.Pending())
        return;
    const QPointer<TTableGraphForm> self(this);
    // The write may wait for the link, during which the window can be closed.
    steps.KeyUp();
    if (!self || closed)
        return;
    UpdateReadouts();
    update();
}

void TTableGraphForm::FormKeyPress(char key)
{
    if (key != 'm' && key != 'M')
        return;
    PopupMenu1->popup(mapToGlobal(QPoint(20, 20)));
}

void TTableGraphForm::keyPressEvent(QKeyEvent* event)
{
    // Qt reports a keypad key with the same key value as its twin on the main block, so the
    // modifier has to go along to tell them apart.
    const int code = EditorKeyCode(event->key(), event->modifiers() & Qt::KeypadModifier);
    const QPointer<TTableGraphForm> self(this);
    if (code != 0)
        FormKeyDown(code, event->modifiers() & Qt::ShiftModifier,
                    event->modifiers() & Qt::ControlModifier);
    // The action of a key can end with this object deleted, hence the test before anything else is
    // done for the same event.
    if (!self)
        return;
    const QString text = event->text();
    if (text.size() == 1)
        FormKeyPress(text[0].toLatin1());
    // Only keys that have no code and produce no text go to the base class; the others end here.
    if (code == 0 && text.isEmpty())
        QWidget::keyPressEvent(event);
}

void TTableGraphForm::keyReleaseEvent(QKeyEvent* event)
{
    // A held key repeats as release and press pairs; only the last release counts.
    if (event->isAutoRepeat())
        return;
    const int code = EditorKeyCode(event->key(), event->modifiers() & Qt::KeypadModifier);
    if (code != 0)
        FormKeyUp(code);
}

bool TTableGraphForm::eventFilter(QObject* watched, QEvent* event)
{
    // The form previews the box's keys; the box's own arrow handling would move the
    // selection a second time.
    if (watched == FineAdjust && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Space and Tab stay with the box, so that it can be ticked and left by keyboard.
        if (key->key() != Qt::Key_Space && key->key() != Qt::Key_Tab) {
            keyPressEvent(key);
            return true;
        }
    }
    if (watched == FineAdjust && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Releases go the same way as presses: a step begun while the box has the focus is written
        // on release, which the form has to see.
        if (key->key() != Qt::Key_Space && key->key() != Qt::Key_Tab) {
            keyReleaseEvent(key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TTableGraphForm::FineAdjustClick()
{
    // A click gives the box the focus; the form takes it back so that the next keys reach it
    // directly.
    setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------------------
// Mouse

int TTableGraphForm::NearestPoint(int x, bool laterOnTie) const
{
    // A tie is settled by the caller. With points at 100 and 140 and the mouse at 120, a press
    // asks for the earlier point and a move during a drag for the later one.
    return NearestSite(xs, x, laterOnTie);
}

void TTableGraphForm::FormMouseDown(Qt::MouseButton button, QPoint at)
{
    if (button != Qt::LeftButton || closed)
        return;
    // Values left over from an earlier drag go first, even when the press is then ignored because
    // of the activation lock.
    std::fill(dragValues.begin(), dragValues.end(), -1);
    if (activationLock)
        return;
    DropPending();
    const int point = NearestPoint(at.x(), false);
    if (point < 0 || point >= int(ys.size()))
        return;
    Select(point);
    dragged = point;
    bandY = std::clamp(at.y(), area.top, area.bottom);
    // The pointer jumps sideways onto the point, so the drag starts exactly over it and a purely
    // vertical movement changes this point alone.
    QCursor::setPos(mapToGlobal(QPoint(xs[std::size_t(point)], at.y())));
    dragging = true;
    update();
}

// A drag can sweep over several points: when the mouse comes nearer to another one, the point left
// behind takes the height of the mouse and the new one becomes the dragged point. With points at
// 100, 140 and 180, moving from 100 to 121 sets the first and goes on with the second. A jump
// straight from 100 to 180 gives the point at 140 no value.
void TTableGraphForm::FormMouseMove(QPoint at)
{
    if (closed)
        return;
    if (!dragging) {
        if (EditorHost* host = context.host)
            host->SelectHelpItem(setup.name, 2);
        return;
    }
    bandY = std::clamp(at.y(), area.top, area.bottom);
    const int point = NearestPoint(at.x(), true);
    // Still nearest to the same point: just the band moves, and the value is fixed when the point
    // is left or the button released.
    if (point < 0 || point == dragged) {
        update();
        return;
    }
    const QPointer<TTableGraphForm> self(this);
    // A read-only table stores no value, though the drag itself moves on to the next point. The
    // message box runs its own event loop, so the window may be gone afterwards.
    if (setup.readOnly) {
        os::ShowMessage(TableReadOnlyText, model::MessageCaption(), os::MsgIcon::Information);
    } else if (const model::Table<Stdcom>* table = TableAt(calibration, tableIndex);
               table && std::size_t(dragged) < dragValues.size()) {
        dragValues[std::size_t(dragged)] =
            table->ValueToRaw(float(GraphValueAtY(scale, area, at.y())));
    }
    if (!self)
        return;
    // update() alone would repaint the old plot image; the value just stored enters the curve when
    // the views of this table are refreshed.
    model::RefreshTableViews(tableIndex);
    if (!self || closed)
        return;
    Select(point);
    dragged = point;
    update();
}

void TTableGraphForm::FormMouseUp(Qt::MouseButton button, QPoint at)
{
    if (button != Qt::LeftButton || !dragging || closed)
        return;
    // Cleared before any box or write can run events, so a mouse move arriving meanwhile does not
    // carry the drag on.
    dragging = false;
    update();
    // Copied because the window may be deleted before the last use below, while the refresh still
    // needs the index for the other views.
    const int index = tableIndex;
    const QPointer<TTableGraphForm> self(this);
    if (setup.readOnly) {
        os::ShowMessage(TableReadOnlyText, model::MessageCaption(), os::MsgIcon::Information);
        if (self)
            std::fill(dragValues.begin(), dragValues.end(), -1);
        model::RefreshTableViews(index);
        return;
    }
    const model::Table<Stdcom>* table = TableAt(calibration, index);
    if (!table)
        return;
    // Not clamped to the plot: the conversion keeps the value within the table's limits.
    if (std::size_t(dragged) < dragValues.size())
        dragValues[std::size_t(dragged)] =
            table->ValueToRaw(float(GraphValueAtY(scale, area, at.y())));
    // The writes are gathered in a list of their own before the slots are cleared. Slots at -1
    // were not touched, so slots of -1, 40, 41, -1 give two writes, to cells 1 and 2.
    std::vector<std::pair<int, int>> writes;
    for (int cell = 0; cell < int(dragValues.size()) && cell < table->Count(); ++cell)
        if (dragValues[std::size_t(cell)] >= 0)
            writes.push_back({cell, dragValues[std::size_t(cell)]});
    // Online the image takes the values as the ECU answers; until then the curve shows the
    // old points, not the dragged ones.
    std::fill(dragValues.begin(), dragValues.end(), -1);
    if (writes.empty()) {
        model::RefreshTableViews(index);
        return;
    }
    // The batch is told the number of cells beforehand. The first write that fails ends the loop,
    // and the cells after it keep their values.
    EditBatch batch(context.host, int(writes.size()), BatchWindow::Table);
    for (const auto& [cell, raw] : writes)
        if (!batch.WriteTableCell(index, cell, raw, CellState::Changed))
            break;
    // The callback holds the index and not the window, so it can still run after the window is
    // gone.
    batch.Close([index] { model::RefreshTableViews(index); });
    if (self && !closed)
        UpdateReadouts();
}

void TTableGraphForm::mousePressEvent(QMouseEvent* event)
{
    FormMouseDown(event->button(), event->position().toPoint());
}

void TTableGraphForm::mouseMoveEvent(QMouseEvent* event)
{
    FormMouseMove(event->position().toPoint());
}

void TTableGraphForm::mouseReleaseEvent(QMouseEvent* event)
{
    FormMouseUp(event->button(), event->position().toPoint());
}

void TTableGraphForm::contextMenuEvent(QContextMenuEvent* event)
{
    PopupMenu1->popup(event->globalPos());
}

// ---------------------------------------------------------------------------------------
// Menu operations

void TTableGraphForm::RunOperation(void (TableOperations::*operation)(const TableSelection&))
{
    // Values not yet written are given up first, so the operation starts from the stored cells and
    // not from what was being stepped or dragged.
    DropPending();
    EndDrag();
    // The operation may run a prompt or wait for the link: it keeps its own copy.
    const TableSelection s = OperationSelection();
    // A local object, because closing the window during a prompt would destroy the member one in
    // the middle of its work. Nothing of the window may be used after the call.
    TableOperations copy(calibration, context, tableIndex);
    (copy.*operation)(s);
}

void TTableGraphForm::CopyClick()
{
    // Copy does not go through RunOperation, so a step or drag in progress stays as it is.
    operations->Copy(OperationSelection());
}

void TTableGraphForm::PasteClick()
{
    RunOperation(&TableOperations::Paste);
}

void TTableGraphForm::Calculate1Click()
{
    RunOperation(&TableOperations::Calculate);
}

void TTableGraphForm::Change1Click()
{
    RunOperation(&TableOperations::Change);
}

void TTableGraphForm::Function1Click()
{
    RunOperation(&TableOperations::ApplyFunction);
}

void TTableGraphForm::Setvalue1Click()
{
    RunOperation(&TableOperations::SetValue);
}

void TTableGraphForm::Percentchange1Click()
{
    RunOperation(&TableOperations::PercentChange);
}

void TTableGraphForm::Resetstates1Click()
{
    RunOperation(&TableOperations::ResetSelectedStates);
}

void TTableGraphForm::ResetAllStates1Click()
{
    RunOperation(&TableOperations::ResetAllStates);
}

// ---------------------------------------------------------------------------------------
// Activation, showing, closing

void TTableGraphForm::FormActivate()
{
    setFocus(Qt::OtherFocusReason);
    EditorHost* host = context.host;
    if (host)
        host->ShowShortcuts(4);
    // The click that activates the window does not start a drag.
    if (!host || !Registered())
        return;
    // Set only after the test for a host, since the host's timer is what clears the lock; without
    // one the mouse would stay locked out.
    activationLock = true;
    const QPointer<TTableGraphForm> self(this);
    // Adding the table index gives each graph window a timer of its own, so one window's
    // activation does not end the lock of another. The callback tests the pointer in case the
    // window has gone within the 250 ms.
    host->AddTimer(250, TableGraphActivateTimerId + tableIndex, [self] {
        if (self)
            self->ActivateTimerTimer();
    });
}

void TTableGraphForm::ActivateTimerTimer()
{
    // The timer is taken down at its first tick, so each activation gets one lock of limited
    // length.
    if (EditorHost* host = context.host)
        host->RemoveTimer(TableGraphActivateTimerId + tableIndex);
    activationLock = false;
}

void TTableGraphForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window can be shown many times, as after being minimized; the tick and the focus are set
    // up the first time only.
    if (!formShown) {
        formShown = true;
        FormShow();
    }
}

void TTableGraphForm::FormShow()
{
    // The box starts from the kind of cells and from the state in the table's other view. It is
    // set before FormResize, which measures and places it and makes the first drawing.
    const FineAdjustState fine =
        FineAdjustAtShow(setup.byteCells, OtherTableViewFineAdjust(tableIndex, true));
    FineAdjust->setChecked(fine.ticked);
    FineAdjust->setVisible(fine.shown);
    FormResize();
    setFocus(Qt::OtherFocusReason);
}

void TTableGraphForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

bool TTableGraphForm::event(QEvent* event)
{
    // Only the form in front takes the focus on the main window's activation, or it would come
    // back over a window just opened.
    if (event->type() == QEvent::WindowActivate && ui::IsFrontForm(*this))
        FormActivate();
    return QWidget::event(event);
}

void TTableGraphForm::Unsubscribe()
{
    // Needs the owner's handle, so closing has to call this before it lets the owner go.
    if (!subscribed || !owner)
        return;
    // Cleared before the call and the possible warning box, so that a second call in the meantime
    // does not remove the reader again.
    subscribed = false;
    LiveReaders* readers = context.readers;
    if (readers && !readers->RemoveReader(owner->Handle(), 0, setup.liveParam))
        os::ShowMessage(RemoveReaderFailedText, model::MessageCaption(), os::MsgIcon::Warning);
}

// The order counts. The closed flag goes first, so handlers that run during the warning box of
// Unsubscribe do nothing. Then the reader is removed while the handle still exists, the queue is
// drained, and only after that do the owner and the slot go.
void TTableGraphForm::closeEvent(QCloseEvent* event)
{
    // A second close, which the destructor or a nested event loop may bring, has nothing left to
    // undo and is just accepted.
    if (closed) {
        event->accept();
        return;
    }
    closed = true;
    if (EditorHost* host = context.host)
        host->RemoveTimer(TableGraphActivateTimerId + tableIndex);
    activationLock = false;
    steps.Drop();
    dragging = false;
    Unsubscribe();
    // The owner's end discards the live values still queued for the window.
    if (owner)
        model::DrainLiveValues(owner->Handle(), os::WindowMessage{});
    owner.reset();
    xs.clear();
    ys.clear();
    marker.reset();
    entry.Release();
    event->accept();
}

// ---------------------------------------------------------------------------------------
// Printing

void TTableGraphForm::Print(QPagedPaintDevice& printer)
{
    PrintOn(printer);
}

void TTableGraphForm::PrintOn(QPaintDevice& printer)
{
    if (!Registered())
        return;
    {
        // The inner block ends the painter, and with it the page, before the screen image is drawn
        // again.
        QPainter painter(&printer);
        if (!painter.isActive())
            return;
        DrawPrintedPage(painter);
    }
    // Back to the screen.
    FormResize();
}

void TTableGraphForm::Print(QPagedPaintDevice&, QPainter& painter)
{
    PrintOn(painter);
}

void TTableGraphForm::PrintOn(QPainter& painter)
{
    if (!Registered() || !painter.isActive() || !painter.device())
        return;
    // The job goes on after this graph: leave the painter as it came.
    painter.save();
    DrawPrintedPage(painter);
    painter.restore();
    // Printing left the area, scale and point positions in page coordinates; without this redraw
    // the mouse and the marks would work with the printer's numbers.
    FormResize();
}

// All margins are multiples of the font's size on the device, so the page looks alike at any
// resolution. The font must be set before DrawGraphOn, which measures its labels with the
// painter's font.
void TTableGraphForm::DrawPrintedPage(QPainter& painter)
{
    const QPaintDevice& printer = *painter.device();
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSize(12);
    painter.setFont(font);
    const QFontMetrics fm = painter.fontMetrics();
    const int x1 = fm.horizontalAdvance("X");
    const int h = fm.height();
    const int pageWidth = printer.width();
    const int pageHeight = printer.height();
    area = {fm.horizontalAdvance("XXXXXXX"), 3 * h, pageWidth - 2 * x1, pageHeight - 3 * h};
    // In printing mode DrawGraphOn leaves out units and titles, so they are added below at places
    // suited to the page.
    DrawGraphOn(painter, QSize(pageWidth, pageHeight), true);

    QFont heading = font;
    heading.setBold(true);
    heading.setUnderline(true);
    painter.setFont(heading);
    painter.setPen(Qt::black);
    const QFontMetrics hm = painter.fontMetrics();
    const QString title = ui::ToQString(setup.name + " table");
    painter.drawText((pageWidth - hm.horizontalAdvance(title)) / 2,
                     QFontMetrics(this->font()).height() + hm.ascent(), title);
    // Back to the plain font, because the axis title is centred with the measures taken from it
    // and not from the bold heading.
    painter.setFont(font);
    const QString axisTitle = ui::ToQString(setup.axisTitle);
    painter.drawText((pageWidth - fm.horizontalAdvance(axisTitle)) / 2,
                     pageHeight - 2 * h + fm.ascent(), axisTitle);
    painter.drawText(2 * x1, 2 * h + fm.ascent(), ui::ToQString(setup.units));
}

} // namespace qyr::editors
