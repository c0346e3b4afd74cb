/*
 * Runs the built vlmtool as a separate process and compares what it prints, its exit status and
 * the files it leaves. The fixture gives each test a folder of its own, and its Tool method hands
 * a command line to the shell and returns stdout and stderr as one text. A saved tree is dumped by
 * a second run, so what is compared has been through a file. The cases cover trees, error texts, a
 * failed write, a huge file and packed data, both good and damaged.
 */
#include "platform/os/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class VlmTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test's name keep apart tests that run at the same time, so none
        // reads or removes another's files.
        folder_ = std::string(::testing::TempDir()) + "vlmtool_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Path(const std::string& name) const { return folder_ + "/" + name; }

    // Runs the tool with arguments (quoted here) and returns its output; status gets the
    // exit code. shell: commands run before it in its shell.
    std::string Tool(const std::string& args, int* status = nullptr, const std::string& shell = {})
    {
        // The tool is looked for in the test program's own folder. Stderr joins stdout, so that
        // error messages are part of the returned text.
        std::string command = shell + qyr::os::ProgramFolder() + "/vlmtool " + args + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        size_t n;
        // The output is read to its end before pclose; closing sooner could stop a tool that is
        // still writing.
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        int code = pclose(pipe);
        // A tool ended by a signal gives -1, which no exit code equals.
        if (status)
            *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
        return out;
    }

    std::string folder_;
};

TEST_F(VlmTool, BuildsSavesAndDumpsATree)
{
    const std::string file = Path("made.stf");
    int status = -1;
    // "insert 9 item 9" leaves out the count, so the next command's name has to end insert's
    // arguments. The root before "item 5 1" is needed because item looks among the children of the
    // current block.
    Tool("new insert 5 2 item 5 0 value 1002 'first item' value 1018 1000 insert 9 "
         "item 9 value 1135 'long text' root item 5 1 value 1066 4 root value 1002 top save '" +
             file + "'",
         &status);
    ASSERT_EQ(status, 0);
    const std::string dump = Tool("open '" + file + "' dump", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dump, "session 0, file type 0\n"
                    "0 root\n"
                    "  1002 = \"top\"\n"
                    "  1 parent 0 type 5[0]\n"
                    "    1002 = \"first item\"\n"
                    "    1018 = 1000\n"
                    "    2 parent 1 type 9[0]\n"
                    "      1135 = \"long text\"\n"
                    "  3 parent 0 type 5[1]\n"
                    "    1066 = 4\n");

    // At the cursor, the dump shows that item's subtree; texts come out as UTF-8.
    EXPECT_EQ(Tool("open '" + file + "' item 5 0 value 1002 'caf\xe9 \x80 \"q\"' dump", &status),
              "session 0, file type 0\n"
              "0 type 5[0]\n"
              "  1002 = \"caf\u00e9 \u20ac \\\"q\\\"\"\n"
              "  1018 = 1000\n"
              "  1 parent 0 type 9[0]\n"
              "    1135 = \"long text\"\n");
    EXPECT_EQ(status, 0);

    // An index in range deletes that child and no other.
    const std::string fewer = Path("fewer.stf");
    // What was child 1 moves down to index 0, and "item 5" without an index goes to the last
    // child, now the only one of its type.
    Tool("open '" + file + "' delete-item 5 0 save '" + fewer + "'", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Tool("open '" + fewer + "' item 5 dump", &status), "session 0, file type 0\n"
                                                                 "0 type 5[0]\n"
                                                                 "  1066 = 4\n");
}

TEST_F(VlmTool, ReportsTheLibrarysErrors)
{
    int status = 0;
    std::string out = Tool("open '" + Path("missing.stf") + "'", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "vlmtool: open: cannot read " + Path("missing.stf") +
                       ": No such file or directory\n");
    // The line itself passes the tool's check. The empty session has no child to go to, so the
    // library refuses the command when it runs.
    out = Tool("new item 5", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("Error code 5"), std::string::npos) << out;
    // 3 lies within the range the tool accepts for a format, so this refusal too comes from the
    // library.
    out = Tool("new export '" + Path("x") + "' 3", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("Error code 14"), std::string::npos) << out;
    out = Tool("bogus", &status);
    EXPECT_EQ(status, 2);
}

TEST_F(VlmTool, AFailedWriteNamesTheFileAndTheSystemsReason)
{
    const std::string input = Path("input.bin");
    std::ofstream(input, std::ios::binary) << std::string(8192, 'x');
    const std::string file = Path("limited.stf");
    // A write that fails once the file is open, as on a full disk: a file size limit of 512
    // bytes, its signal ignored so that the write fails instead.
    int status = 0;
    // exec puts the tool in the shell's place, where it keeps both the ignored signal and the size
    // limit.
    const std::string out = Tool("new insert 135 item 135 data '" + input + "' save '" + file + "'",
                                 &status, "trap '' XFSZ; ulimit -f 1; exec ");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "vlmtool: save: cannot write " + file + ": File too large\n");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(VlmTool, DescribesAHugeUnknownFileFromItsFirstBytes)
{
    // 64 GB of nothing (a sparse file): read whole, it could not even be held in memory.
    const std::string huge = Path("huge.bin");
    std::ofstream(huge).flush();
    // The ULL makes the shift 64 bits wide, as 64 << 30 does not fit an int. The file reads as
    // zeros, so its first bytes do not match the signature.
    std::filesystem::resize_file(huge, 64ULL << 30);
    int status = 0;
    std::string out = Tool("open '" + huge + "'", &status);
    EXPECT_EQ(status, 1);
    // Compares the beginning only, because the library's own text follows the bracket.
    EXPECT_EQ(out.rfind("vlmtool: open: " + huge + " is not a file the library reads (", 0), 0u)
        << out;
}

TEST_F(VlmTool, DataCompressAndDecompress)
{
    const std::string input = Path("input.bin"), packed = Path("packed.bin"),
                      unpacked = Path("unpacked.bin"), file = Path("data.stf");
    {
        std::ofstream out(input, std::ios::binary);
        // Seven different lines repeat over 500, so the packed file has to come out smaller.
        for (int i = 0; i < 500; ++i)
            out << "sample " << (i % 7) << "\n";
    }
    int status = -1;
    // packed.bin does not exist when the line is checked; decompress gets through because compress
    // writes that file earlier in the same line.
    Tool("compress '" + input + "' '" + packed + "' decompress '" + packed + "' '" + unpacked + "'",
         &status);
    ASSERT_EQ(status, 0);
    EXPECT_LT(std::filesystem::file_size(packed), std::filesystem::file_size(input));
    std::ifstream a(input, std::ios::binary), b(unpacked, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}),
              std::string(std::istreambuf_iterator<char>(b), {}));

    Tool("new insert 135 item 135 data '" + input + "' save '" + file + "'", &status);
    ASSERT_EQ(status, 0);
    std::string dump = Tool("open '" + file + "' dump");
    const std::string size = std::to_string(std::filesystem::file_size(input));
    EXPECT_NE(dump.find("1066 = " + size + "\n"), std::string::npos) << dump;
    // The 16 bytes shown are "sample 0", a newline and "sample ".
    EXPECT_NE(dump.find("1063 = <" + size + " bytes> 73616d706c6520300a73616d706c6520...\n"),
              std::string::npos)
        << dump;
}

TEST_F(VlmTool, DecompressRefusesADamagedBlockAndKeepsAnEmptyOne)
{
    const struct
    {
        // Built with an explicit length, because the bytes contain zeros. Some literals are split
        // after \x80 because a, b and c are hex digits and would be read as part of the escape.
        std::string bytes;
        int status;
    } cases[] = {
        // The header: "LZKH" and the unpacked size, low byte first.
        {std::string("LZKH\x04\0\0\0\x40\x80\x00\x01\x23", 13), 1}, // copy before the output
        {std::string("LZKH\0\0\0\0\x40\x00\x00", 11), 0},           // a control word and no items
        {std::string("LZKH\0\0\0\0\x80", 9), 0},                    // stored, empty
        {std::string("LZKH\x05\0\0\0\x80"
                     "abc",
                     12),
         1}, // stored, cut short
        {std::string("\x80"
                     "abc",
                     4),
         1}, // a bare block: no size to check
    };
    for (const auto& c : cases) {
        const std::string packed = Path("packed.bin"), unpacked = Path("unpacked.bin");
        // Removes the output of the case before, so that the existence test below speaks for this
        // case alone.
        std::filesystem::remove(unpacked);
        std::ofstream(packed, std::ios::binary) << c.bytes;
        int status = -1;
        const std::string out = Tool("decompress '" + packed + "' '" + unpacked + "'", &status);
        EXPECT_EQ(status == 0, c.status == 0) << out;
        EXPECT_EQ(std::filesystem::exists(unpacked), c.status == 0) << out;
        if (c.status == 0) {
            EXPECT_EQ(std::filesystem::file_size(unpacked), 0u);
        }
    }
}

} // namespace
