#pragma once

#include "calprog/model/AxisKind.h"
#include "calprog/model/ComType.h"

namespace qyr::model {

// A two-axis map. Cell (x, y) lies at Address + (x * YCount + y) items: x is the column, y
// the row.
template <class AddressT> class Map : public ComType<AddressT>
{
public:
    explicit Map(const MapConst<AddressT>& r)
        : ComType<AddressT>(r.Com), x{r.XCount, r.XAxisKind, static_cast<float>(r.XAxisStart),
                                      static_cast<float>(r.XAxisStep), r.XAxisIndex},
          y{r.YCount, r.YAxisKind, static_cast<float>(r.YAxisStart),
            static_cast<float>(r.YAxisStep), r.YAxisIndex}
    {
        SetXAxisUserIndex(r.XAxisUserIndex);
        SetYAxisUserIndex(r.YAxisUserIndex);
    }
    // The three 32-bit values and the 16-bit value after the y axis come with the file
    // record; the map does not keep them.
    Map(const std::string& name, const std::string& units, const AddressT& address, float scale,
        float offset, uint8_t readOnly, uint8_t bitField, uint8_t isSigned, uint8_t decimals,
        int16_t displayBase, uint32_t mask, uint32_t word, uint8_t usesFuncTable, int32_t xCount,
        int32_t xAxisKind, float xAxisStart, float xAxisStep, int16_t xAxisIndex, int32_t yCount,
        int32_t yAxisKind, float yAxisStart, float yAxisStep, int16_t yAxisIndex,
        int32_t /*spare1*/, int32_t /*spare2*/, int32_t /*spare3*/, int16_t /*spare4*/, double min,
        double max, int16_t userIndex, int16_t xAxisUserIndex, int16_t yAxisUserIndex,
        uint8_t reciprocal, int16_t optionListIndex, const std::string& format, uint8_t paramCode)
        : ComType<AddressT>(name, units, address, scale, offset, readOnly, bitField, isSigned,
                            decimals, displayBase, mask, word, usesFuncTable, min, max, userIndex,
                            reciprocal, optionListIndex, format, paramCode),
          x{xCount, xAxisKind, xAxisStart, xAxisStep, xAxisIndex}, y{yCount, yAxisKind, yAxisStart,
                                                                     yAxisStep, yAxisIndex}
    {
        SetXAxisUserIndex(xAxisUserIndex);
        SetYAxisUserIndex(yAxisUserIndex);
    }

    int XCount() const { return x.count; }
    int YCount() const { return y.count; }
    // The whole kind word, as stored.
    int XAxisKindWord() const { return x.kind; }
    int YAxisKindWord() const { return y.kind; }
    // Its low byte: the old-style kind 0, 1 or 2 that the log-map windows read.
    int XAxisKind() const { return x.kind & 0xFF; }
    int YAxisKind() const { return y.kind & 0xFF; }
    float XAxisStart() const { return x.start; }
    float XAxisStep() const { return x.step; }
    float YAxisStart() const { return y.start; }
    float YAxisStep() const { return y.step; }
    bool XAxisFromTable() const { return AxisKindFromTable(x.kind); }
    bool YAxisFromTable() const { return AxisKindFromTable(y.kind); }
    uint16_t XAxisIndex() const { return static_cast<uint16_t>(x.index); }
    uint16_t YAxisIndex() const { return static_cast<uint16_t>(y.index); }

    bool HasXAxisUser() const { return x.hasUser != 0; }
    int XAxisUserIndex() const { return x.userIndex; }
    User* XAxisUser() const { return x.user; }
    bool HasYAxisUser() const { return y.hasUser != 0; }
    int YAxisUserIndex() const { return y.userIndex; }
    User* YAxisUser() const { return y.user; }
    bool SetXAxisUserIndex(int16_t index) { return x.SetUserIndex(index); }
    bool SetYAxisUserIndex(int16_t index) { return y.SetUserIndex(index); }
    void SetXAxisUser(User* scalar) { x.SetUser(scalar); }
    void SetYAxisUser(User* scalar) { y.SetUser(scalar); }

    // The stored axis fields, unconverted: the option's index where an option holds the start
    // or step. A step stored as 0 on an axis of kind word 0 reads 1.
    float StoredXStart() const { return x.start; }
    float StoredXStep() const { return x.StoredStep(); }
    float StoredYStart() const { return y.start; }
    float StoredYStep() const { return y.StoredStep(); }

    bool XStartFromOption() const { return AxisKindStartFromOption(x.kind); }
    bool XStepFromOption() const { return AxisKindStepFromOption(x.kind); }
    bool YStartFromOption() const { return AxisKindStartFromOption(y.kind); }
    bool YStepFromOption() const { return AxisKindStepFromOption(y.kind); }
    // The axis start and step as shown, through the axis user scalar when it is enabled. A
    // step of 0 counts as 1 whatever the kind word.
    float XStart() const { return x.Start(); }
    float XStep() const { return x.Step(); }
    float YStart() const { return y.Start(); }
    float YStep() const { return y.Step(); }
    // Whether the axis values show decimals: only through an enabled axis user scalar.
    bool XAxisShowsDecimals() const { return x.EnabledUser() && x.EnabledUser()->ShowsDecimals(); }
    bool YAxisShowsDecimals() const { return y.EnabledUser() && y.EnabledUser()->ShowsDecimals(); }

    // One-byte write frames for cell (x, y); the first byte exists only for 16-bit maps.
    bool LastByteCommand(uint8_t* out, int cx, int cy, int value) const
    {
        return Cell(cx, cy).LastByteCommand(out, value);
    }
    bool FirstByteCommand(uint8_t* out, int cx, int cy, int value) const
    {
        return Cell(cx, cy).FirstByteCommand(out, value);
    }

private:
    struct Axis
    {
        int32_t count;
        int32_t kind;
        float start;
        float step;
        int16_t index;
        uint8_t hasUser = 0;
        int16_t userIndex = -1;
        User* user = nullptr; // owned by the definition

        bool SetUserIndex(int16_t i)
        {
            hasUser = i >= 0;
            userIndex = i >= 0 ? i : -1;
            if (i < 0)
                user = nullptr;
            return true;
        }
        void SetUser(User* scalar)
        {
            if (hasUser)
                user = scalar;
        }
        const User* EnabledUser() const
        {
            return hasUser && user && user->IsEnabled() ? user : nullptr;
        }
        float StoredStep() const { return step == 0 && kind == 0 ? 1.0f : step; }
        float Start() const { return EnabledUser() ? EnabledUser()->ToUser(start) : start; }
        float Step() const
        {
            const float s = step == 0 ? 1.0f : step;
            return EnabledUser() ? s * EnabledUser()->Multiplier() : s;
        }
    };

    AddressT Cell(int cx, int cy) const
    {
        AddressT cell(this->Address());
        cell.Add(static_cast<int>(int64_t(cx) * y.count + cy));
        return cell;
    }

    Axis x;
    Axis y;
};

} // namespace qyr::model
