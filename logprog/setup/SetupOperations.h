#pragma once

// Filling the setup editor with a session and writing it back: a new setup for the selected
// logger type, a setup file opened for editing (converted when it was made for another logger,
// with the extra contents of a raw Xune or Zoki L1 setup file), a data file's setup viewed,
// and saving and programming. Headless: the editor window calls these and copies the state
// (caption, Saved, the Tufo rate entry, what View mode hides) into its controls.
#include "logprog/setup/RawSetupFile.h"
#include "logprog/setup/SetupHost.h"
#include "logprog/setup/SetupModel.h"

#include <optional>
#include <string>
#include <vector>

namespace qyr::logsetup {

// The order in which the root is searched for logger items.
inline constexpr uint16_t LoggerSearchOrder[] = {1, 7, 2, 3, 8, 12, 14, 15, 16, 10, 18, 21};

// Help topics of the boxes.
inline constexpr int HelpFileError = 8;
inline constexpr int HelpNoLogger = 1;

// Light condition values.
namespace lightvalue {
inline constexpr uint16_t Limit = 1056;
inline constexpr uint16_t Comparison = 1057;
inline constexpr uint16_t Combination = 1058;
inline constexpr uint16_t RawLimit = 1089;
} // namespace lightvalue

class SetupOperations
{
public:
    SetupOperations(SetupModel& model, SetupHost& host);

    // A new setup for the selected logger type. False when the library gave no session.
    bool NewSetup();
    // True when the editor holds an editable setup to show.
    bool OpenSetup(const std::string& fileName);
    // A data file's setup, read-only apart from its sensors; the cursor of session stands on
    // its logger item.
    void ViewSetup(SessionHandle session, const std::string& caption);
    // True when the setup was written.
    bool SaveSetup();
    // The Program button: saves first when needed, then programs the logger.
    void Program();

    // Conversion step of a raw "Fe" file into the logger item under the cursor: 16 lights, the
    // input flags and the rate byte. A file that is not raw changes nothing.
    void ApplyRawSetupFile(const std::string& fileName);
    void ApplyRawSetup(const RawSetup& raw);
    // The engineering value of raw through the sensor of the output under the cursor; 0 when
    // the output has no sensor or the sensor cannot convert. The cursor comes back.
    double RawToEngineering(uint16_t raw);

    // Recomputes the lights' raw limits from their engineering limits (the lights page fills
    // this in).
    void ComputeLightLimits();
    // Warns about CAN input groups sharing a CAN code (the logger-setting page fills this in).
    void CheckCANCodeGroups();

    // Rebuilds the scalar, function-table, bitmask, integrator and output lists.
    void RebuildLists();

    // Window state besides the model's.
    std::string Caption = "New Setup";
    // TufoRateCombo's entry (record rate code - 3); -1 for other loggers.
    int TufoRateIndex = -1;

private:
    bool Convert(SessionHandle old, uint16_t sourceType, const std::string& fileName);
    // Cursor to the logger item of LoggerItemType; false when there is none.
    bool ToLoggerItem();
    // The first output referring to input number (1-based) and its engineering limit for raw.
    std::optional<std::pair<std::string, double>> OutputOfInput(int input, uint16_t raw);

    SetupModel& model_;
    SetupHost& host_;
};

// The items of that type under the logger item as page rows, sorted by name.
RowList SortedRowList(SetupModel& model, uint16_t itemType);

// "Setup - " and the bare file name.
std::string OpenedCaption(const std::string& fileName);

} // namespace qyr::logsetup
