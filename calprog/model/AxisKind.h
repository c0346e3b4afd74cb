#pragma once

namespace qyr::model {

// The axis kind word of a table or map axis. With bit 0x1000 set the word is a set of flags
// (0x200 start from an option, 0x400 step from an option, 0x800 values from an axis table);
// without it the whole word is the old kind: 1 start and step from options, 2 an axis table,
// anything else constant start and step.
inline bool AxisKindFromTable(int kind)
{
    if (kind & 0x1000)
        return (kind & 0x800) != 0;
    return kind == 2;
}

// The axis start (step) is held by an option whose index the start (step) field holds.
inline bool AxisKindStartFromOption(int kind)
{
    return (kind & 0x1000) ? (kind & 0x200) != 0 : kind == 1;
}

inline bool AxisKindStepFromOption(int kind)
{
    return (kind & 0x1000) ? (kind & 0x400) != 0 : kind == 1;
}

} // namespace qyr::model
