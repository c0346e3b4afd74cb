/*
 * Defines two groups of compile-time numbers, item types from 3 to 194 and value identifiers from
 * 1002 to 6007, so no number belongs to both groups. All share the type uint16_t, so the compiler
 * does not notice an item type used where a value identifier belongs. Within the second group two
 * pairs of names share a number.
 */
#pragma once

#include <cstdint>

namespace qyr::model {

// Item types and value identifiers of the structured definition and calibration files,
// shared by their readers, their writer and the demo files, so that all of them name one
// numbering.
namespace velmoraids {

// Item types.
constexpr uint16_t LoggerDefinitionType = 3;
constexpr uint16_t EcuDefinitionType = 6;
constexpr uint16_t HeaderAddressType = 100;
constexpr uint16_t LinearScalingType = 101;
constexpr uint16_t LookupScalingType = 102;
constexpr uint16_t CalibrationItemType = 107;
constexpr uint16_t LookupPointType = 108;
constexpr uint16_t AddressItemType = 110;
constexpr uint16_t DataBlockType = 135;
constexpr uint16_t NotesType = 138;
constexpr uint16_t RegionType = 146;
constexpr uint16_t UserScalarType = 148;
constexpr uint16_t PasswordType = 149;
constexpr uint16_t StatesBlockType = 167;
constexpr uint16_t LogType = 168;
constexpr uint16_t LogTargetsType = 169;
constexpr uint16_t HeaderType = 170;
constexpr uint16_t StringType = 194;

// Value identifiers.
constexpr uint16_t NameId = 1002;
// Equal to NameId, so the number alone cannot tell the two apart. A switch that lists both as case
// labels does not compile.
constexpr uint16_t TypeId = 1002;
constexpr uint16_t VersionId = 1003;
constexpr uint16_t UnitsId = 1004;
constexpr uint16_t MinId = 1005;
constexpr uint16_t MaxId = 1006;
constexpr uint16_t StringValueId = 1007;
constexpr uint16_t DecimalsId = 1008;
constexpr uint16_t SignedId = 1009;
constexpr uint16_t MultiplierId = 1011;
// The second shared number, 1011 like MultiplierId. Changing one of the pair without the other
// splits them.
constexpr uint16_t ScaleId = 1011;
constexpr uint16_t OffsetId = 1012;
constexpr uint16_t AddressId = 1015;
constexpr uint16_t XCountId = 1020;
constexpr uint16_t YCountId = 1021;
constexpr uint16_t LookupRawId = 1025;
constexpr uint16_t LookupValueId = 1031;
constexpr uint16_t KindId = 1040;
constexpr uint16_t CountId = 1044;
constexpr uint16_t MaskId = 1048;
constexpr uint16_t BlockBytesId = 1063;
constexpr uint16_t BlockSizeId = 1066;
constexpr uint16_t RegionByteId = 1092;
constexpr uint16_t TrimLinksId = 1093;
constexpr uint16_t LinkedMapId = 1094;
constexpr uint16_t EditableId = 1095;
constexpr uint16_t DisplayBaseId = 1096;
constexpr uint16_t SettleTimeId = 1108;
constexpr uint16_t FullTimeId = 1109;
constexpr uint16_t LogPercentId = 1110;
constexpr uint16_t CaptureWidthId = 1111;
constexpr uint16_t FullWeightWidthId = 1112;
constexpr uint16_t ExtendedId = 1113;
constexpr uint16_t FilterMinId = 1114;
constexpr uint16_t FilterMaxId = 1115;
constexpr uint16_t LogSwitchId = 1116;
constexpr uint16_t MultGainId = 1118;
constexpr uint16_t MultBiasId = 1119;
constexpr uint16_t MultDivideId = 1120;
// The offset triple repeats the order of the multiplier triple three higher: gain 1118 and 1121,
// bias 1119 and 1122, divide 1120 and 1123.
constexpr uint16_t OffsetGainId = 1121;
constexpr uint16_t OffsetBiasId = 1122;
constexpr uint16_t OffsetDivideId = 1123;
constexpr uint16_t MaxAbsoluteChangeId = 1126;
constexpr uint16_t MaxPercentChangeId = 1127;
constexpr uint16_t MinAbsoluteChangeId = 1128;
constexpr uint16_t MinPercentChangeId = 1129;
// Stands far outside the run 1002 to 1129, so a range check or an array sized for that run would
// miss it.
constexpr uint16_t TrimModeId = 6007;

} // namespace velmoraids

} // namespace qyr::model
