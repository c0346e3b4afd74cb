// The ecusim program running its engine, as the demo runs it, read through the link library
// the calibration program loads.
#include "tools/ecusim/tests/EngineFixture.h"

#include "platform/os/DynamicLibrary.h"
#include "seriallink/SerialLink.h"
#include "seriallink/tests/TestWindow.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program; the constructor copies the list, less one entry,
// for the child.
extern char** environ;

using namespace std::chrono_literals;
using namespace qyr::link;
using qyr::ecusim::testing::DemoFiles;

namespace {

// ecusim started with args; stopped (SIGTERM, as Ctrl-C) when the test ends.
class EcuSimProcess
{
public:
    // Returns once the child's first line is in said_, its output has ended, or 30 s pass without
    // output. A failed start throws nothing: said_ stays empty, PortPath() gives an empty string,
    // and the test stops there.
    explicit EcuSimProcess(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {qyr::os::ProgramFolder() + "/ecusim"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        // These pointers lead into the strings of argv, so argv must not grow or change before
        // posix_spawn has used them; the same holds for env and cenv.
        for (auto& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        // No port map: the test opens the terminal by its path.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("QYR_PORTS=", 0) != 0)
                env.push_back(*e);
        std::vector<char*> cenv;
        for (auto& e : env)
            cenv.push_back(e.data());
        cenv.push_back(nullptr);
        int out[2];
        // Close-on-exec keeps both pipe ends out of the child; the copy made on descriptor 1 below
        // does not inherit the flag, so only the child's standard output stays joined to the pipe.
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // posix_spawn returns an error number and may leave pid_ unspecified on failure, so it is
        // set back to -1 for the read loop and the destructor.
        if (posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // While this process held the writing end open, a child that died early would never show
        // as end of file in the loop below.
        close(out[1]);
        pollfd p{out[0], POLLIN, 0};
        char buffer[256];
        // One read may bring only part of the line, so pieces are joined until a newline is in;
        // the 30 s limit starts again for each piece.
        while (pid_ > 0 && said_.find('\n') == std::string::npos && poll(&p, 1, 30000) == 1) {
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            said_.append(buffer, size_t(n));
        }
        close(out[0]);
    }
    ~EcuSimProcess()
    {
        // kill with -1 would signal every process this user may signal, hence the guard. Waiting
        // afterwards reaps the child, so none outlives the test.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    // "ecusim: serving on /dev/pts/N; ..." gives the terminal's path.
    std::string PortPath() const
    {
        const std::string lead = "serving on ";
        const auto at = said_.find(lead);
        if (at == std::string::npos)
            return {};
        // For "serving on /dev/pts/4; ..." the path starts 11 characters after the lead and ends
        // before the semicolon.
        const auto from = at + lead.size();
        return said_.substr(from, said_.find_first_of("; ", from) - from);
    }
    const std::string& Said() const { return said_; }

private:
    pid_t pid_ = -1;
    std::string said_;
};

} // namespace

TEST(EcuSimEngineRun, TheLinkLibraryReadsAMovingEngineSpeed)
{
    const DemoFiles& files = DemoFiles::Get();
    ASSERT_TRUE(files.written);
    const std::string requestLog = files.folder + "/requests.log";
    // Declared before the library and the window, so it is destroyed after them and the terminal's
    // other end outlives the link's use of it.
    EcuSimProcess sim(
        {"--ecu", files.ecuImage, "--engine", "--engine-speed", "10", "--log", requestLog});
    const std::string port = sim.PortPath();
    ASSERT_FALSE(port.empty()) << sim.Said();

    qyr::os::DynamicLibrary library("QYRCOMS.DLL");
    ASSERT_TRUE(library.IsLoaded()) << library.Error();
    const auto InitComs = library.Function<InitComsFn>("InitComs");
    const auto CloseComs = library.Function<CloseComsFn>("CloseComs");
    const auto AddFlagData = library.Function<AddFlagDataFn>("AddFlagData");
    const auto AddReadParameter = library.Function<AddReadParameterFn>("AddReadParameter");
    const auto SetBigEndian = library.Function<SetBigEndianFn>("SetBigEndian");
    ASSERT_EQ(SetBigEndian(1), COMS_OK) << "the demo definition's byte order";
    qyr::link::testing::TestWindow window;
    ASSERT_EQ(InitComs(window, 0, port.c_str(), 38400, 'N', 0, 8, nullptr, 0, 1), COMS_OK);
    ASSERT_EQ(AddFlagData(window, 2), COMS_OK);
    // "Engine Speed": a word at 0x0000.
    const uint8_t engineSpeed[2] = {0xE0, 0x00};
    // The 42 marks this parameter: the wait below looks for a WM_LIVEVALUE carrying it, so the
    // sampling starts only after a first value has come.
    ASSERT_EQ(AddReadParameter(window, engineSpeed, 0, 42), COMS_OK);
    ASSERT_TRUE(window.WaitForCount(WM_LIVEVALUE, 1, 42));

    // Ten readings over two seconds, each the latest value the link delivered.
    std::vector<long> readings;
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(200ms);
        window.Drain();
        const auto values = window.Of(WM_LIVEVALUE);
        ASSERT_FALSE(values.empty());
        readings.push_back(long(values.back().lParam));
    }
    CloseComs();
    // A set drops repeats, so two members are enough to show that the value changed during the
    // sampling.
    const std::set<long> distinct(readings.begin(), readings.end());
    EXPECT_GE(distinct.size(), 2u) << "the engine speed moves";
    for (long rpm : readings)
        EXPECT_TRUE(rpm > 800 && rpm < 8100) << rpm;

    std::ifstream in(requestLog);
    const std::string logged((std::istreambuf_iterator<char>(in)), {});
    // The tabs make the match cover whole fields, and the bytes are those of engineSpeed above as
    // hex text.
    EXPECT_NE(logged.find("\tread\tE0 00\t"), std::string::npos) << "the reads went to ecusim";
}
