/*
 * Checks how the notes of a log file are found, decoded, stored and read back, whether they come
 * from a notes item in the file's tree or from a companion file beside it. Each test writes its
 * own files into a scratch folder, then calls PreviewText on a path, or LoadNotes and StoreNotes
 * on an open session. Tests that look at what reaches the disk must save the session, close it and
 * open the file again. The Velmora library is loaded before each test and freed after it, so a
 * test that frees it has to load it again.
 */
#include "logprog/model/FileNotes.h"

#include "tools/samples/VelmoraTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace qyr::logmodel {
namespace {

namespace fs = std::filesystem;
using namespace samples;

class FileNotes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side apart; the remove below clears
        // what an earlier run with the same id left.
        folder = fs::path(::testing::TempDir()) / ("logmodel_notes_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(LoadVelmora());
    }
    void TearDown() override
    {
        FreeVelmora();
        fs::remove_all(folder);
    }

    // A structured file whose root holds a notes item with these values (none: no notes item).
    std::string WriteStructured(const std::string& name, std::optional<std::string> shortNotes,
                                std::optional<std::string> longNotes, bool notesItem = true)
    {
        VlmNode root = Node(0, "root");
        if (notesItem) {
            VlmNode notes = Node(NotesItem);
            // An absent optional leaves the value out of the item altogether, which is not the
            // same as storing an empty text.
            if (shortNotes)
                notes.Set(Text(ShortNotes, *shortNotes));
            if (longNotes)
                notes.Set(Text(LongNotes, *longNotes));
            root.Add(std::move(notes));
        }
        // A second item beside the notes, with a text of its own, so that a test can make it the
        // current block and see whether it stays so.
        VlmNode other = Node(106);
        other.Set(Text(1002, "run"));
        root.Add(std::move(other));
        const std::string file = (folder / name).string();
        // EXPECT, as gtest's ASSERT macros return without a value and so cannot be used in a
        // function that returns a string.
        EXPECT_TRUE(WriteVelmoraTree(root, file));
        return file;
    }
    std::string WriteBytes(const std::string& name, const std::string& bytes)
    {
        const std::string file = (folder / name).string();
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is returned.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    fs::path folder;
};

TEST_F(FileNotes, PreviewFollowsNotesItemThenExtension)
{
    // The notes item wins over a companion; 1007 before 1135.
    const std::string withNotes = WriteStructured("notes.stf", std::nullopt, "long notes");
    WriteBytes("notes.inf", "companion text");
    const std::string both = WriteStructured("both.stf", "short", "long");
    // A structured file without a notes item falls through to the extension rules.
    const std::string bare = WriteStructured("bare.stf", {}, {}, false);
    const std::string withInf = WriteStructured("inf.upd", {}, {}, false);
    WriteBytes("inf.inf", "from the companion");
    // The companion exists under the right name, so only the case of the extension keeps it from
    // being used.
    const std::string upper = WriteStructured("UPPER.STF", {}, {}, false);
    WriteBytes("UPPER.inf", "not used: .STF is not .stf");
    const std::string plainDdf = WriteBytes("plain.ddf", "not structured");

    // Byte 16 selects where the text starts: '0' means offset 1950, '1' means 1968. Both expected
    // texts reach the end of the 2000 bytes: 1950 + 4 + 46 and 1968 + 3 + 29.
    std::string dff0(2000, 'x'), dff1(2000, 'x');
    dff0[16] = '0';
    dff1[16] = '1';
    dff0.replace(1950, 4, "ZERO");
    dff1.replace(1968, 3, "ONE");
    const std::string dffZero = WriteBytes("zero.dff", dff0);
    const std::string dffOne = WriteBytes("one.dff", dff1);
    // Byte 16 is '0' here too, but the file ends at 100, long before offset 1950.
    const std::string dffShort = WriteBytes("short.dff", std::string(100, '0'));
    // Two blank groups, then the character that ends them, nine more, one more, then the text.
    const std::string doFile = WriteBytes("log.do", "    "
                                                    "    "
                                                    "X123456789-"
                                                    "the notes");
    const std::string doBlank = WriteBytes("blank.do", std::string(12, ' '));
    const std::string other = WriteBytes("other.txt", "text");

    const struct
    {
        std::string path, preview;
    } cases[] = {
        {withNotes, "long notes"},
        {both, "short"},
        {bare, NoInformation},
        {withInf, "from the companion"},
        {upper, ""},
        {plainDdf, NoInformation},
        {dffZero, "ZERO" + std::string(46, 'x')},
        {dffOne, "ONE" + std::string(29, 'x')},
        {dffShort, ""},
        {doFile, "the notes"},
        {doBlank, ""},
        {other, ""},
        {(folder / "missing.stf").string(), NoInformation},
        {(folder / "missing.do").string(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewText(c.path), c.preview) << c.path;
}

TEST_F(FileNotes, PreviewIsCutAtTheBuffer)
{
    // The companion must be longer than PreviewLimit for the cut to show.
    const std::string data = WriteStructured("big.stf", {}, {}, false);
    WriteBytes("big.inf", std::string(70000, 'n'));
    EXPECT_EQ(PreviewText(data), std::string(PreviewLimit, 'n'));
}

TEST_F(FileNotes, PreviewWithoutTheLibraryUsesTheExtensionRules)
{
    const std::string withNotes = WriteStructured("notes.stf", std::nullopt, "long notes");
    FreeVelmora();
    EXPECT_EQ(PreviewText(withNotes), NoInformation);
    // Balances the call in TearDown, which frees the library once more.
    ASSERT_TRUE(LoadVelmora());
}

TEST_F(FileNotes, StoreWritesLongNotesAndDropsTheShortOnes)
{
    const std::string data = WriteStructured("data.stf", "short", std::nullopt);
    const std::string bare = WriteStructured("bare.stf", {}, {}, false);
    WriteBytes("bare.inf", "companion");
    for (const std::string& file : {data, bare}) {
        // Both files go through the same steps: in the first the notes item is changed, in the
        // second it has to be created.
        SessionHandle s = -1;
        ASSERT_TRUE(vlm::OpenSession(file, s));
        // The notes keep the current block where it was.
        ASSERT_TRUE(vlm::GotoRoot(s));
        ASSERT_TRUE(vlm::OpenItem(106, 0, s));
        EXPECT_EQ(LoadNotes(s, file), file == data ? "short" : "companion");
        ASSERT_TRUE(StoreNotes(s, "new notes"));
        // Value 1002 belongs to item 106, so this read succeeds only if loading and storing both
        // returned to that block.
        std::string name;
        EXPECT_TRUE(vlm::GetText(1002, name, s));
        EXPECT_EQ(name, "run");
        ASSERT_TRUE(vlm::SaveSession(file, s));
        vlm::CloseSession(s);

        ASSERT_TRUE(vlm::OpenSession(file, s));
        ASSERT_TRUE(vlm::GotoRoot(s));
        // One item, whether it was there before or not: storing must not add a second beside the
        // first.
        EXPECT_EQ(vlm::GetItemCount(NotesItem, s), 1);
        ASSERT_TRUE(vlm::OpenItem(NotesItem, 0, s));
        std::string text;
        // PreviewText takes short notes before long ones, so a short text left behind would hide
        // the new one.
        EXPECT_FALSE(vlm::GetText(ShortNotes, text, s));
        ASSERT_TRUE(vlm::GetText(LongNotes, text, s));
        EXPECT_EQ(text, "new notes");
        vlm::CloseSession(s);
    }
    // The companion file is left as it was.
    std::ifstream in(folder / "bare.inf");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "companion");
}

// A companion file is read in characters, one byte of the 8-bit texts each: UTF-8 where the
// file reads as UTF-8 (with its mark or without), Windows-1252 otherwise, as the files this
// program writes are; both in the notes window and in the open dialog's preview.
TEST_F(FileNotes, CompanionFilesAreReadInCharacters)
{
    const std::string bare = WriteStructured("bare.stf", {}, {}, false);
    // 20,000 one-byte and 20,000 two-byte characters: 60,000 bytes in the file, 40,000 in the
    // decoded text.
    std::string utf8Long;
    for (int i = 0; i < 40000; ++i)
        utf8Long += i % 2 ? "\xC3\xA9" : "e";
    const struct
    {
        const char* what;
        std::string bytes;
        // What LoadNotes returns, one byte a character. The euro sign's three bytes become 0x80,
        // and a character with no 8-bit form becomes a single '?', however many bytes it had. One
        // invalid sequence makes the whole file Windows-1252, so the valid C3 A9 before a stray E9
        // stays two characters.
        std::string text;
    } cases[] = {
        {"UTF-8 accents", "caf\xC3\xA9 cr\xC3\xA8me", "caf\xE9 cr\xE8me"},
        {"UTF-8 with its mark", "\xEF\xBB\xBFna\xC3\xAFve", "na\xEFve"},
        {"UTF-8 of the 1252 extras", "\xE2\x82\xAC 5 \xE2\x80\x93 \xE2\x80\x9Cq\xE2\x80\x9D",
         "\x80 5 \x96 \x93q\x94"},
        {"UTF-8 without an 8-bit character", "\xE2\x86\x92 \xF0\x9F\x98\x80 k", "? ? k"},
        {"40,000 characters of UTF-8", utf8Long,
         [] {
             std::string text;
             for (int i = 0; i < 40000; ++i)
                 text += i % 2 ? "\xE9" : "e";
             return text;
         }()},
        {"Windows-1252", "caf\xE9 \x80 cr\xE8me", "caf\xE9 \x80 cr\xE8me"},
        {"Windows-1252 that starts like UTF-8", "\xC3\xA9t\xE9", "\xC3\xA9t\xE9"},
        {"an overlong form", "\xC0\xAFx", "\xC0\xAFx"},
        {"a cut sequence at the end", "ab\xE2\x82", "ab\xE2\x82"},
        {"plain text", "plain\r\nnotes", "plain\r\nnotes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Opening the stream truncates the file, so nothing of a longer case before it remains.
        WriteBytes("bare.inf", c.bytes);
        // The limit counts decoded characters, not bytes of the file.
        EXPECT_EQ(PreviewText(bare), c.text.substr(0, PreviewLimit));
        SessionHandle s = -1;
        ASSERT_TRUE(vlm::OpenSession(bare, s));
        EXPECT_EQ(LoadNotes(s, bare), c.text);
        vlm::CloseSession(s);
    }
}

// Logs of earlier calibration programs hold their notes under their run item rather than the
// root: read there only when the file leaves no doubt which notes they are, and written back
// there, so a file never holds two notes items.
TEST_F(FileNotes, NotesUnderTheOneRunItemOfAnEarlierLog)
{
    const auto notes = [](const std::string& text) {
        VlmNode item = Node(NotesItem);
        item.Set(Text(LongNotes, text));
        return item;
    };
    // No text gives a run item without notes; copies puts several notes items with the same text
    // into one run item.
    const auto run = [&](uint16_t type, std::optional<std::string> text, int copies = 1) {
        VlmNode item = Node(type);
        for (int k = 0; text && k < copies; ++k)
            item.Add(notes(*text));
        return item;
    };
    // Types 1, 3 and 21 count as run items, 106 does not. The number of run items decides, not the
    // number holding notes: an empty one of type 1 is enough to make the notes under type 3
    // doubtful.
    const struct
    {
        std::string what;
        std::vector<VlmNode> children; // of the root
        std::string found;             // empty: no notes item is found
    } cases[] = {
        {"one run item holding notes", {run(3, "old notes")}, "old notes"},
        {"a run item of another logger", {run(21, "tufo notes")}, "tufo notes"},
        {"notes at the root and in the run item", {notes("root"), run(3, "run")}, "root"},
        {"two run items", {run(3, "first"), run(1, {})}, ""},
        {"two run items of one type", {run(3, "first"), run(3, "second")}, ""},
        {"two notes items in the run item", {run(3, "either", 2)}, ""},
        {"notes under an item that is no run item", {run(106, "not notes")}, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VlmNode root = Node(0, "root");
        for (const VlmNode& child : c.children)
            root.Add(child);
        const std::string file = (folder / ("case" + std::to_string(n++) + ".stf")).string();
        ASSERT_TRUE(WriteVelmoraTree(root, file));
        // With no notes item and no companion the preview shows NoInformation, while LoadNotes
        // below returns an empty text.
        EXPECT_EQ(PreviewText(file), c.found.empty() ? NoInformation : c.found);

        SessionHandle s = -1;
        ASSERT_TRUE(vlm::OpenSession(file, s));
        EXPECT_EQ(LoadNotes(s, file), c.found);
        ASSERT_TRUE(StoreNotes(s, "typed"));
        ASSERT_TRUE(vlm::SaveSession(file, s));
        vlm::CloseSession(s);

        // The typed notes are read back, and stand where notes were found, else at the root.
        EXPECT_EQ(PreviewText(file), "typed");
        ASSERT_TRUE(vlm::OpenSession(file, s));
        ASSERT_TRUE(vlm::GotoRoot(s));
        // "root" is the text of the one case whose notes are found at the root; any other text
        // found comes from the run item.
        const bool inRun = !c.found.empty() && c.found != "root";
        EXPECT_EQ(vlm::GetItemCount(NotesItem, s), inRun ? 0 : 1);
        if (inRun) {
            // The run item is the first child in these cases; its count of one shows that the old
            // notes were replaced, not joined by a second item.
            ASSERT_TRUE(vlm::OpenItem(c.children[0].type, 0, s));
            EXPECT_EQ(vlm::GetItemCount(NotesItem, s), 1);
        }
        vlm::CloseSession(s);
    }
}

TEST_F(FileNotes, StoreRefusesWhatTheValueCannotHoldAndKeepsTheOldNotes)
{
    const std::string data = WriteStructured("data.stf", "short", std::nullopt);
    SessionHandle s = -1;
    ASSERT_TRUE(vlm::OpenSession(data, s));
    // The longest text that fits; one character more is refused below. The different letters show
    // which of the two the session holds afterwards.
    EXPECT_TRUE(StoreNotes(s, std::string(NotesLimit, 'a')));
    EXPECT_FALSE(StoreNotes(s, std::string(NotesLimit + 1, 'b')));
    EXPECT_EQ(LoadNotes(s, data), std::string(NotesLimit, 'a'));
    vlm::CloseSession(s);
}

} // namespace
} // namespace qyr::logmodel
