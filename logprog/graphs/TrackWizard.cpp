/*
 * Keeps the wizard's current page and choices, and supplies each page's text. The constructor
 * fills the limits from the zoom range, FindLaps may switch them to lap markers, and Next and Back
 * move the page between 0 and TrackWizardLastPage. Pages needs an entry for each number in that
 * range.
 */
#include "logprog/graphs/TrackWizard.h"

#include "logprog/model/DataAccess.h"

#include <algorithm>

namespace qyr::graphs {

namespace {

// clang-format off
constexpr TrackWizardPage Pages[] = {
    {"Track creation wizard",
     "This wizard will guide you through the process of creating a track."},
    {"Select track type",
     "Select Circuit for tracks with the same end point as start point (eg racing circuit). "
     "Select Open Track  for tracks that do not return to the same point (eg rally stages)."},
    {"Set outputs",
     "Set the Yaw or g output to be used. If using g, secify a road speed output (in kph) as "
     "well."},
    {"Set track limits",
     "The track limits define the start and end of the track. These can be derived from lap "
     "times (if recorded), from the current zoom range or from absolute time (in seconds)."},
    {"Finished",
     "Basic track setup complete. Click Finish and the track will be drawn. By adjusting the "
     "offset parameter (and multiplier for open tracks)"},
};
// clang-format on

} // namespace

TrackWizardPage TrackWizardPageText(int32_t page)
{
    if (page < 0 || page > TrackWizardLastPage)
        page = 0;
    return Pages[page];
}

TrackWizardModel::TrackWizardModel(int32_t zoomStart, int32_t zoomEnd)
{
    choices.start = zoomStart;
    choices.end = zoomEnd;
}

void TrackWizardModel::FindLaps(logmodel::TDA& tda)
{
    int32_t beacon = tda.BeaconMode;
    if (beacon < 0)
        tda.BuildLapList(beacon);
    // Set even when the method returns early below, which leaves lapNumber and limitSource as they
    // were.
    choices.lapCount = int32_t(tda.Laps.size());
    if (beacon < 0 || choices.lapCount == 0)
        return;
    // FastestLap counts from 0, lapNumber from 1: with 5 laps, 7 is held to 4 and gives lap 5. The
    // return above guarantees a lap, so the clamp's upper bound is not below 0.
    choices.lapNumber = std::clamp(tda.FastestLap, 0, choices.lapCount - 1) + 1;
    choices.limitSource = TrackLimitSource::LapMarkers;
}

std::string TrackWizardModel::NextCaption() const
{
    return page_ == TrackWizardLastPage ? "Finish" : "&Next >>";
}

bool TrackWizardModel::Next()
{
    // The page stays put here; from page 0 the fifth call is the first to return true.
    if (page_ == TrackWizardLastPage)
        return true;
    ++page_;
    return false;
}

void TrackWizardModel::Back()
{
    if (page_ > 0)
        --page_;
}

} // namespace qyr::graphs
