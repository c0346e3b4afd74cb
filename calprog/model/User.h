#pragma once

#include "calprog/model/Formatter.h"
#include "calprog/model/FuncTable.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

namespace qyr::model {

// The record the structured definition reader fills for one user scalar.
struct UserConst
{
    std::string Name;
    std::string Units;
    double Multiplier = 1.0;
    double Offset = 0.0;
    uint8_t Enabled = 0;
    uint8_t Fp = 0;
    uint8_t HasLookupTable = 0;
    std::string MultSourceName;
    double MultGain = 1.0;
    double MultBias = 0.0;
    uint8_t MultProduct = 1;
    std::string OffsetSourceName;
    double OffsetGain = 1.0;
    double OffsetBias = 0.0;
    uint8_t OffsetProduct = 1;
    std::string Format;
    int32_t ChainIndex = -1;
};

// A user scalar: turns an item's engineering value into the unit the user wants to see, by a
// fixed multiplier and offset, a lookup table, or a multiplier and offset computed from two
// options of the calibration. A scalar may pass its result on to another (chained) scalar.
class User
{
public:
    // Chains deeper than this are cut short, so a bad chain can never recurse for ever.
    static constexpr int MaxChainDepth = 32;

    User(const std::string& name, const std::string& units, float multiplier, float offset,
         uint8_t enabled, uint8_t fp, uint8_t hasLookupTable);
    explicit User(const UserConst& record);
    User(const User& other);
    User& operator=(const User&) = delete;

    // Reads the lookup table that follows the scalar in a binary definition, when it has one.
    // False on a short read. A table without breakpoints leaves the scalar without one.
    bool Read(std::istream& in);
    // Gives the scalar a lookup table read elsewhere (a structured definition); null removes
    // it.
    void SetLookupTable(std::shared_ptr<FuncTable> table);

    bool SetMultiplier(float value);
    bool SetOffset(float value);
    bool SetUnits(const std::string& text);
    bool SetEnabled(uint8_t value);
    bool SetShowDecimals(uint8_t value);
    bool SetVariable(uint8_t value);
    // These change nothing and return false unless the scalar is variable.
    bool SetVariableMultiplier(uint8_t value);
    bool SetVariableOffset(uint8_t value);
    bool SetMultSource(int index);
    bool SetOffsetSource(int index);
    bool SetMultGain(double value);
    bool SetMultBias(double value);
    bool SetOffsetGain(double value);
    bool SetOffsetBias(double value);
    bool SetMultProduct(uint8_t value);
    bool SetOffsetProduct(uint8_t value);
    bool SetMultSourceValue(double value);
    bool SetOffsetSourceValue(double value);
    bool SetChainIndex(int index);
    // Takes the scalar only while chained. A chain that would lead back to this scalar is
    // cleared instead (the scalar is no longer chained).
    bool SetChain(User* chained);

    const std::string& Name() const { return name; }
    const std::string& Units() const;
    float Multiplier() const { return multiplier; }
    float Offset() const { return offset; }
    bool IsEnabled() const { return enabled != 0; }
    bool ShowsDecimals() const;
    bool HasFuncTable() const { return hasLookupTable != 0 && lookupTable != nullptr; }
    const FuncTable* LookupTable() const { return HasFuncTable() ? lookupTable.get() : nullptr; }
    bool IsVariable() const { return variable != 0; }
    bool IsVariableMultiplier() const { return variable && variableMultiplier; }
    bool IsVariableOffset() const { return variable && variableOffset; }
    int MultSource() const { return multSource; }
    int OffsetSource() const { return offsetSource; }
    double MultGain() const { return variable ? multGain : 0.0; }
    double MultBias() const { return variable ? multBias : 0.0; }
    double OffsetGain() const { return variable ? offsetGain : 0.0; }
    double OffsetBias() const { return variable ? offsetBias : 0.0; }
    bool MultProduct() const { return multProduct != 0; }
    bool OffsetProduct() const { return offsetProduct != 0; }
    const std::string& MultSourceName() const { return multSourceName; }
    const std::string& OffsetSourceName() const { return offsetSourceName; }
    double MultSourceValue() const { return multSourceValue; }
    double OffsetSourceValue() const { return offsetSourceValue; }
    bool HasFormat() const { return formatter != nullptr; }
    const std::string& FormatText() const { return formatText; }
    bool IsChained() const { return chained != 0; }
    int ChainIndex() const { return chainIndex; }
    User* Chain() const { return chain; }

    bool IsIncreasing() const;
    // The formatter's text of value, "-" without a format.
    std::string Format(double value) const;

    float ToUser(float value) const;
    float FromUser(float value) const;

    // The multiplier and offset in force: a variable scalar's are computed from its source
    // values.
    double EffectiveMultiplier() const;
    double EffectiveOffset() const;

private:
    const User* Next(int depth) const;
    float ToUserAt(float value, int depth) const;
    float FromUserAt(float value, int depth) const;
    bool IsIncreasingAt(int depth) const;

    std::string name;
    std::string units;
    float multiplier;
    float offset;
    uint8_t enabled;
    uint8_t fp;
    uint8_t hasLookupTable;
    std::shared_ptr<FuncTable> lookupTable; // shared with the scalar's copies
    uint8_t variable = 0;
    uint8_t variableMultiplier = 0;
    uint8_t variableOffset = 0;
    int32_t multSource = -1;
    int32_t offsetSource = -1;
    double multGain = 1.0;
    double multBias = 0.0;
    double offsetGain = 1.0;
    double offsetBias = 0.0;
    uint8_t multProduct = 1;
    uint8_t offsetProduct = 1;
    std::string multSourceName;
    std::string offsetSourceName;
    double multSourceValue = 1.0;
    double offsetSourceValue = 0.0;
    std::string formatText;
    std::unique_ptr<Formatter> formatter;
    uint8_t chained = 0;
    User* chain = nullptr; // not owned: a scalar of the same definition
    int32_t chainIndex = -1;
};

} // namespace qyr::model
