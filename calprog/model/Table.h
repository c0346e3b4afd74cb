#pragma once

#include "calprog/model/AxisKind.h"
#include "calprog/model/ComType.h"

#include <cmath>

namespace qyr::model {

// A one-axis table of cells at Address, Address + 1 item, and so on.
template <class AddressT> class Table : public ComType<AddressT>
{
public:
    explicit Table(const TableConst<AddressT>& record)
        : ComType<AddressT>(record.Com), count(static_cast<uint16_t>(record.Count)),
          axisKind(record.AxisKind), axisStart(static_cast<float>(record.AxisStart)),
          axisStep(static_cast<float>(record.AxisStep)), axisIndex(record.AxisIndex)
    {
        SetAxisUserIndex(record.AxisUserIndex);
    }
    Table(const std::string& name, const std::string& units, const AddressT& address, float scale,
          float offset, uint8_t readOnly, uint8_t bitField, uint8_t isSigned, uint8_t decimals,
          int16_t displayBase, uint32_t mask, uint32_t word, uint8_t usesFuncTable, uint16_t count,
          int16_t axisKind, float axisStart, float axisStep, int16_t axisIndex, double min,
          double max, int16_t userIndex, int16_t axisUserIndex, uint8_t reciprocal,
          int16_t optionListIndex, const std::string& format, uint8_t paramCode)
        : ComType<AddressT>(name, units, address, scale, offset, readOnly, bitField, isSigned,
                            decimals, displayBase, mask, word, usesFuncTable, min, max, userIndex,
                            reciprocal, optionListIndex, format, paramCode),
          count(count), axisKind(axisKind), axisStart(axisStart), axisStep(axisStep),
          axisIndex(axisIndex)
    {
        SetAxisUserIndex(axisUserIndex);
    }

    uint16_t Count() const { return count; }
    bool SetCount(int16_t value)
    {
        count = static_cast<uint16_t>(value);
        return true;
    }
    // A count of 0xFFFF (-1 in the file) stands for a single cell.
    bool AxisFromTable()
    {
        if (count == 0xFFFF)
            count = 1;
        return AxisKindFromTable(axisKind);
    }
    int AxisKind() const { return axisKind; }
    // When the start or step is held by an option, its field holds that option's index.
    float AxisStart() const { return axisStart; }
    float AxisStep() const { return axisStep; }
    // The axis table's index, or the live parameter that positions the axis.
    uint16_t AxisIndex() const { return static_cast<uint16_t>(axisIndex); }

    bool HasAxisUser() const { return hasAxisUser != 0; }
    int AxisUserIndex() const { return axisUserIndex; }
    User* AxisUser() const { return axisUser; }
    bool SetAxisUserIndex(int16_t index)
    {
        if (index < 0) {
            hasAxisUser = 0;
            axisUserIndex = -1;
            axisUser = nullptr;
            return true;
        }
        hasAxisUser = 1;
        axisUserIndex = index;
        return true;
    }
    void SetAxisUser(User* scalar)
    {
        if (hasAxisUser)
            axisUser = scalar;
    }

    // The stored axis fields, unconverted: the option's index where an option holds the start
    // or step. A step stored as 0 on an axis of kind word 0 reads 1.
    float StoredStart() const { return axisStart; }
    float StoredStep() const { return axisStep == 0 && axisKind == 0 ? 1.0f : axisStep; }

    bool StartFromOption() const { return AxisKindStartFromOption(axisKind); }
    bool StepFromOption() const { return AxisKindStepFromOption(axisKind); }
    // The axis start and step as shown, through the axis user scalar when it is enabled. A
    // constant axis without a step counts in ones.
    float Start() const
    {
        const User* u = EnabledAxisUser();
        return u ? u->ToUser(axisStart) : axisStart;
    }
    float Step() const
    {
        if (const User* u = EnabledAxisUser()) {
            const float s = axisStep == 0 ? 1.0f : axisStep;
            return u->ToUser(s) - u->ToUser(0);
        }
        return axisStep == 0 && axisKind == 0 ? 1.0f : axisStep;
    }

    // The physical axis value of site i of a constant axis, as the compare window and the
    // table printing show it: start + i x step, a step of 0 counting as 1. Through an enabled
    // axis user scalar, cut toward zero to a whole number unless that scalar shows decimals.
    float AxisValue(int i) const
    {
        const float step = axisStep == 0 ? 1.0f : axisStep;
        const float v = axisStart + static_cast<float>(i) * step;
        const User* u = EnabledAxisUser();
        if (!u)
            return v;
        const float shown = u->ToUser(v);
        return u->ShowsDecimals() ? shown : std::trunc(shown);
    }

    // One-byte write frames for cell n; the first byte exists only for 16-bit tables.
    bool LastByteCommand(uint8_t* out, int n, int value) const
    {
        return Cell(n).LastByteCommand(out, value);
    }
    bool FirstByteCommand(uint8_t* out, int n, int value) const
    {
        return Cell(n).FirstByteCommand(out, value);
    }

private:
    const User* EnabledAxisUser() const
    {
        return hasAxisUser && axisUser && axisUser->IsEnabled() ? axisUser : nullptr;
    }
    AddressT Cell(int n) const
    {
        AddressT cell(this->Address());
        cell.Add(n);
        return cell;
    }

    uint16_t count;
    int16_t axisKind;
    float axisStart;
    float axisStep;
    int16_t axisIndex;
    uint8_t hasAxisUser = 0;
    int16_t axisUserIndex = -1;
    User* axisUser = nullptr; // owned by the definition
};

} // namespace qyr::model
