/*
 * Shows how a channel's values in the graph's zoom range spread over a row of bars, and runs the
 * dialog that sets this up. ShowHistogram is the way in: it reuses the graph's open histogram or
 * makes a new one, then runs the options. On OK the dialog checks its boxes, writes the settings
 * back, marks the window confirmed and has it calculate into cache_. Draw works from the settings
 * and that cached result, for screen, image and printer alike. The window can outlast its graph,
 * so graph_ is tested before it is used.
 */
#include "logprog/graphs/THistogram.h"

#include "logprog/graphs/ChanStats.h"
#include "logprog/graphs/ChannelStats.h"
#include "logprog/graphs/GraphModel.h"
#include "logprog/graphs/TablePrint.h"

#include "common/components/NumberSpin.h"
#include "common/components/RotateLabel.h"
#include "common/components/TypedNumber.h"
#include "common/components/VEdit.h"
#include "logprog/model/LogMessages.h"
#include "logprog/model/Vorn99Procs.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Printing.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qyr::graphs {

namespace {

const QColor HistoSilver(0xC0, 0xC0, 0xC0);

QString Qs(const std::string& text)
{
    return ui::ToQString(text);
}

// General number format with 4 significant digits, as the dialog shows limits.
QString FourDigits(double value)
{
    char text[32];
    // Larger values lose digits or turn to an exponent: 1234.56 shows as 1235 and 123456 as
    // 1.235e+05.
    std::snprintf(text, sizeof text, "%.4g", value);
    return QString::fromLatin1(text);
}

} // namespace

THistogram::THistogram(GraphView& graph, QWidget* parent) : QWidget(parent), graph_(graph)
{
    setObjectName(QStringLiteral("Histogram"));
    // Closing the window deletes it, which is why code that runs a modal dialog over it watches it
    // through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(300, 200);
    session_ = graph.Session();
    yAxis = new components::TRotateLabel(this);
    yAxis->setObjectName(QStringLiteral("yAxis"));
    yAxis->SetEscapement(90);
    yAxis->SetTextStyle(components::TRotateLabel::tsNone);
    yAxis->SetColor(HistoSilver);
    // Stays hidden until Draw has placed it beside the frame, as the frame's position is known
    // only there.
    yAxis->hide();
    HistoPopup = new QMenu(this);
    HistoPopup->setObjectName(QStringLiteral("HistoPopup"));
    HistogramOptions1 = HistoPopup->addAction(QStringLiteral("Histogram Options..."));
    HistogramOptions1->setObjectName(QStringLiteral("HistogramOptions1"));
    Print1 = HistoPopup->addAction(QStringLiteral("Print..."));
    Print1->setObjectName(QStringLiteral("Print1"));
    addActions(HistoPopup->actions());
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { HistoPopup->popup(mapToGlobal(at)); });
    // Goes back through ShowHistogram, which finds this window as the graph's open histogram and
    // runs the options on it instead of making a second one.
    connect(HistogramOptions1, &QAction::triggered, this, [this] {
        if (graph_)
            ShowHistogram(*graph_);
    });
    connect(Print1, &QAction::triggered, this, [this] { Print1Click(); });
    Retitle();
    resize(500, 350);
    // One line for each bar, with its lower bound, upper bound and percentage to one decimal.
    // There are no lines while the file's samples are lost, since the cached percentages would no
    // longer belong to them.
    ui::AddDumpLines(this, [this] {
        QStringList lines;
        if (Lost())
            return lines;
        const HistoResult& r = cache_.Result();
        for (int i = 0; i < ClampBars(settings_.Bars); ++i)
            lines << QStringLiteral("histogram|%1|%2|%3")
                         .arg(Qs(logmodel::FormatReal(settings_.Bounds[size_t(i)])),
                              Qs(logmodel::FormatReal(settings_.Bounds[size_t(i) + 1])))
                         .arg(r.Percent[size_t(i)], 0, 'f', 1);
        return lines;
    });
}

GraphWindowLink* THistogram::OwningGraph() const
{
    return graph_.get();
}

bool THistogram::Lost() const
{
    // True only when the graph and its file can be reached and the samples are lost. A graph that
    // is gone, or a file that cannot be found, gives false.
    logmodel::TDA* tda = nullptr;
    return graph_ && graph_->Files().GetDataAccess(session_, tda) && tda && SamplesLost(*tda);
}

void THistogram::Retitle()
{
    // Without a graph the last title stays, as the range text is built from the graph's state.
    if (!graph_)
        return;
    const std::string name = GraphRangeText(graph_->State(), graph_->Files(), false);
    setWindowTitle(Qs(FileCaption("Histogram - " + name, graph_->Files(), session_)));
}

bool THistogram::DistanceMode() const
{
    // Both are needed: the graph must be plotting by distance and have a distance channel.
    // Otherwise the bars count time.
    return graph_ && graph_->State().DistPlot && graph_->State().DistanceChannel() >= 0;
}

bool THistogram::RunOptions()
{
    THistoOpt dialog(this);
    dialog.LoadFromHistogram(*this);
    QPointer<THistogram> alive(this);
    // Kept in a local, so that after the dialog nothing of this object is read before alive has
    // been tested.
    const int result = ui::ExecModal(dialog);
    return alive && result == QDialog::Accepted;
}

void THistogram::SetReady(bool ready)
{
    // Painting needs this flag as well as a confirmed setup. ShowHistogram clears it while the
    // options are open, and the repaint asked for here then leaves the window blank.
    ready_ = ready;
    update();
}

void THistogram::Calculate()
{
    logmodel::TDA* tda = nullptr;
    // Before the first OK there are no settings to count with. With the file out of reach or its
    // samples lost the cache is left as it was, and Draw makes its own test before it uses the
    // result.
    if (!graph_ || !confirmed_ || !graph_->Files().GetDataAccess(session_, tda) || !tda ||
        SamplesLost(*tda))
        return;
    const GraphState& s = graph_->State();
    // The zoom range is read from the graph at each call, so a changed zoom needs another
    // Calculate, which RefreshFromGraph makes. A channel of -1 stands for no distance channel.
    cache_.Get(*tda, settings_, s.ZoomStart, s.ZoomEnd, DistanceMode() ? s.DistanceChannel() : -1);
}

// Draws the whole chart from the cached result; it does not calculate. The parameter top is used
// only in printing, where the page header and title take the space above the frame. On the screen
// the frame has fixed margins.
void THistogram::Draw(QPainter& painter, QSize size, int32_t top, bool printing)
{
    logmodel::TDA* tda = nullptr;
    if (!graph_ || !graph_->Files().GetDataAccess(session_, tda) || !tda)
        return;
    // Bars of a changed file's samples would count zeros: none are drawn.
    if (SamplesLost(*tda)) {
        if (!printing)
            painter.fillRect(QRect(QPoint(2, 2), size - QSize(4, 4)), HistoSilver);
        return;
    }
    const HistoResult& r = cache_.Result();
    const int32_t n = ClampBars(settings_.Bars);
    QFont font = painter.font();
    if (!printing)
        font.setPointSize(8);
    painter.setFont(font);
    const QFontMetrics fm(font, painter.device());
    // Below the frame: the bounds' row, then the title's, each a line of the font apart, as
    // wide in a printer's small pixels as on the screen.
    const int boundsGap = printing ? fm.height() / 4 : 5;
    // With a font 15 pixels high on the screen this is 5 + 15 + 2 = 22, so the title starts below
    // the bounds' row; the 20 is the least distance for small fonts.
    const int titleOffset = std::max(20, boundsGap + fm.height() + fm.height() / 6);
    // A 500 by 350 window gets a frame from 40 to 480 across and from 10 to 315 down, so fw is 440
    // and fh 305. The left margin holds the percentages and the rotated title, the bottom one the
    // bounds and the histogram's title.
    int left = 40, right = size.width() - 20, frameTop = 10, bottom = size.height() - 35;
    if (printing) {
        left = size.width() / 25;
        right = size.width() - size.width() / 25;
        frameTop = top;
        // Room for the title row is kept whatever the page height. On a page 3000 pixels high with
        // a font of 50, titleOffset is 70, so max(100, 170) puts the bottom at 2830.
        bottom = size.height() - std::max(size.height() / 30, titleOffset + 2 * fm.height());
    } else {
        painter.fillRect(QRect(QPoint(2, 2), size - QSize(4, 4)), HistoSilver);
    }
    const int fw = right - left, fh = bottom - frameTop;
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(QRect(QPoint(left, frameTop), QPoint(right, bottom)));
    painter.setBrush(Qt::NoBrush);
    const HistoAxis axis = HistogramAxis(r, n);
    for (int i = 0; i <= 4; ++i) {
        // Five labels at quarters of the height, counted from the bottom: with fh 305 and bottom
        // 315, i = 1 lies at 239. Only the three inner ones get a line, as the frame itself draws
        // the outer two.
        const int y = bottom - fh * i / 4;
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, y - fm.height() / 2, left - 2, fm.height()),
                         int(Qt::AlignRight | Qt::AlignVCenter), Qs(HistogramYLabel(axis, i)));
        if (i >= 1 && i <= 3) {
            painter.setPen(HistoSilver);
            painter.drawLine(left, y, right, y);
        }
    }
    const QString yTitle = r.Distance ? QStringLiteral("% Zoom Range Distance  ")
                                      : QStringLiteral("% Zoom Range Time  ");
    if (printing) {
        // On paper the title is stacked letter by letter, upright, around the middle of the page
        // height. The 19 characters of the time title at a font height of 50 take 950 pixels, so
        // on a page of 3000 they start at 1500 - 475 = 1025.
        const int column = size.height() / 2 - int(yTitle.size()) * fm.height() / 2;
        painter.setPen(Qt::black);
        for (int i = 0; i < yTitle.size(); ++i) {
            const QString letter(yTitle[i]);
            painter.drawText(7 - fm.horizontalAdvance(letter) / 2,
                             column + i * fm.height() + fm.ascent(), letter);
        }
    } else {
        // On the screen the title is the rotated child label, not something the painter draws, so
        // it has to be moved along with the frame. Its size is adjusted first because the centring
        // uses its height.
        yAxis->SetCaption(yTitle);
        yAxis->adjustSize();
        yAxis->move(2, frameTop + fh / 2 - yAxis->height() / 2);
        yAxis->show();
    }
    // Bounds spanning nothing place no bar (the dialog refuses them; a template may not).
    const double span = settings_.Bounds[size_t(n)] - settings_.Bounds[0];
    const bool usable = std::isfinite(span) && span != 0;
    // Places a bound in proportion to its value, so bars of unequal ranges get unequal widths. For
    // bounds from 0 to 100 and fw 440, the bound 30 lies at 40 + 132 = 172. When the span is not
    // usable every bound falls on the left edge, where the labels are still placed.
    auto xAt = [&](int i) {
        return usable ? left + int(std::lround((settings_.Bounds[size_t(i)] - settings_.Bounds[0]) *
                                               fw / span))
                      : left;
    };
    const int h8 = fm.height();
    for (int i = 0; usable && i < n; ++i) {
        const int x1 = xAt(i), x2 = xAt(i + 1);
        // A value equal to axis.E fills the frame, and half of it with fh 305 gives a bar of 152
        // pixels. The product is taken in 64 bits: a page frame 2700 pixels high times a value of
        // 1000000 is already beyond 32 bits.
        const int barTop = bottom - int(int64_t(fh) * int64_t(r.Value[size_t(i)]) / axis.E);
        if (i > 0) {
            // The divider is drawn before this bar's fill, so it shows only above the bar that
            // starts at it.
            painter.setPen(HistoSilver);
            painter.drawLine(x1, bottom, x1, frameTop);
        }
        // The smaller x goes left in case a bound lies below the one before it; the dialog refuses
        // such bounds, but settings can come from elsewhere.
        painter.fillRect(QRect(QPoint(std::min(x1, x2), barTop), QPoint(std::max(x1, x2), bottom)),
                         Qt::red);
        char text[32];
        std::snprintf(text, sizeof text, "%.1f%%", r.Percent[size_t(i)]);
        const QString percent = QString::fromLatin1(text);
        // Inside a bar tall enough to hold it; above a shorter one, where it would otherwise
        // run out of the frame across the bounds' row.
        const bool inside = bottom - barTop > h8 + 1 || barTop - h8 <= frameTop;
        if (inside) {
            painter.setPen(Qt::white);
            painter.drawText(x1 + 1, barTop + 1 + fm.ascent(), percent);
        } else {
            const QRect box(x1 + 1, barTop - h8 - 1, fm.horizontalAdvance(percent), h8);
            // The white ground keeps the text readable where it runs over a grid line or divider.
            painter.fillRect(box, Qt::white);
            painter.setPen(Qt::black);
            painter.drawText(box.left(), box.top() + fm.ascent(), percent);
        }
    }
    painter.setPen(Qt::black);
    // All labels are measured before one is drawn, because which of them are shown depends on
    // their neighbours' extents. Each is centred on its bound: a text 30 pixels wide at x = 172
    // takes 157 to 187.
    std::vector<QString> bounds;
    std::vector<std::pair<int32_t, int32_t>> spans;
    for (int i = 0; i <= n; ++i) {
        bounds.push_back(Qs(logmodel::FormatReal(settings_.Bounds[size_t(i)])));
        const int w = fm.horizontalAdvance(bounds.back());
        spans.emplace_back(xAt(i) - w / 2, xAt(i) - w / 2 + w);
    }
    for (const int32_t i : HistogramLabelsShown(spans, fm.horizontalAdvance(QLatin1Char(' ')))) {
        const auto& [x, end] = spans[size_t(i)];
        const QRect box(x, bottom + boundsGap, end - x, fm.height());
        painter.fillRect(box, printing ? QColor(Qt::white) : HistoSilver);
        painter.drawText(box.left(), box.top() + fm.ascent(), bounds[size_t(i)]);
    }
    const QString title = Qs(HistogramTitle(*tda, settings_));
    const int tw = fm.horizontalAdvance(title);
    // Centred on the full width of the window or page, not on the frame, whose margins differ on
    // the screen.
    const QRect titleBox(size.width() / 2 - tw / 2, bottom + titleOffset, tw, fm.height());
    if (printing)
        painter.fillRect(titleBox, Qt::white);
    painter.setPen(printing ? QColor(Qt::black) : QColor(Qt::red));
    painter.drawText(titleBox.left(), titleBox.top() + fm.ascent(), title);
}

QImage THistogram::Render(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(palette().window().color());
    QPainter painter(&image);
    // Goes straight to Draw with the screen layout, without the ready and confirmed tests that
    // paintEvent makes.
    Draw(painter, size, 0, false);
    return image;
}

void THistogram::paintEvent(QPaintEvent*)
{
    // Nothing is painted before the first OK, nor while ShowHistogram has the options open.
    if (!ready_ || !confirmed_)
        return;
    QPainter painter(this);
    Draw(painter, size(), 0, false);
}

void THistogram::Print1Click()
{
    PrintWindowJob(*this, *this, QStringLiteral("Vorn99 Histogram"));
}

void THistogram::PrintWindow(QPrinter& printer, QPainter& painter)
{
    printing_ = true;
    const QFont saved = painter.font();
    const QPaintDevice* device = painter.device();
    // Measured in the painter's font as it came in, before the page's own fonts are set. At a
    // resolution of 600 the second part adds 30 pixels. The chart starts two such steps below the
    // title's line.
    const int h = QFontMetrics(saved, device).height() + ui::PrinterResolution(printer) / 20;
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSize(12);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const int y = PrintPageHeader(painter, device->width(), StoredPageHeader());
    QFont title = font;
    title.setPointSize(14);
    title.setBold(true);
    title.setUnderline(true);
    painter.setFont(title);
    PrintCentredTitle(painter, 0, device->width(), windowTitle(), y);
    // Draw keeps the painter's font when printing, so without this the whole chart would come out
    // in the bold, underlined title font.
    painter.setFont(font);
    Draw(painter, QSize(device->width(), device->height()), y + 2 * h, true);
    painter.setFont(saved);
    printing_ = false;
    update();
}

void THistogram::RefreshFromGraph(GraphView&)
{
    // The graph passed in is not used, as graph_ is already held. The calculation comes before the
    // repaint, which only reads the cache.
    Calculate();
    Retitle();
    update();
}

// ---------------------------------------------------------------------------------------------

THistoOpt::THistoOpt(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("HistoOpt"));
    setWindowTitle(QStringLiteral("Histogram Options"));
    auto* channelGroup = new QGroupBox(QStringLiteral("Channel Options"), this);
    auto* cg = new QGridLayout(channelGroup);
    BaseChanCombo = new QComboBox(channelGroup);
    BaseChanCombo->setObjectName(QStringLiteral("BaseChanCombo"));
    cg->addWidget(new QLabel(QStringLiteral("Channel"), channelGroup), 0, 0);
    cg->addWidget(BaseChanCombo, 0, 1, 1, 3);
    Mod1Check = new QCheckBox(QStringLiteral("When"), channelGroup);
    Mod1Check->setObjectName(QStringLiteral("Mod1Check"));
    Mod2Use = new QComboBox(channelGroup);
    Mod2Use->setObjectName(QStringLiteral("Mod2Use"));
    Mod3Use = new QComboBox(channelGroup);
    Mod3Use->setObjectName(QStringLiteral("Mod3Use"));
    // The order matters: the index of the choice, 0 to 2, is what Join2 and Join3 store, and
    // EnableModifiers takes anything above 0 as a row in use.
    for (QComboBox* join : {Mod2Use, Mod3Use})
        join->addItems({QStringLiteral("NONE"), QStringLiteral("AND"), QStringLiteral("OR")});
    cg->addWidget(Mod1Check, 1, 0);
    cg->addWidget(Mod2Use, 2, 0);
    cg->addWidget(Mod3Use, 3, 0);
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i + 1);
        ModCombo[size_t(i)] = new QComboBox(channelGroup);
        ModCombo[size_t(i)]->setObjectName(QStringLiteral("Mod%1Combo").arg(n));
        GLMod[size_t(i)] = new QPushButton(QStringLiteral(">"), channelGroup);
        GLMod[size_t(i)]->setObjectName(QStringLiteral("GLMod%1").arg(n));
        GLMod[size_t(i)]->setFixedWidth(28);
        ModLimit[size_t(i)] = new QLineEdit(QStringLiteral("0"), channelGroup);
        ModLimit[size_t(i)]->setObjectName(QStringLiteral("Mod%1Limit").arg(n));
        cg->addWidget(ModCombo[size_t(i)], i + 1, 1);
        cg->addWidget(GLMod[size_t(i)], i + 1, 2);
        cg->addWidget(ModLimit[size_t(i)], i + 1, 3);
        QPushButton* label = GLMod[size_t(i)];
        // The button's text is the setting itself: StoreToHistogram reads ">" as above the limit
        // and anything else as below.
        connect(label, &QPushButton::clicked, this, [label] {
            label->setText(label->text() == u">" ? QStringLiteral("<") : QStringLiteral(">"));
        });
        QLineEdit* edit = ModLimit[size_t(i)];
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] { CheckLimit(edit); });
    }

    auto* histGroup = new QGroupBox(QStringLiteral("Histogram Options"), this);
    histGroup->setObjectName(QStringLiteral("HistOptGroup"));
    auto* hg = new QGridLayout(histGroup);
    SNumBars = new components::TNumberSpin(histGroup);
    SNumBars->setObjectName(QStringLiteral("SNumBars"));
    SNumBars->setRange(HistoMinBars, HistoMaxBars);
    // A histogram not yet confirmed opens with these 10 bars, since LoadFromHistogram sets the
    // count only from confirmed settings.
    SNumBars->setValue(10);
    hg->addWidget(new QLabel(QStringLiteral("Number of Bars"), histGroup), 0, 0);
    hg->addWidget(SNumBars, 0, 1);
    auto* kind = new QGroupBox(QStringLiteral("Bar Ranges"), histGroup);
    auto* kl = new QHBoxLayout(kind);
    SAutoRange = new QRadioButton(QStringLiteral("Auto"), kind);
    SAutoRange->setObjectName(QStringLiteral("SAutoRange"));
    ManualRange = new QRadioButton(QStringLiteral("Manual"), kind);
    ManualRange->setObjectName(QStringLiteral("ManualRange"));
    kl->addWidget(SAutoRange);
    kl->addWidget(ManualRange);
    hg->addWidget(kind, 1, 0, 1, 2);
    RangeGroup = new QGroupBox(QStringLiteral("Current Ranges"), histGroup);
    RangeGroup->setObjectName(QStringLiteral("RangeGroup"));
    auto* rl = new QVBoxLayout(RangeGroup);
    // One row for each bound slot, whatever the number of bars. Each cell gets its item below, so
    // later code can use item() without testing for null.
    RangesGrid = new QTableWidget(HistoSlots, 1, RangeGroup);
    RangesGrid->setObjectName(QStringLiteral("RangesGrid"));
    RangesGrid->setHorizontalHeaderLabels({QStringLiteral("Ranges")});
    RangesGrid->verticalHeader()->hide();
    RangesGrid->horizontalHeader()->setStretchLastSection(true);
    RangesGrid->setMinimumHeight(200);
    for (int r = 0; r < HistoSlots; ++r)
        RangesGrid->setItem(r, 0, new QTableWidgetItem);
    rl->addWidget(RangesGrid);
    AutoSE = new QGroupBox(QStringLiteral("Auto Ranges"), histGroup);
    AutoSE->setObjectName(QStringLiteral("AutoSE"));
    auto* al = new QGridLayout(AutoSE);
    ARStart = new components::TVEdit(AutoSE);
    ARStart->setObjectName(QStringLiteral("ARStart"));
    AREnd = new components::TVEdit(AutoSE);
    AREnd->setObjectName(QStringLiteral("AREnd"));
    for (components::TVEdit* e : {ARStart, AREnd}) {
        e->SetEditType(components::etFloat);
        // Read as typed, by the ranges shown and by OK: never the digits left around a refused
        // key or the box's minimum for a text that is no number.
        e->SetKeepsTypedText(true);
    }
    al->addWidget(new QLabel(QStringLiteral("Start"), AutoSE), 0, 0);
    al->addWidget(ARStart, 0, 1);
    al->addWidget(new QLabel(QStringLiteral("End"), AutoSE), 1, 0);
    al->addWidget(AREnd, 1, 1);
    hg->addWidget(RangeGroup, 2, 0, 1, 2);
    hg->addWidget(AutoSE, 3, 0, 1, 2);

    OKBtn = new QPushButton(QStringLiteral("&OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("&Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* top = new QHBoxLayout;
    top->addWidget(channelGroup, 1);
    top->addWidget(histGroup);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);

    connect(Mod1Check, &QCheckBox::toggled, this, [this] { EnableModifiers(); });
    connect(Mod2Use, &QComboBox::currentIndexChanged, this, [this] { EnableModifiers(); });
    connect(Mod3Use, &QComboBox::currentIndexChanged, this, [this] { EnableModifiers(); });
    // The start and end follow the new channel in either mode, but the grid is refilled only for
    // automatic ranges, so bounds typed by hand survive a change of channel.
    connect(BaseChanCombo, &QComboBox::currentIndexChanged, this, [this] {
        SetAutoLimits();
        if (SAutoRange->isChecked())
            FillRanges();
    });
    connect(SNumBars, &QSpinBox::valueChanged, this, [this] {
        if (SAutoRange->isChecked())
            FillRanges();
    });
    for (components::TVEdit* e : {ARStart, AREnd})
        connect(e, &QLineEdit::editingFinished, this, [this, e] {
            // A text that is no number waits for OK, which says why.
            const components::TypedNumber typed = components::ReadTypedNumber(*e);
            if (!typed.value)
                return;
            (e == ARStart ? autoStart_ : autoEnd_) = *typed.value;
            FillRanges();
        });
    // Switching to Auto overwrites the grid with even steps. Switching to Manual leaves it alone,
    // so the automatic bounds are the starting point for editing.
    connect(SAutoRange, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            FillRanges();
        ShowRangeKind();
    });
    // The dialog closes only when the settings were taken; after a refusal it stays open with the
    // entries as typed. histogram_ is null until LoadFromHistogram has run.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        if (histogram_ && StoreToHistogram(*histogram_))
            accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void THistoOpt::ShowRangeKind()
{
    // Exactly one of the two groups shows: start and end for automatic ranges, the grid for manual
    // ones.
    AutoSE->setVisible(SAutoRange->isChecked());
    RangeGroup->setVisible(!SAutoRange->isChecked());
}

void THistoOpt::EnableModifiers()
{
    // The rows form a chain: the second needs the first, and the third needs the second. With the
    // second set to NONE the third is off even if it says AND. StoreToHistogram checks only
    // enabled limits, so this also decides which of them may stop an OK.
    const bool on = Mod1Check->isChecked();
    const bool second = on && Mod2Use->currentIndex() > 0;
    const bool third = second && Mod3Use->currentIndex() > 0;
    const bool rows[3] = {on, second, third};
    for (int i = 0; i < 3; ++i)
        for (QWidget* w : std::initializer_list<QWidget*>{ModCombo[size_t(i)], GLMod[size_t(i)],
                                                          ModLimit[size_t(i)]})
            w->setEnabled(rows[i]);
    Mod2Use->setEnabled(on);
    Mod3Use->setEnabled(second);
}

void THistoOpt::SetAutoLimits()
{
    logmodel::TDA* tda = nullptr;
    if (!histogram_ || !histogram_->Graph() ||
        !histogram_->Graph()->Files().GetDataAccess(histogram_->Session(), tda) || !tda)
        return;
    // With no channel selected this falls back to channel 0.
    const int32_t channel =
        BaseChanCombo->currentIndex() < 0 ? 0 : BaseChanCombo->currentData().toInt();
    autoStart_ = tda->GetMinimum(channel);
    autoEnd_ = tda->GetMaximum(channel);
    // Setting the text in code does not raise editingFinished, so autoStart_ and autoEnd_ are set
    // directly above and the caller has to call FillRanges itself.
    ARStart->setText(Qs(logmodel::FormatReal(autoStart_)));
    AREnd->setText(Qs(logmodel::FormatReal(autoEnd_)));
}

void THistoOpt::FillRanges()
{
    const int n = SNumBars->value();
    for (int i = 0; i < HistoSlots; ++i) {
        // n bars have n + 1 bounds. From 0 to 50 with 10 bars, row 3 gets 15 and row 10 gets 50;
        // the rows after it repeat the end.
        const double v = i <= n ? autoStart_ + (autoEnd_ - autoStart_) * i / n : autoEnd_;
        RangesGrid->item(i, 0)->setText(Qs(logmodel::FormatReal(v)));
    }
}

namespace {

components::TypedNumber ReadReal(const QString& text)
{
    // Reads plain text, from a limit box or a grid cell, by the rules of a floating-point edit
    // with the user's decimal separator, so these agree with the start and end boxes.
    components::VEditSettings settings;
    settings.EditType = components::etFloat;
    settings.DecimalSeparator = components::UserDecimalSeparator();
    return components::ReadTypedNumber(settings, ui::FromQString(text));
}

} // namespace

bool THistoOpt::CheckLimit(QLineEdit* edit, bool tell)
{
    const components::TypedNumber typed = ReadReal(edit->text());
    if (typed.value)
        return true;
    // Leaving the box only beeps, while OK passes tell and gets a message with the reason. In both
    // cases the focus returns to the box with its text selected.
    if (tell)
        Refuse(edit, "The limit: " + typed.why);
    else
        QApplication::beep();
    edit->setFocus();
    edit->selectAll();
    return false;
}

void THistoOpt::Refuse(QWidget* box, const std::string& why)
{
    // The message runs its own event loop, in which the dialog may go. The boxes passed in are its
    // children, so testing self covers them too.
    const QPointer<THistoOpt> self(this);
    os::ShowMessage(why, "Histogram Options", os::MsgIcon::Warning, os::MsgButtons::Ok);
    if (!self || !box)
        return;
    // The box as the user left it, selected for the retyping.
    box->setFocus();
    // The ranges grid is neither kind and just gets the focus; its callers have already made the
    // refused cell the current one.
    if (auto* edit = qobject_cast<QLineEdit*>(box))
        edit->selectAll();
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(box))
        spin->selectAll();
}

void THistoOpt::LoadFromHistogram(THistogram& histogram)
{
    // Kept for the OK button and SetAutoLimits, so it has to be set before anything below asks for
    // the channel's limits.
    histogram_ = &histogram;
    channels_.clear();
    logmodel::TDA* tda = nullptr;
    if (histogram.Graph() && histogram.Graph()->Files().GetDataAccess(histogram.Session(), tda) &&
        tda)
        logmodel::FillChannelList(*tda, channels_, 0, histogram.Session());
    std::vector<QComboBox*> lists{BaseChanCombo, ModCombo[0], ModCombo[1], ModCombo[2]};
    for (QComboBox* c : lists) {
        // Filling the base channel box unblocked would set the limits and refill the ranges while
        // the list is still being built.
        const QSignalBlocker quiet(c);
        c->clear();
        for (const auto& [name, channel] : channels_)
            c->addItem(Qs(name), channel);
    }
    // Both stay blocked to the end of the method, so no slot fills the grid from a mix of old and
    // new values. That is why FillRanges and ShowRangeKind are called by hand below.
    const QSignalBlocker quietAuto(SAutoRange);
    const QSignalBlocker quietBars(SNumBars);
    const HistoSettings& s = histogram.Settings();
    if (histogram.Confirmed()) {
        auto select = [](QComboBox* c, int32_t channel) {
            const QSignalBlocker quiet(c);
            const int i = c->findData(channel);
            // A stored channel the file does not offer falls back to the first in the list.
            c->setCurrentIndex(i < 0 ? 0 : i);
        };
        select(BaseChanCombo, s.BaseChannel);
        for (int i = 0; i < 3; ++i) {
            select(ModCombo[size_t(i)], s.Mods[size_t(i)].Channel);
            GLMod[size_t(i)]->setText(s.Mods[size_t(i)].Above ? QStringLiteral(">")
                                                              : QStringLiteral("<"));
            ModLimit[size_t(i)]->setText(FourDigits(s.Mods[size_t(i)].Limit));
        }
        Mod1Check->setChecked(s.When);
        // Settings outside the three choices are pulled in, so 5 selects OR and -1 selects NONE.
        Mod2Use->setCurrentIndex(std::clamp(s.Join2, 0, 2));
        Mod3Use->setCurrentIndex(std::clamp(s.Join3, 0, 2));
        SNumBars->setValue(ClampBars(s.Bars));
        autoStart_ = s.AutoStart;
        autoEnd_ = s.AutoEnd;
        ARStart->setText(Qs(logmodel::FormatReal(autoStart_)));
        AREnd->setText(Qs(logmodel::FormatReal(autoEnd_)));
        if (s.AutoRanges) {
            SAutoRange->setChecked(true);
            FillRanges();
        } else {
            ManualRange->setChecked(true);
            // Manual bounds are shown as stored, all slots of them, including those beyond the
            // bars in use.
            for (int i = 0; i < HistoSlots; ++i)
                RangesGrid->item(i, 0)->setText(Qs(logmodel::FormatReal(s.Bounds[size_t(i)])));
        }
    } else {
        for (QComboBox* c : lists) {
            const QSignalBlocker quiet(c);
            c->setCurrentIndex(c->count() > 0 ? 0 : -1);
        }
        // The first setup has no conditions and spreads the bars over the first channel's whole
        // range. The channel is selected before SetAutoLimits, which reads it, and the limits come
        // before FillRanges, which divides them.
        Mod1Check->setChecked(false);
        Mod2Use->setCurrentIndex(0);
        Mod3Use->setCurrentIndex(0);
        SAutoRange->setChecked(true);
        SetAutoLimits();
        FillRanges();
    }
    ShowRangeKind();
    // Called in any case, because a box set to the value it already had raises no signal.
    EnableModifiers();
}

// Checks everything first, then builds the new settings in a copy, and writes to the histogram
// only at the end. Each refusal says why and returns false, leaving the histogram's settings as
// they were.
bool THistoOpt::StoreToHistogram(THistogram& histogram)
{
    const QPointer<THistoOpt> self(this);
    for (QLineEdit* edit : ModLimit)
        if (edit->isEnabled() && !CheckLimit(edit, true))
            return false;
    const components::TypedNumber bars = components::ReadTypedNumber(*SNumBars);
    if (!bars.value) {
        Refuse(SNumBars, "Number of Bars: " + bars.why);
        return false;
    }
    const bool autoRanges = SAutoRange->isChecked();
    std::array<double, HistoSlots> bounds{};
    if (autoRanges) {
        for (components::TVEdit* e : {ARStart, AREnd}) {
            const components::TypedNumber typed = components::ReadTypedNumber(*e);
            if (!typed.value) {
                Refuse(e, std::string(e == ARStart ? "Start" : "End") + ": " + typed.why);
                return false;
            }
            (e == ARStart ? autoStart_ : autoEnd_) = *typed.value;
        }
        // Equal values pass here and are refused by BoundsUsable below, where manual ranges are
        // tested too.
        if (autoStart_ > autoEnd_) {
            Refuse(ARStart, "The start (" + logmodel::FormatReal(autoStart_) +
                                ") is above the end (" + logmodel::FormatReal(autoEnd_) +
                                "): the bars run from the start up to the end. Nothing was taken.");
            return false;
        }
    } else {
        // The bounds of the bars in use, each a number and each above the one before.
        const int n = int(*bars.value);
        for (int i = 0; i <= n; ++i) {
            QTableWidgetItem* cell = RangesGrid->item(i, 0);
            const components::TypedNumber typed = ReadReal(cell->text());
            if (!typed.value) {
                RangesGrid->setCurrentItem(cell);
                Refuse(RangesGrid, "Range " + std::to_string(i + 1) + ": " + typed.why);
                return false;
            }
            bounds[size_t(i)] = *typed.value;
        }
        // First and last equal: said below, as for the automatic ranges.
        for (int i = 1; i <= n && bounds[size_t(n)] != bounds[0]; ++i) {
            // Bounds of 0, 10, 10 and 20 are refused at Range 3, since 10 is not above 10.
            if (bounds[size_t(i)] > bounds[size_t(i - 1)])
                continue;
            RangesGrid->setCurrentItem(RangesGrid->item(i, 0));
            Refuse(RangesGrid, "Range " + std::to_string(i + 1) + " (" +
                                   logmodel::FormatReal(bounds[size_t(i)]) +
                                   ") is not above the range before it (" +
                                   logmodel::FormatReal(bounds[size_t(i - 1)]) +
                                   "): the bounds rise from the first bar to the last. Nothing "
                                   "was taken.");
            return false;
        }
    }
    if (!self)
        return false;
    // Starting from the present settings keeps whatever the dialog does not set.
    HistoSettings s = histogram.Settings();
    auto channelOf = [](const QComboBox* c) {
        return c->currentIndex() < 0 ? 0 : c->currentData().toInt();
    };
    s.BaseChannel = channelOf(BaseChanCombo);
    for (int i = 0; i < 3; ++i) {
        s.Mods[size_t(i)].Channel = channelOf(ModCombo[size_t(i)]);
        s.Mods[size_t(i)].Above = GLMod[size_t(i)]->text() == u">";
        // A row not in use keeps its limit when it holds no number.
        const components::TypedNumber limit = ReadReal(ModLimit[size_t(i)]->text());
        if (limit.value)
            s.Mods[size_t(i)].Limit = *limit.value;
    }
    s.When = Mod1Check->isChecked();
    s.Join2 = Mod2Use->currentIndex();
    s.Join3 = Mod3Use->currentIndex();
    s.Bars = int32_t(*bars.value);
    s.AutoStart = autoStart_;
    s.AutoEnd = autoEnd_;
    s.AutoRanges = autoRanges;
    if (s.AutoRanges) {
        // Works on the copy alone, so the number of bars and the start and end have to be in it by
        // now.
        SetAutoBounds(s);
    } else {
        // The slots beyond the bars in use are not drawn; a text there that is no number gives 0.
        for (int i = 0; i < HistoSlots; ++i)
            s.Bounds[size_t(i)] = i <= s.Bars ? bounds[size_t(i)]
                                              : RangesGrid->item(i, 0)->text().trimmed().toDouble();
    }
    if (!BoundsUsable(s)) {
        logmodel::ErrorBox("The first and last bar bounds are equal: the bars would span no "
                           "range. Choose a start and end that differ.");
        return false;
    }
    // The order counts: Calculate reads the stored settings and returns at once for a histogram
    // that is not confirmed.
    histogram.Settings() = s;
    histogram.SetConfirmed(true);
    histogram.Calculate();
    return true;
}

// A graph has at most one histogram opened this way. Returns null when the options of a new one
// are cancelled or the window is gone after the dialog.
THistogram* ShowHistogram(GraphView& graph)
{
    if (auto* open = qobject_cast<THistogram*>(graph.OwnedWindowOf(OwnedWindow::Histogram))) {
        ShowInWorkArea(*open);
        QPointer<THistogram> alive(open);
        open->SetReady(false);
        // The result is not needed: after Cancel the settings are unchanged, and the window shows
        // its former bars again.
        open->RunOptions();
        if (!alive)
            return nullptr;
        open->SetReady(true);
        open->update();
        return open;
    }
    auto* histogram = new THistogram(graph);
    QPointer<THistogram> alive(histogram);
    // The new window is neither shown nor registered with the graph until its options are taken,
    // so on Cancel it is simply deleted here.
    if (!histogram->RunOptions()) {
        if (alive)
            delete histogram;
        return nullptr;
    }
    if (!alive)
        return nullptr;
    AddOwnedWindow(graph, OwnedWindow::Histogram, histogram);
    ShowInWorkArea(*histogram);
    ResizeClient(*histogram, QSize(520, 360));
    // Only a window that was placed in an MDI area has such a parent; otherwise its position is
    // left alone.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(histogram->parentWidget()))
        sub->move(0, 0);
    // Set last, so the bars are first painted once the window has its place and size.
    histogram->SetReady(true);
    return histogram;
}

} // namespace qyr::graphs
