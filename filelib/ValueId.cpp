/*
 * Answers, for a value identifier, which class it belongs to and how many bytes it takes. Range
 * lists, one per class and size, are expanded at compile time into a table indexed by identifier
 * minus 1000. ClassOf and FixedSize check the identifier and then read that table, and the other
 * class and size queries build on them. Nothing here changes at run time, so calls may come in any
 * order.
 */
#include "filelib/ValueId.h"

#include <array>
#include <cstddef>

namespace velmora {
namespace {

struct Range
{
    // Both ends are inclusive; a single identifier is written with first equal to last.
    uint16_t first;
    uint16_t last;
};

struct ClassRanges
{
    ValueClass cls;
    // Zero for the texts and the blob, whose length is not fixed by the identifier.
    uint8_t size;
    const Range* ranges;
    int count;
};

// The lists must stay disjoint: an identifier in two of them would silently take the class of the
// one later in kClasses. One in no list, such as 1169, stays Unsized.
constexpr Range kFixed1[] = {{1008, 1010}, {1014, 1014}, {1017, 1017}, {1050, 1050}, {1057, 1058},
                             {1062, 1062}, {1068, 1072}, {1074, 1074}, {1082, 1083}, {1085, 1086},
                             {1090, 1097}, {1104, 1107}, {1110, 1113}, {1116, 1117}, {1120, 1120},
                             {1123, 1123}, {1125, 1125}, {1130, 1130}, {1132, 1132}, {1136, 1136},
                             {1138, 1139}, {1141, 1142}, {1164, 1164}, {6000, 7999}};
constexpr Range kFixed2[] = {{1013, 1013}, {1015, 1015}, {1019, 1025}, {1029, 1030}, {1032, 1034},
                             {1036, 1036}, {1038, 1038}, {1040, 1044}, {1048, 1049}, {1051, 1055},
                             {1059, 1061}, {1067, 1067}, {1073, 1073}, {1076, 1077}, {1084, 1084},
                             {1089, 1089}, {1124, 1124}, {1137, 1137}, {8000, 9999}};
constexpr Range kFixed3[] = {{1028, 1028}};
constexpr Range kFixed4[] = {{1018, 1018}, {1065, 1066}, {1075, 1075}, {1108, 1109},
                             {1131, 1131}, {1133, 1134}, {1143, 1145}, {1147, 1147},
                             {1156, 1157}, {1162, 1163}, {1166, 1168}, {10000, 11999}};
constexpr Range kFixed5[] = {{1003, 1003}};
constexpr Range kFixed8[] = {{1000, 1001},  {1005, 1006}, {1011, 1012}, {1026, 1026}, {1031, 1031},
                             {1035, 1035},  {1045, 1047}, {1056, 1056}, {1078, 1081}, {1087, 1088},
                             {1098, 1103},  {1114, 1115}, {1118, 1119}, {1121, 1122}, {1126, 1129},
                             {1140, 1140},  {1146, 1146}, {1148, 1150}, {1158, 1161}, {1500, 1999},
                             {12000, 13999}};
constexpr Range kShortText[] = {{1002, 1002}, {1004, 1004}, {1007, 1007}, {1016, 1016},
                                {1027, 1027}, {1037, 1037}, {1039, 1039}, {1064, 1064},
                                {1151, 1155}, {1165, 1165}, {2000, 3999}};
constexpr Range kLongText[] = {{1135, 1135}, {4000, 5999}};
constexpr Range kBlob[] = {{1063, 1063}};

// N is deduced from the array, so the count follows when a range is added to a list.
template <size_t N> constexpr ClassRanges Of(ValueClass cls, uint8_t size, const Range (&r)[N])
{
    return {cls, size, r, static_cast<int>(N)};
}

constexpr ClassRanges kClasses[] = {
    Of(ValueClass::Fixed, 1, kFixed1),        Of(ValueClass::Fixed, 2, kFixed2),
    Of(ValueClass::Fixed, 3, kFixed3),        Of(ValueClass::Fixed, 4, kFixed4),
    Of(ValueClass::Fixed, 5, kFixed5),        Of(ValueClass::Fixed, 8, kFixed8),
    Of(ValueClass::ShortText, 0, kShortText), Of(ValueClass::LongText, 0, kLongText),
    Of(ValueClass::Blob, 0, kBlob),
};

struct Entry
{
    ValueClass cls = ValueClass::Unsized;
    uint8_t size = 0;
};

// One entry per identifier 1000..13999, built once at compile time: lookups are on the
// reader's hot path.
constexpr std::array<Entry, 13000> BuildTable()
{
    std::array<Entry, 13000> table{};
    for (const auto& c : kClasses) {
        for (int i = 0; i < c.count; ++i) {
            // The range {1013, 1013} of kFixed2 writes Fixed with size 2 into slot 13. A range
            // reaching outside 1000..13999 would index past the array, which stops the constant
            // evaluation of kTable and so the build.
            for (int id = c.ranges[i].first; id <= c.ranges[i].last; ++id)
                table[static_cast<size_t>(id - 1000)] = {c.cls, c.size};
        }
    }
    return table;
}

constexpr auto kTable = BuildTable();

} // namespace

bool IsValueID(ValueID id)
{
    // These bounds must match the table's 13000 slots: 13999 lands in slot 12999, the last.
    return id >= 1000 && id <= 13999;
}

ValueClass ClassOf(ValueID id)
{
    if (!IsValueID(id))
        return ValueClass::None;
    return kTable[id - 1000].cls;
}

bool IsShortText(ValueID id)
{
    return ClassOf(id) == ValueClass::ShortText;
}

bool IsLongText(ValueID id)
{
    return ClassOf(id) == ValueClass::LongText;
}

uint32_t FixedSize(ValueID id)
{
    if (!IsValueID(id))
        return 0;
    // No class check is needed, since slots of every other class hold size 0.
    return kTable[id - 1000].size;
}

uint32_t ValueSize(ValueID id, uint32_t length)
{
    switch (ClassOf(id)) {
    case ValueClass::Fixed:
        return FixedSize(id);
    case ValueClass::ShortText:
        // The length already counts the terminating zero, so four characters have length 5 and
        // take 6 bytes here, or 7 as a long text.
        return length + 1;
    case ValueClass::LongText:
        return length + 2;
    case ValueClass::Blob:
        return length;
    // None and Unsized both end here, so a result of 0 does not tell them apart, nor from an empty
    // blob.
    default:
        return 0;
    }
}

} // namespace velmora
