// Writes the seeds of the automation targets: automation_seeds fuzz/corpus
// A well-formed request and reply of every call (into automation_requests and
// automation_replies), a reply that fails, and a few broken ones; the stand-in's channel setup
// and a setup with a channel without scaling (into realtime_setup).
#include "logprog/automation/AutomationProtocol.h"
#include "tools/samples/DemoLogFiles.h"
#include "tools/samples/VelmoraTree.h"
#include "tools/vo95sim/Vo95Simulator.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace qyr::automation;

namespace {

// The message must hold at least the four prefix bytes, since size() - 4 is unsigned and would
// wrap below that. A path that cannot be opened leaves the stream failed and gives false.
bool Write(const std::string& path, const std::vector<uint8_t>& message)
{
    // Seeds are bodies: the length prefix is the transport's.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(message.data() + 4),
              std::streamsize(message.size() - 4));
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: automation_seeds CORPUS_FOLDER\n");
        return 2;
    }
    const std::string requests = std::string(argv[1]) + "/automation_requests";
    const std::string replies = std::string(argv[1]) + "/automation_replies";
    // Folders that already exist are accepted, so the tool can run again over an existing corpus.
    // A folder that cannot be made throws and ends the run.
    std::filesystem::create_directories(requests);
    std::filesystem::create_directories(replies);
    // Round brackets give a count and a value: samples is three sevens, not a 3 and a 7.
    const std::vector<int32_t> channels(AutomationChannelSlots, 1), samples(3, 7);
    const std::string text = "/tmp/a.stf";
    struct Call
    {
        // One row of the table below: the fields of a request and of the reply that answers it,
        // each in the order they are encoded.
        AutomationMethod method;
        std::vector<AutomationField> request, reply;
    };
    // Counts and arrays agree in these rows. The ParamList reply, for example, starts with a count
    // of 3 and carries three arrays of three samples each.
    const std::vector<Call> calls = {
        {AutomationMethod::ConnectToECU, {std::string("COM1"), std::string("9600")}, {1}},
        {AutomationMethod::GetECUType, {text, text}, {1, std::string("Zoki M4"), text}},
        {AutomationMethod::SetupChange, {text}, {0, text}},
        {AutomationMethod::GetConfiguration, {text}, {1, text}},
        {AutomationMethod::AddParameters, {3, channels}, {3, 3, channels}},
        {AutomationMethod::DeleteParameters, {3, channels}, {3, 3, channels}},
        {AutomationMethod::ParamList, {0}, {3, 3, samples, samples, samples}},
        {AutomationMethod::GetStatus, {}, {3}},
        {AutomationMethod::StartLogging, {}, {1}},
        {AutomationMethod::SaveLog, {text}, {1}},
        {AutomationMethod::Terminate, {}, {0}},
        {AutomationMethod::Tile, {4, 30, 0}, {0, 40}},
        {AutomationMethod::ConnectToFile, {text, text}, {0, text, text}},
        {AutomationMethod::DataChange, {-1, 0}, {1}},
        {AutomationMethod::RequestChange, {0, 0, 0, 0}, {1, 1, 2, 3, 4}},
        {AutomationMethod::CloseFile, {0}, {0, 0}},
    };
    bool ok = true;
    // Each call gives one file per folder, named after its method, so a second row for the same
    // method would overwrite the first. Once a write fails, ok keeps the remaining ones from being
    // tried.
    for (const Call& call : calls) {
        const std::string name = AutomationMethodName(call.method);
        ok = ok && Write(requests + "/" + name, EncodeRequest({call.method, call.request}));
        AutomationReply reply;
        reply.method = call.method;
        reply.fields = call.reply;
        ok = ok && Write(replies + "/" + name, EncodeReply(reply));
    }
    // The failing reply carries an error text and no fields, unlike the replies from the table.
    AutomationReply failed;
    failed.method = AutomationMethod::GetStatus;
    failed.ok = false;
    failed.error = "failed";
    ok = ok && Write(replies + "/failed", EncodeReply(failed));
    // A count beyond the arrays it came with.
    AutomationReply beyond;
    beyond.method = AutomationMethod::ParamList;
    // Claims 2000 entries while each array holds three, so a decoder that trusted the count would
    // index far past them.
    beyond.fields = {2000, 0, samples, samples, samples};
    ok = ok && Write(replies + "/count_beyond", EncodeReply(beyond));
    // ParamList takes one field in the table above; this request carries two.
    ok = ok &&
         Write(requests + "/wrong_count", EncodeRequest({AutomationMethod::ParamList, {0, 1}}));
    const std::string setups = std::string(argv[1]) + "/realtime_setup";
    std::filesystem::create_directories(setups);
    qyr::vo95sim::Vo95Simulator sim({});
    std::string setup = setups + "/standin.stu";
    // The simulator writes the setup file itself, and only a result of 1 counts as success.
    ok = ok && sim.GetConfiguration(setup) == 1;
    using namespace qyr::samples;
    // The tree is built from the inside out: the logger gets its input, scalings and channels
    // before it is moved into the root, and must not be used after that.
    VlmNode root = Node(0, "root");
    VlmNode logger = LoggerNode();
    AddInput(logger, "In", 3, false, std::nullopt);
    logger.Add(TableScaling("Tab", {{0, 1.0}, {10, 2.0}}));
    logger.Add(MaskScaling("Mask", 0x0F, 2, 1));
    // A channel refers to its scaling and its input by name, so Tab, Mask and In must match the
    // names given above.
    logger.Add(Channel("Table", 3, "Tab", "input:In"));
    logger.Add(Channel("Bits", 3, "Mask", "input:In"));
    VlmNode bare = Channel("Bare", 3, "Tab", "input:In");
    // Bare is made like the Table channel, then loses its reference 65 to the scaling. That leaves
    // the one channel here without scaling, next to two that have it.
    bare.DropRef(65);
    logger.Add(std::move(bare));
    root.Add(std::move(logger));
    ok = ok && WriteVelmoraTree(root, setups + "/no_scaling.stu");
    if (!ok)
        std::fprintf(stderr, "automation_seeds: cannot write the seeds\n");
    // Exit code 1 means a seed could not be written, while 2 is kept for a wrong argument count.
    return ok ? 0 : 1;
}
