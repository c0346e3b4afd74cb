#pragma once

// Auto-mapping: a log map's gathered averages compared with the sites' targets correct the
// calibration map, live while it runs and on demand for a selection, within change limits
// measured from a baseline copy of the map. The settings of each log live in the settings
// store under the ECU's key. Plain code over the model: the window only calls it.
#include "calprog/logging/LogMapCells.h"
#include "calprog/logging/LogSampler.h"

#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Log.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::core {
class RegFunc;
}
namespace qyr::model {
using core::RegFunc;
}

namespace qyr::editors {
class EditorHost;
}

namespace qyr::logging {

// How the map is corrected.
enum AutoMapType
{
    NoType = -1,
    Percentage = 0, // the cell moves by corr percent of its value
    Addition = 1,   // the cell moves by corr
};

struct AutoMapSettings
{
    double accuracy = 100; // errors up to this size are left alone
    double m = 1;          // error multiplier
    double c = 0;          // error additive
    int type = NoType;
    double weight = 1000; // a site is corrected once its weight reaches this
    // The change limits around the baseline: engineering units of the map and percent of the
    // baseline raw value.
    double maxAbsolute = 10.0;
    double maxPercent = 50.0;
    double minAbsolute = 10.0;
    double minPercent = 50.0;

    // Only percentage and addition change a cell; any other type (none chosen, or a value the
    // dialog never writes) leaves the map alone.
    bool Corrects() const { return type == Percentage || type == Addition; }
};

// The names of the values in a log's key.
namespace AutoMapValues {
inline constexpr char Accuracy[] = "Accuracy";
inline constexpr char M[] = "M";
inline constexpr char C[] = "C";
inline constexpr char Type[] = "Type";
inline constexpr char Weight[] = "Weight";
inline constexpr char MaxAbsoluteChange[] = "MaxAbsoluteChange";
inline constexpr char MaxPercentChange[] = "MaxPercentChange";
inline constexpr char MinAbsoluteChange[] = "MinAbsoluteChange";
inline constexpr char MinPercentChange[] = "MinPercentChange";
} // namespace AutoMapValues

// The log's key below the program's base key: "ECU\<type>\<version>\Log<n>". A type or version
// that cannot name a key (empty, or with a separator or unprintable byte) puts the log's key
// directly under "ECU", so nothing is ever written outside it.
std::string AutoMapKey(std::string_view ecuType, std::string_view ecuVersion, int logIndex);
// The key of the current definition's log.
std::string AutoMapKeyOf(const Definition& definition, int logIndex);

// Reads "Accuracy", "M", "C", "Type" and "Weight" in that order into settings; false at the
// first one missing or of the wrong kind, the ones before it taken over.
bool ReadAutoMapSettings(model::RegFunc& registry, const std::string& key,
                         AutoMapSettings& settings);
// The message shown when they are missing.
inline constexpr char InitialiseFirstText[] =
    "Initialise the auto mapping before attempting to auto map.";
// The change limits in force: the log definition's.
void TakeLimits(AutoMapSettings& settings, const model::Log& log);
// The dialog's values: each read by itself, a missing one its default (the limits the log's).
AutoMapSettings DialogSettings(model::RegFunc& registry, const std::string& key,
                               const model::Log& log);
// The dialog's confirmation: the limits into the log definition, the nine values to the key.
void StoreAutoMapSettings(model::RegFunc& registry, const std::string& key, model::Log& log,
                          const AutoMapSettings& settings);

// Columns x rows elements, zero-filled; element (col, row) at col + row x columns. Reading
// outside gives -1, writing outside does nothing.
template <class T> class Array
{
public:
    Array() = default;
    Array(int columns, int rows)
        : columns(std::max(columns, 0)), rows(std::max(rows, 0)),
          data(std::size_t(this->columns) * std::size_t(this->rows), T(0))
    {}
    int Columns() const { return columns; }
    int Rows() const { return rows; }
    T At(int col, int row) const
    {
        return Inside(col, row) ? data[std::size_t(col + row * columns)] : T(-1);
    }
    void Set(int col, int row, T value)
    {
        if (Inside(col, row))
            data[std::size_t(col + row * columns)] = value;
    }

private:
    bool Inside(int col, int row) const
    {
        return col >= 0 && row >= 0 && col < columns && row < rows;
    }
    int columns = 0;
    int rows = 0;
    std::vector<T> data;
};

// The map as it stood when auto-mapping last started or stopped: raw values (as the item
// reads them, sign-extended when signed) and the same in engineering units.
struct AutoMapBaseline
{
    Array<int> raw;
    Array<float> value;
};
AutoMapBaseline TakeBaseline(const Definition& definition, const Image& image, int mapIndex,
                             int columns, int rows);

// The correction of one site.
struct Correction
{
    enum Outcome
    {
        Skipped,        // no map, no target or no cell to read
        WithinAccuracy, // the error is within the accuracy: the site is left alone
        Corrected,      // r1 is the cell's new raw value (it may equal r0)
    };
    Outcome outcome = Skipped;
    double corr = 0;
    int r0 = 0; // the cell's raw value now
    int r1 = 0;
    bool Writes() const { return outcome == Corrected && r1 != r0; }
};

// The site (x, y)'s correction from logged value v (raw units of the logged parameter),
// within the limits around the baseline. guardDirection adds "Program changes"' guard: a
// result that moved against the correction goes to the item's limit in its direction.
Correction CorrectSite(const Definition& definition, const Image& image, int logIndex,
                       const AutoMapSettings& settings, const AutoMapBaseline& baseline, int x,
                       int y, float v, bool guardDirection = false);

// What the live step did with a sample.
enum class LiveOutcome
{
    NotMine,   // not running, no type, or below the weight: the sampler stores it
    Stored,    // stored as a plain sample (error within the accuracy, cell still on its way)
    Corrected, // the site restarted from weight 0 after a correction
    NoImage,   // the calibration went: the site kept what it had
    Gone,      // the window (and its sampler) went during the wait
};

// The live correction of a log map window: runs inside the sampling of each value while
// auto-mapping runs.
class LiveAutoMap
{
public:
    LiveAutoMap(int logIndex, int mapIndex);

    bool Running() const { return running; }
    void SetRunning(bool on) { running = on; }
    AutoMapSettings& Settings() { return settings; }
    const AutoMapSettings& Settings() const { return settings; }
    AutoMapBaseline& Baseline() { return baseline; }
    const AutoMapBaseline& Baseline() const { return baseline; }

    // Whether a pending sample goes to the correction (step 8 of the sampling).
    bool Wants(const LogSampler::Pending& pending) const
    {
        return running && settings.Corrects() && double(pending.weight) >= settings.weight;
    }
    // The sample's correction: write the cell (and wait for it through CalibrationChanged),
    // then the site keeps its average with weight 0 and its settle time restarts. Online a
    // site whose earlier write the ECU has not answered is not corrected again.
    // stillThere tells, after the wait, whether the sampler's window still exists. host closes
    // the operation (none: the undo step is ended); the calibration is read again after it.
    LiveOutcome Step(model::CalibrationRef calibration, editors::EditorHost* host,
                     LogSampler& sampler, const LogSampler::Pending& pending, uint32_t time,
                     const std::function<bool()>& stillThere = {});

    int Writes() const { return writes; }

private:
    int logIndex;
    int mapIndex;
    bool running = false;
    AutoMapSettings settings;
    AutoMapBaseline baseline;
    int writes = 0;
};

enum class ProgramOutcome
{
    Left,      // no type, below the weight, or within the accuracy
    Corrected, // the site restarted from weight 0
    NoImage,
};
// "Program changes" for one site: its stored average and weight against the settings, with
// the direction guard.
ProgramOutcome ProgramSite(model::CalibrationRef calibration, editors::EditorHost* host,
                           int logIndex, const AutoMapSettings& settings,
                           const AutoMapBaseline& baseline, int x, int y);

} // namespace qyr::logging
