#pragma once

// The list rules of the overlay editor: the files it offers, the three plot lists it edits
// (entry 0 the base channel, the rest overlays), and the uses of other files that the graph
// must take or give back when the edit ends. Plain code; the dialog shows and clicks.
#include "logprog/graphs/GraphState.h"

#include "logprog/model/DataFileLookup.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qyr::graphs {

class OverlayEdit
{
public:
    using Plots = std::array<std::vector<PlotEntry>, PlotCount>;
    // A channel list as FillChannelList gives it: name and channel index, in list order.
    using ChannelList = std::vector<std::pair<std::string, int32_t>>;

    // The graph's session and copies of its plot lists; the held files are collected here.
    OverlayEdit(int32_t graphSession, Plots plots);

    // The sessions of FileList: the graph's own first, then the other open ones in order.
    void SetFiles(const std::vector<int32_t>& openSessions);
    const std::vector<int32_t>& Files() const { return files_; }
    // FileList's items: the own file's name without folder, then "k:name" for the others.
    std::vector<std::string> FileListItems(logmodel::DataFileLookup& table) const;

    // A file opened with "Add File...": listed and held.
    void AddHeldFile(int32_t session);
    const std::vector<int32_t>& HeldFiles() const { return held_; }

    // plot: 0 to 2. Adds (session, channel) unless the plot has that pair; false when it had.
    bool Add(int32_t plot, PlotEntry entry);
    // Every listed channel by its own index, in list order.
    void AddAll(int32_t plot, int32_t session, const ChannelList& channels);
    // The overlay shown at row (entry row + 1).
    void Remove(int32_t plot, int32_t row);
    void RemoveAll(int32_t plot);
    // Entry 0 becomes the own file's channel; the same pair as an overlay goes.
    void SetBase(int32_t plot, int32_t channel);
    // PlottedChan's items: each overlay's channel name, with its file's number and ":" in
    // front when it belongs to another file.
    std::vector<std::string> PlottedItems(int32_t plot, logmodel::DataFileLookup& table) const;

    const Plots& PlotLists() const { return plots_; }
    // The lists an edit ends on, so UsesOnOk gives what going from the held files to them takes.
    void SetPlotLists(Plots plots) { plots_ = std::move(plots); }

    // What OK must do with the open-file table: open again (one use more) the files the
    // overlays now use that the graph does not hold, and release the held ones no overlay
    // uses (a file held twice released twice).
    struct Uses
    {
        std::vector<int32_t> Take;
        std::vector<int32_t> Release;
    };
    Uses UsesOnOk() const;
    // A cancelled edit gives back the uses that "Add File..." took.
    std::vector<int32_t> ReleasesOnCancel() const { return added_; }

private:
    bool Used(int32_t session) const;

    int32_t graph_;
    Plots plots_;
    std::vector<int32_t> files_;
    std::vector<int32_t> held_;
    std::vector<int32_t> added_;
};

} // namespace qyr::graphs
