#include "logprog/graphs/TAlarmForm.h"

#include "logprog/graphs/ChanStats.h"
#include "logprog/graphs/ChangedFileBox.h"
#include "logprog/graphs/GraphModel.h"
#include "logprog/graphs/TMainGraph.h"

#include "common/components/ColumnFit.h"
#include "common/components/DrawGrid.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <filesystem>

namespace qyr::graphs {

namespace {

// The narrowest each column gets; it grows to its widest text, head and cells, with this room.
constexpr int ColumnWidths[AlarmReportColumns] = {80, 180, 50, 50, 50, 50};
constexpr int TextMargins = 6;
constexpr int RowHeight = 18;
constexpr int FormHeight = 200;

// The report lies in front of its graph whatever brings the graph to the front: a command that
// acts on it or opens a window from it, its activation, the main window's own. Each raise of the
// graph's window raises the report's after it; the report's other moves are the user's.
class InFrontOfGraph : public QObject
{
public:
    InFrontOfGraph(QMdiSubWindow& graph, QMdiSubWindow& report)
        : QObject(&report), graph_(&graph), report_(&report)
    {
        graph.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == graph_.data() && event->type() == QEvent::ZOrderChange && report_ &&
            report_->isVisible() && !report_->isMinimized())
            report_->raise();
        return false;
    }

private:
    // Held as widgets: a sub-window being destroyed is no longer a QMdiSubWindow when the
    // graph's restacking reaches the filter.
    QPointer<QWidget> graph_;
    QPointer<QWidget> report_;
};

} // namespace

TAlarmForm::TAlarmForm(TMainGraph& graph, logmodel::DataFileLookup& files,
                       logmodel::SessionHandle session, QWidget* parent)
    : QWidget(parent), graph_(&graph), files_(files), session_(session)
{
    setObjectName("AlarmForm");
    setAttribute(Qt::WA_DeleteOnClose);
    ARGrid = new components::TDrawGrid(this);
    ARGrid->setObjectName("ARGrid");
    ARGrid->SetColCount(AlarmReportColumns);
    ARGrid->SetRowCount(1);
    ARGrid->SetFixedCols(0);
    ARGrid->SetFixedRows(0);
    ARGrid->SetDefaultRowHeight(RowHeight);
    for (int c = 0; c < AlarmReportColumns; ++c)
        ARGrid->SetColWidth(c, ColumnWidths[c]);
    ARGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ARGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ARGrid);
    connect(ARGrid, &components::TDrawGrid::OnDrawCell, this, &TAlarmForm::DrawCell);
    ARGrid->viewport()->installEventFilter(this);

    Retitle();
    resize(width(), FormHeight);
    ui::AddDumpLines(this, [this] {
        FollowChangedFile();
        QStringList lines;
        for (int row = 1; row < ARGrid->RowCount(); ++row) {
            QStringList fields{QStringLiteral("alarm")};
            for (int c = 0; c < AlarmReportColumns; ++c)
                fields << ui::ToQString(CellText(row, c));
            lines << fields.join(u'|');
        }
        return lines;
    });
}

GraphWindowLink* TAlarmForm::OwningGraph() const
{
    return graph_.data();
}

void TAlarmForm::Retitle()
{
    const std::string file = files_.GetDataFileName(session_);
    setWindowTitle(ui::ToQString(FileCaption(
        "Alarms for " + std::filesystem::path(file).filename().string(), files_, session_)));
}

void TAlarmForm::FollowChangedFile()
{
    logmodel::TDA* tda = nullptr;
    if (!files_.GetDataAccess(session_, tda) || !tda || !SamplesLost(*tda))
        return;
    Retitle();
    // Looked at in every paint: drawn again only when there was something to take away.
    if (spans_.empty() && ARGrid->RowCount() == 1)
        return;
    spans_.clear();
    ARGrid->SetRowCount(1);
    ARGrid->viewport()->update();
}

bool TAlarmForm::Evaluate(const std::string& alarmFile, std::string& error)
{
    spans_.clear();
    logmodel::TDA* tda = nullptr;
    // A file no longer open, or no alarm file: nothing to evaluate. Nor a file changed on disk
    // since its samples were read: they would read as zeros.
    if (!alarmFile.empty() && files_.GetDataAccess(session_, tda) && tda && !SamplesLost(*tda) &&
        !EvaluateAlarmFile(alarmFile, *tda, files_.GetRunTime(session_), spans_, error))
        spans_.clear();
    Retitle();
    ARGrid->SetRowCount(1 + int(spans_.size()));
    components::FitGridColumns(
        *ARGrid, [this](int column, int row) { return ui::ToQString(CellText(row, column)); },
        TextMargins, ColumnWidths);
    FormResize();
    ARGrid->viewport()->update();
    return !spans_.empty();
}

std::string TAlarmForm::CellText(int row, int column) const
{
    if (row == 0)
        return AlarmReportHeader(column);
    if (row < 1 || row > int(spans_.size()) || column < 0 || column >= AlarmReportColumns)
        return "";
    return AlarmRowTexts(spans_[size_t(row - 1)])[size_t(column)];
}

void TAlarmForm::DrawCell(QPainter* painter, int col, int row, QRect rect, int state)
{
    if (!painter)
        return;
    const bool selected = row > 0 && (state & components::TDrawGrid::gdSelected);
    painter->fillRect(rect, row == 0   ? palette().button()
                            : selected ? palette().highlight()
                                       : palette().base());
    painter->setPen(selected ? palette().highlightedText().color() : palette().text().color());
    const QString text = ui::ToQString(CellText(row, col));
    // Centred when it fits, else from the left edge; at the top of the cell.
    const int width = painter->fontMetrics().horizontalAdvance(text);
    const Qt::Alignment across = width < rect.width() ? Qt::AlignHCenter : Qt::AlignLeft;
    painter->drawText(rect, int(across | Qt::AlignTop), text);
}

void TAlarmForm::ARGridDblClick(int row)
{
    if (!graph_ || row < 1 || row > int(spans_.size()))
        return;
    const int32_t start = spans_[size_t(row - 1)].start;
    if (QMdiSubWindow* sub = graph_->SubWindow()) {
        sub->showNormal();
        if (QMdiArea* area = sub->mdiArea())
            area->setActiveSubWindow(sub);
    }
    graph_->setFocus();
    graph_->GotoTime(start);
}

void TAlarmForm::FormResize()
{
    int width = 0;
    for (int c = 0; c < AlarmReportColumns; ++c)
        width += ARGrid->ColWidth(c) + 2 * ARGrid->GridLineWidth();
    const int frame = 2 * ARGrid->frameWidth();
    const int visibleRows = (FormHeight - frame) / (RowHeight + ARGrid->GridLineWidth());
    if (ARGrid->RowCount() > visibleRows)
        width += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize client(width + frame, FormHeight);
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (!sub) {
        resize(client);
        return;
    }
    // A maximised window (opened so beside a maximised graph) fills the work area and lays its
    // form out over all of it; sized to its columns here, it would sit small in the corner with
    // the windows behind showing around it. It takes its columns' size when restored.
    if (sub->isMaximized())
        return;
    // In the work area the sub-window's frame comes around the form. The area placed the
    // window at its first, smaller size: grown, it is kept inside the area, no larger than it.
    const QSize around = sub->size() - size();
    QSize outer = client + around;
    if (QMdiArea* area = sub->mdiArea())
        outer = outer.boundedTo(area->viewport()->size());
    sub->resize(outer);
    KeepInsideWorkArea(*sub);
    resize(outer - around);
}

bool TAlarmForm::eventFilter(QObject* watched, QEvent* event)
{
    // Whichever window found the file changed, the spans of it are not shown again.
    if (watched == ARGrid->viewport() && event->type() == QEvent::Paint)
        FollowChangedFile();
    if (watched == ARGrid->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        ARGridDblClick(ARGrid->MouseToCell(mouse->position().toPoint()).y());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool ShowAlarms(TMainGraph& graph, const std::string& alarmFile, std::string& error)
{
    // No report of a file changed on disk: that no alarm held in it would not be true.
    if (RefuseChangedFile(graph.Host(), graph.Files(), graph.Session())) {
        if (auto* open = qobject_cast<TAlarmForm*>(graph.OwnedWindowOf(OwnedWindow::AlarmReport)))
            open->FollowChangedFile();
        return true;
    }
    auto* report = qobject_cast<TAlarmForm*>(graph.OwnedWindowOf(OwnedWindow::AlarmReport));
    const bool made = !report;
    if (made)
        report = new TAlarmForm(graph, graph.Files(), graph.Session());
    if (report->Evaluate(alarmFile, error)) {
        if (made) {
            QMdiSubWindow* graphWindow = graph.SubWindow();
            if (QMdiArea* area = graphWindow ? graphWindow->mdiArea() : nullptr) {
                QMdiSubWindow* sub = area->addSubWindow(report);
                sub->setAttribute(Qt::WA_DeleteOnClose);
                sub->setWindowFlags(Qt::SubWindow | Qt::WindowSystemMenuHint |
                                    Qt::WindowMinimizeButtonHint | Qt::WindowTitleHint);
                new InFrontOfGraph(*graphWindow, *sub);
                // Restored from maximised, it takes its columns' size again.
                QObject::connect(sub, &QMdiSubWindow::windowStateChanged, report,
                                 [report](Qt::WindowStates before, Qt::WindowStates now) {
                                     if ((before & Qt::WindowMaximized) &&
                                         !(now & (Qt::WindowMaximized | Qt::WindowMinimized)))
                                         report->FormResize();
                                 });
            }
            graph.SetOwnedWindow(OwnedWindow::AlarmReport, report);
        }
        report->show();
        // Sized once shown: the sub-window lays its form out at its first show.
        report->FormResize();
        report->ARGrid->viewport()->update();
        // The report comes to the front and takes the focus, new or shown again over its graph
        // (which the command brought to the front). Its work area records it as the window to
        // focus, so a main window that gets its activation back later (a dialog that ran
        // before, such as the graph's setup) gives the focus to the report, not to the graph.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(report->parentWidget())) {
            sub->raise();
            if (QMdiArea* area = sub->mdiArea())
                area->setActiveSubWindow(sub);
            report->ARGrid->setFocus(Qt::OtherFocusReason);
        }
        return true;
    }
    const bool maximised = graph.SubWindow() && graph.SubWindow()->isMaximized();
    graph.SetOwnedWindow(OwnedWindow::AlarmReport, nullptr);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(report->parentWidget()))
        sub->close();
    else
        report->close();
    if (maximised)
        graph.SubWindow()->showMaximized();
    return error.empty();
}

bool RefreshAlarmReport(TMainGraph& graph, const std::string& alarmFile, std::string& error)
{
    auto* report = qobject_cast<TAlarmForm*>(graph.OwnedWindowOf(OwnedWindow::AlarmReport));
    if (!report)
        return true;
    // A report stays open, possibly empty.
    report->Evaluate(alarmFile, error);
    report->update();
    return error.empty();
}

} // namespace qyr::graphs
