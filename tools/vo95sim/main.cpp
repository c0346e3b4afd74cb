// vo95sim: the automation server's stand-in for the log program's real-time plot, playback and
// window layout. Serves on the socket the log program looks for until it is stopped.
#include "tools/vo95sim/Vo95Service.h"
#include "tools/vo95sim/Vo95Simulator.h"

#include "platform/ui/HandOver.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace {

// The same text goes to standard output for --help and to standard error when Fail rejects the
// command line.
constexpr char Usage[] =
    "usage: vo95sim [options]\n"
    "  --socket PATH        listen there (default: $QYR_AUTOMATION, else vo95 in the hand-over "
    "folder)\n"
    "  --log FILE           append one line per call to FILE\n"
    "  --step-ms N          manual clock: time moves N ms before each ParamList\n"
    "  --connect A,B,...    ConnectToECU's answers in turn (default 1)\n"
    "  --ecu-type TEXT      GetECUType's answer\n"
    "  --config FILE        where GetConfiguration writes the channel setup\n"
    "  --periods P,Q,...    sample periods in ms of channels 0, 1, ...\n"
    "  --batch N            at most N samples per ParamList (1..1025)\n"
    "  --negative-file-ids  ConnectToFile refuses (negative ids)\n"
    "  --save-fails         SaveLog answers 0\n"
    "  --requests A,B,C,D;...  change requests for DataChange/RequestChange\n"
    "  --fail METHOD[:N]    fail the N-th call of METHOD (every call without N)\n"
    "  --hang METHOD[:N]    never answer the N-th call of METHOD\n";

// Removed on a stop by signal, so no stale socket is left behind.
char socketToRemove[4096];

// Unlinks the socket and leaves through _exit, two calls that are allowed inside a signal handler.
// No destructor or Qt cleanup runs, which is why the path waits in a plain array.
void StopOnSignal(int)
{
    if (socketToRemove[0])
        ::unlink(socketToRemove);
    ::_exit(0);
}

// Reads a comma list into out and accepts it only if each item is a whole int. "0,1" gives 0 and
// 1, while "5x", "1,,2", a number too big for int and an empty text give false. After false, out
// can hold the items read so far.
bool Numbers(const std::string& text, std::vector<int32_t>& out)
{
    std::stringstream in(text);
    std::string item;
    out.clear();
    while (std::getline(in, item, ',')) {
        try {
            size_t used = 0;
            out.push_back(std::stoi(item, &used));
            // stoi stops at the first character it cannot use: for "5x" used is 1 but the item has
            // 2 characters.
            if (used != item.size())
                return false;
        } catch (const std::exception&) {
            return false;
        }
    }
    return !out.empty();
}

// Status 2 sets a bad command line apart from the 1 that main returns when it cannot listen.
int Fail(const std::string& text)
{
    std::cerr << "vo95sim: " << text << "\n" << Usage;
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace qyr;
    // The plain Unix event loop: the stand-in waits on its sockets only, and each call is then
    // one poll, one read and one write, without the GLib loop's bookkeeping around them.
    qputenv("QT_NO_GLIB", "1");
    // Built after the variable is set, because Qt picks its event loop while the application
    // object is constructed.
    QCoreApplication app(argc, argv);
    vo95sim::SimOptions options;
    std::vector<vo95sim::Fault> faults;
    std::string socket, callLog;
    int64_t stepMs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << Usage;
            return 0;
        }
        if (arg == "--negative-file-ids") {
            options.negativeFileIds = true;
            continue;
        }
        if (arg == "--save-fails") {
            options.saveFails = true;
            continue;
        }
        // From here on each option takes the next argument as its value, so the options without
        // one are handled above.
        if (i + 1 >= argc)
            return Fail(arg + " needs a value");
        const std::string value = argv[++i];
        std::vector<int32_t> numbers;
        vo95sim::Fault fault;
        // A value that does not parse makes its branch's condition false and falls through to the
        // last else: "--step-ms -5" ends as a bad option.
        if (arg == "--socket") {
            socket = value;
        } else if (arg == "--log") {
            callLog = value;
        } else if (arg == "--step-ms" && Numbers(value, numbers) && numbers.size() == 1 &&
                   numbers[0] >= 0) {
            stepMs = numbers[0];
        } else if (arg == "--connect" && Numbers(value, numbers)) {
            options.connectAnswers = numbers;
        } else if (arg == "--ecu-type") {
            options.ecuType = value;
        } else if (arg == "--config") {
            options.configurationFile = value;
        } else if (arg == "--periods" && Numbers(value, numbers)) {
            // Periods beyond the last channel are ignored, and 0 or a negative period becomes 1
            // ms.
            for (size_t k = 0; k < numbers.size() && k < options.channels.size(); ++k)
                options.channels[k].periodMs = std::max(1, numbers[k]);
        } else if (arg == "--batch" && Numbers(value, numbers) && numbers.size() == 1) {
            options.batch = numbers[0];
        } else if (arg == "--requests") {
            std::stringstream in(value);
            std::string one;
            // "1,0,0,0;2,1,0,0" gives two requests. They are appended, so a repeated --requests
            // adds to the earlier ones.
            while (std::getline(in, one, ';')) {
                if (!Numbers(one, numbers) || numbers.size() != 4)
                    return Fail("a request is four numbers: " + one);
                options.requests.push_back({numbers[0], numbers[1], numbers[2], numbers[3]});
            }
        } else if ((arg == "--fail" || arg == "--hang") &&
                   vo95sim::ParseFault(value, arg == "--hang", fault)) {
            faults.push_back(fault);
        } else {
            return Fail("bad option " + arg + " " + value);
        }
    }
    if (socket.empty())
        socket = automation::AutomationSocketPath(ui::HandOverFolderPath());

    // The simulator's own time when no step is given; else a manual clock the steps move.
    const auto start = std::chrono::steady_clock::now();
    vo95sim::Vo95Simulator::Clock clock;
    // With a step the clock stays an empty function. Without one it counts milliseconds from start
    // on the steady clock, so a change of the system time cannot make it jump.
    if (stepMs == 0)
        clock = [start] {
            return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
        };
    vo95sim::Vo95Simulator simulator(options, clock);
    vo95sim::Vo95Service service(simulator, faults, callLog, stepMs);
    std::string error;
    // The path is noted for removal only after Listen succeeds; otherwise a failed start could
    // delete the socket of the server that already holds it.
    if (!service.Listen(socket, error)) {
        std::cerr << "vo95sim: " << error << "\n";
        return 1;
    }
    // Copying one byte less than the size keeps the zero at the end of the static array. The path
    // has to be in place before the handlers that read it are installed.
    std::strncpy(socketToRemove, socket.c_str(), sizeof socketToRemove - 1);
    std::signal(SIGTERM, StopOnSignal);
    std::signal(SIGINT, StopOnSignal);
    std::signal(SIGHUP, StopOnSignal);
    // Printed once the socket listens and flushed by endl, so a parent process can wait for this
    // line before it connects.
    std::cout << "serving " << socket << std::endl;
    return app.exec();
}
