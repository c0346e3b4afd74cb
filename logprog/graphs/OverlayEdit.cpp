/*
 * Edits a graph's plots as a working copy, where entry 0 of a plot is its base channel and the
 * entries after it are overlays, possibly from other files. It also tracks the files on offer and
 * the sessions already held. The edits change only these lists; at the end UsesOnOk compares the
 * overlays with the held sessions and tells the caller which to take and which to release.
 */
#include "logprog/graphs/OverlayEdit.h"

#include <algorithm>
#include <filesystem>

namespace qyr::graphs {

namespace {

bool Contains(const std::vector<int32_t>& list, int32_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string NameOf(logmodel::DataFileLookup& table, int32_t session)
{
    return std::filesystem::path(table.GetDataFileName(session)).filename().string();
}

bool ValidPlot(int32_t plot)
{
    return plot >= 0 && plot < PlotCount;
}

} // namespace

OverlayEdit::OverlayEdit(int32_t graphSession, Plots plots)
    : graph_(graphSession), plots_(std::move(plots))
{
    // Sessions the overlays already use count as held from the start, each once; the graph's own
    // session is left out.
    for (const auto& plot : plots_) {
        for (size_t e = 1; e < plot.size(); ++e) {
            if (plot[e].Session != graph_ && !Contains(held_, plot[e].Session))
                held_.push_back(plot[e].Session);
        }
    }
    files_ = {graph_};
}

void OverlayEdit::SetFiles(const std::vector<int32_t>& openSessions)
{
    // The graph's file stays at index 0, since a file's index is the number shown before its name.
    // The list is rebuilt, so a file from AddHeldFile stays only if openSessions has it.
    files_ = {graph_};
    for (int32_t s : openSessions) {
        if (s != graph_)
            files_.push_back(s);
    }
}

std::vector<std::string> OverlayEdit::FileListItems(logmodel::DataFileLookup& table) const
{
    std::vector<std::string> items;
    for (size_t k = 0; k < files_.size(); ++k)
        items.push_back(k == 0 ? NameOf(table, files_[k])
                               : std::to_string(k) + ":" + NameOf(table, files_[k]));
    return items;
}

void OverlayEdit::AddHeldFile(int32_t session)
{
    held_.push_back(session);
    added_.push_back(session);
    if (!Contains(files_, session))
        files_.push_back(session);
}

bool OverlayEdit::Add(int32_t plot, PlotEntry entry)
{
    if (!ValidPlot(plot))
        return false;
    auto& list = plots_[size_t(plot)];
    // The search includes entry 0, so the base channel cannot be added again as an overlay.
    if (std::find(list.begin(), list.end(), entry) != list.end())
        return false;
    list.push_back(entry);
    return true;
}

void OverlayEdit::AddAll(int32_t plot, int32_t session, const ChannelList& channels)
{
    for (const auto& [name, channel] : channels)
        Add(plot, PlotEntry{session, channel});
}

void OverlayEdit::Remove(int32_t plot, int32_t row)
{
    if (!ValidPlot(plot))
        return;
    auto& list = plots_[size_t(plot)];
    // Rows count overlays only: row 0 is entry 1, and the base cannot be removed here.
    const size_t entry = size_t(row) + 1;
    if (row >= 0 && entry < list.size())
        list.erase(list.begin() + std::ptrdiff_t(entry));
}

void OverlayEdit::RemoveAll(int32_t plot)
{
    // The size check also keeps an empty plot from growing to one default entry.
    if (ValidPlot(plot) && plots_[size_t(plot)].size() > 1)
        plots_[size_t(plot)].resize(1);
}

void OverlayEdit::SetBase(int32_t plot, int32_t channel)
{
    if (!ValidPlot(plot))
        return;
    auto& list = plots_[size_t(plot)];
    const PlotEntry base{graph_, channel};
    if (list.empty())
        list.push_back(base);
    else
        list[0] = base;
    // An overlay equal to the new base is dropped, so the channel is not plotted twice: base 3
    // with overlays 5 and 7, set to 5, leaves base 5 and overlay 7.
    const auto again = std::find(list.begin() + 1, list.end(), base);
    if (again != list.end())
        list.erase(again);
}

std::vector<std::string> OverlayEdit::PlottedItems(int32_t plot,
                                                   logmodel::DataFileLookup& table) const
{
    std::vector<std::string> items;
    if (!ValidPlot(plot))
        return items;
    const auto& list = plots_[size_t(plot)];
    for (size_t e = 1; e < list.size(); ++e) {
        std::string name;
        logmodel::TDA* tda = nullptr;
        if (table.GetDataAccess(list[e].Session, tda) && tda && list[e].Channel >= 0)
            name = tda->GetChannelName(list[e].Channel);
        if (list[e].Session != graph_) {
            const auto at = std::find(files_.begin(), files_.end(), list[e].Session);
            name = std::to_string(at - files_.begin()) + ":" + name;
        }
        // Added even when no name was found, so that item r stays entry r + 1, as Remove expects.
        items.push_back(name);
    }
    return items;
}

bool OverlayEdit::Used(int32_t session) const
{
    for (const auto& plot : plots_) {
        for (size_t e = 1; e < plot.size(); ++e) {
            if (plot[e].Session == session)
                return true;
        }
    }
    return false;
}

// With sessions 4 and 6 held and overlays using 6 and 9, Take is 9 and Release is 4.
OverlayEdit::Uses OverlayEdit::UsesOnOk() const
{
    Uses uses;
    for (const auto& plot : plots_) {
        for (size_t e = 1; e < plot.size(); ++e) {
            const int32_t s = plot[e].Session;
            if (s != graph_ && !Contains(held_, s) && !Contains(uses.Take, s))
                uses.Take.push_back(s);
        }
    }
    for (int32_t s : held_) {
        if (s != graph_ && !Used(s))
            uses.Release.push_back(s);
    }
    return uses;
}

} // namespace qyr::graphs
