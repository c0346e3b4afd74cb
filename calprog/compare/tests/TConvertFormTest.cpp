// The calibration converter: its matching, copying and report over two definitions built in
// code, and the window offscreen converting the demo calibration to the demo's second version.
#include "calprog/compare/TConvertForm.h"
#include "calprog/compare/tests/CompareFixture.h"

#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/tests/CalFilesFixture.h"
#include "calprog/services/tests/TestServices.h"
#include "platform/ui/MessagePump.h"
#include "tools/samples/CompareSamples.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <cmath>
#include <deque>
#include <utility>

#include <gtest/gtest.h>

namespace cmp = qyr::compare;
using cmp::ItemKind;
using namespace comparefixture;
using qyr::os::MsgAnswer;

namespace {

// Builds an item that owns only the masked bits of its byte. Several such items can share one
// address and differ by mask alone, which is what the comm-code test needs.
ComConst<Stdcom> BitField(const std::string& name, const Stdcom& at, uint32_t mask)
{
    ComConst<Stdcom> c = Item(name, at);
    c.BitField = 1;
    c.Mask = mask;
    return c;
}

// Keeps just the text of each line, so an expectation can name the whole list, in order, as the
// window would show it.
std::vector<std::string> Texts(const std::vector<cmp::ListLine>& lines)
{
    std::vector<std::string> texts;
    for (const auto& line : lines)
        texts.push_back(line.text);
    return texts;
}

std::vector<std::string> Texts(const QListWidget* box)
{
    return ListTexts(box);
}

} // namespace

// Matching takes two steps: NormaliseName drops the spaces and SameKey then ignores case. A tab is
// dropped at the ends only, so "Idle\tSpeed" keeps its inner tab and fails to match "Idle Speed".
// The \xC9 and \xE9 row needs case folding of single-byte accented letters, beyond ASCII. Two
// empty names count as equal.
TEST(TConvertForm, NormaliseNameMatchesWhatOnlySpacingAndCaseSetApart)
{
    const struct
    {
        const char* source;
        const char* target;
        bool match;
    } cases[] = {
        {" Idle  Speed", "idlespeed", true},
        {"Idle Speed\t", "IDLE SPEED", true},
        {"Idle\tSpeed", "Idle Speed", false},
        {"Rev   Limit", "Rev Limit", true},
        {"Idle Speed", "Idle Speeds", false},
        {"\xC9tat", "\xE9TAT", true},
        {"", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cmp::SameKey(cmp::NormaliseName(c.source), cmp::NormaliseName(c.target)), c.match)
            << c.source << " / " << c.target;
    // The key keeps its capitals. Ignoring case is left to SameKey, so comparing two keys with
    // plain == would be stricter than the matching.
    EXPECT_EQ(cmp::NormaliseName("  Fuel   Trim \t"), "FuelTrim");
}

// The folder goes first, then all from the first dot on, so a version such as V2.10 inside the
// file name goes as well. A name that begins with its dot is kept whole, since cutting there would
// leave nothing to propose.
TEST(TConvertForm, ProposedNameIsCutBeforeTheFirstDot)
{
    const struct
    {
        const char* file;
        const char* name;
    } cases[] = {{"/cals/base.QYR15M4S.V2.10.cal", "base"},
                 {"base.cal", "base"},
                 {"/cals/.hidden.cal", ".hidden.cal"},
                 {"noextension", "noextension"}};
    for (const auto& c : cases)
        EXPECT_EQ(cmp::ProposedSaveName(c.file), c.name) << c.file;
}

// What is copied is the value in engineering units, not the raw byte: the source's raw value is
// scaled, rounded if it is shown whole, then turned into the target's own raw value and held to
// its limits. The four sources and four targets give three pairs and leave one item over on each
// side.
TEST(TConvertForm, NameMatchingCopiesEngineeringValuesRoundedAndClamped)
{
    Sides s;
    // 12.6 shown whole arrives as 13; the clamped target stops at 10; one with decimals keeps 12.6.
    AddOption(*s.source, Scaled("Idle  Speed", Byte(0, 0x10), 0.1f, false));
    AddOption(*s.source, Scaled("Limit", Byte(0, 0x11), 0.1f, false));
    AddOption(*s.source, Scaled("Fine", Byte(0, 0x12), 0.1f, true));
    AddOption(*s.source, Item("Gone", Byte(0, 0x13)));
    AddOption(*s.target, Item("idlespeed", Byte(0, 0x30)));
    // The limit is lower than the 13 that the source would give, so only clamping can produce the
    // expected 10.
    AddOption(*s.target, Item("LIMIT", Byte(0, 0x31))).SetMax(10);
    AddOption(*s.target, Scaled("Fine", Byte(0, 0x32), 0.05f, true));
    AddOption(*s.target, Item("New", Byte(0, 0x33)));
    // The items are complete before Images() and the source bytes are set after it. Each test here
    // that uses Sides keeps this order.
    s.Images();
    for (int low : {0x10, 0x11, 0x12})
        s.SetSource(Byte(0, low), 126);

    // The first slot, the current calibration, is the target that gets written; the second, the
    // compare calibration, is the source that is read. Swapping them would convert the wrong way.
    cmp::Conversion work(CurrentCalibration(), CompareCalibration());
    work.MatchByName();
    EXPECT_EQ(s.TargetOption(0), 13);
    EXPECT_EQ(s.TargetOption(1), 10);
    // The raw values differ though the engineering value is the same: 126 x 0.1 = 12.6 in the
    // source, and 12.6 / 0.05 = 252 in the target.
    EXPECT_EQ(s.TargetOption(2), 252);
    EXPECT_EQ(s.TargetOption(3), 0);
    // An item leaves its list once it is converted or used, so what remains on each side is what
    // found no partner.
    EXPECT_EQ(Texts(work.TargetLines()), std::vector<std::string>{"OPTION - New"});
    EXPECT_EQ(Texts(work.SourceLines()), std::vector<std::string>{"OPTION - Gone"});
    EXPECT_EQ(work.Targets(ItemKind::Option).left, 1);
    EXPECT_TRUE(work.AnySourceLeft());
}

// Source and target may differ in cell count. The first and last cells of both line up and the
// cells between are interpolated, so a linear source gives results that can be worked out by hand.
TEST(TConvertForm, TablesAndMapsAreResampledOverCellPositions)
{
    Sides s;
    AddTable(*s.source, Item("Warm", Byte(0, 0x20)), 8);
    AddTable(*s.source, Item("Single", Byte(0, 0x30)), 8);
    AddMap(*s.source, Item("Fuel", Byte(1, 0)), 16, 16);
    AddTable(*s.target, Item("Warm", Byte(0, 0x40)), 15);
    // With one target cell the step (source count - 1) / (target count - 1) would divide by zero,
    // so this size needs its own path: the cell takes the first source cell.
    AddTable(*s.target, Item("Single", Byte(0, 0x60)), 1);
    AddMap(*s.target, Item("Fuel", Byte(1, 0)), 20, 12);
    s.Images();
    for (int n = 0; n < 8; ++n) {
        s.SetSource(Byte(0, 0x20 + n), 10 * n);
        // The values start at 3 rather than 0, so a copied first cell can be told from one that
        // was never written.
        s.SetSource(Byte(0, 0x30 + n), 3 + 10 * n);
    }
    // Cell (x, y) lies at x * YCount + y.
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            s.SetSource(Byte(1, x * 16 + y), x + 16 * y);

    cmp::Conversion work(CurrentCalibration(), CompareCalibration());
    work.MatchByName();
    // Target cell n takes source position n x 7/14: half-way steps of 5.
    for (int n = 0; n < 15; ++n)
        EXPECT_EQ(s.TargetCell(0, n), 5 * n) << n;
    // The value is source cell 0 itself, not the middle or the mean of the eight.
    EXPECT_EQ(s.TargetCell(1, 0), 3);
    // Each axis on its own: x over 15/19, y over 15/11 (never a half, so rounding is exact).
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 12; ++y)
            EXPECT_EQ(s.TargetMapCell(0, x, y), std::lround(x * 15.0 / 19 + 16 * (y * 15.0 / 11)))
                << x << "," << y;
    EXPECT_TRUE(work.TargetLines().empty());
    EXPECT_FALSE(work.AnySourceLeft());
}

// No names agree here, so the first pass pairs nothing and the second has to work by address. The
// target bits are added in the opposite order to the source bits; pairing by position would cross
// them, and only the mask puts them right.
TEST(TConvertForm, CommCodePassTellsBitFieldsApartByMaskAndMapsByAddressAlone)
{
    Sides s;
    AddOption(*s.source, BitField("Bit A", Byte(0, 0x40), 0x01));
    AddOption(*s.source, BitField("Bit B", Byte(0, 0x40), 0x02));
    AddMap(*s.source, Item("Old One", Byte(1, 0)), 2, 2);
    // Two source maps at one address compete for a single target. The first in order wins, and the
    // other has to stay in the source list.
    AddMap(*s.source, Item("Old Two", Byte(1, 0)), 2, 2);
    AddOption(*s.target, BitField("Second", Byte(0, 0x40), 0x02));
    AddOption(*s.target, BitField("First", Byte(0, 0x40), 0x01));
    AddMap(*s.target, Item("New Map", Byte(1, 0)), 2, 2);
    s.Images();
    // Only mask 0x02 is set, so Bit B reads 1 and Bit A reads 0. A mix-up of the two would show in
    // both target options.
    s.SetSource(Byte(0, 0x40), 0x02);
    s.SetSource(Byte(1, 0), 7);

    cmp::Conversion work(CurrentCalibration(), CompareCalibration());
    work.MatchByName();
    // Checked before the second pass, as that pass works on what the name pass left over.
    EXPECT_EQ(work.Targets(ItemKind::Option).left, 2);
    const std::vector<std::string> lines = work.ConvertByComCode();
    // The lines follow the order of the target's items, options before maps, and not the order of
    // the source. That is why Bit B comes first.
    EXPECT_EQ(lines, (std::vector<std::string>{"Option 'Bit B' converted to 'Second'",
                                               "Option 'Bit A' converted to 'First'",
                                               "Map 'Old One' converted to 'New Map'"}));
    // Both share the byte: "Second" took Bit B's set bit, "First" Bit A's clear one.
    EXPECT_EQ(s.TargetOption(0) & 0x02, 0x02);
    EXPECT_EQ(s.TargetOption(1) & 0x01, 0);
    // The 7 comes from the cell that both old maps address, so it proves the copy but not which
    // map was used. The remaining source line below settles that.
    EXPECT_EQ(s.TargetMapCell(0, 0, 0), 7);
    EXPECT_EQ(Texts(work.SourceLines()), std::vector<std::string>{"MAP - Old Two"});
}

// When the target has a password and the source has none, the options whose names begin with
// "ZELKE" are given a fixed byte and are not matched. In the other three combinations they are
// ordinary options that go by name.
TEST(TConvertForm, SecurityOptionsTakeTheFixedByteOnlyWhenTheLockIsNew)
{
    for (const bool targetLock : {true, false})
        for (const bool sourceLock : {true, false}) {
            Sides s;
            s.target->SetHasPassword(targetLock ? 1 : 0);
            s.source->SetHasPassword(sourceLock ? 1 : 0);
            AddOption(*s.source, Item("ZELKE Key", Byte(0, 0x10)));
            AddOption(*s.target, Item("ZELKE Key", Byte(0, 0x10)));
            // This one has no source partner. In the security case it is written all the same, and
            // otherwise it stays unset.
            AddOption(*s.target, Item("ZELKE Spare", Byte(0, 0x11)));
            // The prefix is compared with its case, unlike the names in the matching. This option
            // therefore stays unconverted in all four combinations.
            AddOption(*s.target, Item("zelke lower", Byte(0, 0x12)));
            s.Images();
            s.SetSource(Byte(0, 0x10), 0x55);

            cmp::Conversion work(CurrentCalibration(), CompareCalibration());
            work.MatchByName();
            const bool security = targetLock && !sourceLock;
            // Names the failing combination by two digits, target first: "10" is a target with the
            // lock and a source without.
            SCOPED_TRACE(std::to_string(targetLock) + std::to_string(sourceLock));
            EXPECT_EQ(work.SecurityCase(), security);
            if (security) {
                EXPECT_EQ(s.TargetOption(0), cmp::kConvertedSecurityByte);
                EXPECT_EQ(s.TargetOption(1), cmp::kConvertedSecurityByte);
                EXPECT_EQ(Texts(work.TargetLines()),
                          std::vector<std::string>{"OPTION - zelke lower"});
                // The target's byte did not come from this source option, so the option is not
                // used up and remains on offer for an assignment by hand.
                EXPECT_EQ(Texts(work.SourceLines()),
                          std::vector<std::string>{"OPTION - ZELKE Key"});
                EXPECT_EQ(work.Report("memo"), "memo\r\nOption zelke lower has not been set\r\n");
            } else {
                EXPECT_EQ(s.TargetOption(0), 0x55);
                EXPECT_EQ(s.TargetOption(1), 0);
                EXPECT_EQ(
                    Texts(work.TargetLines()),
                    (std::vector<std::string>{"OPTION - ZELKE Spare", "OPTION - zelke lower"}));
                EXPECT_TRUE(work.SourceLines().empty());
            }
        }
}

// The items sit at the same addresses on both sides but share no name, so the name pass leaves
// them all for the calls below. Each index counts within its kind, not along the mixed list:
// option 0 and table 0 are different items.
TEST(TConvertForm, ManualAssignmentAndTheReport)
{
    Sides s;
    AddOption(*s.source, Item("Old", Byte(0, 0x10)));
    AddTable(*s.source, Item("Old Table", Byte(0, 0x20)), 2);
    AddOption(*s.target, Item("New", Byte(0, 0x10)));
    AddTable(*s.target, Item("New Table", Byte(0, 0x20)), 3);
    AddMap(*s.target, Item("New Map", Byte(1, 0)), 2, 2);
    s.Images();
    s.SetSource(Byte(0, 0x10), 42);
    s.SetSource(Byte(0, 0x20), 10);
    s.SetSource(Byte(0, 0x21), 20);

    cmp::Conversion work(CurrentCalibration(), CompareCalibration());
    work.MatchByName();
    // The memo text comes first, then one line for each target still unset: options, tables, maps.
    // Every line ends in CR LF, the memo's own included.
    EXPECT_EQ(work.Report("Notes"), "Notes\r\nOption New has not been set\r\nTable New Table has "
                                    "not been set\r\nMap New Map has not been set\r\n");
    // Another kind, or a used source, is refused.
    EXPECT_FALSE(work.AssignCalibration(ItemKind::Table, 0, 1));
    EXPECT_TRUE(work.AssignCalibration(ItemKind::Option, 0, 0));
    // The same call worked a moment ago. The option is now set and its source used, so repeating
    // it is refused rather than written twice.
    EXPECT_FALSE(work.AssignCalibration(ItemKind::Option, 0, 0));
    EXPECT_EQ(s.TargetOption(0), 42);
    EXPECT_TRUE(work.AssignCalibration(ItemKind::Table, 0, 0));
    EXPECT_EQ(s.TargetCell(0, 0), 10);
    // Three cells over two: the target positions fall at 0, 0.5 and 1, so the middle one is
    // halfway between 10 and 20.
    EXPECT_EQ(s.TargetCell(0, 1), 15);
    EXPECT_EQ(s.TargetCell(0, 2), 20);
    // One number fills the whole map, here all four cells, and needs no source at all.
    EXPECT_TRUE(work.AssignValue(ItemKind::Map, 0, 9.0f));
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(s.TargetMapCell(0, x, y), 9);
    EXPECT_TRUE(work.TargetLines().empty());
    // With nothing left unset the report is just the memo and its line end.
    EXPECT_EQ(work.Report("Notes"), "Notes\r\n");
}

// ---------------------------------------------------------------------------------------------
// The window over the demo: V2.10 converted to V2.20.

namespace {

// Finds the option by its exact name, spaces and case included, and returns its raw value in
// display units. This lets two versions be compared even if their scaling or address differs. An
// absent name gives -1, so a caller should pass names the definition holds.
float OptionValue(Ini<Stdcom>* d, IniMap<Stdcom>* image, const std::string& name)
{
    for (int i = 0; i < d->OptionCount(); ++i)
        if (d->GetOption(i)->Name() == name) {
            int raw = 0;
            image->ReadOption(*d->GetOption(i), raw);
            return d->GetOption(i)->RawToDisplayValue(raw);
        }
    return -1;
}

// Gives -1 for a missing text, the same number Qt uses for no current row, so a result has to be
// checked before it selects anything.
int Row(const QListWidget* box, const std::string& text)
{
    const auto texts = Texts(box);
    const auto at = std::find(texts.begin(), texts.end(), text);
    return at == texts.end() ? -1 : int(at - texts.begin());
}

} // namespace

// Adds a second installed version to the demo and a host that answers the window's dialogs from
// preset fields. A test changes those fields and queues its box answers before Start(), because
// the questions come up while the start is running.
class TConvertFormDemo : public calfiles::DemoTest
{
protected:
    void SetUp() override
    {
        // Comes first: the folder, the registry file and the demo paths used below belong to the
        // base fixture.
        DemoTest::SetUp();
        services.SetCaption("Qyr Pro");
        // Installs V2.20 and fills in the two paths. A failure here is fatal, so the test body
        // would not run against half an installation.
        ASSERT_TRUE(qyr::samples::WriteSecondVersion(folder.path, registryFile, definition220,
                                                     calibration220));
        host.source = demo.calibration;
        host.target = {"QYR15M4S", "V2.20", definition220};
        host.savedFile = folder.File("converted.V2.20.cal");
        // Drops whatever the setup recorded, so a test can compare the full list of boxes with its
        // own.
        boxes.Clear();
    }

    // Starts the window as its first activation does.
    std::unique_ptr<cmp::TConvertForm> Start()
    {
        auto form = std::make_unique<cmp::TConvertForm>(host, CurrentCalibration(),
                                                        CompareCalibration(), nullptr);
        // Activation only queues the work. Until the posted messages are drained the window has
        // loaded nothing and asked nothing.
        form->FormActivate();
        qyr::ui::DrainPostedMessages();
        // Later activations start nothing.
        form->FormActivate();
        qyr::ui::DrainPostedMessages();
        return form;
    }

    // Both slots are program-wide, so a window that ends, however it ends, must leave them empty.
    // The header is checked apart from them, since it is held by the model and must be all zero
    // too.
    void ExpectFreed()
    {
        EXPECT_EQ(CurrentIni(), nullptr);
        EXPECT_EQ(CurrentIniMap(), nullptr);
        EXPECT_EQ(CompareIni(), nullptr);
        EXPECT_EQ(CompareIniMap(), nullptr);
        const auto& header = qyr::model::CurrentCalibration().Header();
        EXPECT_TRUE(std::all_of(header.begin(), header.end(), [](uint8_t b) { return b == 0; }));
    }

    std::string definition220;
    std::string calibration220;
    ConvertFakeHost host;
};

TEST_F(TConvertFormDemo, ConvertsTheDemoByNameAssignsByHandAndSaves)
{
    boxes.Answer(MsgAnswer::No); // the comm-code question
    auto form = Start();
    // Still one, although Start() activates the window twice.
    EXPECT_EQ(host.sourceDialogs, 1);
    // The picker opens on the type and version read from the source file, so the user changes just
    // the version.
    EXPECT_EQ(host.preselected, "QYR15M4S V2.10");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Do you wish to convert the remaining "
                                                      "unassigned options, tables and maps by com "
                                                      "code?"});
    // No is what Enter gives: the pass is the user's choice, not the box's.
    EXPECT_EQ(boxes.Boxes()[0].defaultButton, MsgAnswer::No);
    EXPECT_EQ(qyr::os::DefaultAnswer(boxes.Boxes()[0]), MsgAnswer::No);
    // Fatal, because everything below reaches into the form and the loaded slots, which an ended
    // window would have released.
    ASSERT_FALSE(form->Ended());
    ASSERT_NE(CurrentIni(), nullptr);
    ASSERT_NE(CompareIni(), nullptr);
    EXPECT_EQ(std::string(CurrentIni()->EcuVersion()), "V2.20");
    // The header opens with the type, 8 characters, and the version, 5, with nothing between them:
    // 13 in all. It must name the target version, or the saved file would load against the old
    // definition.
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(qyr::model::CurrentCalibration().Header().data()),
                    13),
        std::string("QYR15M4SV2.20"));
    // Matched by name, "Launch RPM" across its new spacing.
    EXPECT_EQ(OptionValue(CurrentIni(), CurrentIniMap(), "Rev Limit"),
              OptionValue(CompareIni(), CompareIniMap(), "Rev Limit"));
    EXPECT_EQ(Texts(form->ToList),
              (std::vector<std::string>{"OPTION - Idle Target Speed", "OPTION - Antilag Gain"}));
    EXPECT_EQ(Texts(form->FromList),
              (std::vector<std::string>{"OPTION - Idle Speed", "OPTION - Speed Pulses"}));
    form->show();
    form->resize(600, 460);
    WriteScreenshot(*form, "TConvertForm-Demo");

    // "Idle Speed" into "Idle Target Speed" by hand.
    form->ToList->setCurrentRow(0);
    // Assign by hand pairs the current rows of the two lists. Both are row 0 here, and each has
    // moved on to another item once the assignment is done.
    form->FromList->setCurrentRow(0);
    form->AssignClick();
    EXPECT_EQ(OptionValue(CurrentIni(), CurrentIniMap(), "Idle Target Speed"),
              OptionValue(CompareIni(), CompareIniMap(), "Idle Speed"));
    EXPECT_EQ(Texts(form->ToList), std::vector<std::string>{"OPTION - Antilag Gain"});
    // The assigned line is gone and the selection has settled on the next one, so a user can go on
    // assigning without selecting again.
    EXPECT_EQ(form->ToList->currentRow(), 0);

    // A cancelled save asks; No keeps the conversion as it was.
    host.saves = {false, true};
    boxes.Answer(MsgAnswer::No);
    form->FinishButtonClick();
    EXPECT_EQ(boxes.Texts().back(), "The converted calibration has not been saved. Discard it?");
    EXPECT_EQ(boxes.Boxes().back().caption, "Qyr Pro");
    ASSERT_FALSE(form->Ended());
    EXPECT_EQ(Texts(form->ToList), std::vector<std::string>{"OPTION - Antilag Gain"});
    ASSERT_NE(CurrentIni(), nullptr);

    // The second try works on the same conversion, still loaded and still holding the assignment
    // made by hand. It also proposes the same name as the first.
    form->FinishButtonClick();
    EXPECT_TRUE(form->Ended());
    EXPECT_EQ(host.proposed, (std::vector<std::string>{"M4Sport", "M4Sport"}));
    EXPECT_GE(host.changes, 1);
    const std::string tail = "\r\nOption Antilag Gain has not been set\r\n";
    // Guards the subtraction below: with notes shorter than the tail, the unsigned result would
    // wrap round.
    ASSERT_GE(host.notesAtSave.size(), tail.size());
    // An unset option does not prevent saving. It is recorded in the notes that go with the file,
    // and the report comes at their end.
    EXPECT_EQ(host.notesAtSave.substr(host.notesAtSave.size() - tail.size()), tail);
    // Has to hold before the files are loaded again below, since that fills both slots anew.
    ExpectFreed();

    // The saved file is a V2.20 calibration holding the demo's values.
    ASSERT_TRUE(LoadCalibrationFile(host.savedFile, CalLoadFlags::Current));
    EXPECT_EQ(std::string(CurrentIni()->EcuVersion()), "V2.20");
    ASSERT_TRUE(LoadCalibrationFile(demo.calibration, CalLoadFlags::Compare));
    // The lookup goes by exact name, so the new version's spacing is spelled out here. The match
    // between the two spellings was made by the conversion.
    EXPECT_EQ(OptionValue(CurrentIni(), CurrentIniMap(), " Launch  RPM "),
              OptionValue(CompareIni(), CompareIniMap(), "Launch RPM"));
    EXPECT_EQ(OptionValue(CurrentIni(), CurrentIniMap(), "Idle Target Speed"),
              OptionValue(CompareIni(), CompareIniMap(), "Idle Speed"));
}

// The renamed option kept its address, so the pass finds the pair that the name matching could
// not, and writes it into the notes.
TEST_F(TConvertFormDemo, CommCodePassPairsTheRenamedOption)
{
    boxes.Answer(MsgAnswer::Yes);
    auto form = Start();
    ASSERT_FALSE(form->Ended());
    EXPECT_EQ(Row(form->ToList, "OPTION - Idle Target Speed"), -1);
    EXPECT_NE(form->NotesMemo->toPlainText().toStdString().find(
                  "Option 'Idle Speed' converted to 'Idle Target Speed'"),
              std::string::npos)
        << form->NotesMemo->toPlainText().toStdString();
    // Closing without a save must free the slots just as finishing does.
    form->close();
    ExpectFreed();
}

// The value typed into Assign value, read whole: assigned as typed, or nothing and a box that
// names what was typed and what the item takes. The hostile texts of the other windows' entries:
// a comma, a fraction of a whole-number item, beyond each limit, hexadecimal, no number, empty.
TEST_F(TConvertFormDemo, AssignValueWritesTheValueTypedOrNothingAndSaysWhy)
{
    // Declining the comm-code pass keeps this test to the name matching and the typed values.
    boxes.Answer(MsgAnswer::No);
    auto form = Start();
    ASSERT_FALSE(form->Ended());
    const int row = Row(form->ToList, "OPTION - Antilag Gain");
    ASSERT_GE(row, 0);
    // From here Assign takes the typed text and not the selected source item.
    form->AssignValue->setChecked(true);
    form->ToList->setCurrentRow(row);
    const struct
    {
        const char* typed;
        const char* why; // the box's first words
    } refused[] = {
        {"abc", "\"abc\" is no value of Antilag Gain: type a number."},
        {"1,5", "\"1,5\" cannot be assigned: A comma is not a decimal point here"},
        {"99999", "\"99999\" is out of range"},
        {"256", "\"256\" is out of range: Antilag Gain takes 0 to 255"},
        {"-1", "\"-1\" is out of range"},
        {"2.5", "Antilag Gain takes whole numbers: \"2.5\" cannot be assigned."},
        {"+256", "\"+256\" cannot be assigned: 256 is out of range"},
        {"2.50", "\"2.50\" cannot be assigned: Antilag Gain takes whole numbers"},
        {"0x10", "\"0x10\" cannot be assigned: Decimal numbers only"},
        {"1.2.3", "\"1.2.3\" is no value of Antilag Gain"},
        {"-", "\"-\" is no value of Antilag Gain"},
        {"", "The value box is empty: type the value to give Antilag Gain, a number."},
        {"  ", "The value box is empty"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.typed);
        // Cleared for each text, so that exactly one box per refusal can be demanded.
        boxes.Clear();
        form->Value->setText(c.typed);
        form->AssignClick();
        ASSERT_EQ(boxes.Texts().size(), 1u);
        // A search limited to position 0 is a test for a beginning: the table holds just the first
        // words of each message.
        EXPECT_EQ(boxes.Texts().back().rfind(c.why, 0), 0u) << "said: " << boxes.Texts().back();
        // One wording for every refusal, and the text as typed in each.
        const std::string said = boxes.Texts().back();
        const std::string ending = " Nothing was assigned.";
        EXPECT_TRUE(said.size() > ending.size() &&
                    said.compare(said.size() - ending.size(), ending.size(), ending) == 0)
            << said;
        // The first "Nothing was " must be the one in the closing sentence, so the phrase appears
        // once. The 1 steps over the space that the ending starts with.
        EXPECT_EQ(said.find("Nothing was ", 0), said.size() - ending.size() + 1) << said;
        // A text of spaces or none has nothing to quote, and its box says instead that the entry
        // is empty.
        if (std::string(c.typed).find_first_not_of(' ') != std::string::npos)
            EXPECT_NE(said.find("\"" + std::string(c.typed) + "\""), std::string::npos) << said;
        EXPECT_EQ(boxes.Boxes().back().icon, qyr::os::MsgIcon::Warning);
        EXPECT_EQ(Row(form->ToList, "OPTION - Antilag Gain"), row);
        // The option was never converted, so it still reads 0 after each refusal.
        EXPECT_EQ(OptionValue(CurrentIni(), CurrentIniMap(), "Antilag Gain"), 0);
        // The box keeps the text as typed, selected for the retyping.
        EXPECT_EQ(form->Value->text().toStdString(), c.typed);
    }

    // Nothing selected: nothing happens.
    boxes.Clear();
    // Row -1 clears the current row in Qt. The 3 is valid, so only the missing target can stop the
    // assignment.
    form->ToList->setCurrentRow(-1);
    form->Value->setText("3");
    form->AssignClick();
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(Row(form->ToList, "OPTION - Antilag Gain"), row);

    form->ToList->setCurrentRow(row);
    // The 3 is still in the box from the click that did nothing, and now that a target is selected
    // it goes through.
    form->AssignClick();
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(OptionValue(CurrentIni(), CurrentIniMap(), "Antilag Gain"), 3);
    EXPECT_EQ(Row(form->ToList, "OPTION - Antilag Gain"), -1);

    form->close();
    ExpectFreed();
}

// Each case has its own block, so its window is destroyed before the next one starts. Every start
// must end with the window closed and the slots empty, whichever step stopped it.
TEST_F(TConvertFormDemo, EveryFailedStartClosesTheWindowAndFreesTheSlots)
{
    {
        // The picked version then has no definition to load, so the start stops with the registry
        // message.
        host.target.definitionFile.clear();
        auto form = Start();
        EXPECT_TRUE(form->Ended());
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                                     "Configuration file not found in registry for selected ECU "
                                     "type and version"});
        EXPECT_EQ(boxes.Boxes()[0].caption, "Error");
        ExpectFreed();
    }
    // Put back, so that the next case can fail through its source file alone.
    host.target = {"QYR15M4S", "V2.20", definition220};
    {
        // Not a calibration: the load's message, nothing converted.
        boxes.Clear();
        const std::string junk = folder.File("junk.cal");
        calfiles::WriteBytes(junk, {'n', 'o', 't', ' ', 'a', ' ', 'c', 'a', 'l'});
        host.source = junk;
        auto form = Start();
        EXPECT_TRUE(form->Ended());
        EXPECT_FALSE(boxes.Texts().empty());
        ExpectFreed();
    }
    {
        // A calibration of a version that is not installed.
        boxes.Clear();
        ASSERT_TRUE(LoadCalibrationFile(demo.calibration, CalLoadFlags::Current));
        std::array<uint8_t, 256> header{};
        const std::string identity = "QYR15M4SV9.99";
        std::copy(identity.begin(), identity.end(), header.begin());
        qyr::model::CurrentCalibration().SetHeader(header);
        // The demo calibration under another version name: its load finds no installation.
        std::vector<uint8_t> bytes = calfiles::ReadBytes(demo.calibration);
        const std::string from = "V2.10";
        auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
        ASSERT_NE(at, bytes.end());
        // Skips the 8 characters of the type and writes just "V9.99" over "V2.10". Both have five
        // characters, so the file keeps its length and the fields after it stay in place.
        std::copy(identity.begin() + 8, identity.end(), at);
        ReleaseCurrentCalibration();
        // Clears the header set above, so that the final check sees what the window left and not
        // what the test put there.
        qyr::model::CurrentCalibration().SetHeader({});
        const std::string other = folder.File("other.cal");
        calfiles::WriteBytes(other, bytes);
        host.source = other;
        auto form = Start();
        EXPECT_TRUE(form->Ended());
        EXPECT_FALSE(boxes.Texts().empty());
        ExpectFreed();
    }
    {
        // The picker cancelled.
        boxes.Clear();
        host.source = demo.calibration;
        // Cancelling is the user's own choice, so the window closes without a box, unlike the
        // failures above.
        host.pickTarget = false;
        auto form = Start();
        EXPECT_TRUE(form->Ended());
        EXPECT_TRUE(boxes.Texts().empty());
        ExpectFreed();
    }
}

// With an empty registry there is no target to offer, so the constructor shows its box and throws.
// No object exists afterwards, and a caller has to catch this instead of asking Ended().
TEST(TConvertForm, NoEcuInstalledMakesNoWindow)
{
    calfiles::Folder folder;
    calfiles::RegistryScope registry(folder.File("empty.db"));
    qyr::os::MessageRecorder boxes;
    ConvertFakeHost host;
    EXPECT_THROW(cmp::TConvertForm(host, CurrentCalibration(), CompareCalibration(), nullptr),
                 std::runtime_error);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"No ECUs installed"});
}
