#pragma once

// Writer of binary ECU definition files (".zin") of every version, so that the readers can be
// tested against files made by code and the demo can ship a definition with option lists. The
// programs themselves only read these files.
//
// A ZinDefinition describes what a file holds; WriteZin lays it out as the given version does
// and leaves out what that version cannot hold. Bytes that the version reserves or does not
// read are written as the fill byte, so a reader that looks at them is caught.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The address record's five fields (V3), or the flag byte and low byte they make (V2).
struct ZinAddress
{
    uint16_t page = 0;
    uint16_t low = 0;
    uint16_t word = 0;
    uint16_t flag7 = 1;
    uint16_t read = 1;
};

// A lookup table as it follows a record: n breakpoints, two end entries first in each array.
struct ZinLookup
{
    std::vector<int32_t> raw; // n + 2 entries
    std::vector<float> value; // n + 2 entries
};

struct ZinRegion
{
    uint16_t size = 0;
    std::string name; // up to 20 bytes
    ZinAddress start;
    ZinAddress checksum;
};

struct ZinUser
{
    std::string name;
    std::string units;
    float multiplier = 1.0f;
    float offset = 0.0f;
    uint8_t reserved = 0; // the byte readers ignore (scalars are always created enabled)
    uint8_t showDecimals = 0;
    std::optional<ZinLookup> lookup;
    double multGain = 1.0;
    double multBias = 0.0;
    uint8_t multProduct = 1;
    int32_t multSource = -1;
    double offsetGain = 1.0;
    double offsetBias = 0.0;
    uint8_t offsetProduct = 1;
    int32_t offsetSource = -1;
    int32_t chainIndex = -1;
};

struct ZinOptionList
{
    std::vector<std::pair<int16_t, std::string>> entries;
    // Written in place of the number of entries when set (a negative count, say).
    std::optional<int16_t> countField;
};

// The fields every item record shares.
struct ZinItem
{
    std::string name;
    std::string units;
    ZinAddress address;
    float scale = 1.0f;
    float offset = 0.0f;
    uint8_t readOnly = 0;
    uint8_t bitField = 0;
    uint8_t isSigned = 0;
    uint8_t decimals = 0;
    int16_t displayBase = 0;
    uint32_t mask = 0;
    uint32_t word = 0;
    std::optional<ZinLookup> lookup; // sets the uses-table byte
    double min = -2147483648.0;
    double max = 2147483647.0;
    int16_t userIndex = -1;
    uint8_t reciprocal = 0;
    int16_t optionListIndex = -1;
    std::string format;
    uint8_t paramCode = 0;
};

struct ZinParam
{
    ZinItem item;
    int16_t linkedMap = 0;
    uint8_t trimMode = 0;
};

struct ZinTable
{
    ZinItem item;
    uint16_t count = 1;
    int16_t axisKind = 0;
    float axisStart = 0.0f;
    float axisStep = 1.0f;
    int16_t axisIndex = 0;
    int16_t axisUserIndex = -1;
};

struct ZinMap
{
    ZinItem item;
    int32_t xCount = 1;
    int32_t xAxisKind = 0;
    float xAxisStart = 0.0f;
    float xAxisStep = 1.0f;
    int16_t xAxisIndex = 0;
    int32_t yCount = 1;
    int32_t yAxisKind = 0;
    float yAxisStart = 0.0f;
    float yAxisStep = 1.0f;
    int16_t yAxisIndex = 0;
    int16_t xAxisUserIndex = -1;
    int16_t yAxisUserIndex = -1;
};

struct ZinString
{
    ZinItem item;
    int16_t length = 0;
};

struct ZinStream
{
    std::string name;
    std::string units;
    ZinAddress address;
    uint8_t readOnly = 0;
    uint16_t entryCount = 0;
};

struct ZinLog
{
    std::string name;
    int32_t mapIndex = -1;
    int32_t valueParam = -1;
    int32_t settleTime = 0;
    int32_t fullTime = 0;
    int32_t filterParam = -1;
    double filterMin = -2147483648.0;
    double filterMax = 2147483647.0;
    int16_t captureWidth = 100;
    int16_t fullWeightWidth = 0;
    int32_t logSwitch = 0;
    int16_t logPercent = 0;
    uint8_t extended = 0;
    double maxAbsoluteChange = 10.0;
    double maxPercentChange = 50.0;
    double minAbsoluteChange = 10.0;
    double minPercentChange = 50.0;
};

struct ZinParamTbl
{
    std::string name; // up to 64 bytes
    int32_t header[2] = {0, 0};
    double factor = 1.0;
    std::vector<int16_t> indexes;
    int16_t extraParam = -1;
    // Written in place of the number of indexes when set; the indexes are written all the same.
    std::optional<int16_t> countField;
};

struct ZinDefinition
{
    std::string ecuType;    // 8 bytes
    std::string ecuVersion; // 5 bytes
    ZinAddress pctl, pack, stat1, log, title, author, serialNo, calName;
    uint16_t logSlotCount = 0;
    uint16_t calNameLength = 0;
    uint8_t wordTransfer = 0;
    uint8_t bigEndian = 1;
    uint8_t trimLinks = 0;
    uint8_t hasDataStream = 0; // the data stream is written when this is non-zero

    std::vector<ZinRegion> regions; // V2 files take the first one's size, start and checksum
    std::vector<ZinUser> users;
    std::vector<ZinOptionList> optionLists;
    std::vector<ZinString> strings;
    std::vector<ZinParam> params;
    std::vector<ZinItem> options;
    std::vector<ZinTable> tables;
    std::vector<ZinMap> maps;
    ZinStream stream;
    uint8_t password = 0;
    ZinAddress passwordAddress[6];
    std::vector<ZinLog> logs;
    std::optional<uint8_t> logCountField; // written in place of the number of logs when set
    std::vector<ZinParamTbl> paramTbls;

    // The second byte of a V2 file's flag block, beside TrimLinks (bit 1).
    uint8_t v2FlagBits = 0;
    // Appended after the last section.
    std::string trailing;
};

// The versions a ZinDefinition can be written as: 200, 210 and 300 to 313.
const std::vector<int>& ZinVersions();
// "ZELK INI File V3.13" and so on; V2.10 spells "FILE" in capitals.
std::string ZinHeaderText(int version);
// The whole file. Bytes 19 to 63 of the header block are headerTail (cut or padded with the
// fill byte), reserved and unread bytes are fill.
std::string WriteZin(const ZinDefinition& d, int version, uint8_t fill = 0,
                     const std::string& headerTail = {});
// Offset of the first section (the regions; in V2 the first parameter record).
size_t ZinFirstSectionOffset(int version);
// A definition with every list at its capacity (10 regions, 1024 parameters, 2048 options, 128
// tables, 32 maps, 32 user scalars, 128 strings, 64 option lists, 32 logs, 32 parameter
// lists), items linked to scalars and lists and some of them carrying lookup tables.
ZinDefinition ZinFullDefinition();
