#pragma once

// The per-channel display choices a graph window takes from its values grid's popup (line
// colour, y limits, boundary lines), the colour cycle of the used line slots and Auto Expand of
// a plot's y range, as plain operations on GraphState. The choices are kept per channel name
// and session, so they follow a channel by name; the drawing reads them (GraphDrawing).
#include "logprog/graphs/GraphState.h"

#include "logprog/model/DataFileLookup.h"
#include "logprog/model/LogSettings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qyr::graphs {

// The plot (1 to 3) and number within it that the values grid's popup acts on; Plot 0 for a
// row that stands for no plot entry. In lap plot mode Number is the row within the plot
// (entry x laps + lap slot), which EntryChannel decodes.
struct PopupTarget
{
    int32_t Plot = 0;
    int32_t Number = 0;
    bool operator==(const PopupTarget&) const = default;
};
PopupTarget ValuesGridTarget(const GraphState& state, int32_t row);

// The channel a popup target addresses: its name and the session of the file it is read
// from (in lap plot mode the lap's file), and the channel's index there (-1 when that file
// lacks it). Open is false when the file is not open or the target names no entry.
struct EntryChannelInfo
{
    bool Open = false;
    std::string Name;
    int32_t Session = -1;
    int32_t Channel = -1;
};
EntryChannelInfo EntryChannel(const GraphState& state, logmodel::DataFileLookup& files,
                              int32_t plot, int32_t number);

// The popup's "Name" item: the channel's name and its file without folder.
std::string EntryCaption(const GraphState& state, logmodel::DataFileLookup& files, int32_t plot,
                         int32_t number);

// ---- the records, one per (channel name, session); names compared exactly ----

// The colour index chosen for the target, -1 without one or when its file is not open.
int32_t ChannelColour(const GraphState& state, logmodel::DataFileLookup& files, int32_t plot,
                      int32_t number);
// A colour below 0 ("Auto") removes the record; else it is updated or appended. Nothing
// changes when the target's file is not open.
void SetChannelColour(GraphState& state, logmodel::DataFileLookup& files, int32_t plot,
                      int32_t number, int32_t colour);

std::optional<YLimit> CustomLimits(const GraphState& state, logmodel::DataFileLookup& files,
                                   int32_t plot, int32_t number);
void SetCustomLimits(GraphState& state, logmodel::DataFileLookup& files, int32_t plot,
                     int32_t number, double lower, double upper);

std::optional<BoundaryLine> CustomBoundary(const GraphState& state, logmodel::DataFileLookup& files,
                                           int32_t plot, int32_t number);
void SetCustomBoundary(GraphState& state, logmodel::DataFileLookup& files, int32_t plot,
                       int32_t number, bool line1On, bool line2On, double line1, double line2);

// ---- what the two dialogs start from and accept ----

// The limits the dialogs show for a target: its y-limits record, else the channel's own.
struct LimitsDialogState
{
    bool Open = false; // the target's file is open: the dialog is shown
    double Lower = 0;
    double Upper = 0;
    std::string Info; // "<channel> in <file>"
};
LimitsDialogState LimitsDialogFor(const GraphState& state, logmodel::DataFileLookup& files,
                                  int32_t plot, int32_t number);

// The boundary lines the dialog starts from: the record, else line 1 at the lower limit and
// line 2 at the upper, both off.
BoundaryLine BoundaryDialogLines(const GraphState& state, logmodel::DataFileLookup& files,
                                 int32_t plot, int32_t number, const LimitsDialogState& limits);

// Why typed y limits are refused (empty when they are taken): a flat or inverted range would
// draw an empty or upside-down band.
std::string YLimitsError(double lower, double upper);
inline constexpr char YLimitsOrderText[] = "The minimum must be less than the maximum.";
inline constexpr char NotANumberText[] = "Please enter a number.";

// The dialog's OK: a ticked line whose value lies outside [lower, upper] is unticked.
void UntickOutside(BoundaryLine& lines, double lower, double upper);

// A limit as the boundary dialog's labels show it: general format, 6 significant digits, an
// exponent of at least three digits.
std::string GeneralNumberText(double value);
// A value as an edit shows it: the shortest text that reads back as the same number.
std::string ShortestNumberText(double value);

// ---- the colour cycle ----

// The colours of the slots marked used, in slot order.
std::vector<Colour>
ColourCycleOf(const std::array<logmodel::LineSlot, logmodel::LineSlotCount>& slots);

// ---- Auto Expand ----

// The range L..U a plot's entry 0 is drawn against: raw mode 0 to full scale; real mode the
// y-limits record, else the channel's limits; equal limits widen to L - 1, U + 1 as drawing
// does. False when entry 0 cannot be read.
bool DrawnLimits(const GraphState& state, logmodel::DataFileLookup& files, int32_t plot,
                 double& lower, double& upper);

// "Auto Expand n": plot's y range fitted to its entry 0 over the zoom window (pushing the y
// zoom stack first). False, changing nothing, when the plot has no readable entry 0.
bool AutoExpand(GraphState& state, logmodel::DataFileLookup& files, int32_t plot);
// "Auto Expand All": each shown plot in turn; true when any changed.
bool AutoExpandAll(GraphState& state, logmodel::DataFileLookup& files);

} // namespace qyr::graphs
