#pragma once

// The track wizard's pages and choices, without a window: what each page says, where "Next"
// and "Back" lead and what the wizard hands the creation window when it finishes.
#include "logprog/graphs/TrackBuild.h"
#include "logprog/graphs/TrackCreate.h"

#include <cstdint>
#include <string>

namespace qyr::logmodel {
class TDA;
}

namespace qyr::graphs {

inline constexpr int32_t TrackWizardLastPage = 4;

struct TrackWizardPage
{
    const char* caption;
    const char* text;
};

// Page 0 .. 4; a page out of range is the first.
TrackWizardPage TrackWizardPageText(int32_t page);

struct TrackWizardChoices
{
    TrackType type = TrackType::Open;
    TrackSensor sensor = TrackSensor::Yaw;
    int32_t rateChannel = 0;
    int32_t speedChannel = 0;
    TrackLimitSource limitSource = TrackLimitSource::ZoomRange;
    int32_t start = 0, end = 0; // ms
    int32_t lapNumber = 1;
    int32_t lapCount = 0;
};

class TrackWizardModel
{
public:
    TrackWizardModel(int32_t zoomStart, int32_t zoomEnd);

    // On showing: the run's lap markers found; with laps the fastest lap on lap markers.
    void FindLaps(logmodel::TDA& tda);

    int32_t Page() const { return page_; }
    // "&Next >>", or "Finish" on the last page.
    std::string NextCaption() const;
    // One page on; true when going on from the last page finishes the wizard.
    bool Next();
    // One page back, never below the first.
    void Back();

    TrackWizardChoices choices;

private:
    int32_t page_ = 0;
};

} // namespace qyr::graphs
