/*
 * Saves rows of maths channels as library files, reads them back and compares both the rows and
 * the bytes on disk. The fixture loads the Velmora library and makes a folder; Save turns rows
 * into a session and a file, Read goes the other way, and RoundTrip chains the two. Items and
 * RootTypes walk a saved file's item tree directly, so its layout is checked independently of
 * ReadMathsLibrary. Damaged and sample libraries are built as node trees and written without
 * BuildLibrary, which tests the reader alone.
 */
#include "logprog/model/MathsLibrary.h"

#include "logprog/model/MathsEquation.h"
#include "tools/samples/DemoLogFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace qyr::logmodel {
namespace {

namespace fs = std::filesystem;
namespace token = MathsToken;
using namespace samples;

// Binary mode keeps the bytes as they lie on disk, which the comparisons of whole files rely on. A
// file that cannot be opened gives an empty string, not an error.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Owns the folder and the loaded library for one test. Helpers that return a value use EXPECT,
// because gtest's ASSERT macros need a function returning void; they therefore carry on after a
// failure.
class MathsLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process number keeps test processes running side by side out of each other's folder.
        // Tests within one process use the same name in turn, which works because TearDown removes
        // it.
        folder = fs::path(::testing::TempDir()) / ("logmodel_mathslib_" + std::to_string(getpid()));
        fs::create_directories(folder);
        // A failed ASSERT here skips the test body, but gtest still calls TearDown.
        ASSERT_TRUE(LoadVelmora());
    }
    void TearDown() override
    {
        FreeVelmora();
        fs::remove_all(folder);
    }
    // Builds a session from the rows, saves it and returns the full path of the file. The session
    // is closed before returning, so a later Read works from the file and not from the session
    // that wrote it. An existing file name is used again by a second call with the same name.
    std::string Save(const std::vector<TMaths>& rows, const std::string& name)
    {
        SessionHandle session = -1;
        EXPECT_TRUE(BuildLibrary(rows, session));
        const std::string file = (folder / name).string();
        EXPECT_TRUE(vlm::SaveSession(file, session));
        vlm::CloseSession(session);
        return file;
    }
    // The rows are collected before the session closes, and are returned by value, so they outlive
    // it.
    std::vector<TMaths> Read(const std::string& file)
    {
        SessionHandle session = -1;
        EXPECT_TRUE(vlm::OpenSession(file, session)) << vlm::GetLastVEStr();
        auto rows = ReadMathsLibrary(session);
        vlm::CloseSession(session);
        return rows;
    }
    // Saved, read back, saved again: the same bytes, and the rows read back.
    std::vector<TMaths> RoundTrip(const std::vector<TMaths>& rows)
    {
        // The file stays in the folder under this fixed name, and tests open it again after
        // RoundTrip to look at its layout.
        const std::string first = Save(rows, "first.mth");
        auto back = Read(first);
        // Saved from the rows read back, not from those passed in. Rows that reading changes, such
        // as a name cut to length, therefore still give equal files as long as a second pass
        // changes nothing more.
        const std::string second = Save(back, "second.mth");
        EXPECT_EQ(ReadBytes(first), ReadBytes(second));
        return back;
    }
    // The root's item types in order, and the names of each item of a type.
    struct Item
    {
        std::string name;
        std::vector<std::tuple<int, int, std::string>> references; // number, type, key
        std::vector<int> tokens;                                   // codes; -1 for a constant
    };
    // Opening an item moves the session's position into it, and the counts and reads that follow
    // refer to that item. Each OpenItem therefore needs its CloseItem before the loop asks for the
    // next count, or the count would be taken one level too deep.
    std::vector<Item> Items(const std::string& file, uint16_t type)
    {
        SessionHandle s = -1;
        EXPECT_TRUE(vlm::OpenSession(file, s));
        std::vector<Item> items;
        vlm::GotoRoot(s);
        for (uint16_t i = 0; i < vlm::GetItemCount(type, s); ++i) {
            vlm::OpenItem(type, i, s);
            Item item;
            vlm::GetText(1002, item.name, s);
            for (uint16_t r = 0; r < vlm::GetItemCount(112, s); ++r) {
                vlm::OpenItem(112, r, s);
                uint16_t number = 0, target = 0;
                std::string key;
                vlm::GetU16(1052, number, s);
                vlm::GetU16(1024, target, s);
                vlm::GetText(1002, key, s);
                item.references.emplace_back(number, target, key);
                vlm::CloseItem(s);
            }
            for (uint16_t t = 0; t < vlm::GetItemCount(110, s); ++t) {
                vlm::OpenItem(110, t, s);
                uint16_t code = 0;
                // The result of the read tells the two kinds of token apart: an item without field
                // 1055 is listed as -1. Code 0 is a real value, so testing the number itself would
                // not do.
                item.tokens.push_back(vlm::GetU16(1055, code, s) ? code : -1);
                vlm::CloseItem(s);
            }
            vlm::CloseItem(s);
            items.push_back(item);
        }
        vlm::CloseSession(s);
        return items;
    }
    // Asks for the number of types first, since the list is written into an array that the caller
    // must already have sized.
    std::vector<int16_t> RootTypes(const std::string& file)
    {
        SessionHandle s = -1;
        EXPECT_TRUE(vlm::OpenSession(file, s));
        vlm::GotoRoot(s);
        uint16_t count = 0;
        vlm::GetTypeCount(count, s);
        std::vector<int16_t> types(count);
        vlm::GetTypeList(types.data(), s);
        vlm::CloseSession(s);
        return types;
    }

    fs::path folder;
};

// The default range of -5 to 50 differs from the 0 to 65535 that a row without a stored range
// reads as, so a range lost on the way shows up when rows are compared.
TMaths Row(std::string name, std::vector<TMathsItems> elements, uint8_t autoRange = 0,
           double minimum = -5, double maximum = 50)
{
    return {std::move(name), std::move(elements), autoRange, minimum, maximum};
}

// Row A is X + X and row B is a filter with constant 7 over A, so the second equation takes the
// first channel as its input.
TEST_F(MathsLibraryTest, LayoutOfEquationsThenChannels)
{
    const std::vector<TMaths> rows = {
        Row("A", {TMathsItems::MakeInput("X"), TMathsItems::MakeToken(token::Plus),
                  TMathsItems::MakeInput("X")}),
        Row("B", {TMathsItems::MakeToken(token::Filter), TMathsItems::MakeConstant(7),
                  TMathsItems::MakeInput("A")}),
    };
    const auto back = RoundTrip(rows);
    const std::string file = (folder / "first.mth").string();
    // The order matters here: the equations, type 130, come before the channels, type 107, that
    // refer to them.
    EXPECT_EQ(RootTypes(file), (std::vector<int16_t>{130, 107}));
    const auto equations = Items(file, 130);
    ASSERT_EQ(equations.size(), 2u);
    EXPECT_EQ(equations[0].name, "*EQA");
    // An input is stored as code 0 whatever its name; the name is found through the channel's
    // references. X + X therefore gives 0, 1, 0.
    EXPECT_EQ(equations[0].tokens, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(equations[1].name, "*EQB");
    // Filter is code 43, the constant 7 has no code and shows as -1, and input A is 0.
    EXPECT_EQ(equations[1].tokens, (std::vector<int>{43, -1, 0}));
    const auto channels = Items(file, 107);
    ASSERT_EQ(channels.size(), 2u);
    using Ref = std::tuple<int, int, std::string>;
    EXPECT_EQ(channels[0].name, "A");
    // The same input used twice gets two references.
    EXPECT_EQ(channels[0].references,
              (std::vector<Ref>{{65, 130, "*EQA"}, {1, 107, "X"}, {2, 107, "X"}}));
    // Reference 65 leads to the equation, and inputs are numbered from 1. The constant takes no
    // number, so A is 1 although it is the third element.
    EXPECT_EQ(channels[1].references, (std::vector<Ref>{{65, 130, "*EQB"}, {1, 107, "A"}}));
    EXPECT_EQ(back, rows);
}

TEST_F(MathsLibraryTest, AutoRangeReadsAsTheFullRange)
{
    // The row is saved with auto range on and limits 3 and 4; reading gives 0 and 65535 in their
    // place.
    const auto back = Read(Save({Row("A", {TMathsItems::MakeConstant(1)}, 1, 3, 4)}, "a.mth"));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].AutoRange, 1);
    EXPECT_EQ(back[0].Minimum, 0);
    EXPECT_EQ(back[0].Maximum, 65535);
}

TEST_F(MathsLibraryTest, BadLibrariesReadAsWhatCanBeRead)
{
    // A channel without reference 65, one whose reference leads nowhere, an input without its
    // reference and a token item with neither code nor constant.
    VlmNode root = Node(0);
    VlmNode equation = Node(130);
    equation.Set(Text(1002, "*EQC"));
    // The codes stand for input, plus, an item left without a code, and a second input.
    for (int code : {0, 1, -2, 0}) {
        VlmNode t = Node(110);
        if (code >= 0)
            t.Set(U16(1055, uint16_t(code)));
        equation.Add(std::move(t));
    }
    root.Add(std::move(equation));
    root.Add(Node(107).Set(Text(1002, "NameOnly")));
    VlmNode lost = Node(107);
    lost.Set(Text(1002, "Lost"));
    lost.Add(Node(112).Set(U16(1052, 65)).Set(U16(1024, 130)).Set(Text(1002, "*EQnowhere")));
    root.Add(std::move(lost));
    VlmNode c = Node(107);
    c.Set(Text(1002, "C"));
    c.Add(Node(112).Set(U16(1052, 65)).Set(U16(1024, 130)).Set(Text(1002, "*EQC")));
    // The one input reference, number 1, serves the first code 0. The second would need number 2,
    // which this channel does not have.
    c.Add(Node(112).Set(U16(1052, 1)).Set(U16(1024, 107)).Set(Text(1002, "In")));
    root.Add(std::move(c));
    const std::string file = (folder / "bad.mth").string();
    ASSERT_TRUE(WriteVelmoraTree(root, file));

    const auto rows = Read(file);
    ASSERT_EQ(rows.size(), 3u);
    // A channel whose equation cannot be found keeps its name, has no elements and reads as auto
    // range over 0 to 65535.
    EXPECT_EQ(rows[0], Row("NameOnly", {}, 1, 0, 65535));
    EXPECT_EQ(rows[1], Row("Lost", {}, 1, 0, 65535));
    EXPECT_EQ(rows[2].Name, "C");
    // Of the four token items two survive: the input with reference 1 and the plus. The item
    // without a code and the input without a reference are dropped, and the rest of the row is
    // kept.
    EXPECT_EQ(rows[2].Elements, (std::vector<TMathsItems>{TMathsItems::MakeInput("In"),
                                                          TMathsItems::MakeToken(token::Plus)}));
    // A name-only row is written back without elements, and stays so.
    const auto back = RoundTrip(rows);
    EXPECT_TRUE(back[0].Elements.empty());
    EXPECT_EQ(back[0].Name, "NameOnly");
}

// Two rows of one name save two equations of one name: each channel reads back its own, in
// order, not the first one's.
TEST_F(MathsLibraryTest, RowsOfOneNameKeepTheirOwnEquations)
{
    const auto back =
        RoundTrip({Row("A", {TMathsItems::MakeConstant(1)}),
                   Row("A", {TMathsItems::MakeInput("X"), TMathsItems::MakeToken(token::Plus),
                             TMathsItems::MakeConstant(2)}),
                   Row("A", {})});
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].Elements, (std::vector<TMathsItems>{TMathsItems::MakeConstant(1)}));
    EXPECT_EQ(back[1].Elements, (std::vector<TMathsItems>{TMathsItems::MakeInput("X"),
                                                          TMathsItems::MakeToken(token::Plus),
                                                          TMathsItems::MakeConstant(2)}));
    // The third row has no elements and must not pick up either of the equations saved under the
    // name it shares.
    EXPECT_TRUE(back[2].Elements.empty());
}

TEST_F(MathsLibraryTest, LongNamesAreCutToFitAndEmptyLibrariesSave)
{
    const std::string longName(300, 'n');
    const auto back = RoundTrip({Row(longName, {TMathsItems::MakeInput(longName)})});
    ASSERT_EQ(back.size(), 1u);
    // Of 300 characters 254 are kept, for the channel's own name and for the input's name alike.
    EXPECT_EQ(back[0].Name, longName.substr(0, 254));
    ASSERT_EQ(back[0].Elements.size(), 1u);
    EXPECT_EQ(back[0].Elements[0].Text, longName.substr(0, 254));

    // No rows still give a file that opens and reads as an empty list.
    const std::string empty = Save({}, "empty.mth");
    EXPECT_TRUE(fs::exists(empty));
    EXPECT_TRUE(Read(empty).empty());
}

TEST_F(MathsLibraryTest, DemoLibraryIsInTheEditorsLayout)
{
    const std::string demo = (folder / DemoMathsName).string();
    ASSERT_TRUE(WriteVelmoraTree(DemoMathsTree(), demo));
    const auto rows = Read(demo);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Name, "Throttle Smooth");
    EXPECT_EQ(EquationCellText(rows[0].Elements), "FILTER 9Throttle");
    EXPECT_EQ(EquationCellText(rows[1].Elements), "Throttle Smooth* Engine Speed/ 1000");
    // Rebuilding the sample library from its rows must give the very same bytes, so the tree
    // written by hand and BuildLibrary have to agree on layout.
    EXPECT_EQ(ReadBytes(demo), ReadBytes(Save(rows, "rebuilt.mth")));
    SessionHandle s = -1;
    ASSERT_TRUE(vlm::OpenSession(demo, s));
    EXPECT_TRUE(IsMathsLibrary(s));
    vlm::CloseSession(s);
}

} // namespace
} // namespace qyr::logmodel
