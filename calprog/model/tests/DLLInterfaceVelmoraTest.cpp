// The binding against the real structured-file library, loaded by its own name.
#include "calprog/model/DLLInterface.h"
#include "calprog/model/Stdcom.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/TempFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace qyr::model;

using qyr::os::MessageRecorder;

namespace {

// Type 7 holds the item that is searched for and type 8 the item that refers to it. The tests use
// 99 for a type the file does not have.
constexpr uint16_t TargetType = 7;
constexpr uint16_t ReferringType = 8;
constexpr uint16_t NameValue = 1002;    // short text
constexpr uint16_t AddressValue = 1015; // 2 bytes

// Holds a path for one test and deletes the file when it leaves scope. The test declares it before
// its binding, so it is destroyed after the binding has gone.
class TempFile
{
public:
    TempFile() : path(qyr::os::MakeTempFile("dllvelmora")) {}
    ~TempFile() { std::remove(path.c_str()); }
    const std::string path;
};

// A root with one target item ("Target", address C12A) and one item that refers to it.
void WriteFile(const std::string& path)
{
    // The ASSERT macros return from this helper only, so a test that calls it goes on to its own
    // checks after a failure here.
    DLLInterface dll;
    int32_t session = -2;
    ASSERT_TRUE(dll.NewSession(&session));
    // Later calls pass -1 as the session and so act on the default set here.
    ASSERT_TRUE(dll.SetDefaultSession(session));
    ASSERT_TRUE(dll.InsertItemBlocks(TargetType, 1, -1));
    ASSERT_TRUE(dll.InsertItemBlocks(ReferringType, 1, -1));
    ASSERT_TRUE(dll.OpenItem(TargetType, 0, -1));
    ASSERT_TRUE(dll.InsertValue(NameValue, "Target", -1));
    // Low byte first, flag byte second: the reading test gets 0x2A from Low() and 0xC1 from
    // FlagByte().
    const uint8_t address[2] = {0x2A, 0xC1};
    ASSERT_TRUE(dll.InsertValue(AddressValue, address, -1));
    int32_t bookmark = -1;
    // The bookmark is taken while the target is the open item, because the reference is made later
    // from another item and needs it to name the target.
    ASSERT_TRUE(dll.AddBookMark(&bookmark, -1));
    ASSERT_TRUE(dll.CloseItem(-1));
    ASSERT_TRUE(dll.OpenItem(ReferringType, 0, -1));
    ASSERT_TRUE(dll.CreateReference(bookmark, 1, NameValue, -1));
    ASSERT_TRUE(dll.RemoveBookMark(bookmark));
    ASSERT_TRUE(dll.CloseItem(-1));
    ASSERT_TRUE(dll.SaveSession(path, -1));
    ASSERT_TRUE(dll.CloseSession(session));
}

} // namespace

// Absent names, types, values and references are ordinary answers here, so the recorder, set up
// before the file is even written, must stay empty to the end.
TEST(DLLInterface, VelmoraWritesAndReadsAFileWithExpectedOutcomesSilent)
{
    TempFile file;
    ASSERT_FALSE(file.path.empty());
    MessageRecorder recorder;
    WriteFile(file.path);

    DLLInterface dll;
    int32_t session = -2;
    ASSERT_TRUE(dll.OpenSession(file.path, &session));
    ASSERT_TRUE(dll.SetDefaultSession(session));

    bool found = false;
    // The return value tells whether the search ran and found tells its result. A hit leaves the
    // item open, which is why the text can be read next and CloseItem succeeds.
    EXPECT_TRUE(dll.FindLocalType(found, TargetType, NameValue, "Target", -1));
    EXPECT_TRUE(found);
    std::string text;
    EXPECT_TRUE(dll.GetText(NameValue, text, -1));
    EXPECT_EQ(text, "Target");
    Stdcom address;
    EXPECT_TRUE(address.ReadFromVelmora(dll));
    EXPECT_EQ(address.FlagByte(), 0xC1);
    EXPECT_EQ(address.Low(), 0x2A);
    EXPECT_FALSE(dll.NextItem(-1)); // the only item of its type
    EXPECT_TRUE(dll.CloseItem(-1));

    EXPECT_TRUE(dll.FindLocalType(found, TargetType, NameValue, "Other", -1));
    EXPECT_FALSE(found);
    EXPECT_TRUE(dll.FindLocalType(found, 99, NameValue, "Target", -1));
    EXPECT_FALSE(found);
    EXPECT_FALSE(dll.OpenItem(99, 0, -1));

    ASSERT_TRUE(dll.OpenItem(ReferringType, 0, -1));
    text = "old";
    // The referring item has no name value of its own, and a failed read must leave the caller's
    // text alone.
    EXPECT_FALSE(dll.GetText(NameValue, text, -1));
    EXPECT_EQ(text, "old");
    EXPECT_FALSE(address.ReadFromVelmora(dll));
    // A failed address read does not keep the 0xC1 read earlier; the flag byte goes to 0xC0.
    EXPECT_EQ(address.FlagByte(), 0xC0);
    EXPECT_TRUE(dll.GotoReference(found, 2, -1));
    EXPECT_FALSE(found);
    // Following reference 1 moves to the target item, so the same GetText that failed above now
    // gives "Target".
    EXPECT_TRUE(dll.GotoReference(found, 1, -1));
    EXPECT_TRUE(found);
    EXPECT_TRUE(dll.GetText(NameValue, text, -1));
    EXPECT_EQ(text, "Target");
    EXPECT_TRUE(dll.CloseSession(session));

    EXPECT_TRUE(recorder.Texts().empty());
}

TEST(DLLInterface, VelmoraFailuresShowTheLibraryTextOrTheFixedText)
{
    MessageRecorder recorder;
    DLLInterface dll;

    // Serves twice: a failed open must leave it unchanged, and it is then a session number that
    // was not opened.
    int32_t session = 12345;
    EXPECT_FALSE(dll.OpenSession(qyr::os::TempFolder() + "/no-such-dir/none.cal", &session));
    EXPECT_EQ(session, 12345);
    EXPECT_FALSE(dll.SetDefaultSession(12345));
    auto texts = recorder.Texts();
    ASSERT_EQ(texts.size(), 2u);
    // rfind from position 0 tests for a prefix. Only the code is fixed here; the words after it
    // come from the library.
    EXPECT_EQ(texts[0].rfind("Error code 9: ", 0), 0u) << texts[0];
    EXPECT_EQ(texts[1].rfind("Error code 4: ", 0), 0u) << texts[1];

    recorder.Clear();
    ASSERT_TRUE(dll.NewSession(&session));
    EXPECT_FALSE(dll.GotoBookMark(0x7FFFFFF0));
    EXPECT_FALSE(dll.RemoveBookMark(0x7FFFFFF0));
    uint16_t type = 1;
    int32_t index = 1;
    // A new session stands at its root, which has no parent to report.
    EXPECT_FALSE(dll.GetParentTID(&type, &index, session)); // at the root
    EXPECT_TRUE(dll.CloseSession(session));
    EXPECT_EQ(recorder.Texts(),
              (std::vector<std::string>{"Error finding bookmark", "Error removing bookmark",
                                        "Error obtaining parent TID"}));
}

TEST(DLLInterface, VelmoraObjectsShareTheLoadedLibraryAndItsSessions)
{
    MessageRecorder recorder;
    auto first = std::make_unique<DLLInterface>();
    auto second = std::make_unique<DLLInterface>();
    int32_t session = -2;
    ASSERT_TRUE(first->NewSession(&session));
    ASSERT_TRUE(first->InsertItemBlocks(TargetType, 3, session));
    // Destroying the object that opened the session must end neither the session nor the library,
    // since the second object goes on with both.
    first.reset();
    uint16_t count = 0;
    EXPECT_TRUE(second->GetItemCount(TargetType, &count, session));
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(second->CloseSession(session));
    EXPECT_TRUE(recorder.Texts().empty());
}

TEST(DLLInterface, VelmoraReportsItsVersion)
{
    MessageRecorder recorder;
    DLLInterface dll;
    uint16_t major = 0, minor = 0;
    EXPECT_TRUE(dll.GetVVersion(major, minor));
    // Pins the library to 1.75, so loading another release fails here.
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 75);
    EXPECT_TRUE(recorder.Texts().empty());
}
