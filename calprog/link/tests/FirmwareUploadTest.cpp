// The firmware upload window's decisions without a window.

#include "calprog/link/FirmwareUpload.h"

#include "seriallink/SerialLink.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qyr::link;

namespace {

// Byte i is i * 7 + 1 modulo 256, so neighbouring bytes differ and a shifted or wrongly repeated
// byte shows up in a comparison. A size of 0 gives an empty vector.
std::vector<uint8_t> Counting(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

// Works on its own copy, so one blank image can serve many cases. The text goes in without its
// terminating zero, and offset plus its length must not go past the end of bytes.
std::vector<uint8_t> WithText(std::vector<uint8_t> bytes, size_t offset, const char* text)
{
    std::memcpy(bytes.data() + offset, text, std::strlen(text));
    return bytes;
}

} // namespace

// Sizes round up to whole blocks of 64, and a file that already fills its blocks, or is empty,
// stays as it is. With 100 bytes the last one is 99 * 7 + 1 = 694, which is 182 as a byte, so
// places 100 to 127 must all hold 182.
TEST(FirmwareUpload, PadsTheLastBlockWithTheFilesLastByte)
{
    const struct
    {
        size_t size;
        size_t padded;
    } cases[] = {{100, 128}, {128, 128}, {1, 64}, {65, 128}, {64 * 9, 64 * 9}, {0, 0}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> file = Counting(c.size);
        const std::vector<uint8_t> image = PadFirmwareImage(file);
        // Fatal on purpose: the comparison and the loop below read the image up to these lengths.
        ASSERT_EQ(image.size(), c.padded) << c.size;
        EXPECT_TRUE(std::equal(file.begin(), file.end(), image.begin())) << c.size;
        // Runs only where padding was added, so back() is not reached for the empty file.
        for (size_t i = c.size; i < c.padded; ++i)
            EXPECT_EQ(image[i], file.back()) << c.size << " at " << i;
    }
}

// Each prefix counts only at its own place, Qyr15 at 512 and Qyr25 at 20480, and only in this
// letter case.
TEST(FirmwareUpload, FindsTheIdentityAtEitherPlace)
{
    // Just long enough for the 13 characters of an identity at the second place.
    const std::vector<uint8_t> blank(20480 + 13, 0);
    // Source of the case cut to 520 bytes, which keeps 8 of the 13 characters and must give no
    // identity at all instead of a partial one.
    const std::vector<uint8_t> withIdentity = WithText(blank, 512, "Qyr15ABC12345");
    const struct
    {
        const char* name;
        std::vector<uint8_t> file;
        const char* identity; // null: none
    } cases[] = {
        {"at 512", WithText(blank, 512, "Qyr15ABC12345"), "Qyr15ABC12345"},
        {"at 20480", WithText(blank, 20480, "Qyr25XYZ00001"), "Qyr25XYZ00001"},
        {"first place wins",
         WithText(WithText(blank, 20480, "Qyr25XYZ00001"), 512, "Qyr15ABC12345"), "Qyr15ABC12345"},
        {"second prefix at the first place", WithText(blank, 512, "Qyr25ABC12345"), nullptr},
        {"prefix in upper case", WithText(blank, 512, "QYR15ABC12345"), nullptr},
        {"none", blank, nullptr},
        {"cut short", std::vector<uint8_t>(withIdentity.begin(), withIdentity.begin() + 520),
         nullptr},
        {"empty", {}, nullptr},
    };
    for (const auto& c : cases) {
        const auto identity = FirmwareIdentity(c.file);
        if (!c.identity)
            EXPECT_FALSE(identity.has_value()) << c.name;
        else
            EXPECT_EQ(identity.value_or("(none)"), c.identity) << c.name;
    }
}

// Only the first eight characters decide: ABC12345 and ABC99999 fit each other, ABC and ABD do
// not. An ECU identity of seven characters is too short to match.
TEST(FirmwareUpload, ComparesTheEcuTypeLetterCaseAside)
{
    const struct
    {
        const char* firmware;
        const char* ecu;
        bool fits;
    } cases[] = {
        {"Qyr15ABC12345", "QYR15ABC99999", true},
        {"Qyr15ABC12345", "QYR15ABD12345", false},
        {"Qyr15abc12345", "QYR15ABC12345", true},
        {"Qyr15ABC12345", "QYR15AB", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirmwareFitsEcu(c.firmware, c.ecu), c.fits) << c.firmware << " " << c.ecu;
    // The type is quoted in the letter case of the firmware file, cut after eight characters.
    EXPECT_EQ(WrongTypeText("Qyr15XYZ12345"), "ISP Failure : firmware is for ECU type 'Qyr15XYZ'");
}

TEST(FirmwareUpload, NamesEveryOutcome)
{
    const struct
    {
        int32_t outcome;
        const char* text;
    } cases[] = {
        {IO_FINISHED, "Succesfully programmed"},
        {IO_QUERIES_FULL, "ISP Failure : too many queries during initialisation"},
        {IO_COUNT_NOT_ECHOED, "ISP Failure : block count comparison error"},
        {IO_BAUD_REFUSED, "ISP Failure : baud rate selection failure"},
        {IO_BAD_RESPONSE, "ISP Failure : bad ECU response"},
        {IO_HANDSHAKE_FAILED, "ISP Failure : retrying initialisation..."},
        {IO_GO_QUERIES_FULL, "ISP Failure : too many queries during ISP start"},
        {IO_ECU_ABORTED, "ISP Failure : exit signalled by ECU"},
        {5, "ISP Failure : "},
    };
    // The plain 5 is an outcome without a text of its own, which leaves the bare prefix.
    for (const auto& c : cases)
        EXPECT_EQ(IspOutcomeText(c.outcome), c.text) << c.outcome;
}

// A refusal does not always bring a box: a bad baud rate, a bad log or an unlisted USB result
// leaves the port closed without a word. A caller must therefore go by open and not by whether
// there is a text.
TEST(FirmwareUpload, OpensThePortOnlyOnResultsThatLeaveItOpen)
{
    const struct
    {
        bool usb;
        int32_t result;
        const char* box; // null: none
        bool open;
    } cases[] = {
        {false, 0, nullptr, true},
        {false, COMS_BAD_PORT, "The com port selected cannot be used", false},
        {false, COMS_BAD_BAUD, nullptr, false},
        {false, COMS_BAD_LOG, nullptr, false},
        {false, COMS_OPEN_FAILED, "The com port selected cannot be opened", false},
        {true, 0, nullptr, true},
        {true, COMS_ALREADY_OPEN, "Comms already initialised", false},
        {true, -6, "Cannot open USB device (cannot claim interface", false},
        {true, -3, "USB driver not installed", false},
        {true, 99, nullptr, false},
    };
    for (const auto& c : cases) {
        const PortOpenResult r =
            c.usb ? UsbPortOpenResult(c.result) : SerialPortOpenResult(c.result);
        EXPECT_EQ(r.open, c.open) << c.usb << " " << c.result;
        // A missing text is compared as "(none)", so a box that is wrongly absent or wrongly
        // present fails with readable output.
        EXPECT_STREQ(r.box ? r.box : "(none)", c.box ? c.box : "(none)")
            << c.usb << " " << c.result;
    }
}
