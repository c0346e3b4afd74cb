/*
 * Draws an XY scatter plot of logged channels in a window owned by a graph, and runs the dialog
 * that chooses what is plotted. ShowXYPlot opens the dialog, whose OK writes the settings into the
 * plot, measures the ranges and marks it confirmed and ready, and until then the panel paints
 * plain silver. Painting renders the frame, labels and points once into a cached image and inverts
 * the cross-hair and zoom rectangle onto a copy of it. The frame and layout left by the last
 * rendering serve the mouse and cursor code too, so a rendering must come before them. A change to
 * the settings, ranges or size drops the cached image through Invalidate.
 */
#include "logprog/graphs/TXYPlot.h"

#include "logprog/graphs/ChanStats.h"
#include "logprog/graphs/ChannelStats.h"
#include "logprog/graphs/GraphModel.h"
#include "logprog/graphs/PlotDisplaySettings.h"
#include "logprog/graphs/TablePrint.h"

#include "common/components/NumberSpin.h"
#include "common/components/RotateLabel.h"
#include "common/components/TypedNumber.h"
#include "common/components/VEditRules.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/LogMessages.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/Vorn99Procs.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Printing.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace qyr::graphs {

namespace {

constexpr char XYSection[] = "Settings\\XY";
const QColor Silver(0xC0, 0xC0, 0xC0);

// Splits a 0xRRGGBB number into its three bytes, the shift binding before the mask: 0xFF8000 gives
// red 255, green 128 and blue 0.
QColor RgbColour(uint32_t rgb)
{
    return QColor(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
}

QString Q(const std::string& text)
{
    return ui::ToQString(text);
}

// Flips the three colour bytes and leaves the top byte alone, so inverting the same pixel twice
// restores it. Silver C0C0C0 becomes 3F3F3F, and white becomes black. Points outside the image are
// skipped, which lets the line functions run past an edge.
void InvertPixel(QImage& image, int x, int y)
{
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return;
    image.setPixel(x, y, image.pixel(x, y) ^ 0x00FFFFFFu);
}

// Takes the ends in either order and includes both, so a rectangle dragged from right to left
// draws as well as one dragged from left to right.
void InvertHorizontal(QImage& image, int x1, int x2, int y)
{
    for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x)
        InvertPixel(image, x, y);
}

void InvertVertical(QImage& image, int x, int y1, int y2)
{
    for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
        InvertPixel(image, x, y);
}

} // namespace

// The plot's drawing surface: it paints the plot's image and passes the mouse on.
class XYPlotPanel : public QWidget
{
public:
    XYPlotPanel(TXYPlot& plot, QWidget* parent) : QWidget(parent), plot_(plot)
    {
        setObjectName(QStringLiteral("PlotPanel"));
        // With this policy Qt turns a right click into customContextMenuRequested, the signal the
        // plot's constructor connects to its popup.
        setContextMenuPolicy(Qt::CustomContextMenu);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        plot_.PaintPanel(painter);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            plot_.PlotMouseDown(e->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // A move event names no single button, so the held buttons are tested here where press and
        // release test the one that changed.
        if (e->buttons() & Qt::LeftButton)
            plot_.PlotMouseMove(e->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            plot_.PlotMouseUp(e->position().toPoint());
    }
    // The cached image has the panel's old size, so it is dropped and drawn again at the new one.
    void resizeEvent(QResizeEvent*) override { plot_.Invalidate(); }

private:
    // The panel is created as a child of this plot and Qt deletes it along with the plot, so the
    // reference holds for the panel's lifetime.
    TXYPlot& plot_;
};

TXYPlot::TXYPlot(GraphView& graph, QWidget* parent) : QWidget(parent), graph_(graph)
{
    setObjectName(QStringLiteral("XYPlot"));
    // Closing the window destroys the object, so code that holds a plot across a modal dialog has
    // to watch it through a QPointer, as RunOptions and ShowXYPlot do.
    setAttribute(Qt::WA_DeleteOnClose);
    // The session is taken from the graph once, here. Data, the overlay list and the caption go on
    // using this one.
    session_ = graph.Session();
    Panel = new XYPlotPanel(*this, this);
    YAxis = new components::TRotateLabel(Panel);
    YAxis->setObjectName(QStringLiteral("YAxis"));
    YAxis->SetEscapement(90);
    YAxis->SetTextStyle(components::TRotateLabel::tsNone);
    YAxis->SetColor(Silver);
    QFont courier(QStringLiteral("Courier New"));
    courier.setPointSize(8);
    YAxis->setFont(courier);
    YAxis->hide();
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    // The first status field has a stretch of 0 and a minimum width of 200, the second a stretch
    // of 1, so spare width goes to the second, which can hold the values of several overlays.
    for (size_t i = 0; i < panels_.size(); ++i) {
        panels_[i] = new QLabel(StatusBar);
        panels_[i]->setMinimumWidth(i == 0 ? 200 : 50);
        StatusBar->addWidget(panels_[i], int(i));
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel, 1);
    layout->addWidget(StatusBar);

    XYPopup = new QMenu(this);
    XYPopup->setObjectName(QStringLiteral("XYPopup"));
    ZoomIn1 = XYPopup->addAction(QStringLiteral("Zoom In"));
    ZoomIn1->setObjectName(QStringLiteral("ZoomIn1"));
    Contract1 = XYPopup->addAction(QStringLiteral("Normal"));
    Contract1->setObjectName(QStringLiteral("Contract1"));
    // There is nothing to go back to until a zoom is asked for: ZoomIn1Click enables the item, and
    // a return to the full ranges disables it again.
    Contract1->setEnabled(false);
    XYPopup->addSeparator();
    XYPlotOptions1 = XYPopup->addAction(QStringLiteral("XY Plot Options..."));
    XYPlotOptions1->setObjectName(QStringLiteral("XYPlotOptions1"));
    Print2 = XYPopup->addAction(QStringLiteral("Print..."));
    Print2->setObjectName(QStringLiteral("Print2"));
    // The popup's items also reach the scripted UI by name.
    addActions(XYPopup->actions());
    connect(ZoomIn1, &QAction::triggered, this, [this] { ZoomIn1Click(); });
    connect(Contract1, &QAction::triggered, this, [this] { Contract1Click(); });
    connect(XYPlotOptions1, &QAction::triggered, this, [this] {
        // The graph's "XY Plot" command: this plot's options again.
        if (graph_)
            ShowXYPlot(*graph_);
    });
    connect(Print2, &QAction::triggered, this, [this] { Print2Click(); });
    // The signal gives the position in the panel's coordinates, while a popup is placed in screen
    // coordinates.
    connect(Panel, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { XYPopup->popup(Panel->mapToGlobal(at)); });

    // "PointSize" holds the point radius.
    int32_t radius = settings_.PointRadius, colour = settings_.ColourMode;
    // The last argument tells a read (false) from a write (true, as in StoreRegistry). Reading
    // just the values that exist leaves the defaults of the settings in place for the others.
    if (logmodel::RegValueExists(logmodel::ProgramName, XYSection, "PointSize"))
        logmodel::RegInteger(logmodel::ProgramName, XYSection, "PointSize", radius, false);
    if (logmodel::RegValueExists(logmodel::ProgramName, XYSection, "PlotColour"))
        logmodel::RegInteger(logmodel::ProgramName, XYSection, "PlotColour", colour, false);
    // What the registry holds may be out of range, so both numbers are clamped before any drawing
    // uses them.
    settings_.PointRadius = ClampPointRadius(radius);
    settings_.ColourMode = ClampColourMode(colour);
    Retitle();
    resize(500, 400);
    ui::AddDumpLines(this, [this] {
        // Brings the window up to date first, so the line reported tells of a file lost since the
        // last painting and not of the old picture.
        FollowLostFile();
        const auto& r = ranges_;
        // The ranges are the file's numbers too.
        const bool lost = confirmed_ && drawnLost_;
        auto number = [lost](double value) {
            return lost ? QString() : Q(logmodel::FormatReal(value));
        };
        return QStringList{QStringLiteral("xyplot|%1|%2|%3|%4|%5|%6|%7|%8")
                               .arg(windowTitle())
                               .arg(picture_.Points.size())
                               .arg(number(r.XMin), number(r.XMax), number(r.YMin), number(r.YMax))
                               .arg(StatusText(0), StatusText(1))};
    });
}

GraphWindowLink* TXYPlot::OwningGraph() const
{
    return graph_.get();
}

// Rebuilds the caption from the graph's present state and files. It is called again on each
// refresh of a confirmed plot and when the file is lost, since the text depends on both.
void TXYPlot::Retitle()
{
    if (!graph_) {
        setWindowTitle(Q("XY Plot - "));
        return;
    }
    const std::string name = GraphRangeText(graph_->State(), graph_->Files(), false);
    setWindowTitle(Q(FileCaption("XY Plot - " + name, graph_->Files(), session_)));
}

// Empties the window once the plotted file can no longer be read. Setting drawnLost_ makes later
// calls return at once, so one loss clears and invalidates once. Render sets the flag again from
// Data, so a file that becomes readable and is drawn arms this anew.
void TXYPlot::FollowLostFile()
{
    if (!confirmed_ || drawnLost_ || Data())
        return;
    Retitle();
    picture_ = {};
    drawnLost_ = true;
    panels_[0]->clear();
    panels_[1]->clear();
    crossShown_ = false;
    Invalidate();
}

// The single test of whether the plot has usable samples. Null means that the graph is gone, the
// session gives no data or the samples are lost, and callers must be ready for it. A result that
// is not null also proves graph_ is set, which ShowCursorTime and ShowValuesAt rely on.
logmodel::TDA* TXYPlot::Data() const
{
    logmodel::TDA* tda = nullptr;
    // A file changed on disk since its samples were read plots nothing: they would read as zeros.
    if (!graph_ || !graph_->Files().GetDataAccess(session_, tda) || !tda || SamplesLost(*tda))
        return nullptr;
    return tda;
}

QString TXYPlot::StatusText(int panel) const
{
    // There are two fields, 0 and 1. Any other number gives an empty text instead of an index past
    // the array.
    return panel >= 0 && panel < 2 ? panels_[size_t(panel)]->text() : QString();
}

void TXYPlot::StoreRegistry() const
{
    // RegInteger takes its number by reference, as the reads in the constructor show, so this
    // const method hands it copies.
    int32_t radius = settings_.PointRadius, colour = settings_.ColourMode;
    logmodel::RegInteger(logmodel::ProgramName, XYSection, "PointSize", radius, true);
    logmodel::RegInteger(logmodel::ProgramName, XYSection, "PlotColour", colour, true);
}

// Returns whether the options were accepted and the plot still exists. The OK button has by then
// written the settings through StoreToPlot, so the caller has nothing to copy.
bool TXYPlot::RunOptions()
{
    TXYOpt dialog(this);
    dialog.LoadFromPlot(*this);
    // The modal dialog runs its own event loop, in which this plot can be closed and deleted.
    // After it, alive is tested before anything else and no member is touched.
    QPointer<TXYPlot> alive(this);
    const int result = ui::ExecModal(dialog);
    return alive && result == QDialog::Accepted;
}

void TXYPlot::SetReady(bool ready)
{
    ready_ = ready;
    Invalidate();
}

// Measures the full ranges again for the present settings, so that Normal returns to them. The
// visible ranges follow when full is true and otherwise keep the user's zoom. Without data the
// last full ranges stay as they were.
void TXYPlot::ResetRanges(bool full)
{
    if (logmodel::TDA* tda = Data())
        full_ = XYFullRanges(*tda, settings_);
    if (full) {
        ranges_ = full_;
        Contract1->setEnabled(false);
    }
    Invalidate();
}

// Marks the cached image stale and asks Qt for a repaint. Nothing is drawn here: several calls in
// a row cost one rendering, done by PaintPanel or, if it comes first, by RefreshFromGraph.
void TXYPlot::Invalidate()
{
    baseValid_ = false;
    Panel->update();
}

// Lists the files an overlay row can choose, the plot's own first and then the other open ones. A
// row stores its place in this list, so whoever reads a row's File must use this same order. With
// own session 5 and sessions 3, 5 and 7 open the list is 5, 3, 7, and File 1 means session 3.
std::vector<logmodel::SessionHandle> TXYPlot::OverlayFiles() const
{
    std::vector<logmodel::SessionHandle> files{session_};
    for (int32_t i = 0; i < logmodel::DataFileCount(); ++i) {
        const logmodel::SessionHandle s = logmodel::SessionAtIndex(i);
        if (s != session_ && s >= 0)
            files.push_back(s);
    }
    return files;
}

// Draws the whole plot for the screen or for paper. On screen the label and title places come from
// layout_, so MeasureLayout must have run for the same size, while a printed page works its places
// out from frame. Either way picture_ is replaced by the points in this painter's coordinates.
void TXYPlot::DrawPlot(QPainter& painter, QSize size, const XYFrame& frame, bool printing,
                       int32_t radius)
{
    logmodel::TDA* tda = Data();
    QFont font = painter.font();
    font.setPointSize(8);
    painter.setFont(font);
    const QFontMetrics fm(font, painter.device());
    if (!printing)
        painter.fillRect(QRect(QPoint(0, 0), size), Silver);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(QRect(QPoint(frame.Left, frame.Top), QPoint(frame.Right, frame.Bottom)));
    painter.setBrush(Qt::NoBrush);
    const XYMapping mapping(frame, ranges_);
    // The labels use the ranges the mapping holds, so they name the values by which the points are
    // placed.
    const XYRanges& r = mapping.Ranges();
    for (int i = 0; i <= 4; ++i) {
        // Multiplying before dividing keeps the last tick exactly on the frame. With a height of
        // 403, tick 4 lies 403 pixels up, where 403 / 4 * 4 would give 400.
        const int y = frame.Bottom - frame.Height() * i / 4;
        const int x = frame.Left + i * frame.Width() / 4;
        // No scale of a file that no longer holds the samples it was measured from.
        const QString yl =
            tda ? Q(logmodel::FormatReal(r.YMin + (r.YMax - r.YMin) * i / 4)) : QString();
        const QString xl =
            tda ? Q(logmodel::FormatReal(r.XMin + (r.XMax - r.XMin) * i / 4)) : QString();
        painter.setPen(Qt::black);
        const XYBox& yBox = layout_.YLabels[size_t(i)];
        painter.drawText(printing ? QRect(0, y - fm.height() / 2, frame.Left - 2, fm.height())
                                  : QRect(yBox.Left, yBox.Top, yBox.Width, yBox.Height),
                         int(Qt::AlignRight | Qt::AlignVCenter), yl);
        const int w = fm.horizontalAdvance(xl);
        const int xTop = printing ? frame.Bottom + 5 : layout_.XLabels[size_t(i)].Top;
        painter.drawText(x - w / 2, xTop + fm.ascent(), xl);
        // Ticks 0 and 4 lie on the frame's own edges, so grid lines are drawn for the three
        // between them.
        if (i >= 1 && i <= 3) {
            painter.setPen(printing ? QColor(Qt::black) : Silver);
            painter.drawLine(frame.Left, y, frame.Right, y);
            painter.drawLine(x, frame.Top, x, frame.Bottom);
        }
    }
    // With no samples the frame stays, its labels blank, and the title and points are left out.
    // The old points are dropped too, because the dump reports their number.
    if (!tda) {
        picture_ = {};
        if (!printing)
            YAxis->hide();
        return;
    }
    // These are the graph's zoom limits, handed on to the functions that collect the points. The
    // plot's own zoom is separate and lives in ranges_.
    const int32_t zs = graph_ ? graph_->State().ZoomStart : 0;
    const int32_t ze = graph_ ? graph_->State().ZoomEnd : 0;
    std::string xTitle;
    QString yTitle;
    const int legendY = 25 - fm.height();
    const int margin = printing ? 10 : 20;
    if (settings_.YAxisType == 0) {
        // A copy carries the radius asked for by the caller, so printing with a larger one leaves
        // the user's setting alone.
        XYSettings s = settings_;
        s.PointRadius = radius;
        picture_ = PlotSingle(*tda, s, zs, ze, mapping);
        xTitle = XYTitle(*tda, settings_);
        yTitle = Q(tda->GetChannelName(settings_.YChannel));
        const int32_t mode = ClampColourMode(settings_.ColourMode);
        // Black points need no legend. The legend comes after PlotSingle because the density scale
        // ends at the largest count, which is known only once the points are collected.
        if (mode != XYBlack) {
            QString left, right;
            if (mode == XYPointDensity) {
                left = QStringLiteral("Plot Density: 1");
                right = Q(logmodel::FormatReal(picture_.LargestCount));
            } else {
                left = Q(tda->GetChannelName(settings_.ColourChannel) + ": " +
                         logmodel::FormatReal(tda->GetMinimum(settings_.ColourChannel)));
                right = Q(logmodel::FormatReal(tda->GetMaximum(settings_.ColourChannel)));
            }
            painter.setPen(Qt::black);
            painter.drawText(margin, legendY + fm.ascent(), left);
            const int rw = fm.horizontalAdvance(right);
            painter.drawText(frame.Right - rw, legendY + fm.ascent(), right);
            const int from = margin + fm.horizontalAdvance(left) + 15;
            const int to = frame.Right - rw - 5;
            // The colour bar fills what the two texts leave free and is left out when they leave
            // nothing.
            if (to > from) {
                painter.setPen(Qt::NoPen);
                for (int k = 0; k < XYColourSteps; ++k) {
                    // Each step ends at the position where the next begins, so rounding opens no
                    // gap between colours. A width of 100 in 3 steps would give the limits 0, 33,
                    // 66 and 100.
                    const int x1 = from + (to - from) * k / XYColourSteps;
                    const int x2 = from + (to - from) * (k + 1) / XYColourSteps;
                    painter.fillRect(QRect(QPoint(x1, 10), QPoint(x2, 30)),
                                     RgbColour(DensityColour(k, 0, 45)));
                }
            }
        }
    } else {
        std::vector<XYOverlaySource> rows;
        const auto files = OverlayFiles();
        // The names are centred at thirds of this width by row number. With a span of 300 they sit
        // 0, 100 and 200 pixels right of the frame's left edge, and so on. A skipped row leaves
        // its place empty, so the others don't move.
        const int span = size.width() - 2 * margin - frame.Left;
        for (int k = 0; k < XYOverlayRows; ++k) {
            const XYOverlayRow& row = settings_.Rows[size_t(k)];
            logmodel::TDA* data = nullptr;
            // A row is left out when its file is NONE (-1), when its place is past the end of the
            // list, or when its samples can't be had. The other rows are still drawn.
            if (row.File < 0 || row.File >= int32_t(files.size()) || !graph_ ||
                !graph_->Files().GetDataAccess(files[size_t(row.File)], data) || !data ||
                SamplesLost(*data))
                continue;
            // The row's file may have fewer channels than the number stored, and then channel 0 is
            // plotted.
            const int32_t channel =
                row.Channel >= 0 && row.Channel < int32_t(data->Outputs.size()) ? row.Channel : 0;
            rows.push_back({data, channel, row.Colour});
            const QString name = Q(data->GetChannelName(channel));
            painter.setPen(RgbColour(OverlayColour(row.Colour)));
            const int cx = frame.Left + k * span / 3;
            painter.drawText(cx - fm.horizontalAdvance(name) / 2, legendY + fm.ascent(), name);
        }
        picture_ = PlotOverlays(*tda, settings_.XChannel, rows, zs, ze, mapping);
        xTitle = tda->GetChannelName(settings_.XChannel);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const XYPoint& p : picture_.Points) {
        const QColor c = RgbColour(p.Rgb);
        // A radius of 0 means a single pixel, since an ellipse needs a box with some width. Pen
        // and brush share the point's colour, so a larger point is one solid disc.
        if (radius <= 0) {
            painter.setPen(c);
            painter.drawPoint(p.X, p.Y);
        } else {
            painter.setPen(c);
            painter.setBrush(c);
            painter.drawEllipse(QRect(p.X - radius, p.Y - radius, 2 * radius, 2 * radius));
        }
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(Qt::black);
    const QString xt = Q(xTitle);
    const int titleY = printing ? frame.Bottom + fm.height() : layout_.XTitle.Top;
    painter.drawText(size.width() / 2 - fm.horizontalAdvance(xt) / 2, titleY + fm.ascent(), xt);
    // Paper gets its Y title as a column of upright letters, and the screen uses the rotated
    // label. Five letters with a line height of 20 on a page 1000 high start at 500 - 50 = 450.
    if (printing) {
        // The letters one under the other, the column centred on the page.
        const int top = size.height() / 2 - int(yTitle.size()) * fm.height() / 2;
        for (int i = 0; i < yTitle.size(); ++i) {
            const QString letter(yTitle[i]);
            painter.drawText(frame.Left / 2 - fm.horizontalAdvance(letter) / 2,
                             top + i * fm.height() + fm.ascent(), letter);
        }
    } else {
        // Placed by the layout, beside the tick labels and never over one.
        const XYBox& box = layout_.YTitle;
        YAxis->SetCaption(yTitle);
        // Overlays leave the Y title empty, as their names stand above the frame, and the label is
        // then hidden.
        YAxis->setVisible(!yTitle.isEmpty());
        YAxis->setGeometry(box.Left, box.Top, box.Width, box.Height);
    }
}

// Measures the texts before anything is drawn, so that the frame can leave room for them. The
// label values are worked out by the same formula as in DrawPlot, and the two must stay alike or
// the boxes won't fit the labels drawn.
XYScreenLayout TXYPlot::MeasureLayout(QPainter& painter, QSize size)
{
    QFont font = painter.font();
    font.setPointSize(8);
    const QFontMetrics fm(font, painter.device());
    XYTextSizes sizes;
    sizes.LineHeight = fm.height();
    // The one-pixel frame is a placeholder: only the mapping's ranges are wanted, and the real
    // frame follows from this measurement.
    const XYRanges r = XYMapping(XYFrame{0, 0, 1, 1}, ranges_).Ranges();
    for (int i = 0; i <= 4; ++i) {
        sizes.WidestYLabel = std::max(
            sizes.WidestYLabel,
            fm.horizontalAdvance(Q(logmodel::FormatReal(r.YMin + (r.YMax - r.YMin) * i / 4))));
        sizes.WidestXLabel = std::max(
            sizes.WidestXLabel,
            fm.horizontalAdvance(Q(logmodel::FormatReal(r.XMin + (r.XMax - r.XMin) * i / 4))));
    }
    if (logmodel::TDA* tda = Data()) {
        const std::string xTitle = settings_.YAxisType == 0
                                       ? XYTitle(*tda, settings_)
                                       : tda->GetChannelName(settings_.XChannel);
        sizes.XTitleWidth = fm.horizontalAdvance(Q(xTitle));
        if (settings_.YAxisType == 0) {
            // The caption has to be set before sizeHint is asked, because the label's size depends
            // on its text.
            YAxis->SetCaption(Q(tda->GetChannelName(settings_.YChannel)));
            if (!YAxis->Caption().isEmpty()) {
                const QSize title = YAxis->sizeHint();
                sizes.YTitleWidth = title.width();
                sizes.YTitleHeight = title.height();
            }
        }
    }
    return XYLayout(size.width(), size.height(), settings_, sizes);
}

// Draws the screen picture into a new image. The layout is measured first, and its frame is kept
// in frame_ for the cross-hair and the mouse. Afterwards the zoom limits and the state of the data
// are noted, for RefreshFromGraph to tell whether this picture is out of date.
QImage TXYPlot::Render(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Silver);
    QPainter painter(&image);
    layout_ = MeasureLayout(painter, size);
    frame_ = layout_.Frame;
    DrawPlot(painter, size, frame_, false, ClampPointRadius(settings_.PointRadius));
    if (graph_) {
        drawnStart_ = graph_->State().ZoomStart;
        drawnEnd_ = graph_->State().ZoomEnd;
    }
    drawnLost_ = !Data();
    // From now on new options keep the user's zoom unless the X or Y channel changes, as
    // StoreToPlot asks this flag.
    notDrawn_ = false;
    return image;
}

void TXYPlot::XorCrossHair(QImage& image, const XYFrame& frame, QPoint at)
{
    // Keeps both lines on the frame even if the point lies outside it: with a frame from 50 to
    // 450, an x of 470 draws at 450.
    const int x = std::clamp(at.x(), frame.Left, frame.Right);
    const int y = std::clamp(at.y(), frame.Top, frame.Bottom);
    InvertVertical(image, x, frame.Top, frame.Bottom);
    // The horizontal line leaves out the pixel the vertical one already inverted.
    for (int px = frame.Left; px <= frame.Right; ++px)
        if (px != x)
            InvertPixel(image, px, y);
}

void TXYPlot::XorRubberBand(QImage& image, QPoint from, QPoint to)
{
    // The two sides the cross-hair does not already draw.
    InvertVertical(image, from.x(), from.y(), to.y());
    InvertHorizontal(image, from.x(), to.x(), from.y());
}

void TXYPlot::PaintPanel(QPainter& painter)
{
    if (!confirmed_ || !ready_) {
        painter.fillRect(Panel->rect(), Silver);
        return;
    }
    // The file can be lost between two paintings, and this clears the old points and status texts
    // before the cached image is considered.
    FollowLostFile();
    // The size is compared as well as the flag, so an image made for another panel size isn't
    // used.
    if (!baseValid_ || base_.size() != Panel->size()) {
        base_ = Render(Panel->size());
        baseValid_ = true;
    }
    // QImage shares its pixels until one side writes, so the inversions go to a copy of their own
    // and base_ stays unmarked. Moving the cross-hair thus needs no new rendering.
    QImage shown = base_;
    if (crossShown_)
        XorCrossHair(shown, frame_, cross_);
    // The rectangle belongs to a drag in progress after Zoom In; an ordinary drag shows the
    // cross-hair alone.
    if (zoomArmed_ && tracking_)
        XorRubberBand(shown, firstCorner_, cross_);
    painter.drawImage(0, 0, shown);
}

void TXYPlot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // cross_ is in pixels of the old frame and would point at the wrong values, so it stays hidden
    // until the cursor or the mouse sets it again.
    crossShown_ = false;
    Invalidate();
}

// Shows the values at one time of the run and puts the cross-hair on them. It places them with
// frame_, so the picture must have been rendered for the present size and ranges, which
// RefreshFromGraph sees to.
void TXYPlot::ShowCursorTime(int32_t t)
{
    logmodel::TDA* tda = Data();
    if (!tda && confirmed_) {
        // Nothing shown of a changed file, nor the values it showed before.
        panels_[0]->clear();
        panels_[1]->clear();
        crossShown_ = false;
        Panel->update();
    }
    if (!tda || !confirmed_)
        return;
    const XYMapping mapping(frame_, ranges_);
    const double x = tda->GetRealValue(settings_.XChannel, t);
    panels_[0]->setText(
        Q(tda->GetChannelName(settings_.XChannel) + ": " + logmodel::FormatReal(x)));
    // When no overlay row can be read, the cross-hair's horizontal line rests on the bottom of the
    // frame.
    int32_t py = frame_.Bottom;
    if (settings_.YAxisType == 0) {
        const double y = tda->GetRealValue(settings_.YChannel, t);
        panels_[1]->setText(
            Q(tda->GetChannelName(settings_.YChannel) + ": " + logmodel::FormatReal(y)));
        py = mapping.Py(y);
    } else {
        std::string text;
        const auto files = OverlayFiles();
        for (const XYOverlayRow& row : settings_.Rows) {
            logmodel::TDA* data = nullptr;
            if (row.File < 0 || row.File >= int32_t(files.size()) ||
                !graph_->Files().GetDataAccess(files[size_t(row.File)], data) || !data ||
                SamplesLost(*data))
                continue;
            const double v = data->GetRealValue(row.Channel, t);
            // Each readable row adds its value to the text, while the height of the cross-hair is
            // overwritten, so the last such row sets it.
            text += data->GetChannelName(row.Channel) + ": " + logmodel::FormatReal(v) + "   ";
            double lo = data->GetMinimum(row.Channel), hi = data->GetMaximum(row.Channel);
            WidenRange(lo, hi);
            // Overlays share an axis in percent of each channel's own range. With limits 10 and
            // 50, a value of 30 lies at (30 - 10) / 40 * 100 = 50. WidenRange sees the limits
            // first, as equal ones would make the divisor zero.
            py = mapping.Py((v - lo) / (hi - lo) * 100);
        }
        panels_[1]->setText(Q(text));
    }
    // After a zoom the point can lie outside the visible ranges, and the cross-hair then stops at
    // the nearest edge.
    cross_ = QPoint(std::clamp(mapping.Px(x), frame_.Left, frame_.Right),
                    std::clamp(py, frame_.Top, frame_.Bottom));
    crossShown_ = true;
    Panel->update();
}

// Works the other way round from ShowCursorTime: it turns a pixel into axis values. These are
// positions on the scales, not samples, so they need not belong to any plotted point.
void TXYPlot::ShowValuesAt(QPoint at)
{
    logmodel::TDA* tda = Data();
    if (!tda)
        return;
    const XYMapping mapping(frame_, ranges_);
    panels_[0]->setText(Q(tda->GetChannelName(settings_.XChannel) + ": " +
                          logmodel::FormatReal(mapping.XAt(at.x()))));
    const double y = mapping.YAt(at.y());
    if (settings_.YAxisType == 0) {
        panels_[1]->setText(
            Q(tda->GetChannelName(settings_.YChannel) + ": " + logmodel::FormatReal(y)));
        return;
    }
    std::string text;
    const auto files = OverlayFiles();
    for (const XYOverlayRow& row : settings_.Rows) {
        logmodel::TDA* data = nullptr;
        if (row.File < 0 || row.File >= int32_t(files.size()) ||
            !graph_->Files().GetDataAccess(files[size_t(row.File)], data) || !data)
            continue;
        // Turns the percentage on the axis back into the channel's units: with limits 10 and 50, a
        // height of 25 reads 10 + 40 * 25 / 100 = 20.
        const double lo = data->GetMinimum(row.Channel), hi = data->GetMaximum(row.Channel);
        text += data->GetChannelName(row.Channel) + ": " +
                logmodel::FormatReal(lo + (hi - lo) * y / 100) + "   ";
    }
    panels_[1]->setText(Q(text));
}

// Starts a drag. The position is clamped to the frame, so a press on a label counts as one on the
// nearest edge.
void TXYPlot::PlotMouseDown(QPoint at)
{
    if (!confirmed_)
        return;
    tracking_ = true;
    cross_ = QPoint(std::clamp(at.x(), frame_.Left, frame_.Right),
                    std::clamp(at.y(), frame_.Top, frame_.Bottom));
    crossShown_ = true;
    // The first corner is kept twice: in pixels for drawing the rectangle, and in axis values for
    // working out the new ranges on release.
    if (zoomArmed_) {
        const XYMapping mapping(frame_, ranges_);
        firstCorner_ = cross_;
        firstX_ = mapping.XAt(cross_.x());
        firstY_ = mapping.YAt(cross_.y());
    }
    ShowValuesAt(cross_);
    Panel->update();
}

void TXYPlot::PlotMouseMove(QPoint at)
{
    // A move counts only after a press this plot accepted, so a drag begun before the options were
    // confirmed does nothing.
    if (!tracking_)
        return;
    cross_ = QPoint(std::clamp(at.x(), frame_.Left, frame_.Right),
                    std::clamp(at.y(), frame_.Top, frame_.Bottom));
    ShowValuesAt(cross_);
    Panel->update();
}

// Ends a drag and carries out the zoom if one was armed. The move is handled first, so that cross_
// holds the point of release before the second corner is read from it.
void TXYPlot::PlotMouseUp(QPoint at)
{
    if (!tracking_)
        return;
    PlotMouseMove(at);
    tracking_ = false;
    if (!zoomArmed_)
        return;
    // Each Zoom In is good for one drag, and later drags only read values.
    zoomArmed_ = false;
    // The mapping is built from the ranges still on screen, the same ones that gave the first
    // corner, and only then are they replaced. Zooming again therefore narrows the view already
    // zoomed.
    const XYMapping mapping(frame_, ranges_);
    ranges_ =
        XYZoomRanges(ranges_, firstX_, firstY_, mapping.XAt(cross_.x()), mapping.YAt(cross_.y()));
    Invalidate();
}

// Changes no range by itself: it arms the next drag, which PlotMouseUp turns into the new ranges.
void TXYPlot::ZoomIn1Click()
{
    Contract1->setEnabled(true);
    zoomArmed_ = true;
}

void TXYPlot::Contract1Click()
{
    ranges_ = full_;
    Contract1->setEnabled(false);
    Invalidate();
}

void TXYPlot::Print2Click()
{
    PrintWindowJob(*this, *this, QStringLiteral("Vorn99 XY Plot"));
}

// Lays the page out from the top down: page header, centred title, then the plot in the space
// left. Sizes come from the print device, whose resolution differs from the screen's.
void TXYPlot::PrintWindow(QPrinter& printer, QPainter& painter)
{
    printing_ = true;
    const QFont saved = painter.font();
    const QPaintDevice* device = painter.device();
    const int pageWidth = device->width(), pageHeight = device->height();
    const int dpiY = ui::PrinterResolution(printer);
    const int hX = QFontMetrics(saved, device).height();
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSize(12);
    painter.setFont(font);
    painter.setPen(Qt::black);
    int y = PrintPageHeader(painter, pageWidth, StoredPageHeader());
    QFont title = font;
    title.setPointSize(14);
    title.setBold(true);
    title.setUnderline(true);
    painter.setFont(title);
    PrintCentredTitle(painter, 0, pageWidth, windowTitle(), y);
    painter.setFont(font);
    // The gap below the title is a tenth of an inch plus two lines of the painter's original font.
    // At 600 dots per inch, 2 * (600 / 20) is 60 dots.
    const int top = y + 2 * (dpiY / 20) + 2 * hX;
    const int w = pageWidth - 20;
    // Overlays and the coloured modes have names or a legend above the frame, so it starts twice
    // as far down for them.
    const bool tall = settings_.YAxisType != 0 || ClampColourMode(settings_.ColourMode) != 0;
    // A page 5020 wide and 6000 high gives w = 5000 and a frame from 200 to 4990 across, ending at
    // 5800.
    const XYFrame frame{w / 25, tall ? 2 * top : top, w - 10, pageHeight - pageHeight / 30};
    // A point of radius 2 stays visible on paper.
    DrawPlot(painter, QSize(w, pageHeight), frame, true, 2);
    painter.setFont(saved);
    printing_ = false;
    // Printing has filled picture_ with points in page coordinates, so the screen picture is
    // rendered again to put its own back.
    Invalidate();
}

// Called when the graph has changed. The picture is redrawn if the zoom limits or the state of the
// data differ from those last drawn, and a mere move of the cursor reuses the cached image.
void TXYPlot::RefreshFromGraph(GraphView& graph)
{
    if (!confirmed_)
        return;
    Retitle();
    const bool lost = !Data();
    if (lost != drawnLost_ || graph.State().ZoomStart != drawnStart_ ||
        graph.State().ZoomEnd != drawnEnd_)
        Invalidate();
    // The frame must be the one drawn for the cross-hair: draw first when it is stale.
    if (!baseValid_ && ready_ && !Panel->size().isEmpty()) {
        base_ = Render(Panel->size());
        baseValid_ = true;
    }
    ShowCursorTime(graph.State().CursorTime);
}

// ---------------------------------------------------------------------------------------------

TXYOpt::TXYOpt(QWidget* parent) : QDialog(parent)
{
    // Both setups, for a single channel and for overlays, are built here and stay in the dialog.
    // ShowAxisType shows one of them at a time. The lists stay empty until LoadFromPlot fills
    // them.
    setObjectName(QStringLiteral("XYOpt"));
    setWindowTitle(QStringLiteral("XY Options"));
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    auto* plotOptions = new QGroupBox(QStringLiteral("Plot Options"), this);
    auto* po = new QGridLayout(plotOptions);
    XChanCombo = new QComboBox(plotOptions);
    named(XChanCombo, "XChanCombo");
    po->addWidget(new QLabel(QStringLiteral("X Channel"), plotOptions), 0, 0);
    po->addWidget(XChanCombo, 0, 1);
    auto* axisType = new QGroupBox(QStringLiteral("Y Axis Type"), plotOptions);
    named(axisType, "Opt_YAxisType");
    auto* at = new QHBoxLayout(axisType);
    OptSingle = new QRadioButton(QStringLiteral("Single"), axisType);
    named(OptSingle, "Opt_YAxisTypeSingle");
    OptOverlays = new QRadioButton(QStringLiteral("Overlays"), axisType);
    named(OptOverlays, "Opt_YAxisTypeOverlays");
    at->addWidget(OptSingle);
    at->addWidget(OptOverlays);
    po->addWidget(axisType, 1, 0, 1, 2);
    Opt_SwapAxes = new QCheckBox(QStringLiteral("Swap Axes"), plotOptions);
    named(Opt_SwapAxes, "Opt_SwapAxes");
    // The box is hidden but still loaded and stored, so the setting passes through the dialog
    // unchanged.
    Opt_SwapAxes->hide();

    SingleSetup = new QGroupBox(QStringLiteral("Y Channel Setup"), this);
    named(SingleSetup, "SingleSetup");
    auto* ss = new QGridLayout(SingleSetup);
    YChanCombo = new QComboBox(SingleSetup);
    named(YChanCombo, "YChanCombo");
    ss->addWidget(new QLabel(QStringLiteral("Y Channel"), SingleSetup), 0, 0);
    ss->addWidget(YChanCombo, 0, 1, 1, 3);
    Mod1Check = new QCheckBox(QStringLiteral("When"), SingleSetup);
    named(Mod1Check, "Mod1Check");
    Mod1Combo = new QComboBox(SingleSetup);
    named(Mod1Combo, "Mod1Combo");
    GLMod1 = new QPushButton(QStringLiteral(">"), SingleSetup);
    named(GLMod1, "GLMod1");
    Mod1Limit = new QLineEdit(QStringLiteral("0"), SingleSetup);
    named(Mod1Limit, "Mod1Limit");
    Mod2Use = new QComboBox(SingleSetup);
    named(Mod2Use, "Mod2Use");
    Mod2Use->addItems({QStringLiteral("NONE"), QStringLiteral("AND"), QStringLiteral("OR")});
    Mod2Combo = new QComboBox(SingleSetup);
    named(Mod2Combo, "Mod2Combo");
    GLMod2 = new QPushButton(QStringLiteral(">"), SingleSetup);
    named(GLMod2, "GLMod2");
    Mod2Limit = new QLineEdit(QStringLiteral("0"), SingleSetup);
    named(Mod2Limit, "Mod2Limit");
    for (QPushButton* b : {GLMod1, GLMod2})
        b->setFixedWidth(28);
    ss->addWidget(Mod1Check, 1, 0);
    ss->addWidget(Mod1Combo, 1, 1);
    ss->addWidget(GLMod1, 1, 2);
    ss->addWidget(Mod1Limit, 1, 3);
    ss->addWidget(Mod2Use, 2, 0);
    ss->addWidget(Mod2Combo, 2, 1);
    ss->addWidget(GLMod2, 2, 2);
    ss->addWidget(Mod2Limit, 2, 3);
    PointSize = new components::TNumberSpin(SingleSetup);
    named(PointSize, "PointSize");
    // The user sees sizes 1 to 6 for the radii 0 to 5, as LoadFromPlot adds one and StoreToPlot
    // takes it off again.
    PointSize->setRange(1, 6);
    ss->addWidget(new QLabel(QStringLiteral("Point Size"), SingleSetup), 3, 0);
    ss->addWidget(PointSize, 3, 1);
    auto* colourGroup = new QGroupBox(QStringLiteral("Plot Colour"), SingleSetup);
    auto* cg = new QGridLayout(colourGroup);
    PCBlack = new QRadioButton(QStringLiteral("Black"), colourGroup);
    named(PCBlack, "PCBlack");
    PCPointDensity = new QRadioButton(QStringLiteral("Point Density"), colourGroup);
    named(PCPointDensity, "PCPointDensity");
    PCUseChannel = new QRadioButton(QStringLiteral("Use Channel"), colourGroup);
    named(PCUseChannel, "PCUseChannel");
    PCChannel = new QComboBox(colourGroup);
    named(PCChannel, "PCChannel");
    cg->addWidget(PCBlack, 0, 0);
    cg->addWidget(PCPointDensity, 1, 0);
    cg->addWidget(PCUseChannel, 2, 0);
    cg->addWidget(PCChannel, 2, 1);
    ss->addWidget(colourGroup, 4, 0, 1, 4);

    OverlaySetup = new QGroupBox(QStringLiteral("Y Channel Setup"), this);
    named(OverlaySetup, "OverlaySetup");
    auto* os = new QGridLayout(OverlaySetup);
    OverlayGrid = new QTableWidget(XYOverlayRows, 3, OverlaySetup);
    named(OverlayGrid, "OverlayGrid");
    OverlayGrid->setHorizontalHeaderLabels(
        {QStringLiteral("File"), QStringLiteral("Channel"), QStringLiteral("Colour")});
    OverlayGrid->verticalHeader()->hide();
    OverlayGrid->setColumnWidth(0, 120);
    OverlayGrid->setColumnWidth(1, 140);
    OverlayGrid->setColumnWidth(2, 70);
    for (int r = 0; r < XYOverlayRows; ++r) {
        const QString n = QString::number(r + 1);
        FileList[size_t(r)] = new QComboBox(OverlayGrid);
        FileList[size_t(r)]->setObjectName(QStringLiteral("FileList") + n);
        OverlayCombo[size_t(r)] = new QComboBox(OverlayGrid);
        OverlayCombo[size_t(r)]->setObjectName(QStringLiteral("OverlayCombo") + n);
        ColourCombo[size_t(r)] = new QComboBox(OverlayGrid);
        ColourCombo[size_t(r)]->setObjectName(QStringLiteral("ColourCombo") + n);
        // An entry's place is its colour number, which is why StoreToPlot can save the index and
        // LoadFromPlot clamps it to 0 to 14.
        for (int c = 0; c < 15; ++c) {
            QPixmap swatch(24, 12);
            swatch.fill(RgbColour(OverlayColour(c)));
            ColourCombo[size_t(r)]->addItem(QIcon(swatch), QString::number(c));
        }
        OverlayGrid->setCellWidget(r, 0, FileList[size_t(r)]);
        OverlayGrid->setCellWidget(r, 1, OverlayCombo[size_t(r)]);
        OverlayGrid->setCellWidget(r, 2, ColourCombo[size_t(r)]);
        // Another file has other channels, so the row's channel list is filled anew. The row
        // number is captured by value because the loop variable is gone when the signal comes.
        connect(FileList[size_t(r)], &QComboBox::currentIndexChanged, this,
                [this, r] { FillOverlayRow(r); });
    }
    OverlayGrid->setMinimumHeight(OverlayGrid->horizontalHeader()->height() + XYOverlayRows * 30 +
                                  4);
    os->addWidget(OverlayGrid, 0, 0, 1, 2);
    PointSizeOverlay = new components::TNumberSpin(OverlaySetup);
    named(PointSizeOverlay, "PointSizeOverlay");
    PointSizeOverlay->setRange(1, 6);
    os->addWidget(new QLabel(QStringLiteral("Point Size"), OverlaySetup), 1, 0);
    os->addWidget(PointSizeOverlay, 1, 1);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    named(OKBtn, "OKBtn");
    OKBtn->setDefault(true);
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    named(Cancel, "Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(plotOptions);
    layout->addWidget(SingleSetup);
    layout->addWidget(OverlaySetup);
    layout->addLayout(buttons);

    connect(Mod1Check, &QCheckBox::toggled, this, [this] { EnableModifiers(); });
    connect(Mod2Use, &QComboBox::currentIndexChanged, this, [this] { EnableModifiers(); });
    for (QPushButton* label : {GLMod1, GLMod2})
        connect(label, &QPushButton::clicked, this, [label] {
            // The button's text is itself the stored choice: StoreToPlot takes ">" as above and
            // anything else as below.
            label->setText(label->text() == u">" ? QStringLiteral("<") : QStringLiteral(">"));
        });
    for (QLineEdit* edit : {Mod1Limit, Mod2Limit})
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] { CheckLimit(edit); });
    for (QRadioButton* b : {PCBlack, PCPointDensity, PCUseChannel})
        connect(b, &QRadioButton::toggled, this,
                [this] { PCChannel->setEnabled(PCUseChannel->isChecked()); });
    connect(OptSingle, &QRadioButton::toggled, this, [this] { ShowAxisType(); });
    // The two size boxes follow each other, so switching the axis type keeps the size. The pair
    // doesn't loop, because a spin box sends no signal when it is set to the value it has.
    connect(PointSize, &QSpinBox::valueChanged, PointSizeOverlay, &QSpinBox::setValue);
    connect(PointSizeOverlay, &QSpinBox::valueChanged, PointSize, &QSpinBox::setValue);
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        // When StoreToPlot refuses an entry, the dialog stays open for the user to correct it.
        if (plot_ && StoreToPlot(*plot_))
            accept();
    });
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TXYOpt::FillChannels(QComboBox* combo) const
{
    // Clearing and filling would change the current index several times over, and the blocker
    // keeps those steps from the connected handlers.
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const auto& [name, channel] : channels_)
        combo->addItem(Q(name), channel);
}

// Looks the channel up by the number stored with each entry, since its place in the list may
// differ. A channel that isn't listed selects the first entry.
void TXYOpt::SelectChannel(QComboBox* combo, int32_t channel) const
{
    const int index = combo->findData(channel);
    combo->setCurrentIndex(index < 0 ? 0 : index);
}

// An empty list has no current entry and counts as channel 0.
int32_t TXYOpt::ChannelOf(const QComboBox* combo)
{
    return combo->currentIndex() < 0 ? 0 : combo->currentData().toInt();
}

void TXYOpt::EnableModifiers()
{
    const bool on = Mod1Check->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{Mod1Combo, GLMod1, Mod1Limit, Mod2Use})
        w->setEnabled(on);
    // The second condition needs both the When box and a join: index 0 is NONE, 1 is AND and 2 is
    // OR. StoreToPlot reads these enabled states to decide which limits it must check.
    const bool second = on && Mod2Use->currentIndex() > 0;
    for (QWidget* w : std::initializer_list<QWidget*>{Mod2Combo, GLMod2, Mod2Limit})
        w->setEnabled(second);
}

void TXYOpt::ShowAxisType()
{
    SingleSetup->setVisible(OptSingle->isChecked());
    OverlaySetup->setVisible(!OptSingle->isChecked());
    adjustSize();
}

void TXYOpt::FillOverlayRow(int row)
{
    QComboBox* combo = OverlayCombo[size_t(row)];
    const QSignalBlocker quiet(combo);
    // The selected place is remembered across the refill, so a change of file keeps the same
    // channel index where the new file has it. With nothing selected it starts from 0.
    const int keep = std::max(0, combo->currentIndex());
    combo->clear();
    // The first entry is NONE, so the index is one ahead of files_: entry 1 is files_[0], the
    // plot's own file, and NONE gives -1.
    const int file = FileList[size_t(row)]->currentIndex() - 1;
    logmodel::TDA* tda = nullptr;
    if (file < 0 || file >= int(files_.size()) || !plot_ || !plot_->Graph() ||
        !plot_->Graph()->Files().GetDataAccess(files_[size_t(file)], tda) || !tda) {
        // For NONE or a file that gives no data, a single dash stands in the list and the row's
        // channel and colour are disabled. The dash carries no channel number.
        combo->addItem(QStringLiteral("-"));
        ColourCombo[size_t(row)]->setEnabled(false);
        combo->setEnabled(false);
        return;
    }
    // The row's channel index straight: the grid names the channel of the row's own file.
    for (int32_t c = 0; c < int32_t(tda->Outputs.size()); ++c)
        combo->addItem(Q(tda->GetChannelName(c)), c);
    combo->setCurrentIndex(keep < combo->count() ? keep : 0);
    combo->setEnabled(true);
    ColourCombo[size_t(row)]->setEnabled(true);
}

namespace {

components::VEditSettings LimitSettings()
{
    components::VEditSettings settings;
    settings.EditType = components::etFloat;
    settings.DecimalSeparator = components::UserDecimalSeparator();
    return settings;
}

// A limit's text as a number, or none (why says why: what was typed and why it is no number).
std::optional<double> LimitValue(const QLineEdit& edit, std::string* why = nullptr)
{
    const components::TypedNumber typed =
        components::ReadTypedNumber(LimitSettings(), ui::FromQString(edit.text()));
    if (!typed.value && why)
        *why = "The limit: " + typed.why;
    return typed.value;
}

} // namespace

// Returns whether the text is a number. If it isn't, the user gets a message or a beep as tell
// asks, and the text is selected so that typing replaces it.
bool TXYOpt::CheckLimit(QLineEdit* edit, bool tell)
{
    std::string why;
    if (LimitValue(*edit, &why))
        return true;
    if (tell)
        os::ShowMessage(why, "XY Options", os::MsgIcon::Warning);
    else
        QApplication::beep();
    edit->setFocus();
    edit->selectAll();
    return false;
}

// Fills the lists first and then selects in them, because a selection needs its entries. It also
// keeps plot_ for the OK button and for FillOverlayRow, which reads the file's channels through
// it.
void TXYOpt::LoadFromPlot(TXYPlot& plot)
{
    plot_ = &plot;
    channels_.clear();
    logmodel::TDA* tda = nullptr;
    if (plot.Graph() && plot.Graph()->Files().GetDataAccess(plot.Session(), tda) && tda)
        logmodel::FillChannelList(*tda, channels_, 0, plot.Session());
    for (QComboBox* c : {XChanCombo, YChanCombo, Mod1Combo, Mod2Combo, PCChannel})
        FillChannels(c);
    files_ = plot.OverlayFiles();
    for (QComboBox* list : FileList) {
        const QSignalBlocker quiet(list);
        list->clear();
        list->addItem(QStringLiteral("NONE"));
        for (size_t i = 0; i < files_.size(); ++i) {
            const std::string path =
                plot.Graph() ? plot.Graph()->Files().GetDataFileName(files_[i]) : "";
            const QString name = QFileInfo(Q(path)).fileName();
            // The plot's own file stands under its bare name and the others get their number in
            // front, as in "1:name", so that files of the same name can be told apart.
            list->addItem(i == 0 ? name : QStringLiteral("%1:%2").arg(i).arg(name));
        }
    }
    const XYSettings& s = plot.Settings();
    // Point size and colour mode are taken from the plot even before its first confirmation, since
    // its constructor has read them from the registry.
    PointSize->setValue(s.PointRadius + 1);
    PointSizeOverlay->setValue(s.PointRadius + 1);
    (s.ColourMode == XYPointDensity ? PCPointDensity
     : s.ColourMode == XYUseChannel ? PCUseChannel
                                    : PCBlack)
        ->setChecked(true);
    PCChannel->setEnabled(s.ColourMode == XYUseChannel);
    const bool shown = plot.Confirmed();
    // A plot not yet confirmed has no choices of the user to show, so the default settings fill
    // the remaining controls and the channel lists keep the entry they got when filled.
    const XYSettings d = shown ? s : XYSettings{};
    if (shown) {
        SelectChannel(XChanCombo, s.XChannel);
        SelectChannel(YChanCombo, s.YChannel);
        SelectChannel(Mod1Combo, s.Mod1.Channel);
        SelectChannel(Mod2Combo, s.Mod2.Channel);
        SelectChannel(PCChannel, s.ColourChannel);
    }
    Mod1Check->setChecked(d.When);
    Mod2Use->setCurrentIndex(std::clamp(d.Join2, 0, 2));
    GLMod1->setText(d.Mod1.Above ? QStringLiteral(">") : QStringLiteral("<"));
    GLMod2->setText(d.Mod2.Above ? QStringLiteral(">") : QStringLiteral("<"));
    Mod1Limit->setText(Q(logmodel::FormatReal(d.Mod1.Limit)));
    Mod2Limit->setText(Q(logmodel::FormatReal(d.Mod2.Limit)));
    (d.YAxisType == 0 ? OptSingle : OptOverlays)->setChecked(true);
    Opt_SwapAxes->setChecked(d.SwapAxes);
    const auto rows = shown ? s.Rows : XYSettings::DefaultRows();
    for (int r = 0; r < XYOverlayRows; ++r) {
        const XYOverlayRow& row = rows[size_t(r)];
        {
            // Without the blocker, selecting the file would refill the channel list before the
            // row's own channel is put in place below.
            const QSignalBlocker quiet(FileList[size_t(r)]);
            FileList[size_t(r)]->setCurrentIndex(
                std::clamp(row.File + 1, 0, FileList[size_t(r)]->count() - 1));
        }
        OverlayCombo[size_t(r)]->clear();
        // A single entry makes the current index 0, so FillOverlayRow starts from the first
        // channel and not from one left over. The right channel is then found by its number.
        OverlayCombo[size_t(r)]->addItem(QString(), row.Channel);
        FillOverlayRow(r);
        // A channel beyond the file's channels counts as 0.
        const int index = OverlayCombo[size_t(r)]->findData(row.Channel);
        OverlayCombo[size_t(r)]->setCurrentIndex(index < 0 ? 0 : index);
        ColourCombo[size_t(r)]->setCurrentIndex(std::clamp(row.Colour, 0, 14));
    }
    // Called outright because the controls signal only a change, and values equal to those already
    // shown would leave the enabled and visible states as they were.
    EnableModifiers();
    ShowAxisType();
}

// Checks the entries first and returns false before anything is written, so a refused dialog
// leaves the plot as it was. After that come the settings, the ranges measured from them, and the
// release for painting.
bool TXYOpt::StoreToPlot(TXYPlot& plot)
{
    // A disabled limit takes no part in the choice of points, so a bad text in it doesn't hold up
    // the dialog.
    if (Mod1Limit->isEnabled() && !CheckLimit(Mod1Limit, true))
        return false;
    if (Mod2Limit->isEnabled() && !CheckLimit(Mod2Limit, true))
        return false;
    // The point size of the page shown, as typed.
    QSpinBox* pointSize = OptSingle->isChecked() ? PointSize : PointSizeOverlay;
    const components::TypedNumber size = components::ReadTypedNumber(*pointSize);
    if (!size.value) {
        // The message box runs an event loop in which the dialog can be destroyed, so its controls
        // are touched only if it still exists.
        const QPointer<TXYOpt> self(this);
        os::ShowMessage("Point Size: " + size.why, "XY Options", os::MsgIcon::Warning);
        if (self) {
            pointSize->setFocus();
            pointSize->selectAll();
        }
        return false;
    }
    XYSettings& s = plot.Settings();
    // The old channels are needed below to tell whether the visible ranges still fit, and the
    // settings are overwritten next.
    const int32_t oldX = s.XChannel, oldY = s.YChannel;
    plot.SetConfirmed(true);
    s.XChannel = ChannelOf(XChanCombo);
    s.YChannel = ChannelOf(YChanCombo);
    s.Mod1.Channel = ChannelOf(Mod1Combo);
    s.Mod2.Channel = ChannelOf(Mod2Combo);
    s.ColourChannel = ChannelOf(PCChannel);
    s.When = Mod1Check->isChecked();
    s.Join2 = Mod2Use->currentIndex();
    s.Mod1.Above = GLMod1->text() == u">";
    s.Mod2.Above = GLMod2->text() == u">";
    // The limits in use were checked above, so the 0 stands in just for a disabled limit whose
    // text is no number.
    s.Mod1.Limit = LimitValue(*Mod1Limit).value_or(0);
    s.Mod2.Limit = LimitValue(*Mod2Limit).value_or(0);
    // Turns the size shown back into a radius: 1 gives 0, a single pixel, and 3 gives 2.
    s.PointRadius = ClampPointRadius(int32_t(*size.value) - 1);
    s.ColourMode = PCUseChannel->isChecked()     ? XYUseChannel
                   : PCPointDensity->isChecked() ? XYPointDensity
                                                 : XYBlack;
    s.YAxisType = OptSingle->isChecked() ? 0 : 1;
    s.SwapAxes = Opt_SwapAxes->isChecked();
    for (int r = 0; r < XYOverlayRows; ++r) {
        XYOverlayRow& row = s.Rows[size_t(r)];
        row.File = FileList[size_t(r)]->currentIndex() - 1;
        // The list of a row set to NONE holds just the dash, which would read as channel 0, so the
        // row keeps its former channel for when a file is chosen again.
        row.Channel = row.File < 0 ? row.Channel : ChannelOf(OverlayCombo[size_t(r)]);
        row.Colour = ColourCombo[size_t(r)]->currentIndex();
    }
    // Has to follow the assignments above, since the full ranges are measured from the new
    // settings. The visible ranges are reset for a plot never drawn or a changed X or Y channel,
    // because a zoom made for another channel's values would not fit.
    plot.ResetRanges(plot.NotDrawn() || s.XChannel != oldX || s.YChannel != oldY);
    plot.SetReady(true);
    plot.StoreRegistry();
    return true;
}

// Opens the options for the graph's XY plot, creating the plot if there is none. The result is
// null when a new plot is cancelled or when the plot was destroyed while the dialog was open.
TXYPlot* ShowXYPlot(GraphView& graph)
{
    // A graph owns one XY plot at most through this function: an open one is brought up and its
    // options are offered again. Cancelling them leaves it as it was.
    if (auto* open = qobject_cast<TXYPlot*>(graph.OwnedWindowOf(OwnedWindow::XYPlot))) {
        ShowInWorkArea(*open);
        QPointer<TXYPlot> alive(open);
        open->RunOptions();
        return alive.data();
    }
    auto* plot = new TXYPlot(graph);
    QPointer<TXYPlot> alive(plot);
    // The options come before the window is shown or handed to the graph, so a cancelled plot
    // never appears. It is deleted here because nothing else owns it yet, unless it is already
    // gone.
    if (!plot->RunOptions()) {
        if (alive)
            delete plot;
        return nullptr;
    }
    if (!alive)
        return nullptr;
    // From here on OwnedWindowOf finds this plot, which is how the next call comes to reuse it.
    AddOwnedWindow(graph, OwnedWindow::XYPlot, plot);
    ShowInWorkArea(*plot);
    // Sized once shown: the sub-window lays its form out at its first show.
    ResizeClient(*plot, QSize(520, 420));
    // A maximised sub-window fills the work area and has no position of its own to set.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(plot->parentWidget()); sub && !sub->isMaximized())
        sub->move(0, 0);
    // Gives the new window its caption, a first rendering if the panel has a size, and the
    // cross-hair at the graph's cursor, without waiting for the graph to change.
    plot->RefreshFromGraph(graph);
    return plot;
}

} // namespace qyr::graphs
