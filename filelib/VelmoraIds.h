#pragma once

#include <cstdint>

// The numbers of the structured files in one table: value identifiers, item types, item kinds
// and reference numbers, each written once with its name. The library's generic code (reading,
// writing, navigation, editing) needs none of them beyond the value classes of ValueId.h; the
// logger formats, the calibration program's readers and writer and the demo files use these.
// Header only, so that a reader that loads libvelmora.so by name can share it without linking
// the library.
namespace velmora {

using ValueID = uint16_t;
using ItemType = uint16_t;

namespace ids {

// Value identifiers. An identifier means the same in every kind of file; the comments name
// the items that carry it where that is not plain.
constexpr ValueID NameId = 1002;
constexpr ValueID VersionId = 1003;
constexpr ValueID UnitsId = 1004;
constexpr ValueID MinId = 1005;
constexpr ValueID MaxId = 1006;
constexpr ValueID TextId = 1007; // a string item's value, a status or list entry's text
constexpr ValueID DecimalsId = 1008;
constexpr ValueID SignedId = 1009;
constexpr ValueID SampleSizeId = 1010; // also a logger sensor's type byte
constexpr ValueID MultiplierId = 1011;
constexpr ValueID OffsetId = 1012;
constexpr ValueID CarriedWordId = 1013;
constexpr ValueID FieldByteId = 1014;
constexpr ValueID AddressId = 1015;
constexpr ValueID SecondTextId = 1016;
constexpr ValueID TimeId = 1018; // milliseconds
constexpr ValueID XCountId = 1020;
constexpr ValueID YCountId = 1021;
constexpr ValueID TargetTypeId = 1024;
constexpr ValueID LookupRawId = 1025;
constexpr ValueID LookupXId = 1026;
constexpr ValueID RecordOffsetId = 1028;
constexpr ValueID PositionId = 1029;
constexpr ValueID LookupValueId = 1031;
constexpr ValueID ReferenceTextId = 1039;
constexpr ValueID KindId = 1040;
constexpr ValueID ChildCountId = 1041;
constexpr ValueID CountId = 1044;
constexpr ValueID MaskId = 1048;
constexpr ValueID ListValueId = 1049;
constexpr ValueID RateCodeId = 1050;
constexpr ValueID ReferenceNumberId = 1052;
constexpr ValueID StatusCodeId = 1054;
constexpr ValueID SwitchValueId = 1056;
constexpr ValueID ComparisonId = 1057;
constexpr ValueID CombinationId = 1058;
constexpr ValueID ChannelWordId = 1059;
constexpr ValueID GroupKeyId = 1062;
constexpr ValueID BlockBytesId = 1063; // the blob
constexpr ValueID KeyTextId = 1064;    // a key text in place of a name
constexpr ValueID BlockSizeId = 1066;  // the size of the blob that follows
constexpr ValueID MillisecondsId = 1067;
constexpr ValueID SecondsId = 1068;
constexpr ValueID MinutesId = 1069;
constexpr ValueID HoursId = 1070;
constexpr ValueID DayId = 1071;
constexpr ValueID MonthId = 1072;
constexpr ValueID YearId = 1073;
constexpr ValueID MarkerByteId = 1074;
constexpr ValueID InputFlagId = 1083;
constexpr ValueID ThresholdId = 1089;
constexpr ValueID SourceKindId = 1091;
constexpr ValueID RegionByteId = 1092;
constexpr ValueID TrimLinksId = 1093;
constexpr ValueID LinkedMapId = 1094;
constexpr ValueID EditableId = 1095;
constexpr ValueID DisplayBaseId = 1096;
constexpr ValueID TableAxisStartId = 1098;
constexpr ValueID TableAxisStepId = 1099;
constexpr ValueID XAxisStartId = 1100;
constexpr ValueID XAxisStepId = 1101;
constexpr ValueID YAxisStartId = 1102;
constexpr ValueID YAxisStepId = 1103;
constexpr ValueID SettleTimeId = 1108;
constexpr ValueID FullTimeId = 1109;
constexpr ValueID LogPercentId = 1110;
constexpr ValueID CaptureWidthId = 1111;
constexpr ValueID FullWeightWidthId = 1112;
constexpr ValueID ExtendedId = 1113;
constexpr ValueID FilterMinId = 1114;
constexpr ValueID FilterMaxId = 1115;
constexpr ValueID LogSwitchId = 1116;
constexpr ValueID ExtraByteId = 1117;
constexpr ValueID MultGainId = 1118;
constexpr ValueID MultBiasId = 1119;
constexpr ValueID MultDivideId = 1120;
constexpr ValueID OffsetGainId = 1121;
constexpr ValueID OffsetBiasId = 1122;
constexpr ValueID OffsetDivideId = 1123;
constexpr ValueID WordAddressId = 1124;
constexpr ValueID DisplayPositionId = 1125;
constexpr ValueID MaxAbsoluteChangeId = 1126;
constexpr ValueID MaxPercentChangeId = 1127;
constexpr ValueID MinAbsoluteChangeId = 1128;
constexpr ValueID MinPercentChangeId = 1129;
constexpr ValueID TargetBlockId = 1131; // saved with absolute references
constexpr ValueID AbsRefsId = 1132;     // root flag: saved with absolute references
constexpr ValueID TargetIndexId = 1133; // saved with absolute references
constexpr ValueID ChannelByteId = 1136;
constexpr ValueID ChannelExtraWordId = 1137;
constexpr ValueID DisplayAddressId = 1143;
constexpr ValueID LongAddressId = 1144;
constexpr ValueID TrimModeId = 6007;
constexpr ValueID DisplayNumberId = 8000;

// Item types every kind of file shares.
constexpr ItemType ReferenceType = 112;

// Structured ECU definitions and calibrations.
namespace ecu {

constexpr ItemType LoggerDefinitionType = 3;
constexpr ItemType EcuDefinitionType = 6;
constexpr ItemType HeaderAddressType = 100;
constexpr ItemType LinearScalingType = 101;
constexpr ItemType LookupScalingType = 102;
constexpr ItemType CalibrationItemType = 107;
constexpr ItemType LookupPointType = 108;
constexpr ItemType AddressItemType = 110;
constexpr ItemType DataBlockType = 135;
constexpr ItemType NotesType = 138;
constexpr ItemType RegionType = 146;
constexpr ItemType UserScalarType = 148;
constexpr ItemType PasswordType = 149;
constexpr ItemType StatesBlockType = 167;
constexpr ItemType LogType = 168;
constexpr ItemType LogTargetsType = 169;
constexpr ItemType HeaderType = 170;
constexpr ItemType StringType = 194;

// Kinds of a calibration item (its KindId).
constexpr uint16_t ParamKind = 1;
constexpr uint16_t OptionKind = 3;
constexpr uint16_t TableKind = 4;
constexpr uint16_t MapKind = 5;
constexpr uint16_t StreamKind = 6;
constexpr uint16_t LogKind = 7;

// Reference numbers of a calibration item.
constexpr uint16_t AddressRef = 1;
constexpr uint16_t ScalingRef = 65;
constexpr uint16_t LogMapRef = 66;
constexpr uint16_t TableAxisPositionRef = 74;
constexpr uint16_t XAxisPositionRef = 75;
constexpr uint16_t YAxisPositionRef = 76;
constexpr uint16_t TableAxisStartOptionRef = 77;
constexpr uint16_t TableAxisStepOptionRef = 78;
constexpr uint16_t XAxisStartOptionRef = 79;
constexpr uint16_t XAxisStepOptionRef = 80;
constexpr uint16_t YAxisStartOptionRef = 81;
constexpr uint16_t YAxisStepOptionRef = 82;
constexpr uint16_t TableAxisTableRef = 83;
constexpr uint16_t XAxisTableRef = 84;
constexpr uint16_t YAxisTableRef = 85;
constexpr uint16_t UserRef = 87;
constexpr uint16_t AxisUserRef = 88;
constexpr uint16_t XAxisUserRef = 89;
constexpr uint16_t YAxisUserRef = 90;
constexpr uint16_t LogValueRef = 91;
constexpr uint16_t LogFilterRef = 92;
constexpr uint16_t MultSourceRef = 93;
constexpr uint16_t OffsetSourceRef = 94;

} // namespace ecu

// Logger setups and data files, and the display and setup files written from a setup.
namespace loggerfiles {

constexpr ItemType SetupType = 2; // the logger item of the Yabe and Xune loggers
constexpr ItemType StandardChannelType = 100;
constexpr ItemType SensorType = 101;
constexpr ItemType TableType = 102;
constexpr ItemType CarriedType = 104;
constexpr ItemType PageType = 105;
constexpr ItemType RecordOffsetType = 106;
constexpr ItemType ChannelType = 107;
constexpr ItemType PointType = 108;
constexpr ItemType FieldType = 109;
constexpr ItemType SubItemType = 110; // a status, a condition, a field's part
constexpr ItemType StatusListType = 120;
constexpr ItemType MultiStateType = 121;
constexpr ItemType ListItemType = 123;
constexpr ItemType StringItemType = 125;
constexpr ItemType RateGroupBType = 133;
constexpr ItemType RateGroupAType = 134;
constexpr ItemType SampleDataType = 135;
constexpr ItemType BlobChannelType = 136;
constexpr ItemType LapMarkerType = 137;
constexpr ItemType LightType = 142;
constexpr ItemType SourceType = 143;
constexpr ItemType FieldItemType = 152;
constexpr ItemType TextListType = 163;
constexpr ItemType SwitchItemType = 186;
constexpr ItemType GroupedItemType = 195;

// Reference numbers.
constexpr uint16_t InputRef = 1;
constexpr uint16_t SampleRef = 65;
constexpr uint16_t FieldRef = 66;
constexpr uint16_t LabelRef = 68;
constexpr uint16_t GroupRef = 70;

} // namespace loggerfiles

} // namespace ids

} // namespace velmora
