#include "calprog/model/AnsiToOem.h"

#include <gtest/gtest.h>

using namespace qyr::model;

TEST(AnsiToOem, ConvertsWindows1252ToCodePage850ByteForByte)
{
    const struct
    {
        unsigned char ansi;
        unsigned char oem;
    } cases[] = {
        {'A', 'A'},   {'/', '/'},   {0x00, 0x00}, {0x7F, 0x7F}, // ASCII stays
        {0xB0, 0xF8}, {0xB5, 0xE6}, {0xB2, 0xFD},               // degree, micro, squared
        {0xE9, 0x82}, {0xFC, 0x81}, {0xC4, 0x8E}, {0xDF, 0xE1}, // accented letters, sharp s
        {0xA0, 0xFF},                                           // no-break space
        {0x92, '\''}, {0x96, '-'},  {0x8A, 'S'},                // nearest plain forms
        {0x80, '?'},  {0x81, '?'},                              // euro, undefined
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<unsigned char>(AnsiToOem(static_cast<char>(c.ansi))), c.oem)
            << std::hex << int(c.ansi);
    EXPECT_EQ(AnsiToOem(std::string_view("\xB0"
                                         "C/s\xB2")),
              "\xF8"
              "C/s\xFD");
}

TEST(AnsiToOem, OemToAnsiTurnsUnitTextsBack)
{
    const struct
    {
        unsigned char oem;
        unsigned char ansi;
    } cases[] = {
        {'C', 'C'},   {'?', '?'},   {'\'', '\''}, {'-', '-'}, // ASCII stays, though many map there
        {0xF8, 0xB0}, {0xE6, 0xB5}, {0xFD, 0xB2},             // degree, micro, squared
        {0x82, 0xE9}, {0xE1, 0xDF}, {0xFF, 0xA0},             // accented letter, sharp s, no-break
        {0xFA, 0xB7}, {0x9F, 0x83},                           // middle dot, not bullet; florin
        {0xB0, '?'},  {0xDB, '?'},                            // shade and block: none
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<unsigned char>(OemToAnsi(static_cast<char>(c.oem))), c.ansi)
            << std::hex << int(c.oem);
    // Every character Windows-1252 and code page 850 share makes the round trip.
    for (int ansi = 0xA0; ansi < 0x100; ++ansi) {
        const char oem = AnsiToOem(static_cast<char>(ansi));
        if (static_cast<unsigned char>(oem) >= 0x80) {
            EXPECT_EQ(static_cast<unsigned char>(OemToAnsi(oem)), ansi) << std::hex << ansi;
        }
    }
    EXPECT_EQ(OemToAnsi(std::string_view("\xF8"
                                         "C")),
              "\xB0"
              "C");
}
