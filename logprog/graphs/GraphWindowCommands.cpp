// The graph window's commands that the main window calls on the active graph: the data file's
// logger setup viewed, extracted and saved, the maths channels recalculated, the file saved
// under another name and the graph printed.
#include "logprog/graphs/TMainGraph.h"

#include "logprog/graphs/ChangedFileBox.h"
#include "logprog/graphs/ChannelStats.h"
#include "logprog/graphs/GraphCommands.h"
#include "logprog/graphs/GraphHost.h"
#include "logprog/graphs/GraphRender.h"
#include "logprog/graphs/PAbort.h"
#include "logprog/graphs/QtGraphCanvas.h"
#include "logprog/graphs/TCalcMaths.h"
#include "logprog/graphs/TTrackForm.h"
#include "logprog/graphs/TablePrint.h"
#include "logprog/graphs/ValuesPanel.h"

#include "logprog/model/DFMgr.h"
#include "logprog/model/LogMessages.h"
#include "logprog/model/VelmoraImport.h"
#include "logprog/setup/SetupEditorLink.h"
#include "platform/os/WholeFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QMainWindow>
#include <QPainter>
#include <QPrinter>
#include <QTableWidget>

#include <filesystem>

namespace qyr::graphs {

namespace {

// The main window's file dialog filters: setup files first, data files second.
constexpr char MainFileFilter[] =
    "Logger Setups (*.stu)|*.stu|Data Files (*.stf)|*.stf|All Files (*.*)|*.*";

QString FromFileName(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

std::string ToFileName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

// The hourglass for as long as it lives.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { Restore(); }
    void Restore()
    {
        if (on_)
            QApplication::restoreOverrideCursor();
        on_ = false;
    }

private:
    bool on_ = true;
};

} // namespace

std::string TMainGraph::RangeText(bool withRange) const
{
    return GraphRangeText(state_, files_, withRange);
}

void TMainGraph::ExtractCurrentSetup()
{
    auto* frame = dynamic_cast<GraphHost*>(mainWindow_.data());
    if (!frame)
        return;
    const std::string name = RangeText(false);
    // Without a setup folder the name would land wherever the program was started.
    std::error_code error;
    if (name.empty() || frame->Settings().setupDir.empty() ||
        !std::filesystem::is_directory(frame->Settings().setupDir, error))
        return;
    const std::string file = CurrentSetupFileOf(frame->Settings().setupDir, name);
    WaitCursor wait;
    std::unique_ptr<logsetup::SetupEditorLink> editor = frame->MakeSetupEditor();
    std::string said;
    // Done on every open: a setup folder that cannot take the file leaves the current setup as
    // it was and does not stop the opening with a box.
    if (!editor || !editor->ExtractSetup(state_.Session, file, said))
        return;
    frame->MakeCurrentSetup(file);
}

void TMainGraph::ExtractSetup()
{
    auto* frame = dynamic_cast<GraphHost*>(mainWindow_.data());
    if (!frame)
        return;
    QPointer<TMainGraph> self(this);
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle(QStringLiteral("Extract log file setup"));
    dialog.SetFolder(FromFileName(frame->Settings().setupDir));
    dialog.SetFileName(FromFileName(ExtractedSetupName(RangeText(false))));
    dialog.SetFilter(QLatin1String(MainFileFilter));
    dialog.SetFilterIndex(1);
    dialog.SetDefaultExtension(QStringLiteral("stu"));
    if (!dialog.Execute(&frame->Window()) || !self)
        return;
    const std::string file = ToFileName(dialog.FileName());
    WaitCursor wait;
    std::unique_ptr<logsetup::SetupEditorLink> editor = frame->MakeSetupEditor();
    std::string error;
    if (!editor || !editor->ExtractSetup(state_.Session, file, error)) {
        wait.Restore();
        logmodel::ErrorBox(error);
        return;
    }
    frame->MakeCurrentSetup(file);
    wait.Restore();
    editor->EditSetup(file);
}

void TMainGraph::EditLoggerSetup()
{
    auto* frame = dynamic_cast<GraphHost*>(mainWindow_.data());
    if (!frame)
        return;
    logmodel::TDA* tda = nullptr;
    std::vector<std::string> names;
    if (files_.GetDataAccess(state_.Session, tda) && tda)
        names = OwnEntryNames(state_, *tda);
    QPointer<TMainGraph> self(this);
    std::unique_ptr<logsetup::SetupEditorLink> editor = frame->MakeSetupEditor();
    const bool changed =
        editor && editor->ViewSetup(state_.Session, files_.GetDataFileName(state_.Session));
    if (!self)
        return;
    if (changed) {
        state_.Ready = false;
        tda = nullptr;
        if (files_.GetDataAccess(state_.Session, tda) && tda) {
            std::vector<int32_t> calculated, pending;
            tda->GetMathsChannels(calculated, pending);
            const RecalcChoice choice = RecalcAfterSetupChange(calculated.size(), pending.size());
            const bool recalculate =
                choice == RecalcChoice::Calculate ||
                (choice == RecalcChoice::Ask &&
                 logmodel::ConfirmBox("Setup has changed. Recalculate maths channels?"));
            if (recalculate) {
                TCalcMaths calc(state_.Session, calculated, pending, this);
                ui::ExecModal(calc);
            }
            if (!self)
                return;
            ChannelListChanged(names);
        }
        headerVals_->viewport()->update();
        valuesGrid_->viewport()->update();
        state_.Modified = true;
        EnableActions(true);
        state_.Ready = true;
        InvalidatePaper();
    }
    update();
}

void TMainGraph::RecalculateMaths(const std::string& library, bool select)
{
    // Maths channels of a file changed on disk would be calculated from zeros and kept.
    if (RefuseChangedFile(Host(), files_, state_.Session))
        return;
    state_.Ready = false;
    WaitCursor wait;
    QPointer<TMainGraph> self(this);
    logmodel::TDA* tda = nullptr;
    const bool open = files_.GetDataAccess(state_.Session, tda) && tda;
    logmodel::MathsApplied applied;
    bool changed = false;
    if (open) {
        const std::vector<std::string> names = OwnEntryNames(state_, *tda);
        std::vector<int32_t> calculated, pending;
        tda->GetMathsChannels(calculated, pending);
        const size_t calculatedBefore = calculated.size();
        applied = logmodel::ApplyMathsLibrary(*tda, state_.Session, library, select);
        if (!self)
            return;
        // The copied channels are calculated and read like the file's own.
        logmodel::CalculateMaths(*tda, state_.Session);
        if (!self)
            return;
        // Those this run cannot calculate are not kept: saved, they would be channels without
        // samples that every later open leaves out.
        const std::vector<std::string> dropped =
            logmodel::DropUncalculableMaths(*tda, state_.Session);
        applied.notAdded.insert(applied.notAdded.end(), dropped.begin(), dropped.end());
        tda->GetMathsChannels(calculated, pending);
        // Only channels added, calculated or taken out change what a save writes.
        changed = applied.added > 0 || !dropped.empty() || calculated.size() != calculatedBefore;
        ChannelListChanged(names);
    }
    headerVals_->viewport()->update();
    valuesGrid_->viewport()->update();
    if (changed)
        state_.Modified = true;
    EnableActions(true);
    wait.Restore();
    state_.Ready = true;
    InvalidatePaper();
    // One box names every channel not recalculated, those left out and those kept as saved.
    const std::string fileName = files_.GetDataFileName(state_.Session);
    std::string text;
    for (const auto& [header, lines] : {std::pair{logmodel::MathsNotAddedText, &applied.notAdded},
                                        std::pair{logmodel::MathsKeptAsSavedText, &applied.kept}}) {
        if (lines->empty())
            continue;
        text += (text.empty() ? "" : "\n\n") + std::string(header);
        for (const std::string& why : *lines)
            text += "\n" + os::FileAndReason(fileName, why);
    }
    if (!text.empty())
        logmodel::WarningBox(text);
}

void TMainGraph::ChannelListChanged(const std::vector<std::string>& names)
{
    logmodel::TDA* tda = nullptr;
    if (!files_.GetDataAccess(state_.Session, tda) || !tda)
        return;
    tda->BuildConversionTables();
    tda->FixDistanceChannel();
    // Samples may have changed where they lie (maths recalculated, distance repaired).
    if (state_.Summaries)
        state_.Summaries->Clear();
    if (state_.RowDistanceChannels.empty())
        state_.RowDistanceChannels.push_back(-1);
    state_.RowDistanceChannels[0] = tda->GetDistanceChannel();
    SetHeaderRows(!tda->Laps.empty());
    VWindowResize();
    RemapOwnEntries(state_, *tda, names);
}

void TMainGraph::SaveDataFileAs()
{
    QPointer<TMainGraph> self(this);
    const std::filesystem::path current(files_.GetDataFileName(state_.Session));
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle(QStringLiteral("Save changes to log file"));
    dialog.SetFolder(FromFileName(current.parent_path().string()));
    dialog.SetFileName(FromFileName(current.filename().string()));
    dialog.SetDefaultExtension(QStringLiteral("stf"));
    dialog.SetFilter(QLatin1String(MainFileFilter));
    dialog.SetFilterIndex(2);
    QWidget* parent = mainWindow_ ? static_cast<QWidget*>(mainWindow_.data()) : this;
    if (!dialog.Execute(parent) || !self)
        return;
    // A failed save keeps the file marked changed, so closing still asks about it.
    if (!logmodel::vlm::SaveSession(ToFileName(dialog.FileName()), state_.Session)) {
        logmodel::ErrorBox(logmodel::vlm::GetLastVEStr(), logmodel::HelpFileError);
        return;
    }
    if (self)
        SetModified(false);
}

void TMainGraph::UpdateTrackPosition()
{
    MarkCircuitCursor(*this);
}

void TMainGraph::Print1Click()
{
    if (!ui::RunPrinterSetup(this))
        return;
    auto job = std::make_unique<ui::PrintJob>(windowTitle(), PrintOrientation());
    if (!job->Begun()) {
        logmodel::ErrorBox(job->Error().toStdString());
        return;
    }
    QPointer<TMainGraph> self(this);
    {
        TPAbortForm progress(job, this);
        progress.show();
        QApplication::processEvents();
        if (self && job)
            PrintWindow(job->Printer(), job->Painter());
    }
    // Cancelled: the job is gone and nothing was written.
    if (job && !job->End())
        logmodel::ErrorBox(job->Error().toStdString());
}

void TMainGraph::PrintWindow(QPrinter& /*printer*/, QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    const int32_t pageWidth = device->width();
    const int32_t pageHeight = device->height();
    const bool landscape = pageWidth > pageHeight;
    const QFont saved = painter.font();
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSize(12);
    painter.setFont(font);
    const QFontMetrics metrics(font, const_cast<QPaintDevice*>(device));
    const int32_t h = metrics.height();
    const PageHeader header = StoredPageHeader();
    painter.setPen(Qt::black);
    const int32_t headerHeight = PrintPageHeader(painter, pageWidth, header);
    std::vector<ValueCell> rows;
    int32_t valuesWidth = 0;
    for (int32_t r = 0; r < valuesRows_; ++r) {
        ValueCell name = ValuesCellText(state_, files_, r, 0);
        const ValueCell value = ValuesCellText(state_, files_, r, 1);
        name.Text += " " + value.Text;
        valuesWidth =
            std::max(valuesWidth, int32_t(metrics.horizontalAdvance(ui::ToQString(name.Text))));
        rows.push_back(std::move(name));
    }
    const GraphPrintLayout layout =
        PrintLayoutOf(pageWidth, pageHeight, h, headerHeight, valuesWidth, landscape);

    // The print shows the zoom window as it stands, without the scroll box's extension.
    state_.DrawnStart = state_.ZoomStart;
    state_.DrawnEnd = state_.ZoomEnd;
    {
        // The drawing keeps its own small margins inside these, with the axis labels below.
        const int32_t width = layout.Right;
        const int32_t height = layout.Bottom;
        QtGraphCanvas canvas(painter, width, height);
        DrawPrintedPlots(state_, files_, canvas, layout.Left, layout.Top, width, height, landscape);
    }
    // The paper was filled over the whole page's top: the header and title go on again.
    painter.setFont(font);
    painter.setPen(Qt::black);
    PrintPageHeader(painter, pageWidth, header);
    QFont title = font;
    title.setPointSize(14);
    title.setBold(true);
    title.setUnderline(true);
    painter.setFont(title);
    const std::string caption =
        std::filesystem::path(ui::FromQString(windowTitle())).filename().string();
    PrintCentredTitle(painter, 0, pageWidth, ui::ToQString(caption), headerHeight);
    painter.setFont(font);
    int32_t y = headerHeight + h;
    for (const ValueCell& row : rows) {
        painter.setPen(ToQColor(row.TextColour));
        painter.drawText(QRect(layout.ValuesLeft, y, pageWidth - layout.ValuesLeft, h),
                         Qt::AlignLeft | Qt::AlignTop, ui::ToQString(row.Text));
        y += h;
    }
    painter.setFont(saved);
    InvalidatePaper();
    update();
}

} // namespace qyr::graphs
