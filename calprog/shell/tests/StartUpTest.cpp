/*
 * Checks the start-up helpers that turn plain values into texts, numbers and decisions, without a
 * window or a real library. Most tests walk a table of inputs and expected results, and a failing
 * row names its input in the message. The version tests belong together: the parsed minimum
 * version is what the library's own version is then compared with. The tests share no state, so
 * their order does not matter.
 */
#include "calprog/shell/StartUp.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qyr::shell;

// The major number decides first and the minor only between equal majors: 0.99 warns although 99
// is above 46, and 2.0 passes although 0 is below it. An unknown version counts as too old.
TEST(LibraryVersionWarning, WarnsWhenTheLibraryIsOlderOrUnknown)
{
    const LibraryVersion required = ParseRequiredVersion("1.46.1.0");
    EXPECT_EQ(required.major, 1);
    EXPECT_EQ(required.minor, 46);

    // The maker's name goes in with its own blanks, hence the double space before it, and of the
    // required version only major and minor are shown.
    const std::string warning =
        "The version of 'Velmora.dll' in use is not current. Features of QyrPro may cause errors, "
        "function incorrectly or fail to work entirely. Obtain the latest version of the DLL "
        "from  Qyr . In order for this software to work correctly the minimum version required "
        "is V1.46";
    const struct
    {
        std::optional<LibraryVersion> library;
        bool warns;
    } cases[] = {
        {LibraryVersion{1, 45}, true},  {LibraryVersion{1, 46}, false},
        {LibraryVersion{1, 75}, false}, {LibraryVersion{2, 0}, false},
        {LibraryVersion{0, 99}, true},  {std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto text = LibraryVersionWarning(required, c.library, "QyrPro", " Qyr ");
        ASSERT_EQ(text.has_value(), c.warns)
            << (c.library ? c.library->major : -1) << "." << (c.library ? c.library->minor : -1);
        if (text) {
            EXPECT_EQ(*text, warning);
        }
    }
}

// Parts after the minor number are ignored, a leading zero does not matter ("2.05" gives 5), and a
// part that is absent or not a number counts as 0 instead of failing.
TEST(LibraryVersionWarning, ReadsTheRequiredVersionFromFixedPlaces)
{
    const struct
    {
        const char* text;
        int major;
        int minor;
    } cases[] = {
        {"1.46.1.0", 1, 46}, {"2.05", 2, 5}, {"1.5", 1, 5}, {"", 0, 0}, {"x.yz", 0, 0}, {"3", 3, 0},
    };
    for (const auto& c : cases) {
        LibraryVersion version = ParseRequiredVersion(c.text);
        EXPECT_EQ(version.major, c.major) << c.text;
        EXPECT_EQ(version.minor, c.minor) << c.text;
    }
}

TEST(StartUp, ProblemAndMissingLibraryTexts)
{
    EXPECT_EQ(ProblemText("Qyr Pro", " Qyr ", "Bad value"),
              "Qyr Pro has discovered a problem. Please report the message below to  Qyr  "
              "together with your last actions:\r\nBad value");
    EXPECT_EQ(MissingLibraryText("Rir3"),
              "The dynamic link library 'Velmora.dll' is missing. Rir3 will not operate without "
              "this file.");
}

// An empty variable counts as an unset one. A trailing slash is dropped, except from "/" itself,
// which would otherwise become empty.
TEST(StartUp, ProgramDirectoryPrefersTheEnvironment)
{
    EXPECT_EQ(ProgramDirectoryFrom("/demo/program", "/opt/qyr/bin"), "/demo/program");
    EXPECT_EQ(ProgramDirectoryFrom("/demo/program/", "/opt/qyr/bin"), "/demo/program");
    EXPECT_EQ(ProgramDirectoryFrom("", "/opt/qyr/bin"), "/opt/qyr/bin");
    EXPECT_EQ(ProgramDirectoryFrom(nullptr, "/opt/qyr/bin"), "/opt/qyr/bin");
    EXPECT_EQ(ProgramDirectoryFrom("/", "/opt/qyr/bin"), "/");
}

// Only the byte at 8 may change, and only from 2 to 3; the mark at 40 would show damage elsewhere.
// A record too short to hold that byte comes back as it was.
TEST(StartUp, PlacementStoredMinimisedOpensMaximised)
{
    auto record = [](uint32_t show) {
        std::vector<uint8_t> bytes(44, 0);
        bytes[0] = 44;
        bytes[8] = static_cast<uint8_t>(show);
        bytes[40] = 0x7F; // the rest stays as it was
        return bytes;
    };
    EXPECT_EQ(PlacementToRestore(record(2)), record(3));
    EXPECT_EQ(PlacementToRestore(record(1)), record(1));
    EXPECT_EQ(PlacementToRestore(record(3)), record(3));
    std::vector<uint8_t> shortRecord = {1, 2, 3};
    EXPECT_EQ(PlacementToRestore(shortRecord), shortRecord);
}

// With a start of 12 and a width of 100, 12 needs 120 and 11 needs 110, so 10 is the first to fit;
// reaching the limit exactly is enough. The sign is kept, and a start below 5 is not raised.
TEST(FitFontHeight, ShrinksUntilTheTextFitsOrTheHeightIsFive)
{
    // A text 10 units wide and 2 high per unit of font height.
    auto width = [](int h) { return 10 * std::abs(h); };
    auto height = [](int h) { return 2 * std::abs(h); };
    const struct
    {
        int start;
        int maxWidth;
        int maxHeight;
        int fitted;
    } cases[] = {
        {12, 200, 100, 12},                       // fits: unchanged
        {12, 100, 100, 10},                       // width decides
        {12, 200, 16, 8},                         // height decides
        {12, 10, 100, 5},                         // cannot fit: stops at 5
        {12, 200, 2, 5},    {-12, 100, 100, -10}, // negative heights grow toward zero
        {-12, 10, 2, -5},   {5, 10, 100, 5},      // already at the floor: unchanged
        {3, 10, 100, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitFontHeight(c.start, c.maxWidth, c.maxHeight, width, height), c.fitted)
            << c.start << " " << c.maxWidth << "x" << c.maxHeight;
}

TEST(StartUp, PortNumbersAndFileNameParts)
{
    // At most three digits are read after an upper-case "COM", up to the first other character:
    // "COM1234" gives 123 and "COM255x" gives 255. Anything else gives 0.
    const std::pair<const char*, int> ports[] = {
        {"COM12", 12}, {"COM1", 1}, {"COM255x", 255},  {"COM1234", 123},
        {"CO", 0},     {"COM", 0},  {"COMx1", 0},      {"", 0},
        {"ABC5", 0},   {"com3", 0}, {"/dev/ttyS1", 0},
    };
    for (const auto& [text, number] : ports)
        EXPECT_EQ(PortNumberOf(text), number) << text;
    // Dots are refused only where they are the whole name, so "..x" passes, while a slash is
    // refused at the start as well as inside.
    for (const char* safe : {"N1", "a.ztp", "..x", "My template"})
        EXPECT_TRUE(IsSafeFileNamePart(safe)) << safe;
    for (const char* unsafe : {"", ".", "..", "a/b", "/etc"})
        EXPECT_FALSE(IsSafeFileNamePart(unsafe)) << unsafe;
}
