/*
 * Checks the calibration definition, with its counted lists, name lookups and special addresses,
 * and the two slots that hold a definition and its image for the current and the compare
 * calibration. Plain tests build a Definition on the stack; those on the fixture work on shared
 * state that outlives a single test: the slots, the EcuKind switch, the list of dashboard windows
 * and the menu records. In a slot the definition has to come first, because the image is built
 * from it and goes when the definition is replaced or released.
 */
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/ExtraCalibration.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/IniFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

using namespace qyr::model;

using namespace fixture;

namespace {

using Definition = Ini<Stdcom>;

// Every test starts and ends with empty calibration slots.
class IniSlots : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        // The kind goes back to 1 before the releases, because a test may end with 2, under which
        // CurrentIni() gives null even for a filled slot.
        EcuKind = 1;
        ReleaseCurrentCalibration();
        ReleaseCompareCalibration();
        // The list holds plain pointers to windows that are locals of a test, and the menu record
        // below one to a local menu, so neither may carry entries into the next test.
        DashForms().clear();
        CurrentDashboardsMenu() = {};
    }
};

} // namespace

TEST(Ini, CountSettersRefuseCountsAboveCapacity)
{
    using Setter = bool (Definition::*)(int);
    using Getter = uint16_t (Definition::*)() const;
    const struct
    {
        const char* name;
        Setter set;
        Getter get;
        int capacity;
    } lists[] = {
        {"regions", &Definition::SetRegionCount, &Definition::RegionCount, 10},
        {"params", &Definition::SetParamCount, &Definition::ParamCount, 1024},
        {"options", &Definition::SetOptionCount, &Definition::OptionCount, 2048},
        {"tables", &Definition::SetTableCount, &Definition::TableCount, 128},
        {"maps", &Definition::SetMapCount, &Definition::MapCount, 32},
        {"users", &Definition::SetUserCount, &Definition::UserCount, 32},
        {"strings", &Definition::SetStringCount, &Definition::StringCount, 128},
        {"logs", &Definition::SetLogCount, &Definition::LogCount, 32},
        {"option lists", &Definition::SetOptionListCount, &Definition::OptionListCount, 64},
        {"param lists", &Definition::SetParamTblCount, &Definition::ParamTblCount, 32},
    };
    for (const auto& list : lists) {
        Definition d(nullptr, nullptr, 0, 0, 0, 0);
        EXPECT_TRUE((d.*list.set)(3)) << list.name;
        EXPECT_FALSE((d.*list.set)(list.capacity + 1)) << list.name;
        EXPECT_EQ((d.*list.get)(), 3) << list.name;
        EXPECT_FALSE((d.*list.set)(-1)) << list.name;
        // 65535 is what -1 becomes in the getter's uint16_t, so both forms are refused. A refused
        // count changes nothing: the 3 is still there.
        EXPECT_FALSE((d.*list.set)(65535)) << list.name;
        EXPECT_EQ((d.*list.get)(), 3) << list.name;
        EXPECT_TRUE((d.*list.set)(list.capacity)) << list.name;
        EXPECT_EQ((d.*list.get)(), list.capacity) << list.name;
    }
}

TEST(Ini, ListsGiveNoItemAtOrAboveTheCount)
{
    // The four numbers are the starting counts of maps, tables, options and params, in that order.
    // This definition has two map places, 0 and 1, both still empty.
    Definition d(nullptr, nullptr, 2, 0, 0, 0);
    EXPECT_TRUE(d.SetMap(1, MakeMap("B", Byte(1, 0), 2, 2)));
    EXPECT_FALSE(d.SetMap(2, MakeMap("C", Byte(1, 0), 2, 2)));
    EXPECT_EQ(d.GetMap(0), nullptr); // counted but not placed yet
    EXPECT_NE(d.GetMap(1), nullptr);
    EXPECT_EQ(d.GetMap(2), nullptr);
    EXPECT_EQ(d.GetMap(-1), nullptr);
    d.SetMapCount(1);
    EXPECT_EQ(d.GetMap(1), nullptr);
    // Counts given to the constructor beyond a list's capacity cannot reach past it.
    Definition big(nullptr, nullptr, 500, 500, 5000, 5000);
    // The constructor cuts 500 to the map capacity of 32 and 5000 to the option capacity of 2048,
    // whereas the setters refuse such a count and keep the old one.
    EXPECT_EQ(big.MapCount(), 32);
    EXPECT_EQ(big.GetMap(31), nullptr);
    EXPECT_EQ(big.OptionCount(), 2048);
}

TEST_F(IniSlots, CreateCurrentDefinitionGivesAnEmptyDefinition)
{
    CreateCurrentDefinition();
    Definition* d = CurrentIni();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->EcuType(), "");
    EXPECT_STREQ(d->EcuVersion(), "");
    EXPECT_EQ(d->MapCount() + d->TableCount() + d->OptionCount() + d->ParamCount() +
                  d->RegionCount() + d->UserCount() + d->LogCount() + d->StringCount() +
                  d->OptionListCount() + d->ParamTblCount() + d->CalNameLength() +
                  d->LogSlotCount(),
              0);
    EXPECT_EQ(d->BigEndian(), 1);
    EXPECT_FALSE(d->HasPassword());
    EXPECT_FALSE(d->TrimLinks());
    EXPECT_FALSE(d->HasDataStream());
    EXPECT_EQ(d->GetDataStream(), nullptr);
    EXPECT_EQ(d->PctlAddress().FlagByte(), 0xC0);
    EXPECT_EQ(d->PctlAddress().ByteOrder(), 1);
    EXPECT_EQ(CompareIni(), nullptr);

    CreateCompareDefinition();
    EXPECT_NE(CompareIni(), nullptr);
    EXPECT_NE(CompareIni(), CurrentIni());
}

TEST_F(IniSlots, SlotsAreEmptyUnderAnotherAddressingScheme)
{
    CreateCurrentDefinition();
    // Another kind hides the definition but does not destroy it: it can be reached again once the
    // kind is back at 1.
    EcuKind = 2;
    EXPECT_EQ(CurrentIni(), nullptr);
    // Under kind 2 this creates nothing. That shows only after the switch back, since a slot reads
    // as empty under kind 2 in any case.
    CreateCompareDefinition();
    EcuKind = 1;
    EXPECT_NE(CurrentIni(), nullptr);
    EXPECT_EQ(CompareIni(), nullptr);

    uint8_t frame[2] = {0, 0};
    EXPECT_TRUE(IdentByteCommand(frame, 7));
    EXPECT_EQ(frame[0], 0xDF);
    EXPECT_EQ(frame[1], 7);
    EcuKind = 2;
    frame[1] = 0;
    EXPECT_FALSE(IdentByteCommand(frame, 9));
    EXPECT_EQ(frame[1], 0);
}

TEST_F(IniSlots, ANewDefinitionDestroysTheImageOfTheOldOne)
{
    CreateCurrentDefinition();
    CreateCurrentImage();
    ASSERT_NE(CurrentIniMap(), nullptr);
    // The image refers to its definition, so it must not outlive it: replacing the definition
    // drops the image, and a new one has to be created explicitly.
    CreateCurrentDefinition();
    EXPECT_EQ(CurrentIniMap(), nullptr);
    CreateCurrentImage();
    EXPECT_EQ(CurrentIniMap()->Definition(), CurrentIni());
    ReleaseCurrentCalibration();
    EXPECT_EQ(CurrentIni(), nullptr);
    EXPECT_EQ(CurrentIniMap(), nullptr);
    // No image without a definition.
    CreateCurrentImage();
    EXPECT_EQ(CurrentIniMap(), nullptr);
}

TEST_F(IniSlots, ReleaseThroughAReferenceEmptiesOnlyItsOwnSlotAndKeepsTheHeader)
{
    CreateCurrentDefinition();
    CreateCurrentImage();
    CreateCompareDefinition();
    CreateCompareImage();
    std::array<uint8_t, 256> header{};
    header[0] = 0x5A;
    CurrentCalibration().SetHeader(header);

    CurrentCalibration().Release();
    EXPECT_EQ(CurrentIni(), nullptr);
    EXPECT_EQ(CurrentIniMap(), nullptr);
    EXPECT_EQ(CurrentCalibration().Header()[0], 0x5A);
    ASSERT_NE(CompareIni(), nullptr);
    EXPECT_EQ(CompareIniMap()->Definition(), CompareIni());

    CompareCalibration().Release();
    EXPECT_EQ(CompareIni(), nullptr);
    EXPECT_EQ(CompareIniMap(), nullptr);
    // No calibration: nothing to release.
    CalibrationRef().Release();
    // Release() leaves the header in place, so the 0x5A is cleared by hand before the next test
    // uses the slot.
    CurrentCalibration().SetHeader({});
}

TEST_F(IniSlots, AnImageTheDefinitionRefusesLeavesTheSlotAsItWas)
{
    CreateCurrentDefinition();
    CreateCurrentImage();
    IniMap<Stdcom>* before = CurrentIniMap();
    Definition& d = *CurrentIni();
    // The definition is changed in place after the first image was built, so only the next
    // CreateCurrentImage() meets the map of 1000 x 1000 cells and throws.
    d.SetMapCount(1);
    d.SetMap(0, MakeMap("Huge", Byte(1, 0), 1000, 1000));
    d.SetLogCount(1);
    d.SetLog(0, MakeLog("Log0", 0, false));
    EXPECT_THROW(CreateCurrentImage(), std::runtime_error);
    EXPECT_EQ(CurrentIniMap(), before);
}

TEST(Ini, TypeAndVersionKeepTheirFirstCharacters)
{
    // The type keeps 8 characters and the version 5. A longer text is cut and not refused, so
    // SetEcuType() below returns true for ten characters as well.
    Definition d("ABCDEFGHIJ", "1234567", 0, 0, 0, 0);
    EXPECT_STREQ(d.EcuType(), "ABCDEFGH");
    EXPECT_STREQ(d.EcuVersion(), "12345");
    EXPECT_TRUE(d.SetEcuType("XYZ"));
    EXPECT_STREQ(d.EcuType(), "XYZ");
    EXPECT_EQ(std::memchr(d.EcuType(), 'D', 9), nullptr); // the old tail is gone
    EXPECT_TRUE(d.SetEcuType("0123456789"));
    EXPECT_STREQ(d.EcuType(), "01234567");
    EXPECT_TRUE(d.SetEcuVersion("V3.1"));
    EXPECT_STREQ(d.EcuVersion(), "V3.1");
}

TEST(Ini, SpecialAddressesKeepTheirByteOrder)
{
    Definition d(nullptr, nullptr, 0, 0, 0, 0);
    // Page 3 and low byte 0x10 give address 0x310. The setter has to carry the byte order of 0
    // over, as a plain Stdcom assignment keeps the target's order.
    d.SetCalNameAddress(Byte(3, 0x10, 0));
    EXPECT_EQ(d.CalNameAddress().Address(), 0x310);
    EXPECT_EQ(d.CalNameAddress().ByteOrder(), 0);

    // There are six password addresses, 0 to 5. Address 0 is filled too because reading with an
    // index out of range falls back to it, hence 0x100 for both 6 and -1.
    EXPECT_TRUE(d.SetPasswordAddress(5, Byte(1, 5)));
    EXPECT_TRUE(d.SetPasswordAddress(0, Byte(1, 0)));
    EXPECT_FALSE(d.SetPasswordAddress(6, Byte(1, 6)));
    EXPECT_EQ(d.PasswordAddress(5).Address(), 0x105);
    EXPECT_EQ(d.PasswordAddress(6).Address(), 0x100);
    EXPECT_EQ(d.PasswordAddress(-1).Address(), 0x100);
}

TEST(Ini, FindRegionTakesTheFirstRegionInListOrder)
{
    Definition d(nullptr, nullptr, 0, 0, 0, 0);
    d.SetRegionCount(3);
    // The arguments are page, low byte and size: region 0 covers 0x100 to 0x11F, region 1 covers
    // 0x110 to 0x14F. Address 0x118 lies in both and goes to the lower index, while 0x150 is the
    // first byte past region 1.
    d.SetRegion(0, MakeRegion(1, 0x00, 0x20));
    d.SetRegion(1, MakeRegion(1, 0x10, 0x40)); // overlaps region 0
    d.SetRegion(2, MakeRegion(4, 0x00, 0));
    int index = -1;
    EXPECT_TRUE(d.FindRegion(Byte(1, 0x18), index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(d.FindRegion(Word(1, 0x30), index));
    EXPECT_EQ(index, 1);
    // No lookup here could give 7, so finding it afterwards shows that a failed search leaves the
    // caller's index alone.
    index = 7;
    EXPECT_FALSE(d.FindRegion(Byte(1, 0x50), index));
    EXPECT_FALSE(d.FindRegion(Byte(4, 0x00), index)); // an empty region holds nothing
    EXPECT_EQ(index, 7);
}

TEST(Ini, LookupsByNameIgnoreCaseAndTakeTheFirstMatch)
{
    Definition d(nullptr, nullptr, 1, 1, 3, 3);
    d.SetParam(0, MakeParam("TPS"));
    d.SetParam(1, MakeParam("RPM"));
    d.SetParam(2, MakeParam("RPM"));
    d.SetOption(0, MakeOption("Microsec/bit", Byte(1, 0)));
    d.SetOption(1, MakeOption("\xC9tat", Byte(1, 1))); // "Etat" with an accented capital
    d.SetOption(2, MakeOption("Idle", Byte(1, 2)));
    d.SetTable(0, MakeTable("Accel", Byte(1, 0), 4));
    d.SetMap(0, MakeMap("Fuel", Byte(1, 0), 2, 2));
    d.SetLogCount(1);
    d.SetLog(0, MakeLog("Lambda", 0, false));

    EXPECT_EQ(ParamIndexByName(d, "rpm"), 1);
    EXPECT_EQ(ParamIndexByName(d, "RPM2"), -1);
    EXPECT_EQ(OptionIndexByName(d, "IDLE"), 2);
    // The stored 0xC9 and the 0xE9 asked for are the capital and small form of one letter, so case
    // folding must reach beyond ASCII.
    EXPECT_EQ(OptionIndexByName(d, "\xE9tat"), 1);
    EXPECT_EQ(TableIndexByName(d, "accel"), 0);
    EXPECT_EQ(MapIndexByName(d, "FUEL"), 0);
    EXPECT_EQ(LogIndexByName(d, "lambda"), 0);
    EXPECT_EQ(LogIndexByName(d, "Lambda2"), -1);

    // "MSPB" stands for "Microsec/bit" in older definitions, in any letter case.
    EXPECT_EQ(OptionIndexByName(d, "mspb"), 0);
    EXPECT_EQ(OptionIndexByName(d, "MSPBX"), -1);
    d.SetOptionCount(4);
    // A real "MSPB" at index 3 now wins over the older name at index 0: the fallback runs only
    // when the name itself is nowhere in the list.
    d.SetOption(3, MakeOption("MSPB", Byte(1, 3)));
    EXPECT_EQ(OptionIndexByName(d, "MSPB"), 3);
    Definition none(nullptr, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(OptionIndexByName(none, "MSPB"), -1);
}

TEST(Ini, ExactLookupsAndTheMspbFallbacksInOrder)
{
    Definition d(nullptr, nullptr, 0, 0, 4, 1);
    d.SetParam(0, MakeParam("RPM"));
    d.SetOption(0, MakeOption("Idle", Byte(1, 0)));
    d.SetOption(1, MakeOption("Inj MicroSec/Bit", Byte(1, 1)));
    d.SetOption(2, MakeOption("idle", Byte(1, 2)));
    d.SetOption(3, MakeOption("Microsec/bit", Byte(1, 3)));

    // Options 0 and 2 differ in letter case alone, so an exact search passes over "Idle" and gives
    // 2, while one that ignores case stops at 0.
    EXPECT_EQ(OptionIndexByName(d, "idle", false), 2);
    EXPECT_EQ(OptionIndexByName(d, "idle", true), 0);
    EXPECT_EQ(ParamIndexByName(d, "rpm", false), -1);
    // Both older names present: the first fallback wins, wherever it stands.
    EXPECT_EQ(OptionIndexByName(d, "MSPB"), 3);
    // "MSPB" falls back in any letter case even when the lookup is exact.
    EXPECT_EQ(OptionIndexByName(d, "mspb", false), 3);

    d.SetOption(3, MakeOption("Other", Byte(1, 3)));
    EXPECT_EQ(OptionIndexByName(d, "mspb"), 1);
    // An exact lookup takes the fallback names exactly too.
    d.SetOption(1, MakeOption("INJ MICROSEC/BIT", Byte(1, 1)));
    EXPECT_EQ(OptionIndexByName(d, "MSPB", false), -1);
    EXPECT_EQ(OptionIndexByName(d, "MSPB", true), 1);
}

TEST(Ini, MarkTrimModesFollowsTheLinkedMapsName)
{
    Definition d(nullptr, nullptr, 4, 0, 0, 6);
    d.SetMap(0, MakeMap("Fuel", Byte(1, 0), 2, 2));
    d.SetMap(1, MakeMap("Fuel throttle", Byte(1, 0), 2, 2));
    d.SetMap(2, MakeMap("fuel", Byte(1, 0), 2, 2));
    d.SetMap(3, MakeMap("Ignition", Byte(1, 0), 2, 2));
    // Links count maps from 1, so link 1 is map 0. A link of 0 means no map, and 9 points past the
    // four maps.
    const int links[] = {1, 2, 3, 4, 0, 9};
    for (int i = 0; i < 6; ++i) {
        d.SetParam(i, MakeParam("P" + std::to_string(i), links[i]));
        // 7 is a marker: a param that still holds it after MarkTrimModes() was passed over.
        d.GetParam(i)->SetTrimMode(7);
    }

    d.MarkTrimModes(); // map links do not apply yet
    EXPECT_EQ(d.GetParam(0)->TrimMode(), 7);

    d.SetTrimLinks(1);
    d.MarkTrimModes();
    // Links 1 and 2 reach "Fuel" and "Fuel throttle" and give mode 1; links 3 and 4 reach "fuel"
    // and "Ignition" and give 2. So letter case counts, and more text may follow "Fuel". Links 0
    // and 9 leave the 7.
    const int expected[] = {1, 1, 2, 2, 7, 7};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(d.GetParam(i)->TrimMode(), expected[i]) << i;
}

TEST(Ini, AddDefaultLogNamesItByItsIndexUpToThirtyTwo)
{
    Definition d(nullptr, nullptr, 0, 0, 0, 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(d.AddDefaultLog());
    ASSERT_TRUE(d.AddDefaultLog());
    const Log* log = d.GetLog(3);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->Name(), "Log3");
    EXPECT_EQ(log->MapIndex(), -1);
    EXPECT_EQ(log->ValueParam(), -1);
    EXPECT_EQ(log->CaptureWidth(), 100);
    EXPECT_EQ(log->FullWeightWidth(), 0);
    EXPECT_FALSE(log->HasFilterParam());
    EXPECT_EQ(log->FilterMin(), -2147483648.0);
    EXPECT_EQ(log->FilterMax(), 2147483647.0);
    EXPECT_FALSE(log->Extended());
    EXPECT_EQ(log->MaxPercentChange(), 50.0);

    while (d.LogCount() < 32)
        ASSERT_TRUE(d.AddDefaultLog());
    EXPECT_EQ(d.GetLog(31)->Name(), "Log31");
    EXPECT_FALSE(d.AddDefaultLog());
    EXPECT_EQ(d.LogCount(), 32);
}

namespace {

struct FakeMenu : CalMenuItem
{
    int deleted = 0;
    void DeleteFirstChild() override { ++deleted; }
};

// A dashboard window that enters itself into DashForms() when built and takes itself out in
// Close(), so the list shrinks while CloseCalibrationDashes() is still working through it.
struct FakeDash : DashWindow
{
    explicit FakeDash(const Ini<Stdcom>* d) : definition(d), entry(DashForms(), this) {}
    const Ini<Stdcom>* Definition() const override { return definition; }
    void Close() override
    {
        closed = true;
        entry.Release();
    }
    const Ini<Stdcom>* definition;
    bool closed = false;
    // Declared last because members are built in order of declaration: the definition pointer and
    // the flag are set by the time the window appears in the list.
    ViewRegistration<DashWindow> entry;
};

} // namespace

TEST_F(IniSlots, ExtraCalibrationSlotsHoldNoDefinition)
{
    CreateCurrentDefinition();
    Definition other(nullptr, nullptr, 0, 0, 0, 0);
    // The extra slots hold null, so a search for null matches the first one and gives 0. The
    // current definition is not among them and gives -1, like an unknown one.
    EXPECT_EQ(ExtraCalibrationIndex(nullptr), 0);
    EXPECT_EQ(ExtraCalibrationIndex(&other), -1);
    EXPECT_EQ(ExtraCalibrationIndex(CurrentIni()), -1);

    FakeMenu menu;
    EXPECT_TRUE(SetCalibrationMenu(CurrentIni(), &menu, 3));
    EXPECT_EQ(CurrentDashboardsMenu().item, &menu);
    EXPECT_EQ(CurrentDashboardsMenu().count, 3);
    EXPECT_FALSE(SetCalibrationMenu(&other, &menu, 1));
    EXPECT_FALSE(CloseCalibrationDashes(&other));
    EXPECT_FALSE(ReleaseExtraCalibration(&other));
}

TEST_F(IniSlots, CloseCalibrationDashesClosesAdjacentWindowsAndItsEntries)
{
    CreateCurrentDefinition();
    Definition other(nullptr, nullptr, 0, 0, 0, 0);
    // a and b are neighbours: once a has left the list b moves into its place, and a walk that
    // stepped on regardless would pass over b. c belongs to another definition and must stay.
    FakeDash a(CurrentIni()), b(CurrentIni()), c(&other), d(CurrentIni());
    ASSERT_EQ(DashForms(), (std::vector<DashWindow*>{&a, &b, &c, &d}));
    FakeMenu menu;
    SetCalibrationMenu(CurrentIni(), &menu, 2);

    EXPECT_TRUE(CloseCalibrationDashes(CurrentIni()));
    EXPECT_TRUE(a.closed && b.closed && d.closed);
    EXPECT_FALSE(c.closed);
    ASSERT_EQ(DashForms().size(), 1u);
    EXPECT_EQ(DashForms()[0], &c);
    EXPECT_EQ(menu.deleted, 2);
    EXPECT_EQ(CurrentDashboardsMenu().item, nullptr);
    EXPECT_EQ(CurrentDashboardsMenu().count, 0);
}

TEST_F(IniSlots, ReleaseExtraCalibrationOfAnEmptyRecordChangesNothing)
{
    CreateCurrentDefinition();
    // The record has no item to delete entries from, so the call must test for that first. It
    // still returns true because it knows the definition.
    EXPECT_TRUE(ReleaseExtraCalibration(CurrentIni()));
    EXPECT_EQ(CurrentSecondMenu().item, nullptr);
    EXPECT_EQ(CurrentSecondMenu().count, 0);

    // A filled record loses its entries, one more than counted, and its object.
    FakeMenu menu;
    CurrentSecondMenu().item = &menu;
    CurrentSecondMenu().count = 2;
    CurrentSecondMenu().object = std::make_unique<CalMenuObject>();
    EXPECT_TRUE(ReleaseExtraCalibration(CurrentIni()));
    EXPECT_EQ(menu.deleted, 3);
    EXPECT_EQ(CurrentSecondMenu().object, nullptr);
    EXPECT_EQ(CurrentSecondMenu().item, nullptr);
}
