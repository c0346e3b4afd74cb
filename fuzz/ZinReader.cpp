// Arbitrary bytes behind each header text of the binary definition files: the first byte picks
// the header text, the rest follows the 64-byte header block. The readers must refuse the file
// or build a definition whose every item, link, chain and log can be walked and converted; the
// stream and in-memory forms of the reader must agree.
#include "calprog/model/Ini.h"
#include "calprog/model/IniFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

using namespace qyr::model;

namespace {

// Each text is exactly 19 characters, the length copied into the header block below. A text of
// another length would be cut short or read past its end.
const char* const HeaderTexts[] = {
    "ZELK INI File V2.00", "ZELK INI FILE V2.10", "ZELK INI File V3.00", "ZELK INI File V3.01",
    "ZELK INI File V3.02", "ZELK INI File V3.03", "ZELK INI File V3.04", "ZELK INI File V3.05",
    "ZELK INI File V3.06", "ZELK INI File V3.07", "ZELK INI File V3.08", "ZELK INI File V3.09",
    "ZELK INI File V3.10", "ZELK INI File V3.11", "ZELK INI File V3.12", "ZELK INI File V3.13",
};
// Follows the array, so a new text takes part by itself, but it also changes which text an
// existing corpus file's first byte selects.
constexpr size_t HeaderCount = sizeof(HeaderTexts) / sizeof(HeaderTexts[0]);

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "zin_reader: %s\n", what);
        std::abort();
    }
}

// Serves parameters, options, tables and maps alike. A link may be null, but one that is set must
// be the very object its index leads to in this definition.
template <class Item> void Walk(const Ini<Stdcom>& ini, const Item& item)
{
    Check(!item.HasUser() || item.GetUser() == nullptr ||
              item.GetUser() == ini.GetUser(item.UserIndex()),
          "item linked to the wrong user scalar");
    Check(!item.HasOptionList() || item.GetOptionList() == nullptr ||
              item.GetOptionList() == ini.GetOptionList(item.OptionListIndex()),
          "item linked to the wrong option list");
    Check(item.DisplayBase() >= 0 && item.DisplayBase() <= 3, "display base out of range");
    // The values lie around zero, on both sides of the signed byte limit (0x7F and 0x80), at the
    // 16-bit maximum and beyond it. Results are discarded: the calls only have to return without a
    // crash, and no exact round trip is demanded.
    for (int raw : {0, 1, -1, 0x7F, 0x80, 0xFFFF, 0x12345}) {
        (void)item.ValueText(raw);
        (void)item.ValueToRaw(item.RawToValue(raw));
        (void)item.StepRaw(raw, 1);
    }
}

// A count of 0 passes without calling the getter.
template <class List> void WalkList(int count, List at)
{
    for (int i = 0; i < count; ++i)
        Check(at(i) != nullptr, "empty slot below the count");
}

// The list checks come first because later loops dereference users and logs without testing them
// again. Parameters, options, tables and maps are tested for null in their own loops, just before
// use.
void WalkDefinition(const Ini<Stdcom>& ini)
{
    WalkList(ini.RegionCount(), [&](int i) { return ini.GetRegion(i); });
    WalkList(ini.UserCount(), [&](int i) { return ini.GetUser(i); });
    WalkList(ini.OptionListCount(), [&](int i) { return ini.GetOptionList(i); });
    WalkList(ini.StringCount(), [&](int i) { return ini.GetString(i); });
    WalkList(ini.LogCount(), [&](int i) { return ini.GetLog(i); });
    WalkList(ini.ParamTblCount(), [&](int i) { return ini.GetParamTbl(i); });
    for (int i = 0; i < ini.UserCount(); ++i) {
        const User& u = *ini.GetUser(i);
        // Chains end, whatever the file said.
        (void)u.FromUser(u.ToUser(1.0f));
        (void)u.Units();
    }
    for (int i = 0; i < ini.ParamCount(); ++i) {
        Check(ini.GetParam(i) != nullptr, "empty parameter slot");
        Walk(ini, *ini.GetParam(i));
    }
    for (int i = 0; i < ini.OptionCount(); ++i) {
        Check(ini.GetOption(i) != nullptr, "empty option slot");
        Walk(ini, *ini.GetOption(i));
    }
    for (int i = 0; i < ini.TableCount(); ++i) {
        Table<Stdcom>* t = ini.GetTable(i);
        Check(t != nullptr, "empty table slot");
        Walk(ini, *t);
        (void)t->AxisFromTable();
    }
    for (int i = 0; i < ini.MapCount(); ++i) {
        const Map<Stdcom>* m = ini.GetMap(i);
        Check(m != nullptr, "empty map slot");
        // Multiplied in 64 bits, as sides taken from a file can overflow an int: 65536 by 65536 is
        // 4294967296. Both sides must also be positive, otherwise two negative ones could give an
        // acceptable product.
        Check(m->XCount() > 0 && m->YCount() > 0 && int64_t(m->XCount()) * m->YCount() <= 8192,
              "map size that cannot be held");
        Walk(ini, *m);
    }
    for (int i = 0; i < ini.LogCount(); ++i) {
        // A log may name no map, written as -1; any other index must be below the map count.
        const int map = ini.GetLog(i)->MapIndex();
        Check(map == -1 || (map >= 0 && map < ini.MapCount()), "log on no map");
    }
    // The flag can be set while the pointer is null, so both are tested before the stream is used.
    if (ini.HasDataStream() && ini.GetDataStream())
        Check(ini.GetDataStream()->IsWord(), "data stream without word flag");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a first byte there is nothing to choose the header text with.
    if (size == 0)
        return 0;
    std::string file(64, '\0');
    // The first byte is reduced to an index: 0x13 is 19, and 19 % 16 = 3 selects V3.01. The other
    // 45 bytes of the block stay zero.
    std::memcpy(file.data(), HeaderTexts[data[0] % HeaderCount], 19);
    // The second input byte lands at offset 64, right behind the block. A one-byte input adds
    // nothing and leaves a file that is all header.
    file.append(reinterpret_cast<const char*>(data + 1), size - 1);

    Ini<Stdcom> ini(nullptr, nullptr, 0, 0, 0, 0);
    const bool read = ReadIniFile(ini, reinterpret_cast<const uint8_t*>(file.data()), file.size());
    std::istringstream in(file);
    Ini<Stdcom> again(nullptr, nullptr, 0, 0, 0, 0);
    // Each reader fills its own fresh definition, so neither sees what the other left; they must
    // agree on accepting or refusing the file.
    Check(ReadIniFile(again, in) == read, "stream and memory readers disagree");
    // The walk's rules hold for accepted files only, so a refused definition is left alone.
    if (read)
        WalkDefinition(ini);
    return 0;
}
