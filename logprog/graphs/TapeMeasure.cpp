#include "logprog/graphs/TapeMeasure.h"

#include "logprog/graphs/QtGraphCanvas.h"

#include "common/components/DrawGrid.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowPlacement.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace qyr::graphs {

namespace {

// The grid's face by its text height, small faces for small rows.
const char* MeasureFontFace(int32_t h)
{
    if (h < 8)
        return "Small Fonts";
    if (h < 12)
        return "Arial";
    if (h < 18)
        return "MS Sans Serif";
    return "Arial";
}

} // namespace

// A tool window stays above the program that owns it; a global stay-on-top hint would also put
// it over the dialogs the program opens later (Graph Setup), hiding what they ask.
TMeasure::TMeasure(GraphView& graph) : QWidget(&graph.Widget(), Qt::Tool), graph_(graph)
{
    setObjectName(QStringLiteral("TMeasure"));
    setWindowTitle(QStringLiteral("Measure"));
    setAttribute(Qt::WA_DeleteOnClose);
    MeasureGrid = new components::TDrawGrid(this);
    MeasureGrid->setObjectName(QStringLiteral("MeasureGrid"));
    MeasureGrid->SetColCount(2);
    MeasureGrid->SetFixedRows(0);
    MeasureGrid->SetFixedCols(0);
    MeasureGrid->SetRowCount(1);
    MeasureGrid->SetGridLineWidth(0);
    MeasureGrid->SetOptions({});
    MeasureGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MeasureGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MeasureGrid->setFocusPolicy(Qt::NoFocus);
    // Nothing else tells a new user how the tape is read.
    Hint = new QLabel(QString::fromLatin1(MeasureHintText), this);
    Hint->setObjectName(QStringLiteral("MeasureHint"));
    Hint->setWordWrap(true);
    Hint->setContentsMargins(4, 2, 4, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(MeasureGrid, 1);
    layout->addWidget(Hint);
    connect(MeasureGrid, &components::TDrawGrid::OnDrawCell, this, &TMeasure::MeasureGridDrawCell);
    // Escape closes the tool window, as the system menu's Close does.
    auto* closeAction = new QAction(QStringLiteral("Close"), this);
    closeAction->setObjectName(QStringLiteral("MeasureClose"));
    closeAction->setShortcut(Qt::Key_Escape);
    closeAction->setShortcutContext(Qt::WindowShortcut);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    addAction(closeAction);
    resize(200, 240);
    ui::AddDumpLines(this, [this] { return GridTexts(); });
}

void TMeasure::Start(int32_t referenceTime)
{
    if (!graph_)
        return;
    const int32_t rows = ValuesGridRows(graph_->State(), graph_->Files());
    MeasureGrid->SetRowCount(rows + 1);
    StartMeasure(tape_, graph_->State(), graph_->Files(), rows, referenceTime);
    tape_.CurrentTime = graph_->State().CursorTime;
}

ValueCell TMeasure::CellText(int32_t dataRow, int32_t column)
{
    if (!graph_)
        return {};
    return MeasureCellText(tape_, graph_->State(), graph_->Files(), dataRow, column);
}

int32_t TMeasure::ReferenceX(int32_t right, int32_t left)
{
    if (!graph_)
        return left;
    return MeasureReferenceX(tape_, graph_->State(), graph_->Files(), right, left);
}

void TMeasure::Repaint()
{
    MeasureGrid->viewport()->update();
}

void TMeasure::RefreshFromGraph(GraphView& graph)
{
    tape_.CurrentTime = graph.State().CursorTime;
    Repaint();
}

GraphWindowLink* TMeasure::OwningGraph() const
{
    return graph_.get();
}

void TMeasure::FormResize()
{
    const MeasureLayout layout = MeasureGridLayout(MeasureGrid->viewport()->width());
    MeasureGrid->SetLeftCol(0);
    MeasureGrid->SetDefaultRowHeight(layout.RowHeight);
    MeasureGrid->SetColWidth(0, layout.Column0);
    MeasureGrid->SetColWidth(1, layout.Column1);
}

void TMeasure::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TMeasure::FormClose()
{
    if (!open_)
        return;
    if (graph_)
        graph_->DrawTapeLine(); // erased while it still counts as open
    open_ = false;
}

void TMeasure::closeEvent(QCloseEvent* event)
{
    FormClose();
    QWidget::closeEvent(event);
}

void TMeasure::MeasureGridDrawCell(QPainter* painter, int col, int row, QRect rect, int)
{
    const int32_t h = std::max(1, MeasureGrid->DefaultRowHeight() - 1);
    QFont font(QLatin1String(MeasureFontFace(h)));
    font.setPixelSize(h);
    painter->setFont(font);
    painter->fillRect(rect, QColor(192, 192, 192));
    QString text;
    Colour colour = 0;
    if (row == 0) {
        text = col == 0 ? QStringLiteral("Time") : ui::ToQString(HeaderText());
    } else {
        const ValueCell cell = CellText(row - 1, col);
        text = ui::ToQString(cell.Text);
        colour = cell.TextColour;
    }
    painter->setPen(ToQColor(colour));
    // A name too long for its column is shortened with an ellipsis and the differences stand
    // at the right, so a name never runs into its value ("Engine Spee-1403").
    const QRect inner = rect.adjusted(2, 0, -MeasureCellGap, 0);
    if (col == 0) {
        text = painter->fontMetrics().elidedText(text, Qt::ElideRight, inner.width());
        painter->drawText(inner, int(Qt::AlignLeft | Qt::AlignTop), text);
    } else {
        // A number is never cut: one too wide for its column is drawn smaller.
        for (int size = font.pixelSize();
             size > 7 && painter->fontMetrics().horizontalAdvance(text) > inner.width(); --size) {
            font.setPixelSize(size - 1);
            painter->setFont(font);
        }
        painter->drawText(inner, int(Qt::AlignRight | Qt::AlignTop), text);
    }
}

QStringList TMeasure::GridTexts()
{
    QStringList lines;
    QString line = QStringLiteral("measure|Time=") + ui::ToQString(HeaderText());
    for (int r = 1; r < MeasureGrid->RowCount(); ++r)
        line += u'|' + ui::ToQString(CellText(r - 1, 0).Text) + u'=' +
                ui::ToQString(CellText(r - 1, 1).Text);
    lines << line;
    return lines;
}

TMeasure* OpenTapeMeasure(const GraphView& graph)
{
    auto* tape = qobject_cast<TMeasure*>(graph.OwnedWindowOf(OwnedWindow::TapeMeasure));
    return tape && tape->IsOpen() ? tape : nullptr;
}

TMeasure* ShowTapeMeasure(GraphView& graph)
{
    if (TMeasure* open = OpenTapeMeasure(graph))
        return open;
    auto* tape = new TMeasure(graph);
    graph.SetOwnedWindow(OwnedWindow::TapeMeasure, tape);
    tape->Start(graph.State().CursorTime);
    ui::PlaceOverOwner(*tape, &graph.Widget());
    tape->show();
    tape->FormResize();
    tape->MarkOpen();
    graph.DrawTapeLine();
    return tape;
}

} // namespace qyr::graphs
