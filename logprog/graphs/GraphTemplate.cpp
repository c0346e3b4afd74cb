/*
 * Turns graph, histogram and XY plot windows into items of a structured template file and back,
 * and moves plot settings between such a template and a GraphState. Reading walks from the
 * template item to its windows and their plots and overlays through one session handle, whose open
 * item is the shared position, so a helper must close what it opened before returning. Writing
 * mirrors that walk and passes its building calls through a Steps object that keeps the first
 * failure. SavePlots numbers other files in the order OtherFileSessions lists them, and ApplyPlots
 * expects its fileMap in that order. BeginTemplate has to run before plots are applied, since the
 * choices and placeholders gather in the state.
 */
#include "logprog/graphs/GraphTemplate.h"

#include "logprog/graphs/HistogramModel.h"
#include "logprog/graphs/XYPlotModel.h"

#include "logprog/model/DataAccess.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/os/WholeFile.h"

#include <algorithm>
#include <cmath>

namespace qyr::graphs {

namespace vlm = logmodel::vlm;
using logmodel::SessionHandle;

namespace {

// Item types and values of a template file.
namespace item {
constexpr uint16_t Overlay = 110; // an overlay entry, a bar bound, an XY channel
constexpr uint16_t Template = 139;
constexpr uint16_t Window = 140;
constexpr uint16_t Plot = 141; // a plot, or a channel condition
} // namespace item
namespace value {
constexpr uint16_t Name = 1002;
// What a value means depends on the item holding it: Lower and Upper are the y limits of a plot
// entry, but the start and end of the automatic ranges in a histogram window.
constexpr uint16_t Lower = 1005;
constexpr uint16_t Upper = 1006;
// 0 is the graph's own file, n the n-th other file counted from 1.
constexpr uint16_t FileRef = 1029;
constexpr uint16_t Colour = 1032;
constexpr uint16_t ColourMode = 1034;
constexpr uint16_t Count = 1041; // other files, or bars
constexpr uint16_t Radius = 1044;
constexpr uint16_t Limit = 1056;
// Written as 2 for above the limit and 1 otherwise; any reading but 2 counts as not above.
constexpr uint16_t Sense = 1057;
constexpr uint16_t Join = 1058;
constexpr uint16_t Kind = 1076;
constexpr uint16_t State = 1077;
constexpr uint16_t Width = 1078;
constexpr uint16_t Height = 1079;
constexpr uint16_t Left = 1080;
constexpr uint16_t Top = 1081;
constexpr uint16_t AutoRanges = 1082;
// The lines have no on/off value in the file: a line that is off is simply not written.
constexpr uint16_t Line1 = 1087;
constexpr uint16_t Line2 = 1088;
} // namespace value

// Nullopt means the value could not be had, which callers keep apart from a text that is there:
// AddChoices files the boundary lines of a nameless entry under "-".
std::optional<std::string> Text(uint16_t id, SessionHandle s)
{
    std::string text;
    if (!vlm::GetText(id, text, s))
        return std::nullopt;
    return text;
}

// A value that is no number counts as absent: no limit, line or place is made of it.
std::optional<double> Real(uint16_t id, SessionHandle s)
{
    double v = 0;
    if (!vlm::GetF64(id, v, s) || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Widened to a signed 32-bit number so callers can use -1 for absent and clamp without wrapping.
std::optional<int32_t> Word(uint16_t id, SessionHandle s)
{
    uint16_t v = 0;
    if (!vlm::GetU16(id, v, s))
        return std::nullopt;
    return int32_t(v);
}

std::optional<int32_t> Byte(uint16_t id, SessionHandle s)
{
    uint8_t v = 0;
    if (!vlm::GetU8(id, v, s))
        return std::nullopt;
    return int32_t(v);
}

// Real has already dropped NaN, which clamp would let through.
double Percent(double v)
{
    return std::clamp(v, 0.0, 100.0);
}

TemplatePlacement ReadPlacement(SessionHandle s)
{
    TemplatePlacement p;
    const std::optional<int32_t> state = Word(value::State, s);
    // A missing state becomes -1, distinct from a stored 0; a stored 7 is taken as 2 and then
    // needs a full place like any other 2.
    p.State = state ? std::clamp(*state, 0, 2) : -1;
    if (p.State != 2)
        return p;
    const auto left = Real(value::Left, s), top = Real(value::Top, s);
    const auto width = Real(value::Width, s), height = Real(value::Height, s);
    if (!left || !top || !width || !height) {
        p.State = -1; // a normal window without its place stays where it is
        return p;
    }
    p.Left = Percent(*left);
    p.Top = Percent(*top);
    p.Width = Percent(*width);
    p.Height = Percent(*height);
    return p;
}

// Reads the values of the item now open in s and leaves it open, so the same code serves a plot
// item and an overlay item within it. Only overlays carry a file reference, as a base entry
// belongs to the graph's own file.
TemplateEntry ReadEntry(SessionHandle s, bool overlay)
{
    TemplateEntry e;
    if (overlay)
        e.FileRef = Word(value::FileRef, s).value_or(0);
    e.Name = Text(value::Name, s);
    if (const auto colour = Word(value::Colour, s))
        e.Colour = std::min(*colour, 15);
    // The limits count only as a pair: with one of them missing or not finite both stay unset, as
    // half a range gives no scale.
    const auto lower = Real(value::Lower, s), upper = Real(value::Upper, s);
    if (lower && upper) {
        e.Lower = lower;
        e.Upper = upper;
    }
    e.Line1 = Real(value::Line1, s);
    e.Line2 = Real(value::Line2, s);
    return e;
}

TemplateCondition ReadCondition(SessionHandle s, bool joined)
{
    TemplateCondition c;
    // The first condition has nothing before it to join to, so its Join keeps the default of the
    // type.
    if (joined)
        c.Join = std::clamp(Byte(value::Join, s).value_or(0), 0, 2);
    c.Channel = Text(value::Name, s);
    c.Above = Byte(value::Sense, s).value_or(0) == 2;
    c.Limit = Real(value::Limit, s).value_or(0);
    return c;
}

// Reads at most that many conditions, but the first is taken before the count is looked at, so
// most must be 1 or more. NextItem moves the open position along the siblings, which is why a
// single CloseItem ends the walk however many were read.
std::vector<TemplateCondition> ReadConditions(SessionHandle s, size_t most)
{
    std::vector<TemplateCondition> conditions;
    if (!vlm::OpenItem(item::Plot, 0, s))
        return conditions;
    conditions.push_back(ReadCondition(s, false));
    while (conditions.size() < most && vlm::NextItem(s))
        conditions.push_back(ReadCondition(s, true));
    vlm::CloseItem(s);
    return conditions;
}

void ReadGraphWindow(SessionHandle s, TemplateWindow& w)
{
    w.OtherFiles = Word(value::Count, s);
    // Plots beyond the three a graph can hold are ignored: a file with five gives the first three.
    const int32_t plots = std::min<int32_t>(vlm::GetItemCount(item::Plot, s), PlotCount);
    for (int32_t i = 0; i < plots; ++i) {
        // A plot that will not open ends the list, and those read before it are kept.
        if (!vlm::OpenItem(item::Plot, i, s))
            break;
        TemplatePlot plot;
        plot.Base = ReadEntry(s, false);
        if (vlm::OpenItem(item::Overlay, 0, s)) {
            do
                plot.Overlays.push_back(ReadEntry(s, true));
            while (vlm::NextItem(s));
            vlm::CloseItem(s);
        }
        vlm::CloseItem(s);
        w.Plots.push_back(std::move(plot));
    }
}

void ReadHistogram(SessionHandle s, TemplateHistogramSettings& h)
{
    h.Channel = Text(value::Name, s);
    h.Conditions = ReadConditions(s, 3);
    // Clamped before the bounds are read, because the loop and the final count below both measure
    // against this number.
    h.Bars = ClampBars(Word(value::Count, s).value_or(10));
    h.AutoStart = Real(value::Lower, s).value_or(0);
    h.AutoEnd = Real(value::Upper, s).value_or(0);
    h.AutoRanges = Byte(value::AutoRanges, s).value_or(1) != 0;
    if (h.AutoRanges)
        return;
    // A histogram needs one bound more than it has bars. With 10 bars the loop goes on while the
    // count is at most 10, so the 11th bound is still added; then the size test fails and NextItem
    // is not called again.
    if (vlm::OpenItem(item::Overlay, 0, s)) {
        do {
            const std::optional<double> bound = Real(value::Limit, s);
            // A missing or non-finite bound ends the list, which leaves too few bounds and so
            // leads to the automatic ranges below.
            if (!bound)
                break;
            h.Bounds.push_back(*bound);
        } while (int32_t(h.Bounds.size()) <= h.Bars && vlm::NextItem(s));
        vlm::CloseItem(s);
    }
    // Too few bounds for the bars: the automatic ranges instead of bars over nothing.
    if (int32_t(h.Bounds.size()) != h.Bars + 1) {
        h.Bounds.clear();
        h.AutoRanges = true;
    }
}

void ReadXY(SessionHandle s, TemplateXYSettings& xy)
{
    // The overlay items are told apart by position alone: X, then Y, then colour. HasChannels
    // records that the items exist, even where their names are absent.
    if (vlm::OpenItem(item::Overlay, 0, s)) {
        xy.HasChannels = true;
        xy.X = Text(value::Name, s);
        if (vlm::NextItem(s)) {
            xy.Y = Text(value::Name, s);
            if (vlm::NextItem(s))
                xy.Colour = Text(value::Name, s);
        }
        vlm::CloseItem(s);
    }
    xy.Conditions = ReadConditions(s, 2);
    xy.Radius = ClampPointRadius(Word(value::Radius, s).value_or(0));
    if (const auto mode = Word(value::ColourMode, s))
        xy.ColourMode = ClampColourMode(*mode);
}

// Each library step of a save, stopped at the first failure with its text kept.
class Steps
{
public:
    // The argument is evaluated before this runs, so a library call inside step(...) is made even
    // after an earlier failure; loops therefore test Ok() as well. The result is the state of the
    // whole save, not of this call: once one step failed, a later success still returns false. The
    // library's error text is taken at once, before another call can replace it.
    bool operator()(bool ok)
    {
        if (ok_ && !ok) {
            ok_ = false;
            error_ = vlm::GetLastVEStr();
        }
        return ok_;
    }
    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }

private:
    bool ok_ = true;
    std::string error_;
};

// Writes only what is set, so that ReadEntry finds the rest absent and leaves it unset. The values
// go to the item now open, and overlay must match the flag used in reading.
void WriteEntry(Steps& step, SessionHandle s, const TemplateEntry& e, bool overlay)
{
    if (overlay)
        step(vlm::PutU16(value::FileRef, uint16_t(std::clamp(e.FileRef, 0, 65535)), s));
    if (e.Name)
        step(vlm::PutText(value::Name, *e.Name, s));
    if (e.Colour)
        step(vlm::PutU16(value::Colour, uint16_t(std::clamp(*e.Colour, 0, 15)), s));
    if (e.Lower && e.Upper) {
        step(vlm::PutF64(value::Lower, *e.Lower, s));
        step(vlm::PutF64(value::Upper, *e.Upper, s));
    }
    if (e.Line1)
        step(vlm::PutF64(value::Line1, *e.Line1, s));
    if (e.Line2)
        step(vlm::PutF64(value::Line2, *e.Line2, s));
}

void WriteConditions(Steps& step, SessionHandle s, const std::vector<TemplateCondition>& cs)
{
    // With no conditions no item is made at all, and ReadConditions then gives an empty list.
    if (cs.empty() || !step(vlm::InsertItemBlocks(item::Plot, uint16_t(cs.size()), s)))
        return;
    for (size_t k = 0; k < cs.size() && step.Ok(); ++k) {
        if (!step(vlm::OpenItem(item::Plot, int32_t(k), s)))
            return;
        const TemplateCondition& c = cs[k];
        if (k > 0)
            step(vlm::PutU8(value::Join, uint8_t(std::clamp(c.Join, 0, 2)), s));
        if (c.Channel)
            step(vlm::PutText(value::Name, *c.Channel, s));
        step(vlm::PutU8(value::Sense, c.Above ? 2 : 1, s));
        step(vlm::PutF64(value::Limit, c.Limit, s));
        step(vlm::CloseItem(s));
    }
}

void WriteWindow(Steps& step, SessionHandle s, const TemplateWindow& w)
{
    if (!step(vlm::InsertItemBlocks(item::Window, 1, s)) ||
        !step(vlm::OpenItem(item::Window, 65535, s)))
        return;
    step(vlm::PutU16(value::Kind, uint16_t(w.Kind), s));
    // A window read without its state keeps none, so it stays where it is when applied.
    const int32_t state = std::min(w.Place.State, 2);
    if (state >= 0)
        step(vlm::PutU16(value::State, uint16_t(state), s));
    // The place goes with state 2 only, the one state for which ReadPlacement looks for it. The
    // percentages are written as they are and clamped when read: a width of 120 comes back as 100.
    if (state == 2) {
        step(vlm::PutF64(value::Left, w.Place.Left, s));
        step(vlm::PutF64(value::Top, w.Place.Top, s));
        step(vlm::PutF64(value::Width, w.Place.Width, s));
        step(vlm::PutF64(value::Height, w.Place.Height, s));
    }
    switch (w.Kind) {
    case TemplateGraph:
        if (w.OtherFiles)
            step(vlm::PutU16(value::Count, uint16_t(std::clamp(*w.OtherFiles, 0, 65535)), s));
        // The blocks are made for all plots at once and then opened by index, while overlays are
        // inserted one by one inside their plot.
        if (w.Plots.empty() ||
            !step(vlm::InsertItemBlocks(item::Plot, uint16_t(w.Plots.size()), s)))
            break;
        for (size_t i = 0; i < w.Plots.size() && step.Ok(); ++i) {
            if (!step(vlm::OpenItem(item::Plot, int32_t(i), s)))
                break;
            WriteEntry(step, s, w.Plots[i].Base, false);
            for (const TemplateEntry& overlay : w.Plots[i].Overlays) {
                // Leaving the loop here still reaches the CloseItem of the plot, but the step has
                // failed by then, so the outer loop ends and the session is not saved.
                if (!step(vlm::InsertItemBlocks(item::Overlay, 1, s)) ||
                    !step(vlm::OpenItem(item::Overlay, 65535, s)))
                    break;
                WriteEntry(step, s, overlay, true);
                step(vlm::CloseItem(s));
            }
            step(vlm::CloseItem(s));
        }
        break;
    case TemplateHistogram: {
        const TemplateHistogramSettings& h = w.Histogram;
        if (h.Channel)
            step(vlm::PutText(value::Name, *h.Channel, s));
        WriteConditions(step, s, h.Conditions);
        // Clamped once and used for the stored count, the test for manual ranges and the number of
        // blocks, so the three cannot disagree.
        const int32_t bars = ClampBars(h.Bars);
        step(vlm::PutU16(value::Count, uint16_t(bars), s));
        step(vlm::PutF64(value::Lower, h.AutoStart, s));
        step(vlm::PutF64(value::Upper, h.AutoEnd, s));
        // Manual ranges are written only with exactly one bound more than bars, 11 for 10 bars;
        // anything else is stored as automatic, as ReadHistogram would take it anyway.
        const bool manual = !h.AutoRanges && int32_t(h.Bounds.size()) == bars + 1;
        step(vlm::PutU8(value::AutoRanges, manual ? 0 : 1, s));
        if (!manual || !step(vlm::InsertItemBlocks(item::Overlay, uint16_t(bars + 1), s)))
            break;
        for (int32_t b = 0; b <= bars && step.Ok(); ++b) {
            if (!step(vlm::OpenItem(item::Overlay, b, s)))
                break;
            step(vlm::PutF64(value::Limit, h.Bounds[size_t(b)], s));
            step(vlm::CloseItem(s));
        }
        break;
    }
    case TemplateXYPlot: {
        const TemplateXYSettings& xy = w.XY;
        // Three items are made even when a name is unset, because the reader goes by position:
        // without a Y name the second item stays empty and the colour channel is still the third.
        if (xy.HasChannels && step(vlm::InsertItemBlocks(item::Overlay, 3, s)) &&
            step(vlm::OpenItem(item::Overlay, 0, s))) {
            const std::optional<std::string>* names[] = {&xy.X, &xy.Y, &xy.Colour};
            for (int k = 0; k < 3 && step.Ok(); ++k) {
                if (k > 0)
                    step(vlm::NextItem(s));
                if (*names[k])
                    step(vlm::PutText(value::Name, **names[k], s));
            }
            step(vlm::CloseItem(s));
        }
        WriteConditions(step, s, xy.Conditions);
        step(vlm::PutU16(value::Radius, uint16_t(ClampPointRadius(xy.Radius)), s));
        if (xy.ColourMode)
            step(vlm::PutU16(value::ColourMode, uint16_t(ClampColourMode(*xy.ColourMode)), s));
        break;
    }
    // Another kind is stored with its kind and place alone, and ReadGraphTemplateSession leaves it
    // out when reading.
    default:
        break;
    }
    // Each case leaves the switch by break, not return, so that the window is closed before the
    // next one is inserted beside it.
    step(vlm::CloseItem(s));
}

// The name under which an entry is saved, with a single space standing for no name to give: a
// closed file, an index past its channels, or an empty name.
std::string ChannelName(logmodel::DataFileLookup& files, const GraphState& state,
                        const PlotEntry& entry)
{
    if (entry.Missing()) {
        // A placeholder keeps the name the template gave it, so saving again loses nothing.
        const size_t k = size_t(-entry.Channel - 1);
        if (k < state.MissingChannels.size() && !state.MissingChannels[k].empty())
            return state.MissingChannels[k];
        return " ";
    }
    logmodel::TDA* tda = nullptr;
    if (!files.GetDataAccess(entry.Session, tda) || !tda || entry.Channel >= tda->ChannelCount)
        return " ";
    const std::string name = tda->GetChannelName(entry.Channel);
    return name.empty() ? " " : name;
}

// The saved choices of a channel (name, session).
void ChoicesOf(const GraphState& state, const std::string& name, int32_t session, TemplateEntry& e)
{
    // These loops do not stop at a match, so with several records for one channel the last one
    // counts.
    for (const ColourChoice& c : state.ColourChoices)
        if (c.ChannelName == name && c.Session == session)
            e.Colour = c.ColourIndex;
    for (const YLimit& l : state.YLimits)
        if (l.ChannelName == name && l.Session == session) {
            e.Lower = l.Lower;
            e.Upper = l.Upper;
        }
    for (const BoundaryLine& b : state.BoundaryLines)
        if (b.ChannelName == name && b.Session == session) {
            // The value of a line that is switched off is dropped here, so it does not survive a
            // save and a read.
            e.Line1 = b.Line1On ? std::optional<double>(b.Line1) : std::nullopt;
            e.Line2 = b.Line2On ? std::optional<double>(b.Line2) : std::nullopt;
        }
}

// Finds the record of a channel or appends one, so applying a choice twice overwrites it instead
// of adding a second. The reference points into the vector and holds only until the next record is
// added there.
template <class Record>
Record& RecordOf(std::vector<Record>& records, const std::string& name, int32_t session)
{
    for (Record& r : records)
        if (r.ChannelName == name && r.Session == session)
            return r;
    records.push_back({});
    records.back().ChannelName = name;
    records.back().Session = session;
    return records.back();
}

// The choices an entry of a template carries, under (name, session).
void AddChoices(GraphState& state, const TemplateEntry& e, int32_t session, bool boundary)
{
    const std::string name = e.Name.value_or("");
    if (e.Colour)
        RecordOf(state.ColourChoices, name, session).ColourIndex = std::clamp(*e.Colour, 0, 15);
    if (e.Lower && e.Upper) {
        YLimit& l = RecordOf(state.YLimits, name, session);
        l.Lower = *e.Lower;
        l.Upper = *e.Upper;
    }
    // Both lines are set together: an entry with only Line1 at 50 switches Line2 off and sets it
    // to 0, even if an earlier entry had set it.
    if (boundary && (e.Line1 || e.Line2)) {
        BoundaryLine& b = RecordOf(state.BoundaryLines, e.Name ? name : std::string("-"), session);
        b.Line1On = e.Line1.has_value();
        b.Line1 = e.Line1.value_or(0);
        b.Line2On = e.Line2.has_value();
        b.Line2 = e.Line2.value_or(0);
    }
}

} // namespace

// The session stays the caller's to close. NotATemplate leaves result empty; once the template
// item is open the answer is Ok, even if a window will not open and the list ends early.
TemplateRead ReadGraphTemplateSession(SessionHandle s, GraphTemplate& result)
{
    result = {};
    // Items are opened relative to the current position, and the caller may have left the session
    // anywhere.
    vlm::GotoRoot(s);
    if (!vlm::OpenItem(item::Template, 0, s))
        return TemplateRead::NotATemplate;
    const int32_t windows = vlm::GetItemCount(item::Window, s);
    for (int32_t k = 0; k < windows; ++k) {
        if (!vlm::OpenItem(item::Window, k, s))
            break;
        TemplateWindow w;
        const std::optional<int32_t> kind = Word(value::Kind, s);
        // A window without a kind gets -1, which falls outside the range test below and is left
        // out.
        w.Kind = kind.value_or(-1);
        w.Place = ReadPlacement(s);
        if (w.Kind == TemplateGraph)
            ReadGraphWindow(s, w);
        else if (w.Kind == TemplateHistogram)
            ReadHistogram(s, w.Histogram);
        else if (w.Kind == TemplateXYPlot)
            ReadXY(s, w.XY);
        vlm::CloseItem(s);
        // Kinds this program has no window for are left out.
        if (w.Kind >= TemplateGraph && w.Kind <= TemplateXYPlot)
            result.Windows.push_back(std::move(w));
    }
    vlm::CloseItem(s);
    return TemplateRead::Ok;
}

TemplateRead ReadGraphTemplate(const std::string& fileName, GraphTemplate& result)
{
    result = {};
    // OpenSession may leave this at -1, which tells the failure path that there is no handle to
    // close.
    SessionHandle s = -1;
    if (!vlm::OpenSession(fileName, s)) {
        // The library allocates a handle also when the read fails.
        if (s >= 0)
            vlm::CloseSession(s);
        // A file that can be read but is no structured file (an export template) is no graph
        // template either; only what cannot be read at all cannot be opened.
        return os::ReadProblem(fileName).empty() ? TemplateRead::NotATemplate
                                                 : TemplateRead::CannotOpen;
    }
    const TemplateRead read = ReadGraphTemplateSession(s, result);
    vlm::CloseSession(s);
    return read;
}

// error is written only on failure, and the file only when each step before the save succeeded.
bool WriteGraphTemplate(const std::string& fileName, const GraphTemplate& t, std::string& error)
{
    SessionHandle s = -1;
    if (!vlm::NewSession(s)) {
        error = vlm::GetLastVEStr();
        return false;
    }
    Steps step;
    vlm::GotoRoot(s);
    if (step(vlm::InsertItemBlocks(item::Template, 1, s)) &&
        step(vlm::OpenItem(item::Template, 0, s))) {
        for (const TemplateWindow& w : t.Windows) {
            if (!step.Ok())
                break;
            WriteWindow(step, s, w);
        }
        step(vlm::CloseItem(s));
    }
    // The library writes beside the target and renames: a failure leaves no part of a file.
    if (step.Ok())
        step(vlm::SaveSession(fileName, s));
    // The session is closed whether or not the save worked; the error text was copied when the
    // step failed, so closing cannot disturb it.
    vlm::CloseSession(s);
    if (!step.Ok())
        error = step.Error();
    return step.Ok();
}

// Lists each other file once, in the order first met over the plots in use. With own session 4 and
// plots of sessions 4, 7 and 4, 2, 7 the result is 7, 2. This order is the numbering of the file
// references, so a change here would make references and file map disagree.
std::vector<int32_t> OtherFileSessions(const GraphState& state)
{
    std::vector<int32_t> others;
    const int32_t lines = std::clamp(state.NumLines, 1, PlotCount);
    for (int32_t p = 0; p < lines; ++p)
        for (const PlotEntry& e : state.Plots[size_t(p)])
            if (e.Session != state.Session &&
                std::find(others.begin(), others.end(), e.Session) == others.end())
                others.push_back(e.Session);
    return others;
}

void SavePlots(const GraphState& state, logmodel::DataFileLookup& files, TemplateWindow& window)
{
    window.Kind = TemplateGraph;
    const std::vector<int32_t> others = OtherFileSessions(state);
    window.OtherFiles = int32_t(others.size());
    window.Plots.clear();
    const int32_t lines = std::clamp(state.NumLines, 1, PlotCount);
    for (int32_t p = 0; p < lines; ++p) {
        const auto& entries = state.Plots[size_t(p)];
        TemplatePlot plot;
        for (size_t i = 0; i < entries.size(); ++i) {
            const PlotEntry& entry = entries[i];
            TemplateEntry e;
            const std::string name = ChannelName(files, state, entry);
            e.Name = name;
            ChoicesOf(state, name, entry.Session, e);
            // The first entry becomes the base and carries no file reference; ApplyPlots gives it
            // the graph's own session.
            if (i == 0) {
                plot.Base = std::move(e);
                continue;
            }
            const auto at = std::find(others.begin(), others.end(), entry.Session);
            // Counted from 1, as 0 is the own file: with others 7, 2 an overlay of session 2 gets
            // reference 2. The search finds nothing for the own session, so that case is decided
            // first.
            e.FileRef = entry.Session == state.Session ? 0 : int32_t(at - others.begin()) + 1;
            plot.Overlays.push_back(std::move(e));
        }
        // An empty plot is still written, so the number of plots and the position of those after
        // it are kept.
        if (entries.empty())
            plot.Base.Name = " ";
        window.Plots.push_back(std::move(plot));
    }
}

// Placeholders still in the plot lists lose their names here, so the plots should be replaced
// right after.
void BeginTemplate(GraphState& state)
{
    state.ColourChoices.clear();
    state.YLimits.clear();
    state.BoundaryLines.clear();
    state.MissingChannels.clear();
}

int32_t ResolveTemplateChannel(GraphState& state, logmodel::DataFileLookup& files, int32_t session,
                               const std::optional<std::string>& name)
{
    logmodel::TDA* tda = nullptr;
    // This -1 adds no placeholder and so refers to no name of its own. ApplyPlots checks that the
    // own file is open before resolving a base entry, and drops an overlay with a negative
    // channel.
    if (session < 0 || !files.GetDataAccess(session, tda) || !tda)
        return -1;
    if (name) {
        const int32_t channel = tda->FindChannel(*name);
        if (channel >= 0)
            return channel;
    }
    // A placeholder that names what the template asked for, so -k always reads element k - 1.
    state.MissingChannels.push_back(name.value_or(" "));
    // The size after the push makes the first placeholder -1, which is element 0.
    return -int32_t(state.MissingChannels.size());
}

// Replaces the plot lists and adds the choices. fileMap holds the session for each file reference
// from 1 up, negative where no file was given. The rows and the time shifts parallel to the plots
// are not touched, so RebuildRows has to follow. A template without plots changes nothing.
void ApplyPlots(GraphState& state, logmodel::DataFileLookup& files, const TemplateWindow& window,
                const std::vector<int32_t>& fileMap)
{
    if (window.Plots.empty())
        return;
    logmodel::TDA* own = nullptr;
    const bool ownOpen = files.GetDataAccess(state.Session, own) && own;
    state.NumLines = std::clamp(int32_t(window.Plots.size()), 1, PlotCount);
    for (int32_t p = 0; p < state.NumLines; ++p) {
        const TemplatePlot& plot = window.Plots[size_t(p)];
        auto& entries = state.Plots[size_t(p)];
        // When the own file is not open the entry stays at channel 0 and no placeholder is made.
        entries.assign(1, PlotEntry{state.Session, 0});
        if (ownOpen)
            entries[0].Channel =
                ResolveTemplateChannel(state, files, state.Session, plot.Base.Name);
        AddChoices(state, plot.Base, state.Session, true);
        for (const TemplateEntry& overlay : plot.Overlays) {
            int32_t session = state.Session;
            if (overlay.FileRef != 0) {
                const size_t k = size_t(overlay.FileRef - 1);
                // Reference 2 reads fileMap[1]; one past the end of the map skips the overlay
                // together with its choices.
                if (overlay.FileRef < 0 || k >= fileMap.size())
                    continue;
                session = fileMap[k];
            }
            if (session < 0)
                continue;
            const int32_t channel = ResolveTemplateChannel(state, files, session, overlay.Name);
            // A missing overlay is left out of the plot, whereas a missing base stays as a
            // placeholder to hold the first position. The choices below are added either way.
            if (channel >= 0)
                entries.push_back({session, channel});
            AddChoices(state, overlay, session, overlay.Name.has_value());
        }
    }
}

std::string OverlayFilesText(int32_t n)
{
    if (n == 1)
        return "This template requires an additonal data file to overlay. Select the file to "
               "add. If the additional file is not specified, the overlays used by this file "
               "will not be drawn.";
    return "This template requires " + std::to_string(n) +
           " additional data files to overlay. Select the files to add. If additional files "
           "are not specified, some overlays may not be drawn.";
}

// Each number is rounded on its own, halves away from zero: 50 percent of 1001 pixels is 500.5 and
// gives 501. A left and a width of 50 percent then add up to 1002, one pixel past the edge.
PixelPlace PlaceInClient(const TemplatePlacement& place, int32_t clientWidth, int32_t clientHeight)
{
    auto px = [](int32_t size, double percent) {
        return int32_t(std::lround(size * percent / 100.0));
    };
    return {px(clientWidth, place.Left), px(clientHeight, place.Top), px(clientWidth, place.Width),
            px(clientHeight, place.Height)};
}

// The way back from pixels to percent, filled only for state 2. Nothing is clamped here, so a
// window partly outside the client area gives values below 0 or above 100 until they are read back
// from a file.
TemplatePlacement PlacementOf(int32_t state, int32_t left, int32_t top, int32_t width,
                              int32_t height, int32_t clientWidth, int32_t clientHeight)
{
    TemplatePlacement p;
    p.State = state;
    if (state != 2)
        return p;
    // The conversion to double comes before the division, so 320 of 1280 gives 25 and not 0. A
    // client area without size gives 0 instead of a division by zero.
    auto percent = [](int32_t v, int32_t size) { return size > 0 ? double(v) / size * 100 : 0.0; };
    p.Left = percent(left, clientWidth);
    p.Top = percent(top, clientHeight);
    p.Width = percent(width, clientWidth);
    p.Height = percent(height, clientHeight);
    return p;
}

} // namespace qyr::graphs
