// QyrPro's log download through the running program: on a line that loses a request (the
// simulated ECU never hears one 'G' of the dump), and every way the user ends a download.
#include "testsupport/ProgramProcess.h"

#include "calprog/tests/EcuWrites.h"
#include "testsupport/TestFolder.h"

#include "platform/os/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

using qyr::tests::Fields;
using qyr::tests::ReadFile;
using qyr::tests::RunDemoScript;

namespace {

class QyrProRun : public ::testing::Test
{
protected:
    qyr::tests::TestFolder own{"qyrpro"};
    fs::path bin = qyr::os::ProgramFolder();
    fs::path folder = own.Path();
};

std::vector<uint8_t> Bytes(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    if (hex == "-")
        return bytes;
    std::istringstream in(hex);
    for (unsigned value = 0; in >> std::hex >> value;)
        bytes.push_back(uint8_t(value));
    return bytes;
}

// What the simulated ECU's request log says it sent: the dump's block count at its first
// selection, and the blocks its 'G's answered in turn (without their sums) in its longest pass; the
// 'G's it never heard, and the times the dump was selected (more than once where the link read it
// again).
struct EcuDump
{
    size_t blocks = 0;
    std::vector<uint8_t> data;
    int lostGoes = 0;
    int selections = 0; // of the log to read it
    int clears = 0;     // selections told to exit at once: the clear once the file holds the log
};

EcuDump ReadEcuDump(const fs::path& path)
{
    EcuDump dump;
    std::vector<uint8_t> pass;
    bool selected = false; // the last dump request was a selection
    std::istringstream log(ReadFile(path));
    for (std::string line; std::getline(log, line);) {
        const std::vector<std::string> f = qyr::tests::EcuLogFields(line);
        if (f.size() < 4)
            continue;
        const auto reply = Bytes(f[3]);
        if (f[1] == "dump selector" && f[2] == "43" && reply.size() == 4) {
            // The log asked for is the count the first selection announced: the ECU logs on
            // while connected, so later selections announce more.
            if (++dump.selections == 1)
                dump.blocks = size_t(reply[1]) << 16 | size_t(reply[2]) << 8 | reply[3];
            pass.clear();
            selected = true;
            continue;
        }
        if (f[1] == "dump step" && f[2] == "58" && selected) {
            --dump.selections;
            ++dump.clears;
        }
        if (f[1] == "dump step")
            selected = false;
        if (f[1] == "dump step" && f[2] == "47") {
            if (reply.empty())
                ++dump.lostGoes;
            else if (reply.size() == 257)
                pass.insert(pass.end(), reply.begin(), reply.end() - 1);
            // A later pass reads only as far as the doubt: the longest pass has the log.
            if (pass.size() > dump.data.size())
                dump.data = pass;
        }
    }
    return dump;
}

} // namespace

// ECU > Download log data with the 10th 'G' of the dump lost on the line: the request is given
// up, the ECU asked again, and the log saved is the ECU's log exactly, with nothing asked.
TEST_F(QyrProRun, DownloadLogDataKeepsTheLogExactWhenARequestIsLost)
{
    const fs::path demo = folder / "demo";
    const fs::path saved = folder / "internal.stf";
    // The demo's run logs every request the simulated ECU takes.
    const fs::path ecuLog = demo / "ecusim-requests.log";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
           "let TConnectForm\ngone TBkgndForm 180000\nwait 3000\n"
           "trigger &ECU/&Download log data...\nlet TConnectForm\nfile "
        << saved.string()
        << "\nform TNotes Notes=\"from the ECU\" OK\nform TWarnForm OK\nlet TConnectForm\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo, {"QYR_ECUSIM_OPTIONS=--lose-dump-go 10"}), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    // No question: the scripted UI logs every message box.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(Fields(line)[0], "box") << line;

    const EcuDump ecu = ReadEcuDump(ecuLog);
    EXPECT_EQ(ecu.lostGoes, 1);
    EXPECT_LE(ecu.selections, 2) << "read more than twice";
    EXPECT_EQ(ecu.clears, 1) << "the log read whole is cleared once its file holds it";
    ASSERT_GT(ecu.blocks, 10u) << "the 10th 'G' falls inside the log";
    ASSERT_GE(ecu.data.size(), ecu.blocks * 256);
    const std::vector<uint8_t> sent(ecu.data.begin(), ecu.data.begin() + long(ecu.blocks * 256));
    const std::string file = ReadFile(demo / "program" / "QyrRawLog.bin");
    const std::vector<uint8_t> raw(file.begin(), file.end());
    EXPECT_EQ(raw.size() / 256, ecu.blocks);
    EXPECT_TRUE(raw == sent)
        << "first block out of place: "
        << (std::mismatch(raw.begin(), raw.end(), sent.begin(), sent.end()).first - raw.begin()) /
               256;
    EXPECT_TRUE(fs::exists(saved)) << log;
}

namespace {

// The simulated ECU's request log as downloads: a download runs from a selection of the log to
// the first request after it that is neither a selection, a dump step nor an idle poll; each
// selection in it begins a pass.
struct EcuPass
{
    size_t announced = 0;
    std::vector<std::vector<uint8_t>> blocks; // as the 'G's were answered, without their sums
    int lostGoes = 0;
    int steps = 0;              // the 'G's and 'f's before its end
    char end = 0;               // the 'Z' or 'X' that ended it, 0 for none
    bool endAnswered = false;   // echoed
    bool stepsAfterEnd = false; // a 'G' or 'f' the ECU took after it
    // Selected and told to exit at once: the clear of the log the download read.
    bool Clears() const { return steps == 0 && end == 'X'; }
};

struct EcuDownload
{
    std::vector<EcuPass> passes;
    // The ECU was told to clear its log (an 'X' it took).
    bool Exited() const
    {
        return std::any_of(passes.begin(), passes.end(),
                           [](const EcuPass& pass) { return pass.end == 'X'; });
    }
    // The pass that read most (the first, where they read as much): every pass reads from the
    // log's first block and the log only grows at its end, so it holds the blocks the ECU sent
    // at each place any pass read.
    const EcuPass& Longest() const
    {
        const EcuPass* most = &passes.front();
        for (const EcuPass& pass : passes)
            if (pass.blocks.size() > most->blocks.size())
                most = &pass;
        return *most;
    }
};

std::vector<EcuDownload> ReadEcuDownloads(const fs::path& path)
{
    std::vector<EcuDownload> downloads;
    bool inDownload = false;
    std::istringstream log(ReadFile(path));
    for (std::string line; std::getline(log, line);) {
        const std::vector<std::string> f = qyr::tests::EcuLogFields(line);
        // The link polls between the passes of a download, and before the clear that follows it.
        if (f.size() < 4 || f[1] == "idle poll")
            continue;
        if (f[1] != "dump selector" && f[1] != "dump step") {
            inDownload = false;
            continue;
        }
        const auto sent = Bytes(f[2]);
        const auto reply = Bytes(f[3]);
        if (sent.empty())
            continue;
        if (f[1] == "dump selector") {
            if (!inDownload)
                downloads.emplace_back();
            inDownload = true;
            EcuPass pass;
            if (reply.size() == 4)
                pass.announced = size_t(reply[1]) << 16 | size_t(reply[2]) << 8 | reply[3];
            downloads.back().passes.push_back(pass);
            continue;
        }
        if (!inDownload || downloads.back().passes.empty())
            continue;
        EcuPass& pass = downloads.back().passes.back();
        if (sent[0] == 'Z' || sent[0] == 'X') {
            pass.end = char(sent[0]);
            pass.endAnswered = reply.size() == 1 && reply[0] == sent[0];
        } else if (pass.end) {
            pass.stepsAfterEnd = true;
        } else if (sent[0] == 'G' && reply.empty()) {
            ++pass.lostGoes;
            ++pass.steps;
        } else if (sent[0] == 'G' && reply.size() == 257) {
            pass.blocks.emplace_back(reply.begin(), reply.end() - 1);
            ++pass.steps;
        } else {
            ++pass.steps;
        }
    }
    // The clear of a log once its file holds it belongs to the download that read the log,
    // whatever requests came between the two.
    std::vector<EcuDownload> merged;
    for (EcuDownload& download : downloads) {
        const bool clearsOnly = std::all_of(download.passes.begin(), download.passes.end(),
                                            [](const EcuPass& pass) { return pass.Clears(); });
        if (clearsOnly && !merged.empty())
            merged.back().passes.insert(merged.back().passes.end(), download.passes.begin(),
                                        download.passes.end());
        else
            merged.push_back(std::move(download));
    }
    return merged;
}

// The requests of a programming run the ECU took: an ECU out of its dump reads end requests
// sent again ("5A 5A 5A 5A", "58 58 58 58") as a programming handshake and answers nothing more.
std::vector<std::string> EcuProgrammingRequests(const fs::path& path)
{
    std::vector<std::string> taken;
    std::istringstream log(ReadFile(path));
    for (std::string line; std::getline(log, line);) {
        const std::vector<std::string> f = qyr::tests::EcuLogFields(line);
        if (f.size() >= 3 && f[1].rfind("programming", 0) == 0)
            taken.push_back(f[1] + " " + f[2]);
    }
    return taken;
}

std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    const std::string file = ReadFile(path);
    return {file.begin(), file.end()};
}

// How the user ends a download, the line it runs on and the point of the download the end
// comes at, as the simulated ECU marks it (its --dump-mark: the end comes as soon as the
// scripted UI sees the mark, while the ECU's answer to the marked request is on the line).
enum class UserEnd
{
    Cancel,
    StopAndSave,
    CloseWindow,
    Quit,
    QuitSignal,
    Escape,
};
constexpr UserEnd kUserEnds[] = {UserEnd::Cancel, UserEnd::StopAndSave, UserEnd::CloseWindow,
                                 UserEnd::Quit,   UserEnd::QuitSignal,  UserEnd::Escape};
constexpr size_t kUserEndCount = std::size(kUserEnds);

const char* UserEndName(UserEnd end)
{
    switch (end) {
    case UserEnd::Cancel:
        return "Cancel";
    case UserEnd::StopAndSave:
        return "Stop and save";
    case UserEnd::CloseWindow:
        return "closing the window";
    case UserEnd::Quit:
        return "quit";
    case UserEnd::QuitSignal:
        return "SIGTERM";
    case UserEnd::Escape:
        return "Escape";
    }
    return "";
}

struct Line
{
    const char* name;
    const char* ecusimOptions; // the fault, of the first download alone
    bool readsAgain;           // a fault that makes the link read again: later passes
    // The mark of the last block the first pass reads. Where the 4th 'G' was lost, the block
    // asked again answers as the one before, which a lost answer beside a block of the same
    // bytes would too: the pass ends there and the log is read again from its first block, so
    // the pass's last block is the 3rd.
    const char* lastOfFirstPass;
    // The mark of a block in the middle of what the first pass reads: there, the 2nd (the
    // log's own middle comes after the lost 'G' once the demo has logged a few seconds).
    const char* middleOfFirstPass;
};

const Line kLines[] = {
    {"sound line", "", false, "last-1", "middle-1"},
    {"lone fault", "--lose-first-pass-go 4", true, "block3-1", "block2-1"},
    {"fault at every pass", "--lose-pass-go 4", true, "block3-1", "block2-1"},
};

struct Phase
{
    const char* name;
    const char* mark; // the --dump-mark point (none: the line's own, lineMark)
    bool laterPasses; // only on a line read again
    const char* Line::*lineMark = nullptr;
};

const Phase kPhases[] = {
    {"the selection", "selection-1", false},
    {"the first block", "first-1", false},
    {"mid-pass", nullptr, false, &Line::middleOfFirstPass},
    {"a pass's abort", "end-1", true},
    {"the next selection", "selection-2", true},
    {"a later pass", "block2-2", true},
    {"the last block", nullptr, false, &Line::lastOfFirstPass},
};

// An answer of the ECU that goes wrong in the first download (the simulated ECU's
// --dump-fault), and the user's end as the request it answers comes: while the answer is late,
// after it was lost or came as 0x00.
struct Answer
{
    const char* name;
    const char* request;     // the --dump-fault request
    const char* lineOptions; // the line it runs on
    bool echo;               // an end request's echo: 0x00 is a fault of its own
    bool exit;               // the exit: the log was read whole, and may be kept
};

const Answer kAnswers[] = {
    {"the selection's answer", "selection-1", "", false, false},
    {"a block's answer", "go5-1", "", false, false},
    // On a line that reads the log again, so that the first pass ends with the abort in every
    // build.
    {"the 'Z' echo", "abort-1", "--lose-first-pass-go 4", true, false},
    {"the 'X' echo", "exit-1", "", true, true},
};

struct AnswerFault
{
    const char* name;
    const char* how; // the --dump-fault fault
    bool echoOnly;
    bool answerLost; // the request's own answer never comes as itself
};

const AnswerFault kAnswerFaults[] = {
    {"4 s late", "late-4000", false, false},
    {"lost", "lost", false, true},
    // Late too: an end that any reply ends leaves the user no moment while its echo is due
    // otherwise.
    {"0x00", "zero-late-4000", true, true},
};

struct Member
{
    UserEnd end;
    const Line* line = nullptr; // with phase: a line fault and a point of the download
    const Phase* phase = nullptr;
    bool connected = false; // the download begun while connected, which connects again after it
    const Answer* answer = nullptr; // with fault: an answer gone wrong
    const AnswerFault* fault = nullptr;
    std::string Name() const
    {
        if (answer)
            return std::string(UserEndName(end)) + " while " + answer->name + " is " + fault->name;
        return std::string(UserEndName(end)) + " at " + phase->name + " on a " + line->name;
    }
    const char* Mark() const
    {
        if (answer)
            return answer->request;
        return phase->mark ? phase->mark : line->*phase->lineMark;
    }
    // The simulated ECU's options: the line, and the mark made where the user ends.
    std::string EcuOptions(const fs::path& mark) const
    {
        if (answer)
            return std::string(answer->lineOptions) + " --dump-fault " + answer->request + " " +
                   fault->how + " " + mark.string();
        return std::string(line->ecusimOptions) + " --dump-mark " + Mark() + " " + mark.string();
    }
    // The end request's own echo never came.
    bool EchoLost() const { return answer && answer->echo && fault->answerLost; }
    // The download may have read the whole log before the user's end: its save may come.
    bool MayKeep() const { return end == UserEnd::StopAndSave || (answer && answer->exit); }
};

// Every answer gone wrong, each way it goes wrong, under every user end.
std::vector<Member> AnswerMembers()
{
    std::vector<Member> all;
    for (const Answer& answer : kAnswers)
        for (const AnswerFault& fault : kAnswerFaults)
            if (!fault.echoOnly || answer.echo)
                for (UserEnd end : kUserEnds)
                    all.push_back({end, nullptr, nullptr, false, &answer, &fault});
    return all;
}

// The whole table with QYR_DOWNLOAD_TABLE=all; with any other value a cut that meets every user
// end, every phase and every line at least once.
std::vector<Member> TableMembers()
{
    std::vector<Member> all;
    for (const Line& line : kLines)
        for (const Phase& phase : kPhases)
            for (UserEnd end : kUserEnds)
                if (!phase.laterPasses || line.readsAgain)
                    all.push_back({end, &line, &phase});
    const std::vector<Member> answers = AnswerMembers();
    const char* table = std::getenv("QYR_DOWNLOAD_TABLE");
    if (table && std::string(table) == "all") {
        all.insert(all.end(), answers.begin(), answers.end());
        return all;
    }
    // Each user end at a phase of its own on each line, in turn: 6 ends over 7 phases.
    std::vector<Member> cut;
    size_t turn = 0;
    for (const Line& line : kLines) {
        for (const Phase& phase : kPhases) {
            if (phase.laterPasses && !line.readsAgain)
                continue;
            const UserEnd end = kUserEnds[turn++ % kUserEndCount];
            cut.push_back({end, &line, &phase});
            // Stop and save keeps what was read: at every phase on a line read again.
            if (line.readsAgain && end != UserEnd::StopAndSave)
                cut.push_back({UserEnd::StopAndSave, &line, &phase});
        }
    }
    // Each answer gone wrong each way once, the user ends in turn.
    turn = 0;
    for (const Answer& answer : kAnswers)
        for (const AnswerFault& fault : kAnswerFaults)
            if (!fault.echoOnly || answer.echo)
                cut.push_back(
                    {kUserEnds[turn++ % kUserEndCount], nullptr, nullptr, false, &answer, &fault});
    return cut;
}

bool IsQuit(UserEnd end)
{
    return end == UserEnd::Quit || end == UserEnd::QuitSignal;
}

// The script of a member: the download at 19200 baud (a log block on the line while the
// scripted UI sees the mark and acts), the user's end as the mark comes; then, unless the
// program was quit, a second download that runs to its end and is saved.
std::string MemberScript(const Member& m, const fs::path& mark, const fs::path& folder)
{
    std::ostringstream script;
    script << "form TStartForm Cancel\ntrigger N19200\n";
    if (m.connected)
        script << "trigger &ECU/&Connect\nform TWarnForm OK\nlet TConnectForm\n"
                  "gone TBkgndForm 180000\n";
    script << "trigger &ECU/&Download log data...\nduring TConnectForm 240000\nexists "
           << mark.string() << " 120000\n";
    switch (m.end) {
    case UserEnd::Cancel:
        script << "click CancelButton 5 5\n";
        break;
    case UserEnd::StopAndSave:
        script << "click SaveButton 5 5\n";
        break;
    case UserEnd::CloseWindow:
        script << "close TConnectForm\n";
        break;
    case UserEnd::Quit:
        script << "quit\n";
        break;
    case UserEnd::QuitSignal:
        script << "quits 40 SIGTERM\n";
        break;
    case UserEnd::Escape:
        script << "type CancelButton \\e\n";
        break;
    }
    if (IsQuit(m.end))
        return script.str();
    // What Stop and save keeps is saved: its file dialog takes the step that is next when it
    // opens, which the download's own end brings soon after the stop. A download that read the
    // whole log keeps it, whatever ends it: its file dialog may come once its end is answered.
    if (m.answer && m.MayKeep())
        script << "file " << (folder / "first.stf").string()
               << " 20000\nform TNotes Notes=\"kept\" OK\n";
    else if (m.end == UserEnd::StopAndSave)
        script << "file " << (folder / "first.stf").string() << "\nform TNotes Notes=\"kept\" OK\n";
    script << "gone TConnectForm 120000\n";
    script << "mark second download\ntrigger &ECU/&Download log data...\n"
              "let TConnectForm 120000\nfile "
           << (folder / "second.stf").string() << "\nform TNotes Notes=\"whole\" OK\nquit\n";
    return script.str();
}

// Runs one member in its own folder; what went wrong, one line each (empty: it held).
std::vector<std::string> RunMember(const Member& m, const fs::path& bin, const fs::path& folder)
{
    std::vector<std::string> wrong;
    const auto fail = [&](const std::string& what) { wrong.push_back(what); };
    fs::create_directories(folder);
    const fs::path demo = folder / "demo";
    const fs::path mark = folder / "mark";
    const fs::path firstKept = folder / "first.bin";
    const fs::path raw = demo / "program" / "QyrRawLog.bin";
    std::ofstream(folder / "script") << MemberScript(m, mark, folder);
    // What the first download kept, taken as the second begins; and the file as the ECU hears
    // the first two exits, which clear its log.
    const fs::path atExit[2] = {folder / "at-exit-1.bin", folder / "at-exit-2.bin"};
    const std::string options = m.EcuOptions(mark) + " --dump-copy download-2 " + raw.string() +
                                " " + firstKept.string() + " --dump-copy exit-1 " + raw.string() +
                                " " + atExit[0].string() + " --dump-copy exit-2 " + raw.string() +
                                " " + atExit[1].string();
    // Qt's own settings stay where every run keeps them: a configuration folder of the member's
    // own leaves the font library without the user's configuration, and it leaks at the end.
    const auto ended = RunDemoScript(folder, bin, demo, {"QYR_ECUSIM_OPTIONS=" + options});
    if (ended != 0)
        fail("the run ended with " + (ended ? std::to_string(*ended) : std::string("no exit")));
    const std::string log = ReadFile(folder / "log");
    std::istringstream lines(log);
    bool saidNothing = false;
    bool namedDoubt = false;
    for (std::string line; std::getline(lines, line);) {
        const auto f = Fields(line);
        if (f[0] == "error")
            fail("the script: " + line);
        if (line.find("Failure connecting to ECU") != std::string::npos)
            fail("said: " + line);
        if (line.find("Log download failed") != std::string::npos)
            fail("said: " + line);
        saidNothing = saidNothing || line.find("No log data was downloaded.") != std::string::npos;
        // Nothing after a quit asks the user anything (a connection made again would).
        if (IsQuit(m.end) && line.find("unscripted") != std::string::npos)
            fail("after the quit: " + line);
        namedDoubt =
            namedDoubt || (f[0] == "box" && line.find("out of place") != std::string::npos);
    }
    if (!fs::exists(mark))
        fail("the ECU never reached " + std::string(m.Mark()));
    // A quit ends the download and the program: no notice of how the download ended comes up.
    if (IsQuit(m.end) && saidNothing)
        fail("the quit was answered with \"No log data was downloaded.\"");

    const fs::path ecuLog = demo / "ecusim-requests.log";
    // An ECU taken into programming answers nothing more.
    for (const std::string& taken : EcuProgrammingRequests(ecuLog))
        fail("the ECU took " + taken);
    const auto downloads = ReadEcuDownloads(ecuLog);
    if (downloads.empty()) {
        fail("no download reached the ECU");
        return wrong;
    }
    // The ECU is out of its dump: the download's last request was the abort (or the exit)
    // and the ECU echoed it, unless the echo itself was the answer lost.
    const EcuDownload& first = downloads[0];
    const EcuPass& last = first.passes.back();
    if (!last.end || (!last.endAnswered && !m.EchoLost()))
        fail("the first download's last pass ended without an abort or exit answered");
    if (last.stepsAfterEnd)
        fail("dump steps after the end");

    // The log the ECU held: the count its first selection announced, as the pass that read
    // most received it (empty where no pass read it whole).
    const EcuPass& most = first.Longest();
    const size_t longest = most.blocks.size();
    const size_t count = first.passes[0].announced;
    std::vector<uint8_t> whole;
    for (size_t b = 0; count > 0 && longest >= count && b < count; ++b)
        whole.insert(whole.end(), most.blocks[b].begin(), most.blocks[b].end());
    // The exit clears the ECU's log: it goes only once the file holds the whole log, and the
    // log stays kept whatever the user does after it.
    // What the first download kept: the file as the second download began (as the program
    // ended after a quit, or where no second download reached the ECU).
    const fs::path kept = IsQuit(m.end) || downloads.size() < 2 ? raw : firstKept;
    if (first.Exited()) {
        if (whole.empty())
            fail("the ECU's log cleared by " + std::string(UserEndName(m.end)) +
                 " before it was read whole");
        else if (!fs::exists(atExit[0]) || ReadBytes(atExit[0]) != whole)
            fail("the ECU's log cleared before its file held it");
        if (!whole.empty() && (!fs::exists(kept) || ReadBytes(kept) != whole))
            fail("the ECU's log cleared, and the log read whole not kept");
    }

    // What was kept: for a cancel or a close nothing, or the whole log exact; at least the
    // longest pass read for Stop and save, the ECU's bytes or the doubt named.
    if (m.end != UserEnd::StopAndSave) {
        if (fs::exists(kept) && (whole.empty() || ReadBytes(kept) != whole))
            fail(std::string(UserEndName(m.end)) + " kept a log that is not the whole log");
    } else if (longest <= 1) {
        if (!saidNothing)
            fail("nothing read, and not said");
    } else if (!fs::exists(kept)) {
        fail("Stop and save kept nothing of " + std::to_string(longest) + " blocks read" +
             (saidNothing ? " (said: No log data was downloaded.)" : ""));
    } else {
        // As bytes, not chars: the ECU's blocks are compared byte for byte.
        const std::string file = ReadFile(kept);
        const std::vector<uint8_t> bytes(file.begin(), file.end());
        // A block's answer sent late may reach the link only after the stop ended the pass: the
        // ECU sent it, the link never read it.
        const size_t unread = m.answer && !m.answer->echo && !m.fault->answerLost ? 1 : 0;
        if (bytes.size() / 256 + unread < longest)
            fail("Stop and save kept " + std::to_string(bytes.size() / 256) + " blocks of " +
                 std::to_string(longest) + " read in a pass");
        // Against the pass that read most: blocks before its last stand in every pass.
        for (size_t b = 0; b + 1 < most.blocks.size() && (b + 1) * 256 <= bytes.size(); ++b) {
            if (std::equal(most.blocks[b].begin(), most.blocks[b].end(),
                           bytes.begin() + long(b * 256)))
                continue;
            if (!namedDoubt)
                fail("block " + std::to_string(b + 1) + " kept wrong, and no doubt named");
            break;
        }
    }

    if (IsQuit(m.end)) {
        if (downloads.size() != 1)
            fail("a download after the quit");
        return wrong;
    }
    // The download after it reads the whole log: every block the ECU announced, kept as sent.
    if (downloads.size() < 2) {
        fail("no second download reached the ECU");
        return wrong;
    }
    const EcuDownload& second = downloads[1];
    const size_t secondCount = second.passes[0].announced;
    // A late answer on a busy machine reads the log again, a later pass only as far as the
    // doubt: the whole log is in the pass that read most.
    const EcuPass& secondMost = second.Longest();
    // (The exit clears the ECU's log: the second download reads what it recorded since.)
    if (secondCount < count && !first.Exited())
        fail("the ECU's log shrank");
    if (secondMost.blocks.size() < secondCount) {
        fail("the second download read " + std::to_string(secondMost.blocks.size()) + " of " +
             std::to_string(secondCount) + " blocks");
    } else {
        std::vector<uint8_t> sent;
        for (size_t b = 0; b < secondCount; ++b)
            sent.insert(sent.end(), secondMost.blocks[b].begin(), secondMost.blocks[b].end());
        const std::string file = ReadFile(raw);
        if (std::vector<uint8_t>(file.begin(), file.end()) != sent)
            fail("the second download kept " + std::to_string(file.size()) +
                 " bytes that are not the ECU's " + std::to_string(sent.size()));
    }
    return wrong;
}

} // namespace

// Every way the user ends a download (Cancel, Stop and save, closing its window, quitting the
// program, a quit signal) at every point of it (the selection, the first block, mid-pass, a
// pass's abort, the next selection, a later pass, the last block), on a sound line, a line with
// a lone fault and one with a fault at every pass: the ECU is left out of its dump with the abort
// (or the exit) answered, the next download reads the whole log, Stop and save keeps at least
// the longest pass read, and nothing wrong goes unsaid. Members run two at a time, each with its
// own demo, simulated ECU and hand-over socket.
// The table is run a line and a part of the download at a time, so that each part stays well
// inside a test's time limit on a small machine and parts run side by side.
// QYR_DOWNLOAD_TABLE_BIN names another build's programs to run the members on (the same
// simulated ECU and scripts), for comparing builds.
void RunMembers(const std::vector<Member>& members, const fs::path& bin, const fs::path& folder)
{
    const char* other = std::getenv("QYR_DOWNLOAD_TABLE_BIN");
    const fs::path programs = other && *other ? fs::path(other) : bin;
    std::vector<std::vector<std::string>> results(members.size());
    constexpr size_t kAtOnce = 2;
    for (size_t at = 0; at < members.size(); at += kAtOnce) {
        std::vector<std::future<std::vector<std::string>>> running;
        for (size_t i = at; i < std::min(members.size(), at + kAtOnce); ++i)
            running.push_back(std::async(std::launch::async, [&, i] {
                const fs::path own = folder / ("member" + std::to_string(i));
                auto wrong = RunMember(members[i], programs, own);
                // QYR_DOWNLOAD_TABLE_KEEP: a folder that keeps each member's logs to read later.
                if (const char* keep = std::getenv("QYR_DOWNLOAD_TABLE_KEEP")) {
                    const fs::path to = fs::path(keep) / members[i].Name();
                    std::error_code error;
                    fs::create_directories(to, error);
                    for (const fs::path& file :
                         {own / "log", own / "script", own / "demo" / "ecusim-requests.log"})
                        fs::copy_file(file, to / file.filename(),
                                      fs::copy_options::overwrite_existing, error);
                }
                return wrong;
            }));
        for (size_t i = at; i < std::min(members.size(), at + kAtOnce); ++i)
            results[i] = running[i - at].get();
    }
    size_t held = 0;
    std::ostringstream tally;
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string name = members[i].Name();
        std::string problems;
        for (const std::string& p : results[i])
            problems += "\n  " + p;
        tally << (results[i].empty() ? "holds  " : "FAILS  ") << name << problems << "\n";
        if (results[i].empty())
            ++held;
        else
            ADD_FAILURE() << name << " (member " << i << "):" << problems;
    }
    std::printf("%zu of %zu members hold\n%s", held, members.size(), tally.str().c_str());
}

void RunDownloadTable(const fs::path& bin, const fs::path& folder,
                      const std::function<bool(const Member&)>& part)
{
    // Each member runs QyrPro and the simulated ECU through two downloads: minutes a part, too
    // long beside the rest of the suite on a small machine. Asked for by name or run whole.
    if (!std::getenv("QYR_DOWNLOAD_TABLE"))
        GTEST_SKIP() << "set QYR_DOWNLOAD_TABLE=cut (or all) to run the download table";
    // QYR_DOWNLOAD_TABLE_ONLY: the members whose name holds that text.
    const char* only = std::getenv("QYR_DOWNLOAD_TABLE_ONLY");
    std::vector<Member> members;
    for (const Member& m : TableMembers())
        if (part(m) && (!only || m.Name().find(only) != std::string::npos))
            members.push_back(m);
    if (members.empty() && only)
        GTEST_SKIP() << "no member of this part is named with " << only;
    ASSERT_FALSE(members.empty());
    RunMembers(members, bin, folder);
}

void RunDownloadTable(const fs::path& bin, const fs::path& folder, const char* lineName,
                      bool laterPasses)
{
    RunDownloadTable(bin, folder, [&](const Member& m) {
        return m.line && std::string(m.line->name) == lineName &&
               m.phase->laterPasses == laterPasses;
    });
}

void RunAnswerTable(const fs::path& bin, const fs::path& folder, const Answer& answer)
{
    RunDownloadTable(bin, folder, [&](const Member& m) { return m.answer == &answer; });
}

// A quit signal in the middle of a download begun while connected: the program ends there, with
// no notice of how the download ended and no connection made again.
TEST_F(QyrProRun, AQuitDuringADownloadWhileConnectedEndsTheProgramWithoutConnectingAgain)
{
    Member m{UserEnd::QuitSignal, &kLines[0], &kPhases[2], true};
    const std::vector<std::string> wrong = RunMember(m, bin, folder / "member");
    std::string problems;
    for (const std::string& p : wrong)
        problems += "\n  " + p;
    EXPECT_TRUE(wrong.empty()) << m.Name() << ":" << problems;
}

TEST_F(QyrProRun, EveryUserEndOfADownloadOnASoundLineLeavesTheEcuOutOfItsDump)
{
    RunDownloadTable(bin, folder, "sound line", false);
}

TEST_F(QyrProRun, EveryUserEndOfADownloadsFirstPassWithALoneFaultKeepsWhatWasRead)
{
    RunDownloadTable(bin, folder, "lone fault", false);
}

TEST_F(QyrProRun, EveryUserEndOfADownloadsLaterPassWithALoneFaultKeepsWhatWasRead)
{
    RunDownloadTable(bin, folder, "lone fault", true);
}

TEST_F(QyrProRun, EveryUserEndOfADownloadsFirstPassWithAFaultAtEveryPassKeepsWhatWasRead)
{
    RunDownloadTable(bin, folder, "fault at every pass", false);
}

TEST_F(QyrProRun, EveryUserEndOfADownloadsLaterPassWithAFaultAtEveryPassKeepsWhatWasRead)
{
    RunDownloadTable(bin, folder, "fault at every pass", true);
}

// A few members of the table below that every suite runs: each user end meets one of the
// answers gone wrong where the link's end requests are answered (the rest of the table is opt-in:
// a member takes half a minute).
TEST_F(QyrProRun, UserEndsWhileAnAnswerGoesWrongLeaveTheEcuOutOfItsDumpAndTheLogReadable)
{
    const std::set<std::string> chosen = {
        "Cancel while the selection's answer is lost",
        "Escape while a block's answer is lost",
        "SIGTERM while the 'Z' echo is 0x00",
    };
    std::vector<Member> members;
    for (const Member& m : AnswerMembers())
        if (chosen.count(m.Name()))
            members.push_back(m);
    ASSERT_EQ(members.size(), chosen.size());
    RunMembers(members, bin, folder);
}

// Every user end while an answer of the ECU is late, lost or 0x00 (the selection's, a block's,
// the abort's and the exit's echo): the ECU is never taken into programming by end requests sent
// again, the log read whole is kept (and in its file before the exit clears the ECU's log), and
// the next download reads the whole log exact.
TEST_F(QyrProRun, EveryUserEndWhileTheSelectionsAnswerGoesWrongLeavesTheEcuOutOfItsDump)
{
    RunAnswerTable(bin, folder, kAnswers[0]);
}

TEST_F(QyrProRun, EveryUserEndWhileABlocksAnswerGoesWrongLeavesTheEcuOutOfItsDump)
{
    RunAnswerTable(bin, folder, kAnswers[1]);
}

TEST_F(QyrProRun, EveryUserEndWhileTheAbortsEchoGoesWrongLeavesTheEcuOutOfItsDump)
{
    RunAnswerTable(bin, folder, kAnswers[2]);
}

TEST_F(QyrProRun, EveryUserEndWhileTheExitsEchoGoesWrongKeepsTheLogReadWhole)
{
    RunAnswerTable(bin, folder, kAnswers[3]);
}

namespace {

// A line the demo's downloads run on: the baud rate the program is set to (none: the demo's
// own) and the simulated ECU's options for it.
struct RowLine
{
    const char* name;
    const char* baudItem; // the Baud rate menu's item, or nullptr
    const char* ecusimOptions;
    size_t blocks; // the log each download reads: at least this many blocks
    int downloads; // in a row, unless QYR_DOWNLOAD_ROW gives a count
};

// Milliseconds of the day a request log line's time ("2026-12-18T04:55:09.123Z") stands for.
int64_t LogTimeMs(const std::string& time)
{
    const auto at = time.find('T');
    if (at == std::string::npos || time.size() < at + 13)
        return -1;
    const int64_t hours = std::stoll(time.substr(at + 1, 2));
    const int64_t minutes = std::stoll(time.substr(at + 4, 2));
    const int64_t seconds = std::stoll(time.substr(at + 7, 2));
    const int64_t millis = std::stoll(time.substr(at + 10, 3));
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis;
}

// For each download in the request log: when its first selection came and when the pass that
// read the log ended (milliseconds of the day), to tell the line time a download took.
std::vector<std::pair<int64_t, int64_t>> DownloadTimes(const fs::path& path)
{
    std::vector<std::pair<int64_t, int64_t>> times;
    bool reading = false; // between a selection of the log to read it and its end
    std::istringstream log(ReadFile(path));
    for (std::string line; std::getline(log, line);) {
        const std::vector<std::string> f = qyr::tests::EcuLogFields(line);
        if (f.size() < 4)
            continue;
        const auto sent = Bytes(f[2]);
        if (f[1] == "dump selector" && !reading) {
            reading = true;
            times.emplace_back(LogTimeMs(f[0]), -1);
        } else if (f[1] == "dump step" && !sent.empty() && sent[0] == 'X' && !times.empty() &&
                   times.back().second < 0) {
            // The clear after the file: the download read its log before it.
            times.back().second = LogTimeMs(f[0]);
            reading = false;
        }
    }
    return times;
}

// Downloads the demo ECU's whole log several times in a row with QyrPro, each as soon as the
// ECU's own log (recording from the demo's running engine) holds the line's blocks again after
// the clear that ends the one before: what went wrong in each, one line a fault.
std::vector<std::string> RunDownloadsInARow(const RowLine& line, int downloads, const fs::path& bin,
                                            const fs::path& folder, std::string& tally)
{
    std::vector<std::string> wrong;
    const auto fail = [&](const std::string& what) { wrong.push_back(what); };
    fs::create_directories(folder);
    const fs::path demo = folder / "demo";
    const fs::path raw = demo / "program" / "QyrRawLog.bin";
    const fs::path logMark = folder / "log-holds";
    std::ostringstream script;
    script << "form TStartForm Cancel\n";
    if (line.baudItem)
        script << "trigger " << line.baudItem << "\n";
    // Each download starts once the ECU's log holds the blocks: made by the simulated ECU as its
    // log comes to hold them, whatever the machine's load makes of the engine's pace.
    for (int d = 1; d <= downloads; ++d)
        script << "exists " << logMark.string() << "-" << d << " 240000\nmark download " << d
               << "\ntrigger &ECU/&Download log data...\nlet TConnectForm 240000\nfile "
               << (folder / ("download-" + std::to_string(d) + ".stf")).string()
               << " 20000\nform TNotes Notes=\"download " << d << "\" OK\n";
    script << "quit\n";
    std::ofstream(folder / "script") << script.str();
    // The file as the ECU hears the clear that follows each download: what that download kept.
    std::string options = std::string(line.ecusimOptions) + " --log-mark " +
                          std::to_string(line.blocks) + " " + logMark.string();
    for (int d = 1; d <= downloads; ++d)
        options += " --dump-copy exit-" + std::to_string(d) + " " + raw.string() + " " +
                   (folder / ("kept-" + std::to_string(d) + ".bin")).string();
    const auto ended = RunDemoScript(folder, bin, demo, {"QYR_ECUSIM_OPTIONS=" + options},
                                     std::chrono::seconds(60 * 60));
    if (ended != 0)
        fail("the run ended with " + (ended ? std::to_string(*ended) : std::string("no exit")));

    // No question and nothing named: the scripted UI logs every message box.
    const std::string log = ReadFile(folder / "log");
    std::istringstream lines(log);
    for (std::string text; std::getline(lines, text);) {
        const auto f = Fields(text);
        if (f[0] == "error" || f[0] == "box" || text.find("unscripted") != std::string::npos)
            fail("the program: " + text);
    }

    const fs::path ecuLog = demo / "ecusim-requests.log";
    for (const std::string& taken : EcuProgrammingRequests(ecuLog))
        fail("the ECU took " + taken);
    const std::vector<EcuDownload> read = ReadEcuDownloads(ecuLog);
    const auto times = DownloadTimes(ecuLog);
    if (read.size() != size_t(downloads))
        fail(std::to_string(read.size()) + " downloads reached the ECU, not " +
             std::to_string(downloads));
    std::ostringstream out;
    int onePass = 0;
    for (size_t d = 0; d < read.size(); ++d) {
        const std::string name = "download " + std::to_string(d + 1);
        std::vector<const EcuPass*> passes;
        int clears = 0;
        for (const EcuPass& pass : read[d].passes) {
            if (pass.Clears())
                ++clears;
            else
                passes.push_back(&pass);
        }
        if (passes.empty()) {
            fail(name + ": no pass read the log");
            continue;
        }
        const EcuPass& pass = *passes.front();
        const size_t count = pass.announced;
        out << name << ": " << count << " blocks, " << passes.size() << " pass"
            << (passes.size() == 1 ? "" : "es");
        if (d < times.size() && times[d].second >= times[d].first && count > 0)
            out << ", " << (times[d].second - times[d].first) << " ms on the line ("
                << (times[d].second - times[d].first) / int64_t(count) << " ms a block)";
        out << ", " << pass.steps - int(pass.blocks.size()) << " requests more than blocks\n";
        // One selection: the progress never goes back to its start.
        if (passes.size() == 1)
            ++onePass;
        else
            fail(name + ": read in " + std::to_string(passes.size()) +
                 " passes, the first ending after block " + std::to_string(pass.blocks.size()) +
                 " of " + std::to_string(count));
        if (count < line.blocks)
            fail(name + ": the ECU announced " + std::to_string(count) +
                 " blocks, fewer than the " + std::to_string(line.blocks) + " its log held");
        if (pass.blocks.size() != count || pass.lostGoes != 0)
            fail(name + ": its pass took " + std::to_string(pass.blocks.size()) + " blocks of " +
                 std::to_string(count) + ", " + std::to_string(pass.lostGoes) + " 'G's unanswered");
        if (pass.end != 'Z' || !pass.endAnswered || pass.stepsAfterEnd)
            fail(name + ": its pass did not end with the abort answered");
        if (clears != 1)
            fail(name + ": the log cleared " + std::to_string(clears) + " times, not once");
        std::vector<uint8_t> sent;
        for (size_t b = 0; b < count && b < pass.blocks.size(); ++b)
            sent.insert(sent.end(), pass.blocks[b].begin(), pass.blocks[b].end());
        const fs::path kept = folder / ("kept-" + std::to_string(d + 1) + ".bin");
        if (!fs::exists(kept)) {
            fail(name + ": no file held the log as the ECU cleared it");
            continue;
        }
        const std::vector<uint8_t> file = ReadBytes(kept);
        if (file != sent)
            fail(name + ": the file's " + std::to_string(file.size() / 256) +
                 " blocks are not the ECU's " + std::to_string(count) +
                 "; the first out of place " +
                 std::to_string(
                     (std::mismatch(file.begin(), file.end(), sent.begin(), sent.end()).first -
                      file.begin()) /
                     256));
    }
    out << onePass << " of " << read.size() << " downloads read in one pass\n";
    tally = out.str();
    return wrong;
}

// The demo's own line as scripts/run gives it, and a slow one: 9600 baud with every answer
// 40 ms after the line's pace.
const RowLine kRowLines[] = {
    {"the demo's line", nullptr, "", 200, 10},
    {"a slow line", "N9600", "--answer-delay 40", 60, 5},
};

void RunRow(const RowLine& line, const fs::path& bin, const fs::path& folder)
{
    // A download of a few hundred blocks a minute: minutes in all, too long beside the rest of
    // the suite. QYR_DOWNLOAD_ROW=1 (or a count of downloads) runs it.
    const char* row = std::getenv("QYR_DOWNLOAD_ROW");
    if (!row)
        GTEST_SKIP() << "set QYR_DOWNLOAD_ROW=1 (or a count of downloads) to run the downloads in "
                        "a row";
    const int asked = std::atoi(row);
    const int downloads = asked > 1 ? asked : line.downloads;
    std::string tally;
    const std::vector<std::string> wrong =
        RunDownloadsInARow(line, downloads, bin, folder / "row", tally);
    std::printf("%s, %d downloads in a row:\n%s", line.name, downloads, tally.c_str());
    std::string problems;
    for (const std::string& p : wrong)
        problems += "\n  " + p;
    EXPECT_TRUE(wrong.empty()) << line.name << ":" << problems;
}

} // namespace

// The ECU's whole log downloaded again and again on the demo (its engine running, its log of a
// few hundred blocks each time), on a machine as busy as it happens to be: every download reads
// the log in one pass (one selection; the progress never goes back), keeps it exact, and names
// no block and asks nothing.
TEST_F(QyrProRun, EveryDownloadOfASoundLogInARowReadsItOnceExactAndAsksNothing)
{
    RunRow(kRowLines[0], bin, folder);
}

TEST_F(QyrProRun, EveryDownloadOfASoundLogInARowOnASlowLineReadsItOnceExactAndAsksNothing)
{
    RunRow(kRowLines[1], bin, folder);
}
