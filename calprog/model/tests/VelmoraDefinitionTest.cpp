// The structured definition reader against the demo definition and against copies of it with
// one thing changed.
#include "calprog/model/VelmoraDefinition.h"
#include "calprog/model/tests/CalFilesFixture.h"
#include "filelib/VelmoraIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace qyr::model;
using namespace velmora::ids;
using namespace velmora::ids::ecu;

using namespace qyr::samples;

namespace {

// Writes a tree to a file in the test's folder and reads it back, so the tests cover the path from
// file to definition. Each Read replaces the previous definition, so pointers taken from an
// earlier one must not be used afterwards. The recorder catches message boxes, which lets a test
// check that none appeared.
class VelmoraDefinition : public ::testing::Test
{
protected:
    // Writes the tree and reads it into a fresh definition.
    bool Read(const VlmNode& tree)
    {
        // A new definition for every read keeps items of an earlier case from being counted in the
        // next.
        ini = std::make_unique<Ini<Stdcom>>(nullptr, nullptr, 0, 0, 0, 0);
        const std::string file = folder.File("definition.zin");
        // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in
        // a function that returns bool.
        EXPECT_TRUE(WriteVelmoraTree(tree, file));
        return ReadVelmoraDefinition(*ini, file);
    }

    calfiles::Folder folder;
    qyr::os::MessageRecorder boxes;
    std::unique_ptr<Ini<Stdcom>> ini;
};

// The result is not checked for null, so the tree must still hold its definition node.
VlmNode& Def(VlmNode& tree)
{
    return *FindNode(tree, "definition");
}

// Throws on an unknown label, so a misspelt one fails the test instead of leaving the tree
// unchanged. The reference points into the tree's own children and may go stale once nodes are
// added to or removed from the same parent.
VlmNode& At(VlmNode& tree, const std::string& label)
{
    VlmNode* node = FindNode(tree, label);
    if (!node)
        throw std::runtime_error("no node " + label);
    return *node;
}

// A copy of a calibration item under another name and kind, sharing its scaling.
VlmNode Renamed(const VlmNode& item, const std::string& from, const std::string& to, uint16_t kind)
{
    VlmNode copy = item;
    copy.label = "item:" + to;
    copy.Set(Text(NameId, to)).Set(U16(KindId, kind));
    // The address node is a child of the item and carries the item's name in its label, so it has
    // to be renamed too. Other children keep their labels.
    for (VlmNode& child : copy.children) {
        if (child.label == "address:" + from)
            child.label = "address:" + to;
    }
    // References find their target by label. If this one kept the old name, the copy would still
    // refer to the first item's address node.
    if (VlmRef* address = copy.Ref(1))
        address->target = "address:" + to;
    return copy;
}

// Both labels must belong to direct children of the parent, since the search results are used
// without a check.
void MoveAfter(VlmNode& parent, const std::string& label, const std::string& after)
{
    auto& children = parent.children;
    auto from = std::find_if(children.begin(), children.end(),
                             [&](const VlmNode& n) { return n.label == label; });
    // The node is moved out before the erase, which would otherwise destroy it. The second search
    // has to come after the erase, because erasing invalidates iterators and shifts the positions
    // behind it.
    VlmNode moved = std::move(*from);
    children.erase(from);
    auto to = std::find_if(children.begin(), children.end(),
                           [&](const VlmNode& n) { return n.label == after; });
    children.insert(to + 1, std::move(moved));
}

// Compares the address part alone. The flag byte is separate and is checked through FlagByte()
// where it matters.
int Address(const Stdcom& a)
{
    return a.Address();
}

} // namespace

TEST_F(VelmoraDefinition, ReadsTheDemoDefinitionWhole)
{
    ASSERT_TRUE(Read(DemoDefinitionTree()));
    const Ini<Stdcom>& d = *ini;
    EXPECT_STREQ(d.EcuType(), "QYR15M4S");
    EXPECT_STREQ(d.EcuVersion(), "V2.10");
    EXPECT_TRUE(d.TrimLinks());
    EXPECT_EQ(d.LogSlotCount(), 8);
    EXPECT_EQ(d.CalNameLength(), 16);
    EXPECT_EQ(Address(d.CalNameAddress()), 0x0800);
    EXPECT_EQ(Address(d.SerialNoAddress()), 0x0850);
    EXPECT_EQ(Address(d.PctlAddress()), 0x0300);

    // ASSERT stops the test here when the count is wrong, before the lines below use regions that
    // do not exist.
    ASSERT_EQ(d.RegionCount(), 2);
    EXPECT_EQ(d.GetRegion(0)->Name(), "Main");
    EXPECT_EQ(d.GetRegion(0)->Size(), 0x0800);
    EXPECT_EQ(Address(d.GetRegion(1)->Start()), 0x1000);
    // The end is the region's last byte, not one past it: 0x1000 to 0x17FF is 0x0800 bytes, and
    // the checksum sits in the last of them.
    EXPECT_EQ(Address(d.GetRegion(1)->End()), 0x17FF);
    EXPECT_EQ(Address(d.GetRegion(1)->ChecksumAddress()), 0x17FF);

    EXPECT_EQ(d.UserCount(), 5);
    EXPECT_EQ(d.ParamCount(), 34);
    EXPECT_EQ(d.OptionCount(), 171);
    EXPECT_EQ(d.TableCount(), 14);
    EXPECT_EQ(d.MapCount(), 5);
    EXPECT_EQ(d.LogCount(), 3);
    ASSERT_TRUE(d.HasDataStream());
    EXPECT_EQ(d.GetDataStream()->EntryCount(), 32);
    EXPECT_TRUE(d.GetDataStream()->IsWord());
    EXPECT_TRUE(d.HasPassword());
    EXPECT_EQ(Address(d.PasswordAddress(5)), 0x03F5);
    // The default scalars run parallel to the working ones, so the same index must give the same
    // scalar in both lists.
    for (int i = 0; i < d.UserCount(); ++i) {
        ASSERT_NE(d.GetDefaultUser(i), nullptr);
        EXPECT_EQ(d.GetDefaultUser(i)->Name(), d.GetUser(i)->Name());
    }

    // Items are looked up by name, so the checks do not depend on their position in the demo file.
    const auto* rpm = d.GetParam(ParamIndexByName(d, "Engine Speed"));
    EXPECT_TRUE(rpm->IsWord());
    EXPECT_TRUE(rpm->IsReadOnly());
    // Its working range, which logs and parameter windows take, not the 16 bits' 0..65535.
    EXPECT_EQ(rpm->Min(), 0.0);
    EXPECT_EQ(rpm->Max(), 10000.0);
    EXPECT_EQ(rpm->RawToValue(7234), 7234.0f);
    const auto* lambda = d.GetParam(ParamIndexByName(d, "Lambda"));
    ASSERT_TRUE(lambda->HasFuncTable());
    EXPECT_FLOAT_EQ(lambda->RawToValue(128), 1.0f);
    // Comparing pointers shows that the parameter shares the definition's own scalar rather than
    // holding a copy, so a change to the scalar reaches it.
    EXPECT_EQ(lambda->GetUser(), d.GetUser(3));
    const auto* trim = d.GetParam(ParamIndexByName(d, "Fuel Trim"));
    EXPECT_EQ(trim->LinkedMap(), 1);
    EXPECT_EQ(trim->TrimMode(), 1);
    EXPECT_TRUE(trim->IsSigned());

    const auto* mode = d.GetOption(OptionIndexByName(d, "Ignition Mode"));
    EXPECT_TRUE(mode->IsBitField());
    // 0x30 selects bits 4 and 5, so the option covers only part of its byte.
    EXPECT_EQ(mode->Mask(), 0x30);
    EXPECT_FALSE(mode->IsReadOnly());
    EXPECT_EQ(d.GetOption(OptionIndexByName(d, "Output Pins"))->DisplayBase(), 1);

    // The axis kind decides what the other axis fields mean. With kind 1, start and step hold
    // option indexes instead of numbers. With kind 2 the axis index names another table. With kind
    // 0, start and step are plain numbers and the index names the parameter that runs along the
    // axis.
    const auto* dwell = d.GetTable(TableIndexByName(d, "Dwell Time"));
    EXPECT_EQ(dwell->AxisKind(), 1);
    EXPECT_EQ(dwell->AxisStart(), OptionIndexByName(d, "Dwell Axis Start"));
    EXPECT_EQ(dwell->AxisStep(), OptionIndexByName(d, "Dwell Axis Step"));
    EXPECT_EQ(dwell->AxisIndex(), ParamIndexByName(d, "Battery Voltage"));
    const auto* warmup = d.GetTable(TableIndexByName(d, "Warmup Enrichment"));
    EXPECT_EQ(warmup->AxisKind(), 2);
    EXPECT_EQ(warmup->AxisIndex(), TableIndexByName(d, "Coolant Axis"));
    const auto* coolant = d.GetTable(TableIndexByName(d, "Coolant Axis"));
    EXPECT_EQ(coolant->AxisKind(), 0);
    EXPECT_EQ(coolant->AxisIndex(), ParamIndexByName(d, "Coolant Temp"));
    EXPECT_EQ(coolant->GetUser(), d.GetUser(0));
    // A table has one scalar for its values and another for its axis. Coolant Axis has only the
    // first, while Air Temp Correction has an axis scalar.
    EXPECT_FALSE(coolant->HasAxisUser());
    const auto* airTemp = d.GetTable(TableIndexByName(d, "Air Temp Correction"));
    EXPECT_EQ(airTemp->AxisStart(), -20.0f);
    EXPECT_EQ(airTemp->AxisUser(), d.GetUser(0));

    const auto* fuel = d.GetMap(MapIndexByName(d, "Fuel"));
    EXPECT_EQ(fuel->XCount(), 16);
    EXPECT_EQ(fuel->XAxisKind(), 2);
    // Both axes are kind 2, so these are table indexes. Boost Target's y axis below is kind 0, and
    // there the same field holds a parameter index.
    EXPECT_EQ(fuel->XAxisIndex(), TableIndexByName(d, "RPM Sites"));
    EXPECT_EQ(fuel->YAxisIndex(), TableIndexByName(d, "Load Sites"));
    EXPECT_EQ(fuel->YAxisUser(), d.GetUser(1));
    const auto* boost = d.GetMap(MapIndexByName(d, "Boost Target"));
    EXPECT_EQ(boost->YAxisKind(), 0);
    EXPECT_EQ(boost->YAxisStart(), 1.0f);
    EXPECT_EQ(boost->YAxisIndex(), ParamIndexByName(d, "Gear"));

    // The scalar fed by an option that stands after it in the file still finds it.
    User* flow = d.GetUser(4);
    ASSERT_TRUE(flow->IsVariableMultiplier());
    EXPECT_EQ(flow->MultSource(), OptionIndexByName(d, "Injector Size"));
    // Reading the definition links the scalar to its option but does not supply a value, so the
    // test sets one: 440 x 0.0024 is 1.056.
    flow->SetMultSourceValue(440.0);
    EXPECT_DOUBLE_EQ(flow->EffectiveMultiplier(), 440.0 * 0.0024);
    // The default copy of the scalar must get the resolved source index as well, although the
    // option was read after it.
    EXPECT_EQ(d.GetDefaultUser(4)->MultSource(), flow->MultSource());

    const Log* lambdaLog = d.GetLog(0);
    // The file refers to items by label, and the reader turns these references into indexes in the
    // definition's lists.
    EXPECT_EQ(lambdaLog->MapIndex(), MapIndexByName(d, "Fuel"));
    EXPECT_EQ(lambdaLog->ValueParam(), ParamIndexByName(d, "Lambda"));
    EXPECT_EQ(lambdaLog->FilterParam(), ParamIndexByName(d, "Coolant Temp"));
    EXPECT_EQ(lambdaLog->FilterMin(), 70.0);
    EXPECT_EQ(lambdaLog->LogSwitch(), 1);
    EXPECT_TRUE(lambdaLog->Extended());
    EXPECT_EQ(lambdaLog->MaxAbsoluteChange(), 5.0);
    EXPECT_EQ(lambdaLog->CaptureWidth(), 50);
    // A clean read shows no message.
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(VelmoraDefinition, RefusesFilesThatLackARequiredElementOrNameNothing)
{
    // Each case makes one change to an otherwise good tree, so a refusal can only come from that
    // change. The text names the case when a check fails. Besides missing elements, the cases
    // cover values out of range, such as a link to map 9 when there are 5 maps.
    const struct
    {
        const char* what;
        std::function<void(VlmNode&)> change;
    } cases[] = {
        {"no definition item",
         [](VlmNode& t) {
             // One node of another type takes the place of the definition, so the file is still
             // well formed but holds nothing for the reader to find.
             t.children.clear();
             t.Add(Node(5)).Set(U8(DecimalsId, 1));
         }},
        {"no ECU type", [](VlmNode& t) { Def(t).DropValue(NameId); }},
        {"no version", [](VlmNode& t) { Def(t).DropValue(VersionId); }},
        {"no SerialNo header item", [](VlmNode& t) { RemoveNode(t, "header:SerialNo"); }},
        {"no address on PACK", [](VlmNode& t) { At(t, "header:PACK").DropValue(AddressId); }},
        {"no slot count on LOG", [](VlmNode& t) { At(t, "header:LOG").DropValue(CountId); }},
        {"a region with one address item",
         [](VlmNode& t) { At(t, "region:Maps").children.pop_back(); }},
        {"a region without its byte",
         [](VlmNode& t) { At(t, "region:Main").DropValue(RegionByteId); }},
        {"a user scalar without units", [](VlmNode& t) { At(t, "user:Speed").DropValue(UnitsId); }},
        {"an item without a name", [](VlmNode& t) { At(t, "item:Run Time").DropValue(NameId); }},
        {"an item without reference 1", [](VlmNode& t) { At(t, "item:Throttle").DropRef(1); }},
        {"an option without reference 65", [](VlmNode& t) { At(t, "item:Cylinders").DropRef(65); }},
        {"a table without its count",
         [](VlmNode& t) { At(t, "address:Dwell Time").DropValue(CountId); }},
        {"a map without its y count",
         [](VlmNode& t) { At(t, "address:Fuel").DropValue(YCountId); }},
        {"a table axis with a start and no step",
         [](VlmNode& t) { At(t, "item:Accel Enrichment").DropValue(TableAxisStepId); }},
        {"a table axis with one option reference",
         [](VlmNode& t) { At(t, "item:Dwell Time").DropRef(78); }},
        {"a map axis without any form", [](VlmNode& t) { At(t, "item:Ignition").DropRef(85); }},
        {"an item of kind 2 without scaling",
         [](VlmNode& t) {
             // Items of kind 2 are not kept, yet they must be complete: without its scaling
             // reference such an item still makes the whole read fail. The copy is finished before
             // it is added to the tree.
             VlmNode copy = Renamed(At(t, "item:Cylinders"), "Cylinders", "Spare", 2);
             copy.DropRef(65);
             Def(t).Add(std::move(copy));
         }},
        {"a map larger than the ECU's memory",
         [](VlmNode& t) { At(t, "address:Fuel").Set(U16(XCountId, 100)).Set(U16(YCountId, 100)); }},
        {"seven password items",
         [](VlmNode& t) { Def(t).Add(Node(PasswordType)).Set(U16(AddressId, 0xC3F6)); }},
        {"a parameter trimming map 9 of 5",
         [](VlmNode& t) { At(t, "item:Fuel Trim").Set(U8(LinkedMapId, 9)); }},
        {"33 user scalars",
         [](VlmNode& t) {
             // The demo has 5 scalars, and 28 more make 33. Each is complete with name and units,
             // so only the number can be the reason for the refusal.
             for (int i = 0; i < 28; ++i) {
                 VlmNode& user = Def(t).Add(Node(UserScalarType));
                 user.Set(Text(NameId, "Extra" + std::to_string(i))).Set(Text(UnitsId, "x"));
             }
         }},
    };
    for (const auto& c : cases) {
        // A new tree for every case keeps the changes from adding up.
        VlmNode tree = DemoDefinitionTree();
        c.change(tree);
        // Cleared each time so that a message is blamed on the case that caused it. The reader
        // reports failure through its result alone.
        boxes.Clear();
        EXPECT_FALSE(Read(tree)) << c.what;
        EXPECT_TRUE(boxes.Texts().empty()) << c.what;
    }
}

TEST_F(VelmoraDefinition, ReadsALoggerDefinitionAsTheLoggersUnit)
{
    VlmNode tree = DemoDefinitionTree();
    // Only the node's type changes; the demo's names, header items and parameters are all still
    // there. The fixed type and version below therefore show that the reader ignores the file's
    // own.
    Def(tree).type = 3;
    ASSERT_TRUE(Read(tree));
    EXPECT_STREQ(ini->EcuType(), "Zoki    ");
    EXPECT_STREQ(ini->EcuVersion(), "V1.00");
    EXPECT_FALSE(ini->TrimLinks());
    // No header addresses: the new definition's defaults stand.
    EXPECT_EQ(ini->PctlAddress().FlagByte(), 0xC0);
    EXPECT_EQ(Address(ini->PctlAddress()), 0);
    // The items are read as usual, with the same counts as in the demo definition.
    EXPECT_EQ(ini->ParamCount(), 34);
    EXPECT_EQ(ini->MapCount(), 5);
}

TEST_F(VelmoraDefinition, TakesDefaultsAndLooksBackwardOnly)
{
    // All the changes go into one tree, each on a different item, so their effects can be checked
    // apart after a single read.
    VlmNode tree = DemoDefinitionTree();
    // A missing multiplier counts as 1, and a missing editable value makes the option read-only.
    At(tree, "scaling:Battery Voltage").DropValue(MultiplierId);
    At(tree, "scaling:Cylinders").DropValue(EditableId);
    // Set to 1, this makes the scalar divide its gain by the source value instead of multiplying
    // the two.
    At(tree, "user:Fuel Flow").Set(U8(MultDivideId, 1));
    // An axis table that comes after the table using it is not found.
    MoveAfter(Def(tree), "item:Coolant Axis", "item:Warmup Enrichment");
    // A user-scalar reference whose target names no user scalar.
    At(tree, "item:Air Temp").Ref(87)->target = "scaling:Air Temp";
    // Filter limits count only with a filter parameter.
    At(tree, "item:Knock Log").Set(F64(FilterMinId, 5.0)).Set(F64(FilterMaxId, 6.0));
    // A missing address value stands for address 0 with flag byte 0.
    At(tree, "address:Run Time").Set(Text(NameId, "Run Time address")).DropValue(AddressId);
    // With the address value dropped, the reference is keyed on the name that was added to the
    // node above.
    At(tree, "item:Run Time").Ref(1)->keyId = NameId;
    // Kind 2 is read but not kept; a second stream replaces the first.
    Def(tree).Add(Renamed(At(tree, "item:Cylinders"), "Cylinders", "Spare", 2));
    // Kind 6 is a data stream. The name read back at the end shows that the later one is kept.
    Def(tree).Add(Renamed(At(tree, "item:Data Stream"), "Data Stream", "Late Stream", 6));
    ASSERT_TRUE(Read(tree));

    const Ini<Stdcom>& d = *ini;
    EXPECT_EQ(d.GetParam(ParamIndexByName(d, "Battery Voltage"))->Scale(), 1.0f);
    EXPECT_TRUE(d.GetOption(OptionIndexByName(d, "Cylinders"))->IsReadOnly());
    // Rev Limit still has its editable value, which shows that the default touches only the item
    // that lacks one.
    EXPECT_FALSE(d.GetOption(OptionIndexByName(d, "Rev Limit"))->IsReadOnly());
    User* flow = d.GetUser(4);
    flow->SetMultSourceValue(440.0);
    EXPECT_DOUBLE_EQ(flow->EffectiveMultiplier(), 0.0024 / 440.0);
    const auto* warmup = d.GetTable(TableIndexByName(d, "Warmup Enrichment"));
    EXPECT_EQ(warmup->AxisKind(), 2);
    // The kind stays 2 although the table was not found. The cast reads the index as a signed
    // 16-bit number, where "none" is -1.
    EXPECT_EQ(int16_t(warmup->AxisIndex()), -1);
    // A scalar reference that leads nowhere is not an error; the parameter is read without a
    // scalar.
    EXPECT_FALSE(d.GetParam(ParamIndexByName(d, "Air Temp"))->HasUser());
    const Log* knock = d.GetLog(1);
    EXPECT_FALSE(knock->HasFilterParam());
    // The limits 5 and 6 from the file are dropped, and the full range of a signed 32-bit number
    // stands in their place, so nothing is filtered out.
    EXPECT_EQ(knock->FilterMin(), -2147483648.0);
    EXPECT_EQ(knock->FilterMax(), 2147483647.0);
    // Values the file leaves out get 10 for the absolute changes and 50 for the percentages.
    EXPECT_EQ(knock->MaxAbsoluteChange(), 10.0);
    EXPECT_EQ(knock->MaxPercentChange(), 50.0);
    EXPECT_EQ(knock->MinAbsoluteChange(), 10.0);
    EXPECT_EQ(knock->MinPercentChange(), 50.0);
    EXPECT_EQ(d.GetParam(ParamIndexByName(d, "Run Time"))->Address().FlagByte(), 0);
    // The count is the same as in the plain demo, so the added kind 2 item was not stored as an
    // option.
    EXPECT_EQ(d.OptionCount(), 171);
    EXPECT_EQ(d.GetDataStream()->Name(), "Late Stream");
}

TEST_F(VelmoraDefinition, FileTheLibraryCannotReadGivesFalse)
{
    // The reader is called directly because the fixture's Read would first write a good file. The
    // two failures differ: one file does not exist, the other exists but is plain text.
    const std::string missing = folder.File("missing.zin");
    Ini<Stdcom> d(nullptr, nullptr, 0, 0, 0, 0);
    EXPECT_FALSE(ReadVelmoraDefinition(d, missing));
    // A failed read leaves no library binding attached to the definition.
    EXPECT_EQ(d.ReaderBinding(), nullptr);

    const std::string text = folder.File("text.zin");
    calfiles::WriteBytes(text, {'n', 'o', 't', ' ', 'a', ' ', 'f', 'i', 'l', 'e'});
    EXPECT_FALSE(ReadVelmoraDefinition(d, text));
}
