#pragma once

// The logger setup as the setup editor sees it: one session of the structured-file library
// whose root holds one logger item with its inputs, sensors, outputs, lights and groups. This
// is the session-side half of the setup editor, in plain C++: default contents per logger
// type, input slot numbering, the unique-name rules, the display texts and the editor state.
// The setup window owns one model.
//
// Between two operations the session's cursor stands on the logger item; every operation
// opens children relative to it and closes back to it.
#include "logprog/model/ValidateSetup.h"
#include "logprog/model/VelmoraImport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::logsetup {

using logmodel::SessionHandle;
// The editor's session before it has one (handles count from 0; -1 is the default session).
inline constexpr SessionHandle NoSession = -2;

// Logger type codes (also the item type of a setup's logger item): the run-data model's.
namespace logger = logmodel::loggerkind;

// Item types below the logger item.
namespace item {
inline constexpr uint16_t Input = 100;
inline constexpr uint16_t Scalar = 101;
inline constexpr uint16_t FunctionTable = 102;
inline constexpr uint16_t Output = 107;
inline constexpr uint16_t TablePoint = 108;
inline constexpr uint16_t Token = 110; // also output groups and their members
inline constexpr uint16_t Reference = 112;
inline constexpr uint16_t StatusSensor = 120;
inline constexpr uint16_t StringSensor = 125;
inline constexpr uint16_t Bitmask = 126;
inline constexpr uint16_t Equation = 130;
inline constexpr uint16_t Notes = 138;
inline constexpr uint16_t Light = 142;
inline constexpr uint16_t Integrator = 144;
} // namespace item

// Value identifiers the setup uses.
namespace value {
inline constexpr uint16_t Name = 1002;
inline constexpr uint16_t Minimum = 1005;
inline constexpr uint16_t Maximum = 1006;
inline constexpr uint16_t Text = 1007;
inline constexpr uint16_t Signed = 1009;
inline constexpr uint16_t Resolution = 1010;
inline constexpr uint16_t Multiplier = 1011;
inline constexpr uint16_t Offset = 1012;
inline constexpr uint16_t CommandCode = 1015;
inline constexpr uint16_t TargetType = 1024;
inline constexpr uint16_t ChannelFlag = 1040;
inline constexpr uint16_t StringLength = 1041;
inline constexpr uint16_t Mask = 1048;
inline constexpr uint16_t Rate = 1050;
inline constexpr uint16_t TufoSourceType = 1051;
inline constexpr uint16_t ReferenceNo = 1052;
inline constexpr uint16_t StatusOrder = 1054;
inline constexpr uint16_t InputWord = 1059;
inline constexpr uint16_t InputFlag = 1083;
inline constexpr uint16_t MathsFlag = 1086;
inline constexpr uint16_t SlotMask = 1090;
inline constexpr uint16_t SlotAddress = 1124;
} // namespace value

// Reference numbers of an output: its source and its sensor.
inline constexpr uint16_t SourceRef = 1;
inline constexpr uint16_t SensorRef = 65;

// The rate index of an output that is not recorded (never stored).
inline constexpr int NoRecord = 17;

// "1kHz" .. "5 min" for 0..16, "No Record" for 17, empty beyond.
std::string RateText(int index);
// "16 bit", "8x1" .. "8x256", else "ERROR".
std::string ResolutionText(int code);
// The source-type texts: "CAN p1" .. "Switched" (Tufo: "CAN" .. "Internal"); "ERROR" beyond.
std::string SourceTypeText(int type, bool tufo);
// The source type held in the low nibble of an input word (0..9).
int SourceTypeOf(uint16_t inputWord);
// The input word with its low nibble replaced by the encoding of source type t (0..7).
uint16_t WithSourceType(uint16_t inputWord, int type);
// The command code an input at grid row (1-based) has by default.
uint16_t DefaultCommandCode(int row);

// One row of a page's row list: the item's name and its index under the logger item.
struct RowEntry
{
    std::string text;
    int32_t object = 0;
};
using RowList = std::vector<RowEntry>;

// Names compared without regard to case, the same on every machine: ASCII and the Latin-1
// letters of Windows-1252 fold to lower case, everything else compares by byte.
int CompareNoCase(std::string_view a, std::string_view b);

// What changes the editor's Saved flag (or explicitly does not).
enum class SetupEvent
{
    Created,
    NewSetup,
    ConvertedOnOpen,
    PlainOpen,
    Viewed,
    SaveSucceeded,
    SaveCancelled,
    CellEdited,
    OutputAdded,
    OutputDeleted,
    NotesChanged,
    RateChanged,
    InputAdded,
    InputDeleted,
    ScalarAdded,
    ScalarDeleted,
    FunctionTableAdded,
    FunctionTableDeleted,
    BitmaskAdded,
    BitmaskDeleted,
    IntegratorAdded,
    IntegratorDeleted,
};

class SetupModel
{
public:
    // The logger type selected in the main window, read at every use.
    using LoggerTypeSource = std::function<uint16_t()>;

    // handle is what every call on the editor's session passes: the library's default session
    // (-1) in the program; tests that run two models side by side give each its own handle.
    explicit SetupModel(LoggerTypeSource loggerType,
                        SessionHandle handle = logmodel::DefaultSession);

    // The handle the model's library calls pass.
    SessionHandle H() const { return handle_; }
    // Makes session the editor's session and, when the model works on the default session,
    // the library's default session.
    bool UseSession(SessionHandle session);

    uint16_t LoggerType() const;
    // The logger item type: the logger type, except Ruvo, which works on the Zoki item.
    uint16_t LoggerItemType() const;

    // Default contents: each appends the logger item below the cursor's block (the root of an
    // empty session), fills it and leaves the cursor on it. False when a library call failed.
    bool DefaultSefaSetup();
    bool DefaultWikoSetup();
    bool DefaultYabeSetup();
    bool DefaultBenchlogSetup();
    bool DefaultTufoSetup(SessionHandle session);
    bool DefaultZokiSetup(SessionHandle session);
    bool DefaultZokiL2Setup(SessionHandle session);
    // The default contents of the selected logger type into the editor's session (an empty
    // session for Zoki S, Jux and any type without defaults).
    bool DefaultContents();

    // Numbers the logger item's inputs (address 1124, mask 1090). Nothing for Tufo.
    void AssignInputSlots();

    // The rate index of output number index; NoRecord when it has none.
    int OutputRate(int index);
    // The name of the current item's reference with that number; "?" when there is none.
    std::string ReferenceName(int number);
    // Its target type; 101 when there is none or it holds no name.
    uint16_t ReferenceType(int number);

    // True when text may name item number index of itemType; on false the warning was shown.
    bool CheckChannelName(const std::string& text, uint16_t itemType, int index);
    bool CheckSensorName(const std::string& text, uint16_t itemType, int index);
    // The current item has a name equal to text (case-sensitive).
    bool CurrentNameIs(const std::string& text);

    std::string RateText(int index) const { return logsetup::RateText(index); }
    std::string ResolutionText(int code) const { return logsetup::ResolutionText(code); }
    std::string SourceTypeText(int type) const;

    // Renames item number index of itemType (inputs and outputs checked as channels, the rest
    // as sensors) together with every reference that carries its old name. False when the
    // name clashes (warning shown) or the item is missing.
    bool RenameItem(uint16_t itemType, int index, const std::string& name);
    // Whether any reference in the session carries the item's name.
    bool ItemInUse(uint16_t itemType, int index);
    // Deletes an input or sensor unless a reference names it (error box).
    bool DeleteItem(uint16_t itemType, int index);

    // Applies one event to Saved.
    void Note(SetupEvent event);

    // Writes the setup below the source session's current item (its logger item) into a setup
    // file of its own, without the run's items. True when every step succeeded and the file
    // was saved; otherwise nothing is left under fileName and error holds the library's text.
    bool ExtractSetup(const std::string& fileName, SessionHandle source,
                      std::string* error = nullptr);

    // Editor state.
    SessionHandle Session = NoSession;
    int OutputSortColumn = 0;
    // The Outputs page's filter: OPGroupBox's entry (0 "All", k + 1 group k) and "Hide NO
    // RECORD".
    int OutputGroup = 0;
    bool HideNoRecord = false;
    std::string FileName = "New Setup";
    bool ReadOnly = false;
    int PendingRow = -1;
    RowList ScalarList, FunctionList, BitmaskList, IntegratorList, OutputList;
    bool Saved = false;
    // A new setup nobody has changed yet: it is unsaved, but there is nothing to lose.
    bool UntouchedNew = false;

private:
    // Appends a logger item of that type below the cursor of session, opens it and gives it
    // the named inputs in one block; codes and words by 1-based input number.
    bool AppendLogger(SessionHandle session, uint16_t type, const std::vector<std::string>& names,
                      const std::function<uint16_t(int)>& code,
                      const std::function<int32_t(int)>& word);
    bool AppendZokiExtras(SessionHandle session);
    bool Fail(std::string* error);

    LoggerTypeSource loggerType_;
    SessionHandle handle_;
};

} // namespace qyr::logsetup
