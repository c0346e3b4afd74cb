// Graph templates on the graph window: saving the graph and its open analysis windows, and
// applying a template with the overlay files the user picks.
#include "logprog/graphs/TMainGraph.h"

#include "logprog/graphs/ChanStats.h"
#include "logprog/graphs/GraphHost.h"
#include "logprog/graphs/GraphTemplate.h"
#include "logprog/graphs/HistogramModel.h"
#include "logprog/graphs/LapTimes.h"
#include "logprog/graphs/THistogram.h"
#include "logprog/graphs/TTempOverSel.h"
#include "logprog/graphs/TXYPlot.h"

#include "logprog/model/DataAccess.h"
#include "logprog/model/LogMessages.h"
#include "platform/os/WholeFile.h"
#include "platform/ui/Dialogs.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScrollBar>

namespace qyr::graphs {

namespace {

// The MDI frame around a window, or null when its parent is something else or it has none. Callers
// then treat the window itself as the thing to measure and move.
QMdiSubWindow* SubOf(QWidget& window)
{
    return qobject_cast<QMdiSubWindow*>(window.parentWidget());
}

// The work area's client size: what the percentages of a template are of.
QSize ClientOf(QWidget& placed)
{
    // A subwindow's geometry is relative to the area's viewport, so the viewport's size is the
    // base of the percentages, not that of the area with its frame and scroll bars. A subwindow
    // that belongs to no area falls through to its parent's size.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(&placed); sub && sub->mdiArea())
        return sub->mdiArea()->viewport()->size();
    return placed.parentWidget() ? placed.parentWidget()->size() : QSize();
}

// Geometry and state are read from the MDI frame when there is one, because that is the widget
// PlaceWindow later moves. The two must agree on this choice, or a saved place would not come back
// the same.
TemplatePlacement PlacementOfWindow(QWidget& window)
{
    QMdiSubWindow* sub = SubOf(window);
    QWidget& placed = sub ? static_cast<QWidget&>(*sub) : window;
    const int32_t state = placed.isMaximized() ? 0 : placed.isMinimized() ? 1 : 2;
    const QRect g = placed.geometry();
    const QSize client = ClientOf(placed);
    return PlacementOf(state, g.x(), g.y(), g.width(), g.height(), client.width(), client.height());
}

// Gives no name for a null file or an index outside 0..ChannelCount - 1. Placeholder channels (-1,
// -2 ...) therefore also end up without a name here.
std::optional<std::string> NameOf(logmodel::TDA* tda, int32_t channel)
{
    if (!tda || channel < 0 || channel >= tda->ChannelCount)
        return std::nullopt;
    return tda->GetChannelName(channel);
}

// Join is 0 for the first condition, which has nothing before it to be joined to.
TemplateCondition ConditionOf(logmodel::TDA* tda, const ChannelCondition& c, int32_t join)
{
    return {NameOf(tda, c.Channel), c.Above, c.Limit, join};
}

TemplateWindow PlacedWindow(int32_t kind, QWidget& window)
{
    TemplateWindow w;
    w.Kind = kind;
    w.Place = PlacementOfWindow(window);
    return w;
}

TemplateWindow HistogramWindow(THistogram& h, logmodel::DataFileLookup& files)
{
    TemplateWindow w = PlacedWindow(TemplateHistogram, h);
    const HistoSettings& s = h.Settings();
    logmodel::TDA* tda = nullptr;
    const bool open = files.GetDataAccess(h.Session(), tda) && tda;
    TemplateHistogramSettings& t = w.Histogram;
    // Channel names can only be looked up while the session's file is open. Without it the channel
    // and conditions stay empty, but bars and ranges are still saved below.
    if (open) {
        t.Channel = NameOf(tda, s.BaseChannel);
        // Each condition is saved only if the one before it was, so the list has no gaps and its
        // index matches Mods again when applied. With all three in use the joins stored are 0,
        // Join2, Join3.
        if (s.When) {
            t.Conditions.push_back(ConditionOf(tda, s.Mods[0], 0));
            if (s.Join2 != JoinNone) {
                t.Conditions.push_back(ConditionOf(tda, s.Mods[1], s.Join2));
                if (s.Join3 != JoinNone)
                    t.Conditions.push_back(ConditionOf(tda, s.Mods[2], s.Join3));
            }
        }
    }
    // Clamped before the bounds are copied, since the count decides how many are taken: 10 bars
    // have 11 bounds, indexes 0 to 10. ApplyTemplate goes back to automatic ranges if the two
    // disagree.
    t.Bars = ClampBars(s.Bars);
    t.AutoStart = s.AutoStart;
    t.AutoEnd = s.AutoEnd;
    t.AutoRanges = s.AutoRanges;
    if (!s.AutoRanges)
        t.Bounds.assign(s.Bounds.begin(), s.Bounds.begin() + t.Bars + 1);
    return w;
}

TemplateWindow XYWindow(TXYPlot& xy, logmodel::DataFileLookup& files, const GraphState& graph)
{
    TemplateWindow w = PlacedWindow(TemplateXYPlot, xy);
    const XYSettings& s = xy.Settings();
    logmodel::TDA* tda = nullptr;
    TemplateXYSettings& t = w.XY;
    if (files.GetDataAccess(xy.Session(), tda) && tda) {
        t.HasChannels = true;
        t.X = NameOf(tda, s.XChannel);
        t.Y = NameOf(tda, s.YChannel);
        // NameOf returns nothing for a negative channel, so the name is then fetched from the
        // graph's list: -1 maps to index 0, -2 to index 1. The sign is tested as well because the
        // unsigned conversion alone says nothing about real channels.
        t.Colour = NameOf(tda, s.ColourChannel);
        // A colour channel the file lacked keeps the name the template gave it.
        if (const size_t k = size_t(-s.ColourChannel - 1);
            s.ColourChannel < 0 && k < graph.MissingChannels.size())
            t.Colour = graph.MissingChannels[k];
        if (s.When) {
            t.Conditions.push_back(ConditionOf(tda, s.Mod1, 0));
            if (s.Join2 != JoinNone)
                t.Conditions.push_back(ConditionOf(tda, s.Mod2, s.Join2));
        }
    }
    t.Radius = ClampPointRadius(s.PointRadius);
    t.ColourMode = ClampColourMode(s.ColourMode);
    return w;
}

// The other files a template needs: never more rows than overlay entries naming one.
int32_t OtherFilesAsked(const TemplateWindow& w)
{
    // Counts overlays of every plot as the upper limit, so a file count out of step with the plots
    // cannot ask for a huge list. With OtherFiles 5 and two overlays the result is 2; with no
    // count it is 0.
    size_t overlays = 0;
    for (const TemplatePlot& plot : w.Plots)
        overlays += plot.Overlays.size();
    return std::clamp<int32_t>(w.OtherFiles.value_or(0), 0, int32_t(overlays));
}

} // namespace

// Gathers the graph window first, then whichever analysis windows are open, and writes them in one
// go. ApplyTemplate works through the list in order, so the plots are applied before the analysis
// windows. A failed write is reported with the library's text.
void TMainGraph::SaveTemplate(const std::string& templateFile)
{
    GraphTemplate t;
    TemplateWindow graph = PlacedWindow(TemplateGraph, *this);
    SavePlots(state_, files_, graph);
    t.Windows.push_back(std::move(graph));
    if (QWidget* stats = OwnedWindowOf(OwnedWindow::Statistics))
        t.Windows.push_back(PlacedWindow(TemplateStatistics, *stats));
    if (QWidget* laps = OwnedWindowOf(OwnedWindow::LapTimes))
        t.Windows.push_back(PlacedWindow(TemplateLapTimes, *laps));
    if (auto* h = qobject_cast<THistogram*>(OwnedWindowOf(OwnedWindow::Histogram)))
        t.Windows.push_back(HistogramWindow(*h, files_));
    if (auto* xy = qobject_cast<TXYPlot*>(OwnedWindowOf(OwnedWindow::XYPlot)))
        t.Windows.push_back(XYWindow(*xy, files_, state_));
    std::string error;
    if (!WriteGraphTemplate(templateFile, t, error))
        logmodel::ErrorBox("Error saving template\n" + error);
}

// The counterpart of PlacementOfWindow. The percentages count only in state 2; the maximised and
// minimised states ignore them.
void TMainGraph::PlaceWindow(QWidget& window, const TemplatePlacement& place)
{
    QMdiSubWindow* sub = SubOf(window);
    QWidget& placed = sub ? static_cast<QWidget&>(*sub) : window;
    switch (place.State) {
    case 0:
        placed.showMaximized();
        break;
    case 1:
        placed.showMinimized();
        break;
    case 2: {
        // The window leaves any maximised or minimised state before it is measured and moved. In a
        // client area of 1000 x 800, Left 25 and Width 50 then give a left edge of 250 and a width
        // of 500 pixels.
        placed.showNormal();
        const QSize client = ClientOf(placed);
        const PixelPlace p = PlaceInClient(place, client.width(), client.height());
        placed.setGeometry(p.Left, p.Top, p.Width, p.Height);
        break;
    }
    default:
        break; // no place in the template: the window stays where it is
    }
}

bool TMainGraph::ApplyTemplate(const std::string& templateFile)
{
    // Empties the missing channel list once for the whole template. The graph, histogram and XY
    // plot all resolve names against that same list, so placeholder numbers run on from one window
    // to the next and must not be reset between them.
    BeginTemplate(state_);
    GraphTemplate t;
    switch (ReadGraphTemplate(templateFile, t)) {
    case TemplateRead::CannotOpen:
        logmodel::ErrorBox("Error opening template " + logmodel::vlm::OpenFailure(templateFile), 2);
        return false;
    case TemplateRead::NotATemplate:
        logmodel::ErrorBox(os::TextFileAndReason(NotATemplateText, templateFile));
        return false;
    case TemplateRead::Ok:
        break;
    }
    // The chooser below runs a nested event loop in which this graph can be closed and destroyed.
    // The pointer turns null then, so it is tested before members are used again.
    QPointer<TMainGraph> self(this);
    auto bringForward = [this] {
        if (QMdiSubWindow* sub = SubOf(*this); sub && sub->mdiArea())
            sub->mdiArea()->setActiveSubWindow(sub);
        raise();
    };
    // An analysis window already open is reused and given the template's settings; one is created
    // only when missing. Kinds not listed in the switch are skipped.
    for (const TemplateWindow& w : t.Windows) {
        if (!self)
            return false;
        switch (w.Kind) {
        case TemplateGraph: {
            // Ready stays false until the plots are applied, including the time the chooser is
            // open and events are still being handled.
            state_.Ready = false;
            PlaceWindow(*this, w.Place);
            std::vector<int32_t> fileMap;
            if (const int32_t n = OtherFilesAsked(w); n >= 1) {
                os::ShowMessage(OverlayFilesText(n), "Information", os::MsgIcon::Information,
                                os::MsgButtons::Ok);
                // Every file starts as -1, no session. If the user cancels, the map stays that way
                // and overlays from other files are left out, while those of the graph's own file
                // remain.
                fileMap.assign(size_t(n), -1);
                TTempOverSel chooser(dynamic_cast<GraphHost*>(mainWindow_.data()), this);
                chooser.FillFileList();
                chooser.SetRowCount(n);
                const bool ok = ui::ExecModal(chooser) == ui::mrOk;
                if (!self)
                    return false;
                if (ok)
                    chooser.GetSessions(fileMap);
            }
            ApplyPlots(state_, files_, w, fileMap);
            state_.Ready = true;
            RebuildRows();
            update();
            break;
        }
        case TemplateLapTimes:
        case TemplateStatistics: {
            const OwnedWindow kind =
                w.Kind == TemplateLapTimes ? OwnedWindow::LapTimes : OwnedWindow::Statistics;
            if (!OwnedWindowOf(kind)) {
                bringForward();
                if (kind == OwnedWindow::LapTimes)
                    ShowLapTimes();
                else
                    ShowStatistics();
            }
            // Looked up again because the show call returns no pointer and the window may not have
            // been opened.
            if (QWidget* window = self ? OwnedWindowOf(kind) : nullptr)
                PlaceWindow(*window, w.Place);
            break;
        }
        case TemplateHistogram: {
            auto* h = qobject_cast<THistogram*>(OwnedWindowOf(OwnedWindow::Histogram));
            if (!h) {
                bringForward();
                h = new THistogram(*this);
                AddOwnedWindow(*this, OwnedWindow::Histogram, h);
                ShowInWorkArea(*h);
                ResizeClient(*h, QSize(520, 360));
            }
            // A template stores no session for its analysis windows, so they always take the
            // graph's.
            h->SetSession(state_.Session);
            HistoSettings& s = h->Settings();
            const TemplateHistogramSettings& th = w.Histogram;
            logmodel::TDA* tda = nullptr;
            // If the file is not open, the channels and conditions the window already had are
            // kept; only bars and ranges come from the template.
            if (files_.GetDataAccess(state_.Session, tda) && tda) {
                // A missing name is still listed in MissingChannels, but its placeholder is raised
                // to channel 0, so -2 becomes 0 and the histogram is never given a negative
                // channel.
                auto resolve = [this](const std::optional<std::string>& name) {
                    return std::max(0,
                                    ResolveTemplateChannel(state_, files_, state_.Session, name));
                };
                s.BaseChannel = resolve(th.Channel);
                s.When = !th.Conditions.empty();
                // Both joins are cleared first, so a template with fewer conditions does not keep
                // joins from the window's earlier settings.
                s.Join2 = s.Join3 = JoinNone;
                for (size_t k = 0; k < th.Conditions.size() && k < s.Mods.size(); ++k) {
                    const TemplateCondition& c = th.Conditions[k];
                    // Limit comes before Above here, the reverse of TemplateCondition.
                    s.Mods[k] = {resolve(c.Channel), c.Limit, c.Above};
                    if (k == 1)
                        s.Join2 = c.Join;
                    if (k == 2)
                        s.Join3 = c.Join;
                }
            }
            s.Bars = ClampBars(th.Bars);
            s.AutoStart = th.AutoStart;
            s.AutoEnd = th.AutoEnd;
            // Manual ranges are used only if the bounds fit the clamped bar count exactly: 10 bars
            // need 11. This also guards the copy below, which takes every bound in the template.
            s.AutoRanges = th.AutoRanges || int32_t(th.Bounds.size()) != s.Bars + 1;
            if (s.AutoRanges)
                SetAutoBounds(s);
            else
                std::copy(th.Bounds.begin(), th.Bounds.end(), s.Bounds.begin());
            h->SetConfirmed(true);
            h->SetReady(true);
            h->Calculate();
            h->update();
            PlaceWindow(*h, w.Place);
            break;
        }
        case TemplateXYPlot: {
            auto* xy = qobject_cast<TXYPlot*>(OwnedWindowOf(OwnedWindow::XYPlot));
            if (!xy) {
                bringForward();
                xy = new TXYPlot(*this);
                AddOwnedWindow(*this, OwnedWindow::XYPlot, xy);
                ShowInWorkArea(*xy);
                ResizeClient(*xy, QSize(520, 420));
            }
            xy->SetSession(state_.Session);
            XYSettings& s = xy->Settings();
            const TemplateXYSettings& tx = w.XY;
            logmodel::TDA* tda = nullptr;
            if (files_.GetDataAccess(state_.Session, tda) && tda) {
                auto resolve = [this](const std::optional<std::string>& name) {
                    return ResolveTemplateChannel(state_, files_, state_.Session, name);
                };
                // Without saved channels the axes stay as they are. The conditions below are
                // applied either way.
                if (tx.HasChannels) {
                    s.XChannel = std::max(0, resolve(tx.X));
                    s.YChannel = std::max(0, resolve(tx.Y));
                    // Not held at 0: a missing colour channel reads no data.
                    if (tx.Colour)
                        s.ColourChannel = resolve(tx.Colour);
                }
                s.When = !tx.Conditions.empty();
                s.Join2 = JoinNone;
                if (s.When)
                    s.Mod1 = {std::max(0, resolve(tx.Conditions[0].Channel)),
                              tx.Conditions[0].Limit, tx.Conditions[0].Above};
                if (tx.Conditions.size() > 1) {
                    s.Join2 = tx.Conditions[1].Join;
                    s.Mod2 = {std::max(0, resolve(tx.Conditions[1].Channel)),
                              tx.Conditions[1].Limit, tx.Conditions[1].Above};
                }
            }
            s.PointRadius = ClampPointRadius(tx.Radius);
            // A template without a colour mode means point density.
            s.ColourMode = ClampColourMode(tx.ColourMode.value_or(XYPointDensity));
            xy->SetConfirmed(true);
            xy->ResetRanges(true);
            xy->SetReady(true);
            PlaceWindow(*xy, w.Place);
            break;
        }
        default:
            break;
        }
    }
    // The test at the top of the loop does not cover the last window, so it is repeated before the
    // graph is touched.
    if (!self)
        return false;
    InvalidatePaper();
    update();
    return true;
}

} // namespace qyr::graphs
