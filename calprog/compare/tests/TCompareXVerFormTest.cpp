// The cross-version compare window offscreen: the current calibration of a definition built in
// code against a second definition of other names, sizes and scales, and the demo against its
// second version.
#include "calprog/compare/TCompareXVerForm.h"
#include "calprog/compare/CompareWindows.h"
#include "calprog/compare/TDifferenceForm.h"
#include "calprog/compare/tests/CompareFixture.h"

#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/WriteServices.h"
#include "calprog/model/tests/CalFilesFixture.h"
#include "calprog/services/tests/TestServices.h"
#include "tools/samples/CompareSamples.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QPointer>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace cmp = qyr::compare;
using namespace comparefixture;

namespace {

// Checks name matching, pairing and unit texts through small tables of cases, then drives the
// compare window itself. The window fixture fills a current calibration and a second definition
// with its image, the tests poke bytes into that image, and Open hands definition and image over
// to the window. From then on the tests see the second side through the window's entry codes,
// shown grid and list boxes. Bytes must therefore be set before Open, and a closed window is freed
// when its deferred delete is delivered. The last test reaches the window from the ordinary
// difference window, over demo files on disk.
std::vector<std::string> Texts(const QListWidget* box)
{
    std::vector<std::string> texts;
    for (int i = 0; i < box->count(); ++i)
        texts.push_back(box->item(i)->text().toStdString());
    return texts;
}

// Collects one column over the data rows, without the header, which EntryGrid keeps apart. A row
// with too few cells makes at() throw, which fails the test instead of reading past the end.
std::vector<std::string> Column(const cmp::EntryGrid& grid, int col)
{
    std::vector<std::string> cells;
    for (const auto& row : grid.rows)
        cells.push_back(row.cells.at(std::size_t(col)));
    return cells;
}

// The other version of Populate's definition: "Opt4" renamed "Opt Four", "Opt2" removed, an
// option "Extra" added, "Accel" 6 cells long instead of 8, "Fuel" in half steps, and "Res", a
// word option in hundredths where the current one has tenths.
void PopulateOther(Ini<Stdcom>& d)
{
    d.SetRegionCount(2);
    d.SetRegion(0, NamedRegion(0x00, 0x80, "Main"));
    d.SetRegion(1, NamedRegion(0x80, 0x80, "Maps"));
    // The address follows the current definition's layout: "Opt3" has '3' at index 3 and lands at
    // 0x13, while "Opt Four" has a space there and gets 4, so 0x14, the byte Opt4 has on the other
    // side.
    for (const char* name : {"Opt0", "Opt1", "Opt3", "Opt Four"})
        AddOption(d, Item(name, Byte(0, 0x10 + (name[3] == ' ' ? 4 : name[3] - '0'))));
    // The blanks around the name must not stop it pairing with "Locked". It is writable here, so a
    // refused copy can come from the current definition's read-only flag alone.
    AddOption(d, Item(" Locked ", Byte(0, 0x15)));
    AddOption(d, Item("Extra", Byte(0, 0x16)));
    // A word over 0x18 and 0x19, high byte first: 0x03 and 0xEC give 0x03EC = 1004, which is 10.04
    // at this scale. The current side holds its Res in the single byte 0x18.
    ComConst<Stdcom> res = Item("Res", Word(0, 0x18));
    res.Scale = 0.01f;
    res.Decimals = 1;
    res.Units = "kPa";
    AddOption(d, res);
    AddTable(d, Item("Warm", Byte(0, 0x20)), 8);
    AddTable(d, Item("Accel", Byte(0, 0x30)), 6, 10);
    ComConst<Stdcom> fuel = Item("Fuel", Byte(0, 0x80));
    fuel.Scale = 0.5f;
    fuel.Decimals = 1;
    AddMap(d, fuel, 4, 4);
}

// No event loop runs between the steps of a test, so a window that was closed with a deferred
// delete would stay alive. Delivering those events here frees it at a known point.
void DeleteClosed()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Spaces go wherever they stand, but a tab or control character goes just at the ends: in the
// fourth case the outer \x01 and \x7F vanish and the tab between A and B stays. A name of blanks
// becomes empty.
TEST(TCompareXVerForm, MatchNameCutsSpacesAndKeepsCase)
{
    const struct
    {
        const char* name;
        const char* match;
    } cases[] = {{"  Fuel   Trim \t", "FuelTrim"},
                 {"Idle Speed", "IdleSpeed"},
                 {"idle speed", "idlespeed"},
                 {"\x01 A\tB \x7F", "A\tB"},
                 {"   ", ""},
                 {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(cmp::MatchName(c.name), c.match) << c.name;
}

// The result holds, for each current name, the index of its compare name or -1. A compare name is
// used once: in the fourth case the first "AB" takes index 1, so the last "AB" gets 2.
TEST(TCompareXVerForm, PairsByMatchFormInIndexOrder)
{
    using Names = std::vector<std::string>;
    const struct
    {
        Names current;
        Names compare;
        std::vector<int> pairs;
    } cases[] = {
        {{"Idle Speed"}, {"IdleSpeed"}, {0}},
        {{"Idle Speed"}, {"idle speed"}, {-1}},
        // Two compare names of one match form pair in index order.
        {{"AB", "A B"}, {"A B", "AB"}, {0, 1}},
        {{"AB", "X", "AB"}, {"Y", " A B ", "AB"}, {1, -1, 2}},
        // Empty and blank names pair with nothing.
        {{"", "  ", "Z"}, {"", "  ", "Z"}, {-1, -1, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cmp::PairByName(c.current, c.compare), c.pairs) << c.current.size();
}

// An empty unit is spelled "none" when the other side has one, but two empty units give an empty
// text. The window passes the other file's unit first, which is why its Res row reads "kPa vs
// none".
TEST(TCompareXVerForm, UnitsOfAPairNameBothWhenTheyDiffer)
{
    EXPECT_EQ(cmp::PairUnits("", "kPa"), "none vs kPa");
    EXPECT_EQ(cmp::PairUnits("psi", ""), "psi vs none");
    EXPECT_EQ(cmp::PairUnits("kPa", "kPa"), "kPa");
    EXPECT_EQ(cmp::PairUnits("", ""), "");
}

// Holds both sides of a comparison. The image refers to the definition it was built from, so it is
// declared after it and destroyed before it. The message recorder collects the boxes a window
// raises, which tests read back as texts.
class TCompareXVerFormWindow : public ::testing::Test
{
protected:
    // Fresh services first, so that every stand-in below enters itself in them.
    qyr::services::TestServices services{"Qyr Pro"};

    TCompareXVerFormWindow()
    {
        Populate(*cal.d);
        // Tenths in one byte, so raw 100 means 10.0. It is added after Populate's items, which
        // makes it the last option of the current definition, and before the image is asked for.
        ComConst<Stdcom> res = Item("Res", Byte(0, 0x18));
        res.Scale = 0.1f;
        res.Decimals = 1;
        AddOption(*cal.d, res);
        cal.Image();
        PopulateOther(*other);
        image = std::make_unique<IniMap<Stdcom>>(other.get());
    }
    // A window left open by a test still works on the calibration and the host, so it is closed
    // and freed here, before those members go. The guarded pointer is null if the window is gone
    // already.
    ~TCompareXVerFormWindow() override
    {
        if (watched)
            watched->close();
        DeleteClosed();
    }

    // Writes straight into the second image, with no undo step or cell state. The address is split
    // over two regions of 0x80 bytes: 0x85 becomes region 1, offset 5. After Open the image
    // pointer is empty, so this has to come first.
    void SetOther(int low, uint8_t byte)
    {
        const int region = low < 0x80 ? 0 : 1;
        image->RegionData(region)[std::size_t(low - region * 0x80)] = byte;
    }
    // The window over the other definition, which it takes over.
    cmp::TCompareXVerForm* Open()
    {
        // Both unique pointers are moved and left null, so a further window needs a new definition
        // and image. A window that finds nothing to show closes itself during construction, yet
        // the returned pointer can still be read until DeleteClosed runs.
        auto* form =
            new cmp::TCompareXVerForm("/cal/Other.V9.cal", "/cal/Mine.cal", std::move(other),
                                      std::move(image), CurrentCalibration(), &host, nullptr);
        watched = form;
        return form;
    }
    // Entry codes and list rows run in parallel, so a code's position is its row. The fatal
    // assertion needs a void function and leaves this helper only; the calling test goes on.
    static void Select(cmp::TCompareXVerForm& form, int32_t code)
    {
        const auto& codes = form.EntryCodes();
        const auto at = std::find(codes.begin(), codes.end(), code);
        ASSERT_NE(at, codes.end()) << code;
        form.ComboBox->setCurrentRow(int(at - codes.begin()));
    }
    // Selects whole rows, given as left, top, right, bottom. Grid rows count the header as row 0,
    // so the first data row is 1.
    static void SelectRows(cmp::TCompareXVerForm& form, int top, int bottom)
    {
        form.StringGrid->SetSelection({0, top, form.StringGrid->ColCount() - 1, bottom});
    }

    writes::Calibration cal;
    std::unique_ptr<Ini<Stdcom>> other =
        std::make_unique<Ini<Stdcom>>(nullptr, nullptr, 0, 0, 0, 0);
    std::unique_ptr<IniMap<Stdcom>> image;
    QPointer<cmp::TCompareXVerForm> watched;
    RecordingHost host;
    qyr::os::MessageRecorder boxes;
};

TEST_F(TCompareXVerFormWindow, ListsPairsThatDifferAndItemsOfOneSide)
{
    SetOther(0x11, 7);     // Opt1
    // Three kinds of difference are set up before opening: a plain byte, a changed value under a
    // name without a partner, and values that differ only once scales are applied.
    SetOther(0x14, 9);     // "Opt Four": not paired with Opt4
    SetOther(0x80 + 5, 4); // Fuel cell (1, 1): 2.0 in half steps, 0 here
    SetOther(0x18, 0x03);  // Res: 1004 hundredths, 10.04 against 0.0
    SetOther(0x19, 0xEC);
    cmp::TCompareXVerForm* form = Open();
    ASSERT_TRUE(form->IsShowing());
    EXPECT_EQ(form->windowTitle().toStdString(), "Differences between Mine and Other.V9");
    EXPECT_EQ(cmp::CompareXVerForms(), std::vector<QWidget*>{form});
    // "Accel" is table 1 and "Fuel" is map 0, which their codes carry in the low digits. "Warm"
    // holds the same cells on both sides and is not listed.
    EXPECT_EQ(form->EntryCodes(), (std::vector<int32_t>{0, 0x2001, 0x4000}));
    EXPECT_EQ(Texts(form->ComboBox),
              (std::vector<std::string>{"Options", "Accel table", "Fuel map"}));
    // Options: the pairs that differ, with their units.
    EXPECT_EQ(form->Shown().header,
              (std::vector<std::string>{"Option", "Other.V9", "Current File", "Units"}));
    // Opt4 and "Opt Four" share an address and differ in value, but pairing goes by name, so
    // neither shows here and each turns up on its own side page.
    EXPECT_EQ(Column(form->Shown(), 0), (std::vector<std::string>{"Opt1", "Res"}));
    EXPECT_EQ(form->Shown().rows[1].cells[3], "kPa vs none");
    // Only in the current calibration, and not in it.
    EXPECT_EQ(form->PageControl->tabText(1).toStdString(), "Only in Mine");
    EXPECT_EQ(form->PageControl->tabText(2).toStdString(), "Not in Mine");
    EXPECT_TRUE(form->PageControl->isTabVisible(1));
    EXPECT_TRUE(form->PageControl->isTabVisible(2));
    EXPECT_EQ(Texts(form->AddedOptionsBox), (std::vector<std::string>{"Opt2", "Opt4"}));
    EXPECT_EQ(Texts(form->AddedOtherBox), (std::vector<std::string>{"Fine table", "Fixed table"}));
    EXPECT_EQ(Texts(form->RemovedOptionsBox), (std::vector<std::string>{"Opt Four", "Extra"}));
    EXPECT_TRUE(Texts(form->RemovedOtherBox).empty());

    // A table of another length is listed whatever its cells hold, as one row.
    Select(*form, 0x2001);
    // 8 cells here against 6 there cannot be paired cell by cell, so one text row replaces the
    // grid, without a header, and Copy leaves the calibration alone.
    EXPECT_TRUE(form->Shown().differentSizes);
    EXPECT_EQ(form->StringGrid->CellText(0, 0), "Different sizes");
    EXPECT_EQ(form->StringGrid->FixedRows(), 0);
    form->Copycomparevalues1Click();
    EXPECT_EQ(host.changes, 0);
    EXPECT_EQ(form->EntryCodes().size(), 3u); // the entry stays

    // The map, through engineering units: 2.0 goes in as raw 2.
    Select(*form, 0x4000);
    // Only the differing cell of the 16 is listed. Raw 4 in half steps is 2.0, and the current map
    // counts whole units, so the copied byte is 2 and not 4. With no cell left that differs, the
    // map's entry disappears.
    ASSERT_EQ(form->Shown().rows.size(), 1u);
    EXPECT_EQ(form->Shown().rows[0].cells[2], "2.00");
    SelectRows(*form, 1, 1);
    form->Copycomparevalues1Click();
    EXPECT_EQ(cal.Image().RegionData(1)[5], 2);
    EXPECT_EQ(form->EntryCodes(), (std::vector<int32_t>{0, 0x2001}));
    form->show();
    WriteScreenshot(*form, "TCompareXVerForm");
    form->close();
    // The window leaves the list of open compare windows when it closes, while its object lives on
    // until the deferred delete is delivered.
    EXPECT_TRUE(cmp::CompareXVerForms().empty());
    DeleteClosed();
    EXPECT_TRUE(watched.isNull());
}

TEST_F(TCompareXVerFormWindow, ValuesCompareAtTheCurrentResolution)
{
    // 10.04 against 10.0 in tenths is no difference; against 10.1 it is, and Copy writes 10.0.
    const int res = cal.d->OptionCount() - 1;
    // 10.04 is brought to the current side's tenths before comparing: it rounds to 10.0, raw 100.
    // A current raw of 100 thus matches, and 101 (10.1) does not.
    const struct
    {
        uint8_t current;
        bool differs;
    } cases[] = {{100, false}, {101, true}};
    for (const auto& c : cases) {
        // The previous pass gave its definition and image to the window, so each pass builds both
        // anew before setting bytes.
        other = std::make_unique<Ini<Stdcom>>(nullptr, nullptr, 0, 0, 0, 0);
        PopulateOther(*other);
        image = std::make_unique<IniMap<Stdcom>>(other.get());
        SetOther(0x18, 0x03);
        SetOther(0x19, 0xEC);
        cal.SetByte(0x18, c.current);
        cmp::TCompareXVerForm* form = Open();
        ASSERT_TRUE(form->IsShowing()); // the table of another length differs anyway
        // The pairing shown keeps a partner index only for pairs that differ; Res drops to -1 when
        // its values agree, although the names match.
        EXPECT_EQ(form->Pairing().optionMatch[std::size_t(res)] >= 0, c.differs) << int(c.current);
        if (c.differs) {
            ASSERT_EQ(Column(form->Shown(), 0), std::vector<std::string>{"Res"});
            EXPECT_EQ(form->Shown().rows[0].cells[1], "10.04");
            SelectRows(*form, 1, 1);
            form->Copycomparevalues1Click();
            EXPECT_EQ(cal.ByteAt(0x18), 100);
            // Res was the one option that differed, so once it is copied the whole Options entry
            // goes and the table entry remains.
            EXPECT_EQ(Texts(form->ComboBox), std::vector<std::string>{"Accel table"});
        }
        form->close();
        DeleteClosed();
    }
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(TCompareXVerFormWindow, ReadOnlyOptionsAreNotWrittenAndEachCopyIsAnUndoStep)
{
    // Each option gets its own address as value, so a byte copied to the wrong place would show.
    // 0x12 is left out, as the second definition has no Opt2.
    for (int low : {0x10, 0x11, 0x13, 0x15})
        SetOther(low, uint8_t(low));
    cmp::TCompareXVerForm* form = Open();
    ASSERT_EQ(Column(form->Shown(), 0),
              (std::vector<std::string>{"Opt0", "Opt1", "Opt3", "Locked"}));
    // The count is taken before copying so that the steps can be measured as a difference. The
    // recording host ends a step at each CalibrationChanged.
    const int steps = cal.Image().GetUndo().StepCount();
    SelectRows(*form, 1, 4);
    form->Copycomparevalues1Click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Option 'Locked' is read-only."});
    EXPECT_EQ(cal.ByteAt(0x15), 0);
    for (int low : {0x10, 0x11, 0x13})
        EXPECT_EQ(cal.ByteAt(low), low);
    // Copied rows leave the grid because they no longer differ. The refused one stays, and it adds
    // no undo step either, hence three steps for four selected rows.
    EXPECT_EQ(Column(form->Shown(), 0), std::vector<std::string>{"Locked"});
    // Three values, three steps: one undo takes back the last only.
    Undo& undo = cal.Image().GetUndo();
    ASSERT_EQ(undo.StepCount(), steps + 3);
    // The step returned lists its changes with the bytes they replaced; writing those back is the
    // undo. Rows are copied from the top, so the last step belongs to Opt3 at 0x13.
    UndoVector* last = undo.StepBack();
    ASSERT_NE(last, nullptr);
    for (const UndoData* change = last->First(); change; change = last->Next())
        WriteRawByte(change->address, change->before);
    EXPECT_EQ(cal.ByteAt(0x13), 0);
    EXPECT_EQ(cal.ByteAt(0x10), 0x10);
    EXPECT_EQ(cal.ByteAt(0x11), 0x11);
}

TEST_F(TCompareXVerFormWindow, NothingDifferingClosesWithTheSidePagesHidden)
{
    // The same names and values: pages hidden, "No Differences".
    other = std::make_unique<Ini<Stdcom>>(nullptr, nullptr, 0, 0, 0, 0);
    // Built item for item like the current side, Res included, since one missing item would fill a
    // side page and bring its tab back.
    Populate(*other);
    ComConst<Stdcom> res = Item("Res", Byte(0, 0x18));
    res.Scale = 0.1f;
    res.Decimals = 1;
    AddOption(*other, res);
    image = std::make_unique<IniMap<Stdcom>>(other.get());
    cmp::TCompareXVerForm* form = Open();
    // The window has closed itself by now, but its controls can still be read because the delete
    // is pending.
    EXPECT_FALSE(form->IsShowing());
    EXPECT_FALSE(form->PageControl->isTabVisible(1));
    EXPECT_FALSE(form->PageControl->isTabVisible(2));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"No Differences"});
    EXPECT_TRUE(cmp::CompareXVerForms().empty());
    DeleteClosed();
    EXPECT_TRUE(watched.isNull());
}

TEST_F(TCompareXVerFormWindow, BlankCompareNamesPairNothing)
{
    other = std::make_unique<Ini<Stdcom>>(nullptr, nullptr, 0, 0, 0, 0);
    other->SetRegionCount(1);
    other->SetRegion(0, NamedRegion(0x00, 0x80, "Main"));
    AddOption(*other, Item("", Byte(0, 0x10)));
    AddOption(*other, Item("   ", Byte(0, 0x11)));
    image = std::make_unique<IniMap<Stdcom>>(other.get());
    // Were a blank name paired with Opt0 by position or address, this byte would show up as a
    // difference of 5 against 0.
    image->RegionData(0)[0x10] = 5;
    cmp::TCompareXVerForm* form = Open();
    // Items found on one side alone do not keep the window open; it takes a pair that differs. The
    // side lists are filled all the same, with names exactly as stored, blanks included.
    EXPECT_FALSE(form->IsShowing());
    EXPECT_EQ(Texts(form->RemovedOptionsBox), (std::vector<std::string>{"", "   "}));
    EXPECT_EQ(form->AddedOptionsBox->count(), cal.d->OptionCount());
    EXPECT_EQ(cal.ByteAt(0x10), 0);
    EXPECT_EQ(host.changes, 0);
}

// The demo against its second version, V2.20.
class TCompareXVerFormFiles : public calfiles::DemoTest
{
protected:
    // The base class prepares the demo files and services, so it runs first. Clearing the recorder
    // last drops whatever loading reported, and later checks see just the window's own boxes.
    void SetUp() override
    {
        DemoTest::SetUp();
        services.SetCaption("Qyr Pro");
        ASSERT_TRUE(LoadCalibrationFile(demo.calibration, CalLoadFlags::Current));
        boxes.Clear();
    }
    // Windows waiting for deletion are freed before the base class takes down what they were
    // opened on.
    void TearDown() override
    {
        DeleteClosed();
        DemoTest::TearDown();
    }
};

TEST_F(TCompareXVerFormFiles, TheSecondDemoVersionPairsByName)
{
    std::string definition, calibration;
    ASSERT_TRUE(
        qyr::samples::WriteSecondVersion(folder.path, registryFile, definition, calibration));
    // The ordinary difference window is given two files of different versions. It does not show
    // itself but passes them on, and HandedTo returns the window that took over.
    auto* compare = new cmp::TDifferenceForm(calibration, demo.calibration, CurrentCalibration(),
                                             nullptr, nullptr);
    EXPECT_FALSE(compare->IsShowing());
    cmp::TCompareXVerForm* form = compare->HandedTo();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->IsShowing()) << (boxes.Texts().empty() ? "" : boxes.Texts()[0]);
    EXPECT_EQ(form->windowTitle().toStdString(),
              "Differences between M4Sport.V2.10 and M4Sport220.V2.20");
    EXPECT_EQ(Texts(form->ComboBox)[0], "Options");
    EXPECT_EQ(Column(form->Shown(), 0), (std::vector<std::string>{"Rev Limit", "Launch RPM"}));
    // Idle Speed is called Idle Target Speed in V2.20. Names decide, so the renamed option counts
    // as one item missing on each side.
    EXPECT_EQ(Texts(form->AddedOptionsBox),
              (std::vector<std::string>{"Idle Speed", "Speed Pulses"}));
    EXPECT_EQ(Texts(form->RemovedOptionsBox),
              (std::vector<std::string>{"Idle Target Speed", "Antilag Gain"}));
    form->resize(500, 385);
    form->show();
    WriteScreenshot(*form, "TCompareXVerForm-Demo");
    EXPECT_TRUE(boxes.Texts().empty());
    form->close();
}
