/*
 * Draws one slice of a map, the cells along one axis at a fixed position on the other, as a curve
 * that keys and the mouse can edit. DrawSlice renders the plot into an image from the map engine,
 * and paintEvent copies parts of it and inverts the selection, drag and live marks on top, so a
 * mark's move needs no new plot. Edits wait in a held key adjustment or a mouse drag and reach the
 * map in a batch on key release, on mouse release or when the drag leaves a point. Live values
 * arrive as messages, are reduced to the newest per axis and move the marks once a frame. Init
 * must run before anything else, and closeEvent undoes its registrations in a fixed order.
 */
#include "calprog/editors/TMapSliceForm.h"

#include "calprog/editors/EditBatch.h"
#include "calprog/editors/EditorForms.h"
#include "calprog/editors/EditorHost.h"
#include "calprog/editors/EditorKeys.h"
#include "calprog/editors/EditorPalette.h"

#include "calprog/model/CellStateColour.h"
#include "calprog/model/FormatTwoDecimals.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ViewRefresh.h"
#include "common/components/RotateLabel.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Colour.h"
#include "platform/ui/FormFont.h"
#include "platform/ui/Help.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowPlacement.h"
#include "seriallink/SerialLink.h"

#include <QCheckBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace qyr::editors {

using model::CellState;
using model::Stdcom;

// The single %s takes the table name; CloseLater formats it into a 512-byte buffer, and snprintf
// cuts a longer result.
const char* const CalibrateTableText = "Cannot draw map -- calibrate %s table first";
const char* const SliceReadOnlyText = "The map is read-only and cannot be modified.";

namespace {

// Side of the square gauge in pixels; the ring insets and both live lines scale from it.
constexpr int GaugeSize = 60;

// The value is narrowed to float before formatting, so digits beyond float precision are gone
// before rounding. FixedTwo keeps the double.
std::string TwoDecimals(double value)
{
    std::string text;
    return model::FormatTwoDecimals(float(value), text);
}

std::string FixedTwo(double value)
{
    // to_chars ignores the locale and writes no terminator, so the string is built from the
    // pointer pair.
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return std::string(text, r.ptr);
}

// A label's size: its text's width and the font's height.
void FitLabel(QLabel* label)
{
    const QFontMetrics fm(label->font());
    label->resize(fm.horizontalAdvance(label->text()) + 2, fm.height());
}

// Puts the widget's right edge at the given x. The width must be final before the call, so text
// changes need FitLabel first.
void EndAt(QWidget* w, int right, int top)
{
    w->move(right - w->width(), top);
}

// Mark drawing: each of these inverts what it covers, so drawing it again restores it.
void XorPen(QPainter& painter, int width)
{
    // XOR with white flips each colour bit, for example 0x20 becomes 0xDF, so the mark shows on
    // dark and light pixels alike.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
}

// The live marker's square; none for no marker.
QRect MarkerBounds(const std::optional<QPoint>& marker)
{
    // A marker at (50, 40) covers x 46 to 54 and y 36 to 44. The empty rectangle for no marker
    // adds nothing to a repaint region.
    return marker ? QRect(marker->x() - 4, marker->y() - 4, 9, 9) : QRect();
}

} // namespace

TMapSliceForm::TMapSliceForm(QWidget* owner) : QWidget(owner)
{
    // A slice cannot exist without a map index and a calibration, so this form of construction
    // always fails.
    throw std::runtime_error("Bad constructor");
}

TMapSliceForm::TMapSliceForm(int mapIndex, QWidget* owner, bool alongY,
                             model::CalibrationRef calibration, const EditorContext& context)
    : QWidget(owner), mapIndex(mapIndex), context(context), alongY(alongY)
{
    Init(calibration);
}

TMapSliceForm::TMapSliceForm(int mapIndex, QWidget* owner, bool alongY,
                             model::CalibrationRef calibration, const EditorContext& context,
                             Qt::WindowStates state)
    : QWidget(owner), mapIndex(mapIndex), context(context), alongY(alongY)
{
    // The window state is set first, so the layout and drawing in Init run with it in place.
    setWindowState(state);
    Init(calibration);
}

TMapSliceForm::~TMapSliceForm()
{
    CloseIfNotClosed(*this, closed);
}

// Creates the child widgets without placing them; LayoutLabels does that once the texts are known.
// The form is their parent, so Qt deletes them with it. LinkLostChanged, MoveSlice and the layout
// use these pointers, so this must run before them.
void TMapSliceForm::BuildControls()
{
    setFont(ui::FormFont());
    const auto label = [this](const char* name, const QString& text = {}) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setAutoFillBackground(true);
        return l;
    };
    SliceLabel = label("SliceLabel");
    SliceValue = label("SliceValue");
    SliceUnits = label("SliceUnits");
    SiteLabel = label("SiteLabel", QStringLiteral("Value"));
    SiteValue = label("SiteValue");
    SiteValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SiteUnits = label("SiteUnits");
    AxisLabel = label("AxisLabel");
    AxisValue = label("AxisValue");
    AxisValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AxisUnits = label("AxisUnits");
    XTitle = label("XTitle");
    XTitle->setAlignment(Qt::AlignCenter);
    YAxisLabel = new components::TRotateLabel(this);
    YAxisLabel->setObjectName(QStringLiteral("YAxisLabel"));
    YAxisLabel->SetEscapement(90);
    YAxisLabel->SetTextStyle(components::TRotateLabel::tsNone);
    YAxisLabel->setFont(ui::FormFont(QStringLiteral("Verdana")));
    FollowBox = new QCheckBox(QStringLiteral("Follow slice"), this);
    FollowBox->setObjectName(QStringLiteral("FollowBox"));
    // The box takes no focus, so the keys keep going to the form.
    FollowBox->setFocusPolicy(Qt::NoFocus);
    FollowBox->setAutoFillBackground(true);
    FollowBox->hide();
    connect(FollowBox, &QCheckBox::clicked, this, [this] { FollowBoxClick(); });
    PopupMenu1 = new QMenu(this);
    // Clicks on this label go to the label and not the form; eventFilter sees them and activates
    // the form.
    SliceValue->installEventFilter(this);
    for (QLabel* l : {SliceLabel, SliceValue, SliceUnits, SiteLabel, SiteValue, SiteUnits,
                      AxisLabel, AxisValue, AxisUnits, XTitle})
        FitLabel(l);
}

// Looks up the engine, builds the controls, registers the form and makes the first drawing. The
// engine comes first, because an unknown map throws before anything has been registered that would
// need undoing.
void TMapSliceForm::Init(model::CalibrationRef calibration)
{
    ui::SetHelpContext(*this, 2700);
    engine = TMapInfo::GetMapInfo(mapIndex, calibration, context);
    if (!engine)
        throw std::invalid_argument("No such map");
    // Closing also deletes the form. A method that calls something able to close it must check a
    // QPointer before it touches members again.
    setAttribute(Qt::WA_DeleteOnClose);
    // The paint covers every pixel it is asked for: a live mark's repaint must not repaint the
    // sub-window's frame and title under the window as well, which costs far more than the mark.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Moves are wanted without a button down as well, since FormMouseMove then selects the help
    // item.
    setMouseTracking(true);
    setMinimumSize(200, 150);
    resize(585, 425);
    BuildControls();
    liveFrame = new components::FrameRepaint(this);
    liveFrame->SetBeforeRepaint([this] { MoveLive(); });
    // This is the member, not the constructors' QWidget parameter of the same name. Its handle is
    // the address the live readers post to.
    owner = std::make_unique<ui::WindowOwner>(
        [this](const os::WindowMessage& message) { Dispatch(message); });
    // The marker shows the newest values once a frame: the values need not wake us each.
    owner->PaceWakeUps(link::WM_LIVEVALUE);
    linkWatch =
        std::make_unique<model::LiveLinkWatch>([this](bool lost) { LinkLostChanged(lost); });
    // Applies the present link state at once instead of waiting for the watch to call.
    LinkLostChanged(model::LiveLinkLost());

    ownLive.reset();
    crossLive.reset();
    ownSite = crossSite = model::NoAxisPosition;
    // Enters the form in the table of slice views under its map index. The live and activation
    // handlers compare that slot with this form and do nothing when another form holds it.
    entry = model::ViewRegistration<model::MapSliceView>(model::MapSliceForm(), mapIndex, this);
    // n counts the sites along the drawn axis and p the positions the slice can take. A map of 16
    // columns and 12 rows drawn along Y has n = 12 and p = 16.
    n = alongY ? engine->YCount() : engine->XCount();
    p = alongY ? engine->XCount() : engine->YCount();
    selection = {};
    UpdateSiteValue();
    position = 0;
    MoveSlice(0);
    if (Online()) {
        FollowBox->show();
        // The tags 0 and 1 mark the X and Y channels, and -1 means that the axis has no channel.
        // closeEvent must remove the same handle, tag and channel combinations.
        subscribed = true;
        if (LiveReaders* readers = context.readers) {
            if (engine->XChannel() != -1)
                readers->AddReader(owner->Handle(), 0, engine->XChannel());
            if (engine->YChannel() != -1)
                readers->AddReader(owner->Handle(), 1, engine->YChannel());
        }
    }
    // The axis is unchanged here, so nothing is dropped; the call fills in the titles and, through
    // FormResize, makes the first plot.
    SetSliceAxis(alongY);
}

bool TMapSliceForm::Online() const
{
    // Tests only that the comms form exists. Whether the ECU is answering is tracked apart,
    // through linkWatch.
    return model::CommsForm() != nullptr;
}

os::WindowHandle TMapSliceForm::LiveHandle() const
{
    // Gives 0 until Init has subscribed, and again once closeEvent has ended the subscription.
    return subscribed && owner ? owner->Handle() : 0;
}

void TMapSliceForm::Redraw()
{
    FormResize();
}

void TMapSliceForm::Rebuild()
{
    UpdateTitles();
    UpdateSiteValue();
    MoveSlice(0);
    update();
}

void TMapSliceForm::ShowValueView()
{
    if (!engine)
        return;
    setWindowTitle(ui::ToQString(SliceCaption(*engine, alongY, true)));
    update();
    UpdateSiteValue();
}

// Turns the slice to the other axis, or refreshes titles, layout and plot when the axis stays.
// Position, selection and edits index the old axis, so a real turn discards them.
void TMapSliceForm::SetSliceAxis(bool y)
{
    if (!engine)
        return;
    if (y != alongY) {
        DropEdits();
        position = 0;
        selection = {};
    }
    alongY = y;
    // Own and cross swap roles on a turn. Emptying them makes MoveLive accept the next values even
    // when the raw numbers are equal.
    ownLive.reset();
    crossLive.reset();
    ownSite = crossSite = model::NoAxisPosition;
    marker.reset();
    setWindowTitle(ui::ToQString(SliceCaption(*engine, alongY, false)));
    n = alongY ? engine->YCount() : engine->XCount();
    p = alongY ? engine->XCount() : engine->YCount();
    UpdateTitles();
    MoveSlice(0);
    FormResize();
}

// Throws away both kinds of uncommitted edit. They hold only site numbers, so after a move or a
// turn they would be written to cells other than the ones shown.
void TMapSliceForm::DropEdits()
{
    held.Discard();
    drag.Discard();
    update();
}

// Moves the slice by a number of positions and refreshes its labels. A move past either end
// returns false and changes nothing: with p = 16, +1 from position 15 is refused. A move of 0 only
// refreshes and keeps the edits. The plot is not redrawn here, so the caller runs DrawSlice after
// a real move.
bool TMapSliceForm::MoveSlice(int by)
{
    if (!engine || position + by < 0 || position + by >= p)
        return false;
    if (by != 0)
        DropEdits();
    position += by;
    double value = 0;
    std::string text;
    bool editable = false;
    int state = 0;
    // The engine's text methods count rows from the opposite end to the cell coordinates: with 12
    // rows, position 0 asks for row 11.
    const bool ok =
        alongY ? engine->XSiteText(position, value, text, editable, state)
               : engine->YSiteText(engine->YCount() - 1 - position, value, text, editable, state);
    SliceValue->setText(ui::ToQString(ok ? TwoDecimals(value) : std::string()));
    FitLabel(SliceValue);
    EndAt(SliceValue, SliceUnits->x() - 2, SliceValue->y());
    UpdateSiteValue();
    return true;
}

void TMapSliceForm::UpdateSiteValue()
{
    // The image's value now: waiting for the link's queue here would run the event loop from
    // drawing, key and live handlers. The refresh after the ECU's answers shows the new value.
    if (!engine)
        return;
    // The anchor's cell supplies the value shown. Only the text lookup flips the row; ToView,
    // FromView, ReadMapCell and WriteMapCell take c.y as it is.
    const SliceCell c = CellAt(alongY, position, selection.anchor);
    std::string text;
    int state = 0;
    double value = 0;
    if (!engine->CellText(c.x, engine->YCount() - 1 - c.y, text, state, value))
        text.clear();
    SiteValue->setText(ui::ToQString(text));
}

// Shows the axis value at the selection's anchor. The labels are set from right to left, each
// against its neighbour, so AxisUnits must already be in place.
void TMapSliceForm::UpdateAxisValue()
{
    if (!engine)
        return;
    double value = 0;
    std::string text;
    bool editable = false;
    int state = 0;
    const int site = selection.anchor;
    const bool ok =
        alongY ? engine->YSiteText(engine->YCount() - 1 - site, value, text, editable, state)
               : engine->XSiteText(site, value, text, editable, state);
    AxisValue->setText(ui::ToQString(ok ? FixedTwo(value) : std::string()));
    FitLabel(AxisValue);
    EndAt(AxisValue, AxisUnits->x() - 2, AxisUnits->y());
    EndAt(AxisLabel, AxisValue->x() - 6, AxisUnits->y());
}

void TMapSliceForm::UpdateTitles()
{
    if (!engine)
        return;
    const SliceTitles t = ReadSliceTitles(*engine, alongY);
    SliceLabel->setText(ui::ToQString(t.sliceTitle));
    SliceUnits->setText(ui::ToQString(t.sliceUnits));
    XTitle->setText(ui::ToQString(t.axisTitle));
    AxisLabel->setText(ui::ToQString(t.axisTitle));
    AxisUnits->setText(ui::ToQString(t.axisUnits));
    YAxisLabel->SetCaption(ui::ToQString(t.mapUnits));
    SiteUnits->setText(ui::ToQString(t.mapUnits));
    // New texts have new widths, so the labels are laid out again. That call also refreshes the
    // axis value through UpdateAxisValue.
    LayoutLabels();
}

void TMapSliceForm::LayoutLabels()
{
    const int w = width();
    const int h = height();
    for (QLabel* l : {SliceLabel, SliceUnits, SiteLabel, SiteUnits, AxisLabel, AxisUnits, XTitle})
        FitLabel(l);
    XTitle->move((w - XTitle->width()) / 2, h - XTitle->height() - 2);
    FollowBox->adjustSize();
    FollowBox->move(w / 2 - FollowBox->width(), 2);
    // The three unit labels share one column as wide as the widest of them, so the values line up
    // on their right edges. With a width of 585 and units 40 wide, c is 543 and the values end at
    // 541.
    const int unitsWidth = std::max({SiteUnits->width(), SliceUnits->width(), AxisUnits->width()});
    const int c = w - unitsWidth - 2;
    SliceUnits->move(c, 2);
    SiteUnits->move(c, SliceUnits->y() + SliceUnits->height() + 2);
    EndAt(SliceValue, c - 2, 2);
    // The width is fixed from a sample text, so UpdateSiteValue can change the number without
    // moving the labels to its left.
    SiteValue->resize(QFontMetrics(SiteValue->font()).horizontalAdvance(QStringLiteral("8888.88")) +
                          2,
                      SiteValue->height());
    EndAt(SiteValue, c - 2, SiteUnits->y());
    EndAt(SiteLabel, SiteValue->x() - 2, SiteUnits->y());
    EndAt(SliceLabel, SiteValue->x() - 2, 2);
    const int axisRow = SiteLabel->y() + SiteLabel->height() + 2;
    AxisUnits->move(c, axisRow);
    UpdateAxisValue();
}

void TMapSliceForm::ColourLabels()
{
    // The context's palette is read afresh on each call, and FormResize calls this, so a Redraw
    // also picks up changed colours.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, ui::BgrColour(context.Palette().text));
    palette.setColor(QPalette::Window, ui::BgrColour(context.Palette().paper));
    for (QWidget* w : std::initializer_list<QWidget*>{SliceLabel, SliceValue, SliceUnits, SiteLabel,
                                                      SiteValue, SiteUnits, AxisLabel, AxisValue,
                                                      AxisUnits, XTitle, FollowBox})
        w->setPalette(palette);
    YAxisLabel->setPalette(palette);
    YAxisLabel->SetColor(ui::BgrColour(context.Palette().paper));
}

// The full refresh: checks the counts, lays out the labels, sets the plot area and redraws the
// plot. Redraw and SetSliceAxis use it as well as real resizes.
void TMapSliceForm::FormResize()
{
    if (closed || !engine)
        return;
    // The engine may have switched its data map to one of other counts since the last layout.
    const int sites = alongY ? engine->YCount() : engine->XCount();
    const int positions = alongY ? engine->XCount() : engine->YCount();
    if (sites != n || positions != p) {
        DropEdits();
        n = sites;
        p = positions;
        // Keeps the slice as near as it can: position 15 of a map that now has 8 becomes 7. The
        // inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
        position = std::clamp(position, 0, std::max(p - 1, 0));
        selection = {};
        MoveSlice(0);
    }
    const int w = width();
    const int h = height();
    // A window of 585 by 425 gives left 100, right 565 and bottom 385. The margins leave room for
    // the scale, the gauge and the axis title.
    area.left = 100;
    area.right = w - 20;
    area.bottom = h - 40;
    LayoutLabels();
    // The plot starts below the last label row, so this can be read only after LayoutLabels and
    // must be set before DrawSlice.
    area.top = AxisUnits->y() + AxisUnits->height();
    gauge = Online() ? QRect(10, h - 70, GaugeSize, GaugeSize) : QRect();
    DrawSlice();
    ColourLabels();
    // Makes the next live values recompute their places even when they equal the last ones, since
    // the layout or the data map may have changed.
    refreshMarkers = true;
    update();
}

// Reports the table that needs calibrating and then closes the window, both from a queued call.
// The text is copied into that call because the local buffer is gone by then, and Qt drops the
// call if the form is destroyed first.
void TMapSliceForm::CloseLater(const std::string& tableName)
{
    if (closing)
        return;
    // Set before queueing, so further drawings neither start a plot nor queue a second box.
    closing = true;
    char text[512];
    std::snprintf(text, sizeof text, CalibrateTableText, tableName.c_str());
    // Neither the box nor the close inside this layout: both follow once the handler that
    // drew has returned, so the window never goes under its own handler.
    QMetaObject::invokeMethod(
        this,
        [this, message = std::string(text)] {
            os::ShowMessage(message, model::MessageCaption(), os::MsgIcon::None,
                            os::MsgButtons::Ok);
            close();
        },
        Qt::QueuedConnection);
}

// Renders scale, grid, curve and gauge background into the plot image and records where each site
// lies. The selection and the live marks are left out, since DrawMarks adds them at each paint.
void TMapSliceForm::DrawSlice()
{
    if (closed || closing || !engine)
        return;
    // Emptied first, so after an early return below DrawMarks finds no sites and draws nothing
    // over the blank plot.
    sitePositions.clear();
    pointHeights.clear();
    marker.reset();
    ++plotDrawings;

    // An image without width or height is null and cannot be painted on, so each side is at least
    // 1.
    const QSize size(std::max(width(), 1), std::max(height(), 1));
    plot = QImage(size, QImage::Format_RGB32);
    QPainter painter(&plot);
    painter.setFont(font());
    const QColor paper = ui::BgrColour(context.Palette().paper);
    const QColor grid = ui::BgrColour(context.Palette().grid);
    const QColor text = ui::BgrColour(context.Palette().text);
    painter.fillRect(plot.rect(), paper);

    // The range comes from the map and not from this slice, so the scale stays still while the
    // slice moves through the same values.
    valueRange = RangeWithZero(ReadMapValues(*engine));
    ownAxis = ReadSliceAxis(*engine, !alongY);
    points = ReadSlicePoints(*engine, alongY, position);
    // The shorter of the two lists sets the count, so one index is valid in both.
    const int sites = int(std::min(ownAxis.values.size(), points.values.size()));
    if (sites == 0)
        return;

    std::vector<int> xs;
    // An axis with a table places its sites by their values, so the spacing can be uneven. Without
    // a valid placement nothing can be drawn, and the user is sent to that table. Other axes are
    // spaced evenly.
    if (ownAxis.fromTable) {
        const auto placed = ValueSitePositions(area, ownAxis.values);
        if (!placed) {
            painter.end();
            CloseLater(ownAxis.tableName);
            return;
        }
        xs = *placed;
    } else {
        xs = EvenSitePositions(area, sites);
    }
    // A plot without height or width draws no scale and no curve.
    const QFontMetrics fm(font());
    const std::optional<double> step = ValueStep(valueRange, area, fm.height());
    if (!area.Drawable() || !step)
        return;
    const ValueRange axisRange = AxisRange(ownAxis.values);
    const int L = area.left, T = area.top, R = area.right, B = area.bottom;

    painter.setPen(QPen(grid, 1, Qt::DotLine));
    for (int s = 0; s < sites; ++s) {
        painter.drawLine(xs[std::size_t(s)], T, xs[std::size_t(s)], B);
        sitePositions.push_back(xs[std::size_t(s)]);
    }
    const std::vector<double> ticks = ValueTicks(valueRange, *step);
    for (const double v : ticks) {
        const int y = ValueY(v, valueRange, area);
        painter.drawLine(L, y, R, y);
    }

    painter.setPen(QPen(grid, 1, Qt::SolidLine));
    const int zeroX = AxisZeroX(area, axisRange);
    std::vector<int> widths;
    std::vector<QString> labels;
    for (int s = 0; s < sites; ++s) {
        painter.drawLine(xs[std::size_t(s)], B, xs[std::size_t(s)], B + 3);
        labels.push_back(ui::ToQString(TwoDecimals(ownAxis.values[std::size_t(s)])));
        widths.push_back(fm.horizontalAdvance(labels.back()));
    }
    // Which labels are shown depends on their neighbours, so all positions and widths are
    // collected before the first one is drawn.
    const std::vector<bool> shown = LabelsShown(xs, widths);
    painter.setPen(text);
    for (int s = 0; s < sites; ++s)
        if (shown[std::size_t(s)])
            painter.drawText(CentredLeft(xs[std::size_t(s)], widths[std::size_t(s)]),
                             B + 5 + fm.ascent(), labels[std::size_t(s)]);
    int widest = 0;
    for (const double v : ticks) {
        const int y = ValueY(v, valueRange, area);
        const QString label = ui::ToQString(TwoDecimals(v));
        const int width = fm.horizontalAdvance(label);
        widest = std::max(widest, width);
        painter.setPen(grid);
        painter.drawLine(L, y, L - 3, y);
        painter.setPen(text);
        // drawText takes the baseline. With a font height of 16 and an ascent of 12 it is y + 4,
        // so the text runs from y - 8 to y + 8 and is centred on its tick.
        painter.drawText(L - 5 - width, y - fm.height() / 2 + fm.ascent(), label);
    }
    // Placed after the ticks because the title must clear the widest number. It is sized first, as
    // its own width enters the position.
    YAxisLabel->adjustSize();
    YAxisLabel->move(zeroX - widest - YAxisLabel->width() - 8,
                     height() / 2 - YAxisLabel->height() / 2);

    // Each zero line comes after the border it may fall on, so where they coincide the text colour
    // wins over the grid colour.
    const int y0 = ValueY(0, valueRange, area);
    painter.setPen(grid);
    painter.drawLine(L, B, R, B);
    painter.setPen(text);
    painter.drawLine(L, y0, R, y0);
    painter.setPen(grid);
    painter.drawLine(L, T, L, B);
    painter.setPen(text);
    painter.drawLine(zeroX, T, zeroX, B);

    // The curve in half segments, each in the state colour of the point it belongs to.
    const auto yOf = [&](int s) {
        // The unrounded height of a point, so that a midpoint is cut to whole pixels only once.
        // With a range of 0 to 10, T 60 and B 360, the value 7.5 gives 135.
        return T + (valueRange.max - points.values[std::size_t(s)]) /
                       (valueRange.max - valueRange.min) * (B - T);
    };
    for (int s = 0; s < sites; ++s)
        pointHeights.push_back(ValueY(points.values[std::size_t(s)], valueRange, area));
    QPoint at(xs[0], pointHeights[0]);
    for (int s = 1; s < sites; ++s) {
        // Table axes take the middle of the two drawn sites; even axes compute it directly. With L
        // 100, R 565 and 4 sites, s = 1 gives 177.5, cut to 177. The loop needs at least two
        // sites, so the divisor is not 0.
        const double mx = ownAxis.fromTable ? (xs[std::size_t(s) - 1] + xs[std::size_t(s)]) / 2.0
                                            : L + (s - 0.5) * (R - L) / (sites - 1);
        const QPoint mid(int(mx), int((yOf(s - 1) + yOf(s)) / 2));
        const QPoint next(xs[std::size_t(s)], pointHeights[std::size_t(s)]);
        painter.setPen(
            ui::BgrColour(model::CellStateColour(unsigned(points.states[std::size_t(s) - 1]), 0)));
        painter.drawLine(at, mid);
        painter.setPen(
            ui::BgrColour(model::CellStateColour(unsigned(points.states[std::size_t(s)]), 0)));
        painter.drawLine(mid, next);
        at = next;
    }
    // A single site has no segment, so its value is shown as one dot.
    if (sites == 1) {
        painter.setPen(ui::BgrColour(model::CellStateColour(unsigned(points.states[0]), 0)));
        painter.drawPoint(at);
    }

    if (!gauge.isEmpty()) {
        painter.setPen(Qt::black);
        // Painted from the outside in, each disc covering the middle of the one before. The insets
        // 0, 7, 15 and 22 leave widths of 60, 46, 30 and 16.
        const struct
        {
            int inset;
            QColor colour;
        } rings[] = {{0, Qt::black},
                     {GaugeSize / 8, Qt::red},
                     {15, Qt::yellow},
                     {GaugeSize * 3 / 8, QColor(0, 255, 0)}};
        for (const auto& ring : rings) {
            painter.setBrush(ring.colour);
            painter.drawEllipse(gauge.adjusted(ring.inset, ring.inset, -ring.inset, -ring.inset));
        }
    }
    painter.end();
    // These calls place labels and the marker from what was just read. PlaceMarker needs the new
    // axis, points, range and site positions, so it cannot run earlier.
    UpdateAxisValue();
    UpdateTitles();
    PlaceMarker();
}

// Inverts the selection, drag band, live marker and gauge lines on the image it is given, never on
// the plot itself. The origin is the window point at the image's top left, so a small part can be
// marked using window coordinates.
void TMapSliceForm::DrawMarks(QImage& image, QPoint origin) const
{
    if (sitePositions.empty() || pointHeights.size() != sitePositions.size())
        return;
    QPainter painter(&image);
    painter.translate(-origin);
    const int last = int(sitePositions.size()) - 1;
    const auto point = [&](int s) {
        return QPoint(sitePositions[std::size_t(s)], pointHeights[std::size_t(s)]);
    };
    const auto mid = [&](int a, int b) { return (point(a) + point(b)) / 2; };

    // The selection: from the map, or the held values while an adjustment is held.
    QPolygon line;
    if (held.Active()) {
        const model::Map<Stdcom>* map = engine ? engine->DataMap() : nullptr;
        if (map) {
            // The neighbours on both sides are joined in, so the preview meets the curve where the
            // adjustment ends.
            if (held.Start() > 0)
                line << point(held.Start() - 1);
            // The held range was taken when the adjustment began, so it is bounded by the sites
            // drawn now and by the held values as well.
            for (int s = held.Start(); s <= held.End() && s <= last && s < held.Size(); ++s) {
                const SliceCell c = CellAt(alongY, position, s);
                const double v = engine->ToView(c.x, c.y, map->RawToDisplayValue(held.Value(s)));
                line << QPoint(sitePositions[std::size_t(s)], ValueY(v, valueRange, area));
            }
            if (held.End() < last)
                line << point(held.End() + 1);
        }
    } else if (selection.start <= last) {
        // The highlight runs from halfway before the first selected point to halfway after the
        // last one, matching the half segments of the curve. At either end of the slice it stops
        // at the point.
        line << (selection.start > 0 ? mid(selection.start - 1, selection.start)
                                     : point(selection.start));
        for (int s = selection.start; s <= selection.end && s <= last; ++s)
            line << point(s);
        if (selection.end < last)
            line << mid(selection.end, selection.end + 1);
    }
    // A held adjustment on a slice of one site gives a single point; doubling it gives the line
    // two ends.
    if (line.size() == 1)
        line << line.front();
    XorPen(painter, 3);
    painter.drawPolyline(line);

    if (drag.Active() && drag.Point() <= last) {
        const int d = drag.Point();
        // The pointer may be above or below the plot during a drag, so the band is kept inside the
        // area.
        const int y = std::clamp(drag.BandHeight(), area.top, area.bottom);
        QPolygon band;
        if (d > 0)
            band << point(d - 1);
        band << QPoint(sitePositions[std::size_t(d)], y);
        if (d < last)
            band << point(d + 1);
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawPolyline(band);
    }

    if (ShowsLiveMarker()) {
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRect(MarkerBounds(marker));
    }

    if (!gauge.isEmpty()) {
        painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        painter.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::FlatCap));
        painter.setBrush(Qt::NoBrush);
        if (crossSite != model::NoAxisPosition) {
            const int y = gauge.top() + int((0.5f - crossFraction) * GaugeSize);
            painter.drawLine(gauge.left(), y, gauge.left() + GaugeSize, y);
        }
        if (ownSite != model::NoAxisPosition) {
            const int x = gauge.left() + int((ownFraction + 0.5f) * GaugeSize);
            painter.drawLine(x, gauge.top(), x, gauge.top() + GaugeSize);
        }
    }
}

QImage TMapSliceForm::Picture() const
{
    QImage picture = plot.copy();
    DrawMarks(picture);
    return picture;
}

void TMapSliceForm::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QColor paper = ui::BgrColour(context.Palette().paper);
    // Beyond the plot (none yet, or one of the size before a resize): paper.
    for (const QRect& beyond : event->region() - plot.rect())
        painter.fillRect(beyond, paper);
    // The parts asked for alone: the live marks change a few small rectangles a frame.
    for (const QRect& asked : event->region()) {
        const QRect part = asked & plot.rect();
        if (part.isEmpty())
            continue;
        // The marks go on a fresh copy for each part, so repeated paints cannot cancel one
        // another.
        QImage picture = plot.copy(part);
        DrawMarks(picture, part.topLeft());
        painter.drawImage(part.topLeft(), picture);
    }
}

void TMapSliceForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TMapSliceForm::PlaceMarker()
{
    // Cleared first, so that each missing input below leaves no marker instead of an old one. The
    // raw value is converted through the axis channel's parameter, and the place found is then put
    // on the plot's scale.
    marker.reset();
    if (!engine || !ownLive || ownSite == model::NoAxisPosition || sitePositions.empty())
        return;
    const model::Param<Stdcom>* param = engine->GetDefinition().GetParam(ownAxis.channel);
    if (!param)
        return;
    const double v = param->RawToDisplayValue(*ownLive);
    if (const auto place = LiveMarkerPlace(ownAxis, points.values, area, v))
        marker = QPoint(place->x, ValueY(place->value, valueRange, area));
}

namespace {

// The site and fraction of a raw live value on one axis of the map; no site outside it.
void LivePosition(bool xAxis, int map, int32_t raw, int count, int& site, float& fraction)
{
    // Preset to no position, so a lookup that leaves it untouched counts as outside the map. The
    // check against the count lets callers use the site as an index.
    int32_t index = model::NoAxisPosition;
    float f = 0;
    xAxis ? model::MapXAxisPosition(map, raw, index, f)
          : model::MapYAxisPosition(map, raw, index, f);
    if (index == model::NoAxisPosition || index < 0 || index >= count) {
        site = model::NoAxisPosition;
        fraction = 0;
        return;
    }
    site = index;
    fraction = f;
}

} // namespace

void TMapSliceForm::UpdateOwnLive(int32_t raw)
{
    // The old place is kept because PlaceMarker overwrites it, and both places need repainting.
    const std::optional<QPoint> was = marker;
    ownLive = raw;
    LivePosition(!alongY, engine->DataMapIndex(), raw, n, ownSite, ownFraction);
    PlaceMarker();
    ++markerUpdates;
    // Only what moved: a repaint of the whole plot a frame costs far more than the marks.
    update(QRegion(MarkerBounds(was)) + MarkerBounds(marker) + gauge);
}

// The cross value only moves the gauge's horizontal line, so just the gauge is repainted; moving
// the slice itself is left to FollowCross.
void TMapSliceForm::UpdateCrossLive(int32_t raw)
{
    crossLive = raw;
    LivePosition(alongY, engine->DataMapIndex(), raw, p, crossSite, crossFraction);
    update(gauge);
}

// Takes the slice to the live cross position: with crossSite 9 and position 6 it moves by 3. Such
// a move drops edits in progress, because MoveSlice does.
void TMapSliceForm::FollowCross()
{
    if (!FollowBox->isChecked() || crossSite == model::NoAxisPosition || crossSite == position)
        return;
    if (MoveSlice(crossSite - position))
        DrawSlice();
    update();
}

void TMapSliceForm::Dispatch(const os::WindowMessage& message)
{
    if (message.message == link::WM_LIVEVALUE)
        OnLiveValue(message);
}

void TMapSliceForm::OnLiveValue(const os::WindowMessage& message)
{
    if (closed || !engine || !owner || model::MapSliceForm()[std::size_t(mapIndex)] != this)
        return;
    // Several queued values may be taken for one message. Only the newest per axis is kept, and a
    // later message may overwrite it before the frame comes.
    const std::vector<model::LiveValue> values = model::DrainLiveValues(owner->Handle(), message);
    const bool any = model::TakeNewestAxisValues(values, pendingX, pendingY);
    // Values come faster than a person sees, each on its own at the link's rate: the marker,
    // the gauge and a followed slice move once a frame, to the newest values.
    if (any)
        liveFrame->Request();
}

void TMapSliceForm::MoveLive()
{
    // Taken out before the checks, so one value is not handled in two frames. The refresh flag is
    // read after them, so a frame that stops early leaves it set.
    const std::optional<int32_t> x = std::exchange(pendingX, std::nullopt);
    const std::optional<int32_t> y = std::exchange(pendingY, std::nullopt);
    if ((!x && !y) || closed || !engine || model::MapSliceForm()[std::size_t(mapIndex)] != this)
        return;
    const bool refresh = std::exchange(refreshMarkers, false);
    // Pending values are kept by map axis and given their role only here, so a turn of the slice
    // between message and frame does no harm.
    const std::optional<int32_t> own = alongY ? y : x;
    const std::optional<int32_t> cross = alongY ? x : y;
    if (own && (refresh || !ownLive || *ownLive != *own))
        UpdateOwnLive(*own);
    if (cross && (refresh || !crossLive || *crossLive != *cross)) {
        UpdateCrossLive(*cross);
        FollowCross();
    }
}

// Tells the user and returns true when the map must not be edited. It uses the engine unchecked,
// so callers test for it first.
bool TMapSliceForm::ReadOnlyRefused()
{
    if (!engine->MapReadOnly())
        return false;
    os::ShowMessage(SliceReadOnlyText, model::MessageCaption(), os::MsgIcon::Information);
    return true;
}

void TMapSliceForm::FormKeyDown(int vk, bool shift, bool ctrl)
{
    if (!engine || closed)
        return;
    const SliceKey key = SliceKeyOf(vk, ctrl, Online());
    switch (key.action) {
    case SliceKeyAction::Left:
    case SliceKeyAction::Right:
        // The held values belong to the selection they began with, so moving it abandons them
        // unwritten.
        held.Discard();
        selection = key.action == SliceKeyAction::Left ? MoveSelectionLeft(selection, shift)
                                                       : MoveSelectionRight(selection, shift, n);
        UpdateSiteValue();
        update();
        UpdateAxisValue();
        return;
    case SliceKeyAction::Up:
    case SliceKeyAction::Down:
        // Moving by hand ends following; otherwise the next live value would pull the slice back.
        FollowBox->setChecked(false);
        if (MoveSlice(key.action == SliceKeyAction::Up ? 1 : -1)) {
            DrawSlice();
            update();
        }
        return;
    case SliceKeyAction::ToggleFollow:
        // The key has no effect on the tick while the box is disabled, just as a click has none.
        if (FollowBox->isEnabled())
            FollowBox->setChecked(!FollowBox->isChecked());
        FollowCross();
        return;
    case SliceKeyAction::Turn:
        SetSliceAxis(!alongY);
        return;
    case SliceKeyAction::Step:
        Step(key.step);
        return;
    case SliceKeyAction::None:
        return;
    }
}

// Changes the held copies only; FormKeyUp writes them. Five repeats of a key therefore step the
// values five times but make one batch of writes.
void TMapSliceForm::Step(int by)
{
    drag.Discard();
    update();
    if (ReadOnlyRefused())
        return;
    const model::Map<Stdcom>* map = engine->DataMap();
    const model::IniMap<Stdcom>* image = engine->Calibration().Image();
    if (!map || !image)
        return;
    if (!held.Active()) {
        // The first step reads the whole slice and not just the selection, so held values are
        // indexed by site number.
        std::vector<int> raws(std::size_t(n), 0);
        for (int s = 0; s < n; ++s) {
            const SliceCell c = CellAt(alongY, position, s);
            image->ReadMapCell(*map, unsigned(c.x), unsigned(c.y), raws[std::size_t(s)]);
        }
        held.Begin(selection, std::move(raws));
    }
    held.Apply([&](int raw) { return map->StepRaw(raw, by); });
    update();
}

// Commits a held adjustment when its key is released. Other keys, or a release with nothing held,
// do nothing.
void TMapSliceForm::FormKeyUp(int vk)
{
    if (!IsStepKey(vk) || !held.Active() || !engine)
        return;
    // Read while the adjustment is still active. Take then ends it before the message box or the
    // batch can let other events in.
    const int first = held.Start();
    std::vector<int> values = held.Take();
    update();
    if (ReadOnlyRefused())
        return;
    // Copied to locals so that the closing callback does not depend on the form, which may be gone
    // when it runs.
    const int map = mapIndex;
    const int dataMap = engine->DataMapIndex();
    QPointer<TMapSliceForm> self(this);
    EditBatch batch(context.host, int(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Value i belongs to site first + i: with first = 3, three values go to sites 3, 4 and 5.
        const SliceCell c = CellAt(alongY, position, first + int(i));
        // The first refused write ends the loop, but the batch is still closed below so that the
        // views are refreshed.
        if (!batch.WriteMapCell(dataMap, c.x, c.y, values[i], CellState::Changed))
            break;
    }
    batch.Close([map, dataMap] {
        model::RefreshMapViews(map);
        if (dataMap != map)
            model::RefreshMapViews(dataMap);
    });
    // The main window's wait may have closed the window.
    if (!self)
        return;
    UpdateSiteValue();
    update();
}

// Writes the value at height y to one site. False means only that the window has gone, and the
// caller must then return without touching members. A bad site or a height without a value writes
// nothing and returns true.
bool TMapSliceForm::CommitPoint(int site, int y)
{
    const model::Map<Stdcom>* map = engine->DataMap();
    if (!map || site < 0 || site >= n)
        return true;
    const SliceCell c = CellAt(alongY, position, site);
    // The height goes back through the plot's scale to the viewed value, then to the cell's own
    // value and at last to raw, the reverse of how held values are drawn.
    const std::optional<float> value = engine->FromView(c.x, c.y, YValue(y, valueRange, area));
    if (!value)
        return true;
    const int raw = map->ValueToRaw(*value);
    const int mapNumber = mapIndex;
    const int dataMap = engine->DataMapIndex();
    QPointer<TMapSliceForm> self(this);
    EditBatch batch(context.host, 1);
    batch.WriteMapCell(dataMap, c.x, c.y, raw, CellState::Changed);
    batch.Close([mapNumber, dataMap] {
        model::RefreshMapViews(mapNumber);
        if (dataMap != mapNumber)
            model::RefreshMapViews(dataMap);
    });
    return !self.isNull();
}

void TMapSliceForm::FormMouseDown(QPoint at)
{
    if (!engine || closed)
        return;
    // Keys and mouse do not edit at the same time, so a press drops an unfinished key adjustment,
    // as Step drops a drag.
    if (held.Active()) {
        held.Discard();
        update();
    }
    if (ReadOnlyRefused())
        return;
    const int site = NearestSite(sitePositions, at.x(), false);
    if (site < 0 || site >= int(pointHeights.size()))
        return;
    selection = {site, site, site};
    // The band starts at the point's present height, so it lies on the curve until the mouse
    // moves.
    drag.Start(site, pointHeights[std::size_t(site)]);
    // Puts the pointer on the site's own x and keeps its y, so the drag begins exactly over the
    // point.
    QCursor::setPos(mapToGlobal(QPoint(sitePositions[std::size_t(site)], at.y())));
    UpdateSiteValue();
    UpdateAxisValue();
    update();
}

void TMapSliceForm::FormMouseMove(QPoint at)
{
    if (!engine || closed)
        return;
    if (!drag.Active()) {
        if (EditorHost* host = context.host)
            host->SelectHelpItem(engine->MapName(), 3);
        return;
    }
    // The map can become read-only during a drag. The drag is dropped before the message box, so
    // moves handled while it is open find nothing to edit.
    if (engine->MapReadOnly()) {
        drag.Discard();
        update();
        ReadOnlyRefused();
        return;
    }
    const int site = NearestSite(sitePositions, at.x(), true);
    const int band = std::clamp(at.y(), area.top, area.bottom);
    // Move gives the site just left when the pointer reaches another one. That site is written at
    // the present height, so one sweep across the plot sets several points.
    if (const std::optional<int> left = drag.Move(site, band)) {
        selection = {site, site, site};
        if (!CommitPoint(*left, at.y()))
            return;
        UpdateSiteValue();
    }
    update();
    UpdateAxisValue();
}

void TMapSliceForm::FormMouseUp(QPoint at)
{
    if (!engine || closed || !drag.Active())
        return;
    if (engine->MapReadOnly()) {
        drag.Discard();
        update();
        ReadOnlyRefused();
        return;
    }
    // Ends the drag before the write, so events handled during the batch find none active.
    const int site = drag.Finish();
    update();
    if (!CommitPoint(site, at.y()))
        return;
    UpdateSiteValue();
}

void TMapSliceForm::FormActivate()
{
    setFocus(Qt::OtherFocusReason);
    if (!engine || model::MapSliceForm()[std::size_t(mapIndex)] != this)
        return;
    if (EditorHost* host = context.host) {
        QPointer<TMapSliceForm> self(this);
        // One timer id per map index, so the slices of different maps do not disturb each other.
        // The timer ends itself on its first tick, and the QPointer covers a tick after the form
        // has gone.
        host->AddTimer(250, MapSliceActivateTimerId + mapIndex, [self] {
            if (self)
                self->ActivateTimerTimer();
        });
    }
}

void TMapSliceForm::ActivateTimerTimer()
{
    if (EditorHost* host = context.host)
        host->RemoveTimer(MapSliceActivateTimerId + mapIndex);
}

void TMapSliceForm::LinkLostChanged(bool lost)
{
    // The tick itself is kept, so following continues with new values once the link is back.
    FollowBox->setEnabled(!lost);
    FollowBox->setToolTip(lost ? "The ECU is off line: its values are the last ones read." : "");
    // The live marker is drawn only while the ECU answers.
    update();
}

void TMapSliceForm::FollowBoxClick()
{
    // Gives the keys back to the form if the focus was elsewhere when the box was clicked.
    setFocus(Qt::OtherFocusReason);
}

void TMapSliceForm::keyPressEvent(QKeyEvent* event)
{
    const int vk = EditorKeyCode(event->key(), event->modifiers() & Qt::KeypadModifier);
    // Keys without an editor code go on to Qt's default handling, so a parent can still use them.
    if (vk == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    FormKeyDown(vk, event->modifiers() & Qt::ShiftModifier,
                event->modifiers() & Qt::ControlModifier);
}

void TMapSliceForm::keyReleaseEvent(QKeyEvent* event)
{
    // A held key repeats as release and press pairs; only the last release counts.
    if (event->isAutoRepeat())
        return;
    const int vk = EditorKeyCode(event->key(), event->modifiers() & Qt::KeypadModifier);
    if (vk != 0)
        FormKeyUp(vk);
}

void TMapSliceForm::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        FormMouseDown(event->position().toPoint());
}

void TMapSliceForm::mouseMoveEvent(QMouseEvent* event)
{
    FormMouseMove(event->position().toPoint());
}

void TMapSliceForm::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The commit can close and delete the form, so the timer call needs this check.
    QPointer<TMapSliceForm> self(this);
    FormMouseUp(event->position().toPoint());
    if (self)
        ActivateTimerTimer();
}

bool TMapSliceForm::event(QEvent* event)
{
    // Only the form in front takes the focus on the main window's activation, or it would come
    // back over a window just opened.
    if (event->type() == QEvent::WindowActivate && ui::IsFrontForm(*this))
        FormActivate();
    return QWidget::event(event);
}

bool TMapSliceForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == SliceValue && event->type() == QEvent::MouseButtonPress)
        FormActivate();
    // The press is only observed, not taken, so the label still receives it.
    return QWidget::eventFilter(watched, event);
}

// Undoes Init once; a second close is simply accepted. Removing the readers needs both the owner's
// handle and the engine's channels, so it comes before either is released.
void TMapSliceForm::closeEvent(QCloseEvent* event)
{
    if (closed) {
        event->accept();
        return;
    }
    // Set before the teardown, so handlers that test it ignore events which arrive meanwhile.
    closed = true;
    held.Discard();
    drag.Discard();
    if (subscribed && owner) {
        if (LiveReaders* readers = context.readers) {
            if (engine && engine->XChannel() != -1)
                readers->RemoveReader(owner->Handle(), 0, engine->XChannel());
            if (engine && engine->YChannel() != -1)
                readers->RemoveReader(owner->Handle(), 1, engine->YChannel());
        }
        subscribed = false;
    }
    // The owner's end discards the live values still queued for the window.
    owner.reset();
    // Without sites or a marker, a late paint draws no curve marks from the released engine.
    sitePositions.clear();
    pointHeights.clear();
    marker.reset();
    if (EditorHost* host = context.host)
        host->RemoveTimer(MapSliceActivateTimerId + mapIndex);
    // Frees the slot in the table of slice views. With the engine then gone too, the remaining
    // handlers stop at their engine check.
    entry.Release();
    engine.Reset();
    event->accept();
}

} // namespace qyr::editors
