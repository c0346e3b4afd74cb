/*
 * Binds the library's exports to function pointers by name and wraps them in a test fixture. One
 * macro list drives both the declaration and the lookup of the pointers, so a name added there
 * gets both. SetUp() loads the library before a test and TearDown() releases it; in between, the
 * helpers call through the pointers with a session handle and work on the item that session's
 * cursor is at.
 */
#pragma once

// The library's exports, loaded by name as the programs load them, for the tests.
#include "filelib/Velmora.h"
#include "platform/os/DynamicLibrary.h"
#include "testsupport/WatchedTempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

// clang-format off
#define VELMORA_EXPORTS(X) \
    X(OpenSession) \
    X(NewSession) \
    X(CloseSession) \
    X(CancelSession) \
    X(SaveSession) \
    X(SaveSessionOver) \
    X(SetDefaultSession) \
    X(GetFileType) \
    X(GetCheckSum) \
    X(ExportSession) \
    X(GotoRoot) \
    X(GetTypeCount) \
    X(GetTypeList) \
    X(GetItemCount) \
    X(OpenItem) \
    X(GotoItem) \
    X(NextItem) \
    X(PreviousItem) \
    X(CloseItem) \
    X(GetParentTID) \
    X(FindType) \
    X(FindLocalType) \
    X(GetValueCount) \
    X(GetValueList) \
    X(GetValue) \
    X(GetValSize) \
    X(CompareValues) \
    X(GetValuePtr) \
    X(InsertValue) \
    X(InsertData) \
    X(InsertDataSpace) \
    X(DeleteValue) \
    X(InsertItemBlocks) \
    X(DeleteItemBlocks) \
    X(DeleteItem) \
    X(DeleteCurrentItem) \
    X(CopyBlocks) \
    X(CopyContents) \
    X(CreateReference) \
    X(GotoReference) \
    X(CheckRefdValue) \
    X(GetRefdValue) \
    X(CheckIntegrity) \
    X(SaveWithAbsRefs) \
    X(AddBookMark) \
    X(GotoBookMark) \
    X(RemoveBookMark) \
    X(BuildFexxRecordTable) \
    X(ExportZokiPSession) \
    X(GetLastVE) \
    X(GetLastVEStr) \
    X(GetVVersion) \
    X(Compress) \
    X(DeCompress)
// clang-format on

namespace velmora::test {

struct VelmoraApi
{
    // The pointers below lead into this library, so they may be called only while it is loaded.
    qyr::os::DynamicLibrary library;
// The type comes from the header's declaration, so a pointer follows a changed signature. The
// leading :: is needed because the member has the same name, and decltype alone does not make the
// tests link to the function.
#define VELMORA_MEMBER(name) decltype(&::name) name = nullptr;
    VELMORA_EXPORTS(VELMORA_MEMBER)
#undef VELMORA_MEMBER

    bool Load()
    {
        if (!library.Load("Velmora"))
            return false;
        // A missing export does not end the binding: the remaining names are still looked up, and
        // the result is false.
        bool all = true;
#define VELMORA_BIND(name)                                                                         \
    name = library.Function<decltype(&::name)>(#name);                                             \
    all = all && name != nullptr;
        VELMORA_EXPORTS(VELMORA_BIND)
#undef VELMORA_BIND
        return all;
    }
};

// Each test loads the library afresh and unloads it at the end, so every test starts with
// handles from 0 and no bookmarks.
class VelmoraTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so it never meets a null pointer.
    void SetUp() override { ASSERT_TRUE(v.Load()) << v.library.Error(); }
    void TearDown() override { v.library.Release(); }

    int32_t New()
    {
        // Starts at -99 because 0 is a real handle, so a failed call cannot pass for the first
        // session.
        int32_t h = -99;
        EXPECT_TRUE(v.NewSession(&h));
        return h;
    }
    void Text(int16_t id, const std::string& text, int32_t h)
    {
        ASSERT_TRUE(v.InsertValue(id, text.c_str(), h)) << v.GetLastVEStr();
    }
    void U32(int16_t id, uint32_t value, int32_t h)
    {
        // The insert is given no length, so the identifier must be one whose value takes four
        // bytes.
        ASSERT_TRUE(v.InsertValue(id, &value, h)) << v.GetLastVEStr();
    }
    std::string GetText(int16_t id, int32_t h)
    {
        int32_t size = 0;
        // A value that is not there yields a marker text, not a test failure, so tests can compare
        // against it.
        if (!v.GetValSize(id, &size, h))
            return "<none>";
        // The size includes the terminator, which is taken off below: size 6 gives back five
        // letters.
        std::string text(static_cast<size_t>(size), '?');
        EXPECT_TRUE(v.GetValue(id, text.data(), h));
        if (!text.empty() && text.back() == '\0')
            text.pop_back();
        return text;
    }
    // Adds a child of the type and opens it.
    void Child(int16_t type, int32_t h)
    {
        ASSERT_TRUE(v.InsertItemBlocks(type, 1, h)) << v.GetLastVEStr();
        // Index 65535 stands for the last child of the type, the one just added. The cursor stays
        // in it until the caller closes it.
        ASSERT_TRUE(v.OpenItem(type, 65535, h));
    }
    std::vector<int16_t> Values(int32_t h)
    {
        // The list call takes only a pointer, so the count has to be fetched first to make room.
        uint16_t n = 0;
        EXPECT_TRUE(v.GetValueCount(&n, h));
        std::vector<int16_t> ids(n);
        EXPECT_TRUE(v.GetValueList(ids.data(), h));
        return ids;
    }
    std::vector<int16_t> Types(int32_t h)
    {
        uint16_t n = 0;
        EXPECT_TRUE(v.GetTypeCount(&n, h));
        std::vector<int16_t> types(n);
        EXPECT_TRUE(v.GetTypeList(types.data(), h));
        return types;
    }
    // The subtree under the cursor as text: values as id=text (or id#size), children as
    // type[index]{...}; the cursor ends where it started.
    std::string Dump(int32_t h)
    {
        std::string out;
        // Only 1002 and 1135 show their content. Other values show just their size, so two dumps
        // can be equal although such bytes differ. An item with the text Oil and one empty child
        // of type 7 gives 1002=Oil 7[0]{}.
        for (int16_t id : Values(h)) {
            int32_t size = 0;
            EXPECT_TRUE(v.GetValSize(id, &size, h));
            if (id == 1002 || id == 1135)
                out += std::to_string(id) + "=" + GetText(id, h) + " ";
            else
                out += std::to_string(id) + "#" + std::to_string(size) + " ";
        }
        for (int16_t type : Types(h)) {
            uint16_t count = 0;
            EXPECT_TRUE(v.GetItemCount(type, &count, h));
            for (int32_t i = 0; i < count; ++i) {
                EXPECT_TRUE(v.OpenItem(type, i, h));
                out += std::to_string(type) + "[" + std::to_string(i) + "]{" + Dump(h) + "} ";
                EXPECT_TRUE(v.CloseItem(h));
            }
        }
        return out;
    }
    std::string DumpAll(int32_t h)
    {
        EXPECT_TRUE(v.GotoRoot(h));
        return Dump(h);
    }

    std::string TempPath(const std::string& name)
    {
        // The folder is made at the first call; process id and test name keep parallel runs apart.
        if (folder_.empty()) {
            folder_ = qyr::tests::WatchedTempDir() + "velmora_" + std::to_string(getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name();
            std::filesystem::create_directories(folder_);
        }
        return folder_ + "/" + name;
    }
    void WriteFile(const std::string& path, const std::string& bytes)
    {
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before the library opens the file.
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    ~VelmoraTest() override
    {
        // Runs after TearDown(), so the library is already released when its files are removed.
        // The name is empty if no path was asked for.
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }

    test::VelmoraApi v;
    std::string folder_;
};

} // namespace velmora::test
