#pragma once

// The Sagem CAN setup editor without its window: the parameter list and the 64 CAN slots, the
// group and display choices, the texts of both grids, the rules for choosing a parameter and a
// rate, and the Zoki S logger setup built from the slots, alone or merged with the non-CAN
// channels of an existing Zoki S setup. The window copies this state into its controls.
#include "logprog/model/VelmoraImport.h"
#include "logprog/setup/CstFile.h"

#include <functional>
#include <string>
#include <vector>

namespace qyr::logsetup {

using logmodel::SessionHandle;

inline constexpr char AllParameters[] = "All Parameters";
inline constexpr char SagemCaptionStem[] = "Sagem CAN Setup Editor";
inline constexpr int ZokiSInputCount = 138;
inline constexpr int FirstCANInput = 39; // "CAN 1"; "CAN 33" at 71

// "Analogue 1" .. "Logger CheckSum", by input position.
const std::vector<std::string>& ZokiSInputNames();
// The command code (1015) and input word (1059) of input position i in a built setup.
uint16_t ZokiSCommandCode(int position);
uint16_t ZokiSInputWord(int position);

// "1 kHz" .. "5 sec": the rate list; a slot's RateCode is its position.
const std::vector<std::string>& SagemRateTexts();
// The recording-rate index (1050) a rate code stands for: "1 sec", "2 sec" and "5 sec" are
// 1 s, 2 s and 5 s. Codes beyond the list give "10 Hz".
uint8_t SagemRateIndex(uint8_t rateCode);

// The CAN grid's columns.
namespace cancol {
inline constexpr int Port = 0;
inline constexpr int Chan = 1;
inline constexpr int Parameter = 2;
inline constexpr int Address = 3;
inline constexpr int Rate = 4;
} // namespace cancol

class SagemSetup
{
public:
    // Loading replaces everything: the list, the slots (all empty at "10 Hz" after a parameter
    // file), the source name; the group choice goes back to "All Parameters".
    // A failure leaves everything as it was and names the file and the reason in error.
    bool LoadParameterFile(const std::string& fileName, std::string* error = nullptr);
    bool LoadCANSetup(const std::string& fileName, std::string* error = nullptr);
    bool SaveCANSetup(const std::string& fileName, std::string* error = nullptr) const;
    void Load(CstSetup setup);

    const SagemParamList& Params() const { return data_.params; }
    const CANSlot& Slot(int slot) const { return data_.Slots[size_t(slot - 1)]; }
    const std::string& SourceFileName() const { return data_.sourceFileName; }
    const CstSetup& Data() const { return data_; }
    // "Sagem CAN Setup Editor - From " and the source file's name.
    std::string Caption() const;

    // The display choice: alias names and groups instead of the standard ones.
    bool Alias() const { return alias_; }
    // Refills the group list and goes back to "All Parameters".
    void SetAlias(bool alias);
    // "All Parameters", then the distinct groups of the display sorted without regard to case.
    const std::vector<std::string>& GroupList() const { return groups_; }
    int GroupIndex() const { return group_; }
    void SetGroupIndex(int index);

    // The name and group a parameter shows in the current display.
    std::string ShownName(int param) const;
    std::string ShownGroup(int param) const;
    // The parameters listed by the group and display choice, sorted by their shown names.
    const std::vector<int>& Listed() const { return listed_; }
    // The nine cells of a parameter's row: address, bit, name, type, units, function,
    // multiplier, offset, group.
    std::vector<std::string> ParameterCells(int param) const;
    // The cell of slot row s (1..64) in a CAN grid column.
    std::string CANCell(int slot, int column) const;

    // The slot (1..64) other than slot that holds param; 0 when none.
    int SlotHolding(int param, int slot) const;
    // Puts param on slot; a slot that had none gets "10 Hz". Refused (the slot unchanged) when
    // another slot holds param: that slot's number is returned, else 0.
    int ChooseParameter(int slot, int param);
    // Ignored for a code beyond the rate list.
    void SetRate(int slot, int rateCode);

    // Builds the Zoki S setup into session (a new empty one), leaving its cursor at the root.
    // False with error holding the library's text when a step failed.
    bool BuildLoggerSetup(SessionHandle session, std::string* error = nullptr) const;
    // Builds the setup into a session of its own and saves it atomically as fileName.
    bool MakeLoggerSetup(const std::string& fileName, std::string* error = nullptr) const;
    // The name of slot s's scalar and output (the shown name; a name an earlier slot already
    // took gets " (slot s)"). Empty for a slot without a parameter.
    std::string SlotOutputName(int slot) const;
    // The same for every slot, slot s at s - 1.
    std::vector<std::string> OutputNames() const;

private:
    void Refill();

    CstSetup data_;
    bool alias_ = false;
    std::vector<std::string> groups_{AllParameters};
    int group_ = 0;
    std::vector<int> listed_;
};

// Merging a built setup with the non-CAN channels of an existing Zoki S setup.
class SagemMerge
{
public:
    enum class Opened
    {
        Ok,
        CannotOpen, // "Error opening setup to merge"
        NotZokiS,   // "This file does not contain a  ZokiS setup"
    };
    using CopyBlocksFn = std::function<bool(SessionHandle source, SessionHandle destination)>;

    SagemMerge() = default;
    ~SagemMerge();
    SagemMerge(const SagemMerge&) = delete;
    SagemMerge& operator=(const SagemMerge&) = delete;

    // Opens the setup to merge from; anything but Ok leaves nothing open.
    Opened Open(const std::string& fileName);
    // Builds setup's logger setup, copies the source's non-CAN outputs with their scalars,
    // function tables and integrators and its input flags into it, and saves it as fileName
    // once every step succeeded. On false fileName was not touched and error holds the
    // library's text. copy stands in for the library's CopyBlocks (tests make it fail).
    bool Merge(const SagemSetup& setup, const std::string& fileName, std::string* error = nullptr,
               const CopyBlocksFn& copy = logmodel::vlm::CopyBlocks);

private:
    SessionHandle source_ = -2;
};

} // namespace qyr::logsetup
