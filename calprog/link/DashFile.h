#pragma once

// The ".dsh" dashboard file: a 52-byte head and one 164-byte record per element, positions and
// sizes in a 640 x 480 design space. Plain C++: the editor and the run-time window both read
// and write through here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qyr::core {
class RegFunc;
}
namespace qyr::model {
using core::RegFunc;
}

namespace qyr::link {

// The number is the editor's tool-button tag and the value stored in the file.
enum DashElementType : int32_t
{
    BarTacho = 1,
    TriangularBarVertical = 2,
    TriangularBarHorizontal = 3,
    SquareBarVertical = 4,
    SquareBarHorizontal = 5,
    Label = 6,
    Value = 7,
    LimitMarks = 8,
    Messages = 9,
    Warning = 10,
    OutOfRange = 11,
    CircularTacho = 12,
};
inline constexpr int FirstDashElementType = BarTacho;
inline constexpr int LastDashElementType = CircularTacho;
inline bool IsDashElementType(int32_t type)
{
    return type >= FirstDashElementType && type <= LastDashElementType;
}

// A limit that never warns: +NoLimit upper, -NoLimit lower.
inline constexpr float NoLimit = 2147483648.0f;
// The last raw value of an element that has drawn none yet.
inline constexpr int32_t NoValue = INT32_MIN;

inline constexpr int MaxDashElements = 256;
inline constexpr int DesignWidth = 640;
inline constexpr int DesignHeight = 480;
// What a dashboard may ask for: a design no larger than a large screen, and elements that
// cover at most a few windows between them (each image is as large as its element).
inline constexpr int32_t MaxDashSide = 4096;
inline constexpr int MaxDashCover = 4;
// The design size taken for a file without one (files from before the head existed).
inline constexpr int32_t OldDashWidth = 400;
inline constexpr int32_t OldDashHeight = 300;

inline constexpr char DashSignature[] = "Vo95 Dash File V2.09";
inline constexpr size_t DashSignatureLength = 20;
inline constexpr size_t DashSignatureField = 32;
inline constexpr size_t DashHeaderSize = 52;
inline constexpr size_t DashRecordSize = 164;
inline constexpr size_t DashTitleSize = 64;
inline constexpr size_t DashFontNameSize = 32;
// The editor keeps at most this many title characters.
inline constexpr size_t DashTitleEditLength = 60;
inline constexpr int MaxLimitBoxes = 20;

// Colours are 0x00BBGGRR.
inline constexpr int32_t DashRed = 255;
inline constexpr int32_t DashGreen = 65280;
inline constexpr int32_t DashBlue = 16711680;
inline constexpr int32_t DashAqua = 16776960;
inline constexpr int32_t DashBlack = 0;
inline constexpr int32_t DashWhite = 0xFFFFFF;

struct DashFileHeader
{
    // False for an old file: it has neither signature nor design size.
    bool hasSignature = true;
    int32_t width = OldDashWidth;
    int32_t height = OldDashHeight;
    int32_t count = 0;
    int32_t background = DashBlack;
    int32_t warning = DashRed;
};

// One element as its record carries it: positions, sizes and font in design units.
struct DashElementRecord
{
    int32_t background = DashRed;
    int32_t fill = DashAqua;
    int32_t line = DashBlue;
    float blockMax = 10.0f;
    float blockMin = 0.0f;
    float upperLimit = 1.0f;
    float lowerLimit = 0.0f;
    float tickSize = 1.0f;
    float blockSize = 1.0f;
    std::string title; // at most 63 bytes
    int32_t param = -1;
    std::string fontName = "Arial"; // at most 31 bytes
    int32_t fontSize = 20;
    int32_t rateClass = 0;
    int32_t type = Label;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const DashElementRecord&) const = default;
};

// A new element of the type as the editor inserts it, its size in pixels.
DashElementRecord DefaultDashElement(DashElementType type);

struct DashFile
{
    DashFileHeader header;
    std::vector<DashElementRecord> elements;
};

// The file's bytes, always with the head; the count is the number of elements.
std::vector<uint8_t> EncodeDash(const DashFile& dash);

// Reads a dash from bytes that came from outside. A file shorter than its count claims keeps
// the whole records it has; a negative count gives none and more than 256 records are dropped;
// records of an unknown type are dropped; a parameter index that is not below paramCount
// becomes -1; a design size of 0 or less counts as absent (hasSignature false, 400 x 300).
// False only when not even the count and colours are there, or when the file asks for more
// than a screen can show (why then says what): a design size beyond MaxDashSide, or elements
// that together cover more than MaxDashCover windows.
bool DecodeDash(const uint8_t* data, size_t size, int paramCount, DashFile& dash,
                std::string* why = nullptr);

bool ReadDashFile(const std::string& path, int paramCount, DashFile& dash,
                  std::string* error = nullptr);
// Through the atomic save: a failed write leaves an existing file as it was.
bool WriteDashFile(const std::string& path, const DashFile& dash, std::string* error = nullptr);

// "<path without every extension>.<type>.<version>.dsh"; empty when the type or version is
// empty, not printable or holds '\', '/' or ':', since they would change where the file goes.
std::string DashFileName(const std::string& path, const std::string& ecuType,
                         const std::string& ecuVersion);

// The name without folder and without any extension.
std::string DashCaption(const std::string& path);

struct DashLocation
{
    std::string path;    // the file to read
    std::string caption; // the window caption
};

// A dash named by a path that exists, else by a value name in ECU\<type>\<version>\Dash,
// whose text is a file below the program folder. Nothing when neither finds it.
std::optional<DashLocation> FindDash(const std::string& name, const std::string& ecuType,
                                     const std::string& ecuVersion, qyr::model::RegFunc& reg,
                                     const std::string& programFolder);

// The registry key of an ECU's dashes below the base key.
std::string DashKey(const std::string& ecuType, const std::string& ecuVersion);

} // namespace qyr::link
