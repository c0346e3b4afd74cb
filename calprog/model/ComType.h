#pragma once

#include "calprog/model/ComConst.h"
#include "calprog/model/Formatter.h"
#include "calprog/model/FuncTable.h"
#include "calprog/model/OptionList.h"
#include "calprog/model/User.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

namespace qyr::model {

class DLLInterface;

// What every definition item with a value in the ECU shares: its name and units, its ECU
// address, how its raw 8- or 16-bit value becomes an engineering value and back, how it is
// shown, which user scalar or option list it is linked to, and the limits the user may set.
//
// The raw value is cut by the address's width (16 bits when its word flag is set, else 8);
// engineering values are 32-bit floats. User scalars and option lists belong to the
// definition; the item only points at them.
template <class AddressT> class ComType
{
public:
    // The result of a conversion that has no value (a reciprocal item whose divisor is 0).
    static constexpr float ErrorValue = 2147483648.0f;

    explicit ComType(const ComConst<AddressT>& record);
    // word is carried by the file record and not kept.
    ComType(const std::string& name, const std::string& units, const AddressT& address, float scale,
            float offset, uint8_t readOnly, uint8_t bitField, uint8_t isSigned, uint8_t decimals,
            int16_t displayBase, uint32_t mask, uint32_t word, uint8_t usesFuncTable, double min,
            double max, int16_t userIndex, uint8_t reciprocal, int16_t optionListIndex,
            const std::string& format, uint8_t paramCode);
    ComType(const ComType&) = delete;
    ComType& operator=(const ComType&) = delete;

    const std::string& Name() const { return name; }
    const std::string& Units() const { return units; }
    const AddressT& Address() const { return address; }
    AddressT& Address() { return address; }
    bool IsWord() const { return address.IsWord() != 0; }
    float Scale() const { return scale; }
    float Offset() const { return offset; }
    bool IsReadOnly() const { return readOnly != 0; }
    bool IsBitField() const { return bitField != 0; }
    bool IsSigned() const { return isSigned != 0; }
    bool Decimals() const { return decimals != 0; }
    int DisplayBase() const { return displayBase; }
    int Mask() const { return static_cast<int>(mask); }
    bool IsSingleBit() const;
    bool IsReciprocal() const { return reciprocal != 0; }
    uint8_t ParamCode() const { return paramCode; }
    double Max() const { return max; }
    double Min() const { return min; }

    // True only while the item has a table to convert through; an item that was told it
    // uses one but has none converts by its scale and offset.
    bool HasFuncTable() const { return usesFuncTable && funcTable; }
    // The uses-table flag as given, before any table was read.
    bool UsesFuncTable() const { return usesFuncTable != 0; }
    const FuncTable* GetFuncTable() const { return HasFuncTable() ? funcTable.get() : nullptr; }

    bool HasUser() const { return hasUser != 0; }
    int UserIndex() const { return userIndex; }
    User* GetUser() const { return user; }
    bool HasOptionList() const { return hasOptionList != 0; }
    int OptionListIndex() const { return optionListIndex; }
    OptionList* GetOptionList() const { return optionList; }
    bool HasFormat() const { return hasFormat != 0; }
    const std::string& Format() const { return format; }
    const Formatter* GetFormatter() const { return formatter.get(); }

    bool IsIncreasing() const;
    // The natural range of the engineering value.
    float MaxValue() const;
    float MinValue() const;
    // Change a limit within the natural range; true when the value was taken as given and
    // the other limit did not move.
    bool SetMax(double value);
    bool SetMin(double value);

    bool SetUserIndex(int16_t index);
    // Takes the scalar only while a user scalar index is set.
    void SetUser(User* scalar);
    bool SetOptionListIndex(int16_t index);
    // Takes the list only while an option list index is set.
    void SetOptionList(OptionList* list);

    // Reads the lookup table that follows the item's record in a binary definition, when the
    // item uses one. False on a short read. A table without breakpoints leaves the item
    // converting without one.
    bool ReadFuncTable(std::istream& in);
    // Reads the lookup table from the children of type 108 of the structured definition's
    // current item. False when the binding fails.
    bool ReadFuncTable(DLLInterface& dll);

    float RawToValue(int raw) const;
    // Rounded to a whole number unless the item shows decimals.
    float RawToDisplayValue(int raw) const;
    int ValueToRaw(float value) const;
    // A raw difference between two values of the item (a magnitude, cut to the item's width)
    // as an engineering difference: the raw-to-value conversion without its offset, through
    // an enabled user scalar. Reciprocal items give ErrorValue for a difference of 0.
    float DifferenceToValue(int rawDifference) const;
    // Rounded to a whole number unless the item shows decimals.
    float DifferenceToDisplayValue(int rawDifference) const;
    // Cut to the item's width and sign-extended when signed; unchanged with a lookup table.
    int NormaliseRaw(int raw) const;
    // n steps further (n > 0 up, else down), saturating at the ends of the item's range.
    int StepRaw(int raw, int n) const;
    std::string ValueText(int raw) const;
    bool ShowsDecimals() const;

    // How editors show an item and read what the user typed back, in one place for every
    // window and the link.
    // The display base: 0 decimal, 1 hexadecimal by width, 2 binary, 3 hexadecimal.
    int GetRadix() const { return displayBase; }
    // An enabled user scalar's units, else the item's own.
    const std::string& GetUnits() const;
    // The raw value for a typed text, by the first rule that fits: the option list's text;
    // an enabled user scalar's or the item's own decimals read as a leading real; a single bit
    // ("0", "N" or "n" first is off, anything else the mask's bit); else by the display base.
    // Unreadable text still gives a raw value (the first option, or 0), so readable tells
    // whether the text held a number (for an option list: one of its texts) and editors can
    // refuse it. Reads only the bytes of text, whatever they are.
    int TextToRaw(const std::string& text, bool* readable = nullptr) const;

private:
    void Construct(const std::string& name, const std::string& units, int16_t userIndex,
                   int16_t optionListIndex, const std::string& format);
    void TakeTable(std::unique_ptr<FuncTable> table);
    void ResetLimits();
    const User* EnabledUser() const;
    int EffectiveRaw(int raw) const;
    int RawLow() const;
    int RawHigh() const;
    float ReciprocalMax() const;
    float ReciprocalMin() const;
    int StepBitField(int raw, int n) const;
    int StepPlain(int raw, int n) const;

    std::string name;
    std::string units;
    AddressT address;
    float scale;
    float offset;
    uint8_t readOnly;
    uint8_t bitField;
    uint8_t isSigned;
    uint8_t decimals;
    int16_t displayBase;
    uint32_t mask;
    uint8_t usesFuncTable;
    std::unique_ptr<FuncTable> funcTable;
    double max;
    double min;
    uint8_t hasUser = 0;
    int16_t userIndex = -1;
    User* user = nullptr; // owned by the definition
    uint8_t hasOptionList = 0;
    int16_t optionListIndex = -1;
    OptionList* optionList = nullptr; // owned by the definition
    uint8_t reciprocal;
    uint8_t hasFormat = 0;
    std::string format;
    uint8_t paramCode;
    std::unique_ptr<Formatter> formatter;
};

// One value carried next to a text in lists and list boxes (an item index, a marker value).
template <class T> class ObjVal
{
public:
    explicit ObjVal(T value) : Value(value) {}
    T Value;
};

} // namespace qyr::model
