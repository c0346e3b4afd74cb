// The telemetry setup files against the bare structured-file calls that write and read the
// same items, on a definition with a full 32-parameter serial stream and a CAN channel of eight
// messages with every byte in use:
//   files  a ".sts" and a ".cts" saved and loaded back into the objects, 1,000 times
//   raw    the same items and values written in the same order and saved, then the values the
//          loader reads read back (references followed as it follows them), with DLLInterface
//          calls alone, 1,000 times
// Aim: files at most 1.5 x raw. Times are processor time of the running thread, the best of
// five runs.
#include "bench/BenchClock.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/setup/TelemetryFiles.h"
#include "calprog/setup/tests/TelemetryFixture.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace {

using qyr::bench::BestOf;
using qyr::model::DLLInterface;
using namespace qyr::setup;

constexpr int32_t Newest = 65535;

// One item of a saved file as the raw peer writes it again: its values in order, its children,
// and for an output the names of the items its two references point at.
struct Node
{
    uint16_t type = 0;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> values;
    std::vector<Node> children;
    std::string source;  // reference 1's target (an input's name)
    std::string scaling; // reference 65's target
};

std::string NameOf(DLLInterface& dll, int32_t session)
{
    std::string name;
    dll.GetText(1002, name, session);
    return name;
}

Node Capture(DLLInterface& dll, int32_t session, uint16_t type)
{
    Node node;
    node.type = type;
    uint16_t count = 0;
    dll.GetValueCount(&count, session);
    std::vector<uint16_t> ids(count);
    if (count)
        dll.GetValueList(ids.data(), session);
    for (uint16_t id : ids) {
        int32_t size = 0;
        dll.GetValSize(id, &size, session);
        std::vector<uint8_t> bytes(std::size_t(std::max(size, 1)));
        dll.GetValue(id, bytes.data(), session);
        node.values.emplace_back(id, std::move(bytes));
    }
    for (uint16_t child : {100, 101, 102, 107, 108}) {
        uint16_t children = 0;
        if (!dll.GetItemCount(child, &children, session))
            continue;
        for (int i = 0; i < children; ++i) {
            dll.OpenItem(child, i, session);
            node.children.push_back(Capture(dll, session, child));
            dll.CloseItem(session);
        }
    }
    return node;
}

// The tree of a saved file, with the reference targets of its outputs by name.
Node Load(DLLInterface& dll, const std::string& file)
{
    int32_t session = -1;
    dll.OpenSession(file, &session);
    dll.GotoRoot(session);
    dll.OpenItem(198, 0, session);
    Node root = Capture(dll, session, 198);
    int output = 0;
    for (Node& child : root.children) {
        if (child.type != 107)
            continue;
        bool found = false;
        for (auto [ref, target] : {std::pair{1, &child.source}, std::pair{65, &child.scaling}}) {
            dll.GotoRoot(session);
            dll.OpenItem(198, 0, session);
            dll.OpenItem(107, output, session);
            if (dll.GotoReference(found, uint16_t(ref), session) && found)
                *target = NameOf(dll, session);
        }
        ++output;
    }
    dll.CloseSession(session);
    return root;
}

int32_t WriteNode(DLLInterface& dll, int32_t session, const Node& node, bool mark)
{
    dll.InsertItemBlocks(node.type, 1, session);
    dll.OpenItem(node.type, Newest, session);
    for (const auto& [id, bytes] : node.values)
        dll.InsertValue(id, bytes.data(), session);
    for (const Node& child : node.children)
        WriteNode(dll, session, child, false);
    int32_t bookmark = -1;
    if (mark)
        dll.AddBookMark(&bookmark, session);
    if (node.source.empty())
        dll.CloseItem(session);
    return bookmark;
}

std::string NameIn(const Node& node)
{
    for (const auto& [id, bytes] : node.values)
        if (id == 1002)
            return reinterpret_cast<const char*>(bytes.data());
    return {};
}

// The peer's save, in the saver's order: the values of item 198, then per output its input
// (once), its scaling item and the output with its two references, each bookmark removed when
// it is no longer needed.
void RawSave(DLLInterface& dll, const Node& root, const std::string& file)
{
    int32_t session = -1;
    dll.NewSession(&session);
    dll.InsertItemBlocks(198, 1, session);
    dll.OpenItem(198, Newest, session);
    for (const auto& [id, bytes] : root.values)
        dll.InsertValue(id, bytes.data(), session);
    std::map<std::string, const Node*> byName;
    std::map<std::string, int> uses;
    for (const Node& child : root.children) {
        byName[NameIn(child)] = &child;
        uses[child.source] += child.type == 107 ? 1 : 0;
    }
    std::map<std::string, int32_t> inputs;
    for (const Node& child : root.children) {
        if (child.type != 107)
            continue;
        if (child.source.empty()) { // a serial parameter
            WriteNode(dll, session, child, false);
            continue;
        }
        if (!inputs.count(child.source))
            inputs[child.source] = WriteNode(dll, session, *byName.at(child.source), true);
        const int32_t scaling = WriteNode(dll, session, *byName.at(child.scaling), true);
        WriteNode(dll, session, child, false); // left open for its references
        dll.CreateReference(inputs[child.source], 1, 1002, session);
        dll.CreateReference(scaling, 65, 1002, session);
        dll.RemoveBookMark(scaling);
        dll.CloseItem(session);
        if (--uses[child.source] == 0)
            dll.RemoveBookMark(inputs[child.source]);
    }
    dll.CloseItem(session);
    dll.SaveSession(file, session);
    dll.CloseSession(session);
}

void ReadValues(DLLInterface& dll, int32_t session, std::initializer_list<uint16_t> ids)
{
    uint8_t buffer[512];
    for (uint16_t id : ids) {
        int32_t size = 0;
        if (dll.GetValSize(id, &size, session) && size <= int32_t(sizeof buffer))
            dll.GetValue(id, buffer, session);
    }
}

// The peer's load: the values the loader reads, with the same calls: item 198's settings, each
// input's name and identifier, each output's name, its source followed and the source's name
// and byte mask read.
void RawLoad(DLLInterface& dll, const std::string& file)
{
    // A value a file lacks is asked for and not found, as the loader asks: quietly.
    DLLInterface::QuietScope quiet;
    int32_t session = -1;
    dll.OpenSession(file, &session);
    dll.GotoRoot(session);
    dll.OpenItem(198, 0, session);
    ReadValues(dll, session, {6018, 6019, 10011, 6020, 6021, 6022, 6023, 6024, 6025, 1150, 1097});
    std::string name;
    dll.GetText(4000, name, session);
    uint16_t inputs = 0;
    dll.GetItemCount(100, &inputs, session);
    for (int i = 0; i < inputs; ++i) {
        dll.OpenItem(100, i, session);
        dll.GetText(1002, name, session);
        ReadValues(dll, session, {1124, 1144});
        dll.CloseItem(session);
    }
    uint16_t outputs = 0;
    dll.GetItemCount(107, &outputs, session);
    for (int i = 0; i < outputs; ++i) {
        dll.OpenItem(107, i, session);
        dll.GetText(1002, name, session);
        bool found = false;
        if (inputs == 0) {
            ReadValues(dll, session, {6027});
            dll.CloseItem(session);
        } else if (dll.GotoReference(found, 1, session) && found) {
            dll.GetText(1002, name, session);
            ReadValues(dll, session, {1090});
            dll.GotoRoot(session);
            dll.OpenItem(198, 0, session);
        }
    }
    dll.CloseSession(session);
}

} // namespace

int main()
{
    telemetry::Definition def;
    std::vector<int> codes;
    for (int i = 0; i < 32; ++i)
        codes.push_back(def.Param("Parameter " + std::to_string(i), 2 * i, i % 2 == 0));
    def.AddStream(1, 32, codes, true);
    const int baud = def.Opt("Tele1 Baud", 1);
    def.List(baud, {"9600", "19200", "38400"});
    def.Opt("Tele1 Header", 0x55);
    def.Opt("Tele1 Checksum Inv", 1, 0x01);
    for (int mm = 1; mm <= 8; ++mm)
        def.AddMessage(1, mm, 0x100 + mm, true, mm % 2 == 0, 10);
    const int speed = def.Opt("CTele1 Speed", 1);
    def.List(speed, {"125 kHz", "500 kHz", "1 MHz"});
    def.Opt("CTele1 Rate", 50);
    def.Opt("CTele1 Enable", 1, 0x01);
    def.Fill();
    // Every message sends four 8-bit parameters in its words and four in its bytes.
    for (int mm = 1; mm <= 8; ++mm)
        for (int k = 1; k <= 4; ++k) {
            const std::string base = telemetry::Definition::Name("CTele1 M%.2d", mm);
            const int code = codes[std::size_t((mm * 4 + k) % 16 * 2 + 1)];
            def.Image().WriteOption(*def.d->GetOption(qyr::model::OptionIndexByName(
                                        *def.d, base + "W" + std::to_string(k), true)),
                                    code, -1);
            def.Image().WriteOption(*def.d->GetOption(qyr::model::OptionIndexByName(
                                        *def.d, base + "B" + std::to_string(2 * k), true)),
                                    codes[std::size_t((mm * 4 + k + 7) % 16 * 2 + 1)], -1);
        }
    const SerialTelemetry serial =
        *SerialTelemetry::Build(qyr::model::CurrentCalibration(), 1).object;
    const CANTelemetry can = *CANTelemetry::Build(qyr::model::CurrentCalibration(), 1).object;

    const std::string folder =
        std::filesystem::temp_directory_path().string() + "/telebench" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const std::string sts = folder + "/stream.sts";
    const std::string cts = folder + "/channel.cts";
    DLLInterface dll;
    const double files = BestOf([&] {
        for (int i = 0; i < 1000; ++i) {
            SerialTelemetry s = serial;
            CANTelemetry c = can;
            if (!SaveSerialSetup(qyr::model::CurrentCalibration(), dll, s, sts).empty() ||
                !SaveCANSetup(qyr::model::CurrentCalibration(), dll, c, cts).empty() ||
                !LoadSerialSetup(qyr::model::CurrentCalibration(), dll, s, sts).applied ||
                !LoadCANSetup(qyr::model::CurrentCalibration(), dll, c, cts).applied)
                std::puts("?");
        }
    });
    const Node stream = Load(dll, sts);
    const Node channel = Load(dll, cts);
    const std::string rawSts = folder + "/raw.sts";
    const std::string rawCts = folder + "/raw.cts";
    const double raw = BestOf([&] {
        for (int i = 0; i < 1000; ++i) {
            RawSave(dll, stream, rawSts);
            RawSave(dll, channel, rawCts);
            RawLoad(dll, rawSts);
            RawLoad(dll, rawCts);
        }
    });
    std::printf("items   %zu in the .sts, %zu in the .cts\n", stream.children.size(),
                channel.children.size());
    std::printf("files   %9.3f ms (%.3f ms a save and load of both)\nraw     %9.3f ms\n"
                "ratio   %9.2f\n",
                files, files / 1000, raw, files / raw);
    std::filesystem::remove_all(folder);
    return 0;
}
