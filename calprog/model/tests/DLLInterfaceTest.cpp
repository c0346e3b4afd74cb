/*
 * Drives the DLLInterface wrappers against small stub libraries and checks the arguments passed,
 * the results and the message boxes shown. A test usually creates a Stub first, which loads and
 * resets the library, then sets values or failures, and then starts a MessageRecorder and a
 * StubBinding. Stub and binding reach the same loaded library, so what one sets the other sees,
 * and the call log shows what the binding really asked for. The last two tests follow the same
 * path through Stdcom, which reads its address through a binding.
 */
#include "calprog/model/DLLInterface.h"
#include "calprog/model/Stdcom.h"
#include "platform/os/MessageRecorder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace qyr::model;

using qyr::os::MessageRecorder;
using qyr::os::MsgButtons;
using qyr::os::MsgIcon;

namespace {

// The stand-ins of the structured-file library that the test build makes beside this program.
constexpr const char* FullStub = "calprog_velmorastub";
// Without OpenSession, NextItem, GetLastVEStr and GetVVersion.
constexpr const char* PartialStub = "calprog_velmorastub_partial";
// Without GetLastVE.
constexpr const char* NoErrorStub = "calprog_velmorastub_noerror";

// Lets a test name the library to bind. The base constructor shows a warning and throws DLLErr
// when the library cannot be opened; absent exports do not stop construction and are reported when
// they are called.
class StubBinding : public DLLInterface
{
public:
    explicit StubBinding(const char* name) : DLLInterface(name) {}
};

// Drives a stand-in through its control exports; holding it keeps the stand-in loaded.
class Stub
{
public:
    // The reset clears values, failures and log lines that an earlier user left in the library's
    // own memory. The load is checked with EXPECT because the ASSERT macros do not compile in a
    // constructor.
    explicit Stub(const char* name) : library(name)
    {
        EXPECT_TRUE(library.IsLoaded()) << library.Error();
        library.Function<void (*)()>("StubReset")();
    }
    // Makes the named export fail, with code as what GetLastVE then reports. Code 0 is a failure
    // too: the call still fails although there is no error code to show.
    void Fail(const char* name, int32_t code)
    {
        library.Function<void (*)(const char*, int32_t)>("StubFail")(name, code);
    }
    // The size travels with the bytes, so a value may hold zeros in the middle, lack a closing
    // zero or be empty.
    void SetValue(uint16_t id, const std::string& bytes)
    {
        library.Function<void (*)(uint16_t, const void*, int32_t)>("StubSetValue")(
            id, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    void SetVersion(const char* text)
    {
        library.Function<void (*)(const char*)>("StubSetVersion")(text);
    }
    // Returns one line per library call, in call order; setting a value through this class leaves
    // no line. The text is copied, so later calls cannot change it.
    std::string Log() { return library.Function<const char* (*)()>("StubLog")(); }

private:
    qyr::os::DynamicLibrary library;
};

std::string NotFound(const std::string& name)
{
    return "Cannot find DLL function call '" + name + "'";
}

// Every box of the binding is a modal warning with one OK button.
void ExpectBoxes(const MessageRecorder& recorder, const std::vector<std::string>& texts,
                 const std::string& what)
{
    // The whole list is compared, so order and repeats count, and an empty list demands that no
    // box was shown.
    EXPECT_EQ(recorder.Texts(), texts) << what;
    for (const auto& box : recorder.Boxes()) {
        EXPECT_EQ(box.caption, "Error") << what;
        EXPECT_EQ(box.icon, MsgIcon::Warning) << what;
        EXPECT_EQ(box.buttons, MsgButtons::Ok) << what;
    }
}

} // namespace

TEST(DLLInterface, MissingLibraryWarnsAndThrows)
{
    MessageRecorder recorder;
    // The box names Velmora.DLL although another library name was passed in. Its caption is
    // Warning, where the boxes for failed calls say Error, so ExpectBoxes does not fit here.
    EXPECT_THROW(StubBinding("calprog_velmorastub_absent"), DLLErr);
    auto boxes = recorder.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot open the file 'Velmora.DLL'");
    EXPECT_EQ(boxes[0].caption, "Warning");
    EXPECT_EQ(boxes[0].icon, MsgIcon::Warning);
    EXPECT_EQ(boxes[0].buttons, MsgButtons::Ok);
}

TEST(DLLInterface, PassesArgumentsInOrderAndHandsBackResults)
{
    Stub stub(FullStub);
    MessageRecorder recorder;
    StubBinding dll(FullStub);

    int32_t session = 0, bookmark = 0, size = 0, index = 0;
    uint16_t count = 0, type = 0;
    bool found = false;
    // The numbers expected back, such as sessions 7 and 8, bookmark 42 and parent 9 with index 4,
    // are the stub's own answers. They show that the out pointers reach the library in the right
    // places.
    EXPECT_TRUE(dll.OpenSession("cal.cal", &session));
    EXPECT_EQ(session, 7);
    EXPECT_TRUE(dll.NewSession(&session));
    EXPECT_EQ(session, 8);
    EXPECT_TRUE(dll.SetDefaultSession(8));
    EXPECT_TRUE(dll.GotoRoot(-1));
    EXPECT_TRUE(dll.InsertItemBlocks(140, 2, -1));
    EXPECT_TRUE(dll.OpenItem(140, 65535, -1));
    // Fuel is stored with its closing zero, which makes the 5 bytes read back below and the room
    // the buffer needs. The blob from InsertData does not count as a value, so the count is 1 and
    // one slot is enough for the list.
    EXPECT_TRUE(dll.InsertValue(1002, "Fuel", -1));
    EXPECT_TRUE(dll.InsertData(300, "blob", -1));
    EXPECT_TRUE(dll.GetValSize(1002, &size, -1));
    EXPECT_EQ(size, 5);
    char buffer[5] = {};
    EXPECT_TRUE(dll.GetValue(1002, buffer, -1));
    EXPECT_STREQ(buffer, "Fuel");
    EXPECT_TRUE(dll.GetValueCount(&count, -1));
    EXPECT_EQ(count, 1);
    uint16_t ids[1] = {};
    EXPECT_TRUE(dll.GetValueList(ids, -1));
    EXPECT_EQ(ids[0], 1002);
    EXPECT_TRUE(dll.CloseItem(-1));
    EXPECT_TRUE(dll.GetItemCount(140, &count, -1));
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(dll.FindLocalType(found, 140, 1002, "Fuel", -1));
    EXPECT_TRUE(found);
    EXPECT_TRUE(dll.NextItem(-1));
    EXPECT_TRUE(dll.GetParentTID(&type, &index, -1));
    EXPECT_EQ(type, 9);
    EXPECT_EQ(index, 4);
    EXPECT_TRUE(dll.AddBookMark(&bookmark, -1));
    EXPECT_EQ(bookmark, 42);
    EXPECT_TRUE(dll.GotoBookMark(42));
    EXPECT_TRUE(dll.CreateReference(42, 65, 1002, -1));
    EXPECT_TRUE(dll.GotoReference(found, 65, -1));
    EXPECT_TRUE(found);
    EXPECT_TRUE(dll.RemoveBookMark(42));
    EXPECT_TRUE(dll.SaveSession("out.cal", 8));
    EXPECT_TRUE(dll.CloseSession(8));
    EXPECT_EQ(dll.GetLastVE(), 0);
    dll.GetLastVEStr(); // code 0: nothing to show, and the text is not even asked for

    // No GetLastVE line stands between the calls, because a call that succeeds does not ask for
    // the code. The two at the end come from the explicit GetLastVE and from GetLastVEStr, which
    // checks the code, sees 0 and stops.
    EXPECT_EQ(stub.Log(), "OpenSession cal.cal\n"
                          "NewSession\n"
                          "SetDefaultSession 8\n"
                          "GotoRoot -1\n"
                          "InsertItemBlocks 140 2 -1\n"
                          "OpenItem 140 65535 -1\n"
                          "InsertValue 1002 -1\n"
                          "InsertData 300 -1\n"
                          "GetValSize 1002 -1\n"
                          "GetValue 1002 -1\n"
                          "GetValueCount -1\n"
                          "GetValueList -1\n"
                          "CloseItem -1\n"
                          "GetItemCount 140 -1\n"
                          "FindLocalType 140 1002 Fuel -1\n"
                          "NextItem -1\n"
                          "GetParentTID -1\n"
                          "AddBookMark -1\n"
                          "GotoBookMark 42\n"
                          "CreateReference 42 65 1002 -1\n"
                          "GotoReference 65 -1\n"
                          "RemoveBookMark 42\n"
                          "SaveSession out.cal 8\n"
                          "CloseSession 8\n"
                          "GetLastVE\n"
                          "GetLastVE\n");
    EXPECT_TRUE(recorder.Texts().empty());
}

TEST(DLLInterface, FailuresAreShownOrKeptSilentByWrapper)
{
    const std::string library = "Error code ";
    // One failing export and what its wrapper must make of it. The result is the wrapper's return
    // value, which stays true when a found-flag wrapper meets a not-found code; boxes lists the
    // texts shown, in order.
    struct Case
    {
        const char* exportName;
        int32_t code;
        std::function<bool(DLLInterface&, bool&)> call;
        bool result;
        bool found; // only checked for the found-flag wrappers
        std::vector<std::string> boxes;
    };
    int32_t i32 = 0;
    uint16_t u16 = 0;
    uint16_t ids[4] = {};
    char buffer[8] = {};
    // A code can be silent in one wrapper and shown in another: OpenItem hides 5 and shows 6,
    // while NextItem hides 6 and shows 5. FindLocalType takes 5 and 7, and GotoReference 10 and
    // 11, as a normal answer: true, with the flag cleared. Wrappers with a fixed text ignore the
    // code, so InsertData shows its box even for 0, where OpenSession shows none.
    const Case cases[] = {
        // Library text: shown unless the code is 0.
        {"OpenSession",
         9,
         [&](DLLInterface& d, bool&) { return d.OpenSession("x", &i32); },
         false,
         false,
         {library + "9: stub error"}},
        {"OpenSession",
         0,
         [&](DLLInterface& d, bool&) { return d.OpenSession("x", &i32); },
         false,
         false,
         {}},
        {"NewSession",
         1,
         [&](DLLInterface& d, bool&) { return d.NewSession(&i32); },
         false,
         false,
         {library + "1: stub error"}},
        {"CloseSession",
         4,
         [](DLLInterface& d, bool&) { return d.CloseSession(3); },
         false,
         false,
         {library + "4: stub error"}},
        {"SaveSession",
         1,
         [](DLLInterface& d, bool&) { return d.SaveSession("x", 3); },
         false,
         false,
         {library + "1: stub error"}},
        {"SetDefaultSession",
         4,
         [](DLLInterface& d, bool&) { return d.SetDefaultSession(3); },
         false,
         false,
         {library + "4: stub error"}},
        {"GotoRoot",
         3,
         [](DLLInterface& d, bool&) { return d.GotoRoot(-1); },
         false,
         false,
         {library + "3: stub error"}},
        {"GetItemCount",
         4,
         [&](DLLInterface& d, bool&) { return d.GetItemCount(5, &u16, -1); },
         false,
         false,
         {library + "4: stub error"}},
        {"CloseItem",
         4,
         [](DLLInterface& d, bool&) { return d.CloseItem(-1); },
         false,
         false,
         {library + "4: stub error"}},
        {"GetValueCount",
         4,
         [&](DLLInterface& d, bool&) { return d.GetValueCount(&u16, -1); },
         false,
         false,
         {library + "4: stub error"}},
        {"GetValueList",
         4,
         [&](DLLInterface& d, bool&) { return d.GetValueList(ids, -1); },
         false,
         false,
         {library + "4: stub error"}},
        {"InsertItemBlocks",
         12,
         [](DLLInterface& d, bool&) { return d.InsertItemBlocks(5, 0, -1); },
         false,
         false,
         {library + "12: stub error"}},
        {"InsertValue",
         4,
         [](DLLInterface& d, bool&) { return d.InsertValue(1002, "a", -1); },
         false,
         false,
         {library + "4: stub error"}},
        // Silent codes.
        {"OpenItem",
         5,
         [](DLLInterface& d, bool&) { return d.OpenItem(5, 0, -1); },
         false,
         false,
         {}},
        {"OpenItem",
         6,
         [](DLLInterface& d, bool&) { return d.OpenItem(5, 0, -1); },
         false,
         false,
         {library + "6: stub error"}},
        {"NextItem", 6, [](DLLInterface& d, bool&) { return d.NextItem(-1); }, false, false, {}},
        {"NextItem",
         5,
         [](DLLInterface& d, bool&) { return d.NextItem(-1); },
         false,
         false,
         {library + "5: stub error"}},
        {"GetValSize",
         7,
         [&](DLLInterface& d, bool&) { return d.GetValSize(1002, &i32, -1); },
         false,
         false,
         {}},
        {"GetValSize",
         16,
         [&](DLLInterface& d, bool&) { return d.GetValSize(1063, &i32, -1); },
         false,
         false,
         {library + "16: stub error"}},
        {"GetValue",
         7,
         [&](DLLInterface& d, bool&) { return d.GetValue(1002, buffer, -1); },
         false,
         false,
         {}},
        {"GetValue",
         4,
         [&](DLLInterface& d, bool&) { return d.GetValue(1002, buffer, -1); },
         false,
         false,
         {library + "4: stub error"}},
        // Found flags.
        {"FindLocalType",
         5,
         [](DLLInterface& d, bool& f) { return d.FindLocalType(f, 5, 1002, "a", -1); },
         true,
         false,
         {}},
        {"FindLocalType",
         7,
         [](DLLInterface& d, bool& f) { return d.FindLocalType(f, 5, 1002, "a", -1); },
         true,
         false,
         {}},
        {"FindLocalType",
         4,
         [](DLLInterface& d, bool& f) { return d.FindLocalType(f, 5, 1002, "a", -1); },
         false,
         false,
         {library + "4: stub error"}},
        {"GotoReference",
         10,
         [](DLLInterface& d, bool& f) { return d.GotoReference(f, 1, -1); },
         true,
         false,
         {}},
        {"GotoReference",
         11,
         [](DLLInterface& d, bool& f) { return d.GotoReference(f, 1, -1); },
         true,
         false,
         {}},
        {"GotoReference",
         3,
         [](DLLInterface& d, bool& f) { return d.GotoReference(f, 1, -1); },
         false,
         false,
         {library + "3: stub error"}},
        // Fixed texts, whatever the code, even 0.
        {"InsertData",
         0,
         [](DLLInterface& d, bool&) { return d.InsertData(1, "a", -1); },
         false,
         false,
         {"Error inserting data block"}},
        {"InsertData",
         4,
         [](DLLInterface& d, bool&) { return d.InsertData(1, "a", -1); },
         false,
         false,
         {"Error inserting data block"}},
        {"AddBookMark",
         0,
         [&](DLLInterface& d, bool&) { return d.AddBookMark(&i32, -1); },
         false,
         false,
         {"Error adding bookmark"}},
        {"GotoBookMark",
         13,
         [](DLLInterface& d, bool&) { return d.GotoBookMark(9); },
         false,
         false,
         {"Error finding bookmark"}},
        {"RemoveBookMark",
         0,
         [](DLLInterface& d, bool&) { return d.RemoveBookMark(9); },
         false,
         false,
         {"Error removing bookmark"}},
        {"CreateReference",
         7,
         [](DLLInterface& d, bool&) { return d.CreateReference(9, 1, 1002, -1); },
         false,
         false,
         {"Error creating reference"}},
        {"GetParentTID",
         5,
         [&](DLLInterface& d, bool&) { return d.GetParentTID(&u16, &i32, -1); },
         false,
         false,
         {"Error obtaining parent TID"}},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.exportName) + " code " + std::to_string(c.code);
        // A new Stub for each row resets the library, so the failure set for the row before does
        // not carry over.
        Stub stub(FullStub);
        stub.Fail(c.exportName, c.code);
        MessageRecorder recorder;
        StubBinding dll(FullStub);
        // Starts true so that the wrapper has to clear it; the flag is expected false in each row
        // that checks it.
        bool found = true;
        EXPECT_EQ(c.call(dll, found), c.result) << what;
        if (std::string(c.exportName) == "FindLocalType" ||
            std::string(c.exportName) == "GotoReference") {
            EXPECT_EQ(found, c.found) << what;
        }
        ExpectBoxes(recorder, c.boxes, what);
    }
}

TEST(DLLInterface, MissingExportsAreNamedAtEveryCall)
{
    Stub stub(PartialStub);
    MessageRecorder recorder;
    // Construction succeeds although four exports are absent, because exports are looked up by
    // name at the call.
    StubBinding dll(PartialStub);
    int32_t session = 5;
    uint16_t major = 9, minor = 9;

    EXPECT_FALSE(dll.OpenSession("x", &session));
    EXPECT_FALSE(dll.OpenSession("x", &session)); // looked up again, shown again
    // An absent export leaves the out parameters as they were: session stays 5 here, and major
    // stays 9 below.
    EXPECT_EQ(session, 5);
    EXPECT_FALSE(dll.NextItem(-1));
    EXPECT_FALSE(dll.GetVVersion(major, minor));
    EXPECT_EQ(major, 9);
    EXPECT_TRUE(dll.NewSession(&session)); // the exports that are there still serve
    EXPECT_EQ(session, 8);
    ExpectBoxes(recorder,
                {NotFound("OpenSession"), NotFound("OpenSession"), NotFound("NextItem"),
                 NotFound("GetVVersion")},
                "missing exports");

    // A failure with a code to show needs GetLastVEStr, which this library lacks.
    recorder.Clear();
    // Code 4 has to be shown, so the text is sought and its absence becomes the box. Code 5 is one
    // that OpenItem keeps silent, which it can decide from GetLastVE alone.
    stub.Fail("CloseItem", 4);
    stub.Fail("OpenItem", 5);
    EXPECT_FALSE(dll.CloseItem(-1));
    EXPECT_FALSE(dll.OpenItem(5, 0, -1)); // silent code: GetLastVEStr is never looked for
    ExpectBoxes(recorder, {NotFound("GetLastVEStr")}, "missing GetLastVEStr");
}

TEST(DLLInterface, WithoutGetLastVEEveryCodeLookupIsNamed)
{
    Stub stub(NoErrorStub);
    stub.Fail("CloseItem", 4);
    stub.Fail("OpenItem", 5);
    stub.Fail("FindLocalType", 5);
    stub.Fail("AddBookMark", 3);
    MessageRecorder recorder;
    StubBinding dll(NoErrorStub);

    // CloseItem has no silent code to test for, so the code is asked for once. A missing GetLastVE
    // answers 0, which leaves no library text to show.
    EXPECT_FALSE(dll.CloseItem(-1));
    ExpectBoxes(recorder, {NotFound("GetLastVE")}, "CloseItem");

    // The silent-code test and the text both ask for the code: two boxes, no library text.
    recorder.Clear();
    EXPECT_FALSE(dll.OpenItem(5, 0, -1));
    ExpectBoxes(recorder, {NotFound("GetLastVE"), NotFound("GetLastVE")}, "OpenItem");

    recorder.Clear();
    bool found = true;
    // Code 5 would normally mean not found and a true result. With the code read as 0 the wrapper
    // cannot tell, so it returns false, and it still clears the flag.
    EXPECT_FALSE(dll.FindLocalType(found, 5, 1002, "a", -1));
    EXPECT_FALSE(found);
    ExpectBoxes(recorder, {NotFound("GetLastVE"), NotFound("GetLastVE")}, "FindLocalType");

    recorder.Clear();
    int32_t bookmark = 0;
    EXPECT_FALSE(dll.AddBookMark(&bookmark, -1));
    ExpectBoxes(recorder, {"Error adding bookmark"}, "AddBookMark");

    recorder.Clear();
    EXPECT_EQ(dll.GetLastVE(), 0);
    ExpectBoxes(recorder, {NotFound("GetLastVE")}, "GetLastVE");
}

TEST(DLLInterface, GetTextReadsTextsAndLeavesTheStringAloneOnFailure)
{
    // The stored size bounds the text, and a zero inside it ends the text sooner: the six bytes A,
    // B, 0, C, D, 0 give AB, and the three bytes XYZ give XYZ. The 8-bit literals are split
    // because C is a hex digit and would join the escape before it.
    const struct
    {
        const char* what;
        std::string stored;
        std::string want;
    } cases[] = {
        {"text with its zero", std::string("ABC\0", 4), "ABC"},
        {"stops at the first zero", std::string("AB\0CD\0", 6), "AB"},
        {"empty text", std::string("\0", 1), ""},
        {"empty value", std::string(), ""},
        {"text without a zero ends at the value's size", "XYZ", "XYZ"},
        {"8-bit bytes kept",
         "\xB0"
         "C\xE9",
         "\xB0"
         "C\xE9"},
    };
    for (const auto& c : cases) {
        Stub stub(FullStub);
        stub.SetValue(1002, c.stored);
        MessageRecorder recorder;
        StubBinding dll(FullStub);
        std::string text = "old";
        EXPECT_TRUE(dll.GetText(1002, text, 3)) << c.what;
        EXPECT_EQ(text, c.want) << c.what;
        EXPECT_TRUE(recorder.Texts().empty()) << c.what;
        // GetText asks for the size first and then for the bytes, both with the caller's session
        // 3. An empty value goes through both calls as well.
        EXPECT_EQ(stub.Log(), "GetValSize 1002 3\nGetValue 1002 3\n") << c.what;
    }

    // Both library calls must succeed before the string is touched, so old stays in place in each
    // row. The box depends on the code: 4 is shown, 7 is silent.
    const struct
    {
        const char* what;
        const char* failing;
        int32_t code;
        std::vector<std::string> boxes;
    } failures[] = {
        {"absent value", nullptr, 0, {}},
        {"size refused", "GetValSize", 4, {"Error code 4: stub error"}},
        {"read refused", "GetValue", 4, {"Error code 4: stub error"}},
        {"read finds nothing", "GetValue", 7, {}},
    };
    for (const auto& f : failures) {
        Stub stub(FullStub);
        // With no failing export named, nothing is stored and the size query finds the value
        // absent. Otherwise a value is stored, so the failure comes from the named export.
        if (f.failing) {
            stub.SetValue(1002, std::string("ABC\0", 4));
            stub.Fail(f.failing, f.code);
        }
        MessageRecorder recorder;
        StubBinding dll(FullStub);
        std::string text = "old";
        EXPECT_FALSE(dll.GetText(1002, text, -1)) << f.what;
        EXPECT_EQ(text, "old") << f.what;
        ExpectBoxes(recorder, f.boxes, f.what);
    }
}

TEST(DLLInterface, GetVVersionParsesMajorAndMinor)
{
    // The minor part is read as a whole number, not as a fraction: 1.5 gives 5 and 1.75 gives 75.
    // From 1.123456 the first four digits give 1234 and the rest is dropped. Both parts are
    // required, so 1 and 1. fail, as does a sign or a letter in either part.
    const struct
    {
        const char* text;
        bool ok;
        uint16_t major, minor;
    } cases[] = {
        {"1.75", true, 1, 75},     {"1.5", true, 1, 5},         {"2.00", true, 2, 0},
        {"3.1234", true, 3, 1234}, {"1.123456", true, 1, 1234}, // at most four digits
        {"", false, 0, 0},         {"1", false, 0, 0},          {"1.", false, 0, 0},
        {"x.75", false, 0, 0},     {"1.7a", false, 0, 0},       {"1.-5", false, 0, 0},
        {nullptr, false, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string what = c.text ? c.text : "(null)";
        Stub stub(FullStub);
        stub.SetVersion(c.text);
        MessageRecorder recorder;
        StubBinding dll(FullStub);
        uint16_t major = 0, minor = 0;
        EXPECT_EQ(dll.GetVVersion(major, minor), c.ok) << what;
        EXPECT_EQ(major, c.major) << what;
        EXPECT_EQ(minor, c.minor) << what;
        EXPECT_TRUE(recorder.Texts().empty()) << what;
    }
}

TEST(DLLInterface, ObjectsShareTheLoadedLibraryUntilTheLastOneDies)
{
    const std::string path =
        qyr::os::ProgramFolder() + "/" + qyr::os::DynamicLibrary::FileNameFor(FullStub);
    {
        Stub clean(FullStub); // a clean state; released again at once
    }
    // RTLD_NOLOAD loads nothing: dlopen gives a handle if the library is already in the process
    // and null if it is not. Null here fixes the starting point; a library still held elsewhere
    // would spoil the last check.
    ASSERT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);

    MessageRecorder recorder;
    auto first = std::make_unique<StubBinding>(FullStub);
    auto second = std::make_unique<StubBinding>(FullStub);
    // The value lives in the library's own memory. Reading it through second after first is gone
    // shows that both used one loaded copy and that the first destructor did not unload it.
    ASSERT_TRUE(first->InsertValue(1002, "kept", -1));
    first.reset();
    std::string text;
    EXPECT_TRUE(second->GetText(1002, text, -1));
    EXPECT_EQ(text, "kept");
    second.reset();
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_TRUE(recorder.Texts().empty());
}

TEST(Stdcom, ReadFromVelmoraTakesTheLittleEndianWord)
{
    Stub stub(FullStub);
    // The bytes arrive low byte first: 0x2A becomes the low part and 0xC1 the flag byte, together
    // the word 0xC12A.
    stub.SetValue(1015, std::string("\x2A\xC1", 2));
    MessageRecorder recorder;
    StubBinding dll(FullStub);

    // Both parts start at zero, so the expected bytes must come from the value. The byte order is
    // no part of the stored word and has to survive the read.
    Stdcom address(0x00, 0x00);
    address.SetByteOrder(0);
    EXPECT_TRUE(address.ReadFromVelmora(dll));
    EXPECT_EQ(address.FlagByte(), 0xC1);
    EXPECT_EQ(address.Low(), 0x2A);
    EXPECT_EQ(address.ByteOrder(), 0);
    EXPECT_EQ(stub.Log(), "GetValue 1015 -1\n");
    EXPECT_TRUE(recorder.Texts().empty());
}

TEST(Stdcom, ReadFromVelmoraFallsBackWhenTheValueCannotBeRead)
{
    const struct
    {
        const char* what;
        int32_t code;
        std::vector<std::string> boxes;
    } cases[] = {
        {"absent value", 7, {}},
        {"library failure", 4, {"Error code 4: stub error"}},
    };
    for (const auto& c : cases) {
        Stub stub(FullStub);
        stub.SetValue(1015, std::string("\x2A\xC1", 2));
        stub.Fail("GetValue", c.code);
        MessageRecorder recorder;
        StubBinding dll(FullStub);
        // Neither starting byte equals its fallback, 0xC0 for the flags and 0x00 for the low part,
        // so leaving the old address in place would fail the checks. The byte order is kept, as
        // after a successful read.
        Stdcom address(0xA5, 0x33);
        address.SetByteOrder(0);
        EXPECT_FALSE(address.ReadFromVelmora(dll)) << c.what;
        EXPECT_EQ(address.FlagByte(), 0xC0) << c.what;
        EXPECT_EQ(address.Low(), 0x00) << c.what;
        EXPECT_EQ(address.ByteOrder(), 0) << c.what;
        ExpectBoxes(recorder, c.boxes, c.what);
    }
}
