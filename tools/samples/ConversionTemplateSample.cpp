/*
 * Builds the tree of a conversion template and writes the demo one. The small functions each make
 * one kind of entry, and the caller adds them below the "to" node. For the demo, both definition
 * trees are written to scratch files and read back, because an entry names its source by index and
 * has no name of its own. One entry is then added for each target option, table and map, in the
 * target's order.
 */
#include "tools/samples/ConversionTemplateSample.h"

#include "calprog/model/Ini.h"
#include "calprog/model/VelmoraDefinition.h"
#include "platform/os/TempFile.h"
#include "tools/samples/CompareSamples.h"
#include "tools/samples/DemoFiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <unistd.h>

namespace qyr::samples {

namespace {

constexpr uint16_t DescriptionType = 170;
constexpr uint16_t EcuType = 110;

// The version takes exactly five bytes: a shorter one is filled up with zeros and a longer one is
// cut.
VlmValue Version(const std::string& version)
{
    std::vector<uint8_t> bytes(5, 0);
    std::copy_n(version.begin(), std::min<std::size_t>(version.size(), 5), bytes.begin());
    return Bytes(1003, bytes);
}

// The cast keeps the bit pattern, so -1 is stored as 0xFFFF.
VlmValue I16(uint16_t id, int16_t value)
{
    return U16(id, static_cast<uint16_t>(value));
}

// Makes names equal that differ in case or spaces: "Launch RPM" and " Launch  RPM " both become
// "launchrpm".
std::string Key(std::string name)
{
    std::string key;
    for (char c : name)
        if (c != ' ')
            key += char(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// The first match wins, and -1 means that no item has the name.
template <class Get> int32_t IndexOf(int count, Get get, const std::string& name)
{
    for (int i = 0; i < count; ++i)
        if (Key(get(i)->Name()) == Key(name))
            return i;
    return -1;
}

} // namespace

VlmNode ConversionTemplateTree(const std::string& fromType, const std::string& fromVersion,
                               const std::string& toType, const std::string& toVersion,
                               const std::string& description)
{
    VlmNode root = Node(0);
    if (!description.empty())
        root.Add(Node(DescriptionType)).Set(Text(1007, description));
    root.Add(Node(EcuType, "from")).Set(Text(1002, fromType)).Set(Version(fromVersion));
    root.Add(Node(EcuType, "to")).Set(Text(1002, toType)).Set(Version(toVersion));
    return root;
}

// The root must already hold the "to" node. The reference points into the tree, so add nothing to
// the root itself while using it.
VlmNode& TemplateTo(VlmNode& root)
{
    return *FindNode(root, "to");
}

VlmNode RawCopyEntry(uint16_t type, int32_t from)
{
    VlmNode entry = Node(type);
    entry.Set(I32(10000, from));
    return entry;
}

VlmNode ValueCopyEntry(uint16_t type, int32_t from)
{
    VlmNode entry = Node(type);
    entry.Set(I32(10009, from));
    return entry;
}

// With an empty expression the entry carries just the source index.
VlmNode ExpressionEntry(uint16_t type, int32_t from, const std::string& expression)
{
    VlmNode entry = Node(type);
    entry.Set(I32(10010, from));
    if (!expression.empty())
        entry.Set(Text(2002, expression));
    return entry;
}

VlmNode FixedEntry(uint16_t type, int16_t raw)
{
    VlmNode entry = Node(type);
    entry.Set(I16(1089, raw));
    return entry;
}

VlmNode CellListEntry(uint16_t type, const std::vector<int16_t>& raws)
{
    VlmNode entry = Node(type);
    for (int16_t raw : raws)
        entry.Add(Node(110)).Set(I16(1089, raw));
    return entry;
}

bool WriteConversionTemplate(const std::string& path, const std::string& description)
{
    // Both definitions as the program reads them, so the entries follow their item order.
    namespace fs = std::filesystem;
    std::error_code error;
    // The process id keeps two runs at the same time out of each other's folder.
    const fs::path scratch =
        fs::path(os::TempFolder()) / ("cvtsample" + std::to_string(::getpid()));
    fs::create_directories(scratch, error);
    const std::string fromFile = (scratch / "from.zin").string();
    const std::string toFile = (scratch / "to.zin").string();
    model::Ini<model::Stdcom> from(nullptr, nullptr, 0, 0, 0, 0);
    model::Ini<model::Stdcom> to(nullptr, nullptr, 0, 0, 0, 0);
    const bool read = WriteVelmoraTree(DemoDefinitionTree(), fromFile) &&
                      WriteVelmoraTree(SecondVersionTree(), toFile) &&
                      model::ReadVelmoraDefinition(from, fromFile) &&
                      model::ReadVelmoraDefinition(to, toFile);
    // Both definitions are in memory by now, so the scratch folder goes whether reading worked or
    // not.
    fs::remove_all(scratch, error);
    if (!read)
        return false;

    VlmNode root = ConversionTemplateTree(DemoEcuType, DemoEcuVersion, DemoEcuType,
                                          SecondEcuVersion, description);
    VlmNode& target = TemplateTo(root);
    for (int i = 0; i < to.OptionCount(); ++i) {
        const std::string name = to.GetOption(i)->Name();
        // The renamed option cannot be found under its new name, so its old one is looked up
        // instead.
        const std::string sourceName = Key(name) == "idletargetspeed" ? "Idle Speed" : name;
        const int32_t index = IndexOf(
            from.OptionCount(), [&](int n) { return from.GetOption(n); }, sourceName);
        // Indexes shift between the versions: "Injector Dead Time" follows the removed "Speed
        // Pulses", so in declaration order it is 21 in the source and 20 in the target. "Antilag
        // Gain" has no source and gets the fixed raw value 20.
        target.Add(index >= 0 ? RawCopyEntry(OptionEntry, index) : FixedEntry(OptionEntry, 20));
    }
    for (int i = 0; i < to.TableCount(); ++i) {
        const int32_t index = IndexOf(
            from.TableCount(), [&](int n) { return from.GetTable(n); }, to.GetTable(i)->Name());
        target.Add(RawCopyEntry(TableEntry, index));
    }
    for (int i = 0; i < to.MapCount(); ++i) {
        const std::string name = to.GetMap(i)->Name();
        const int32_t index = IndexOf(
            from.MapCount(), [&](int n) { return from.GetMap(n); }, name);
        // A raw copy would change the timing: 20 degrees is raw 60 in steps of 0.5 but raw 120 in
        // steps of 0.25.
        target.Add(Key(name) == "ignition" ? ValueCopyEntry(MapEntry, index)
                                           : RawCopyEntry(MapEntry, index));
    }
    return WriteVelmoraTree(root, path);
}

} // namespace qyr::samples
