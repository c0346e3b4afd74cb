// The calibration compare window offscreen: two images of one definition built in code (Verify
// compares the current image with a copy), and the demo calibration against files of it.
#include "calprog/compare/TDifferenceForm.h"
#include "calprog/compare/CompareWindows.h"
#include "calprog/compare/CopyValues.h"
#include "calprog/compare/TCompareXVerForm.h"
#include "calprog/compare/tests/CompareFixture.h"

#include "calprog/editors/EditBatch.h"
#include "calprog/editors/EditorHost.h"
#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/UserScalarSettings.h"
#include "calprog/model/WriteServices.h"
#include "calprog/model/tests/CalFilesFixture.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/tests/TestServices.h"
#include "tools/samples/CompareSamples.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QStyle>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>

namespace cmp = qyr::compare;
using qyr::os::MsgIcon;

using namespace comparefixture;

namespace {

std::vector<std::string> EntryTexts(const cmp::TDifferenceForm& form)
{
    std::vector<std::string> texts;
    for (int i = 0; i < form.ComboBox->count(); ++i)
        texts.push_back(form.ComboBox->item(i)->text().toStdString());
    return texts;
}

std::vector<std::string> Column(const cmp::EntryGrid& grid, int col)
{
    std::vector<std::string> cells;
    for (const auto& row : grid.rows)
        cells.push_back(row.cells.at(std::size_t(col)));
    return cells;
}

void DeleteClosed()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TDifferenceForm : public ::testing::Test
{
protected:
    // Fresh services first, so that every stand-in below enters itself in them.
    qyr::services::TestServices services{"Qyr Pro"};

    TDifferenceForm()
    {
        Populate(*cal.d);
        cal.Image();
    }
    ~TDifferenceForm() override { DeleteClosed(); }

    // A copy of the current image: the work map that Verify compares with.
    std::unique_ptr<IniMap<Stdcom>> Copy()
    {
        return std::make_unique<IniMap<Stdcom>>(&cal.Image());
    }
    // A byte of an image, in whichever region holds it.
    static void Set(IniMap<Stdcom>& image, int low, uint8_t byte)
    {
        const int region = low < 0x80 ? 0 : 1;
        image.RegionData(region)[std::size_t(low - region * 0x80)] = byte;
    }
    // Byte n of the "Maps" region of the current image.
    uint8_t MapByte(int n) { return cal.Image().RegionData(1)[std::size_t(n)]; }
    // The window on the copy, at the size it opens with.
    std::unique_ptr<cmp::TDifferenceForm> Open(std::unique_ptr<IniMap<Stdcom>> image)
    {
        auto form = std::make_unique<cmp::TDifferenceForm>(std::move(image), CurrentCalibration(),
                                                           &host, nullptr);
        form->resize(427, 311);
        return form;
    }
    static void Select(cmp::TDifferenceForm& form, int32_t code)
    {
        const auto& codes = form.EntryCodes();
        const auto at = std::find(codes.begin(), codes.end(), code);
        ASSERT_NE(at, codes.end()) << code;
        form.ComboBox->setCurrentRow(int(at - codes.begin()));
    }
    static void SelectRows(cmp::TDifferenceForm& form, int top, int bottom)
    {
        form.StringGrid->SetSelection({0, top, form.StringGrid->ColCount() - 1, bottom});
    }

    writes::Calibration cal;
    RecordingHost host;
    qyr::os::MessageRecorder boxes;
};

TEST_F(TDifferenceForm, ListsEveryKindOfDifferenceInOrderWithItsCode)
{
    auto image = Copy();
    Set(*image, 0x13, 9);             // option 3
    Set(*image, 0x34, 77);            // table 1 cell 4
    Set(*image, 0x80 + 1 * 4 + 2, 5); // map 0 cell (1, 2)
    Set(*image, 0x80 + 3 * 4 + 0, 6); // map 0 cell (3, 0)
    Set(*image, 0x50, 100);           // table 2 only below its display resolution
    const int speed = StreamCode(*cal.d->GetParam(0));
    Set(*image, 0x42, uint8_t(speed >> 8)); // stream entry 1: "Engine Speed"
    Set(*image, 0x43, uint8_t(speed));
    Set(*image, 0x7F, 1); // both checksums
    Set(*image, 0xFF, 2);
    auto form = Open(std::move(image));

    ASSERT_TRUE(form->IsShowing());
    EXPECT_EQ(EntryTexts(*form), (std::vector<std::string>{"Options", "Accel table", "Fuel map",
                                                           "DataStream", "Checksums"}));
    EXPECT_EQ(form->EntryCodes(), (std::vector<int32_t>{0, 0x2001, 0x4000, 2, 1}));
    EXPECT_EQ(cmp::DifferenceForms(), std::vector<QWidget*>{form.get()});
    EXPECT_TRUE(boxes.Texts().empty());

    // The first entry is shown: the option row, with the Verify labels.
    EXPECT_EQ(form->Shown().header,
              (std::vector<std::string>{"Option", "Workmap", "ECU", "Units"}));
    ASSERT_EQ(form->Shown().rows.size(), 1u);
    EXPECT_EQ(form->Shown().rows[0].cells, (std::vector<std::string>{"Opt3", "9", "0", ""}));
    EXPECT_FALSE(form->InfoPanel->isVisibleTo(form.get()));
    EXPECT_EQ(form->StringGrid->CellText(0, 1), "Opt3");

    Select(*form, 0x2001);
    EXPECT_EQ(form->Shown().header, (std::vector<std::string>{"Site", "Workmap", "ECU"}));
    ASSERT_EQ(form->Shown().rows.size(), 1u);
    EXPECT_EQ(form->Shown().rows[0].cells, (std::vector<std::string>{"40", "77", "0"}));
    EXPECT_TRUE(form->InfoPanel->isVisibleTo(form.get()));
    EXPECT_EQ(form->InfoLabel->text(), "Units : ");

    // Map rows run y outer, x inner.
    Select(*form, 0x4000);
    EXPECT_EQ(form->Shown().header,
              (std::vector<std::string>{"X Site", "Y Site", "Workmap", "ECU"}));
    EXPECT_EQ(Column(form->Shown(), 0), (std::vector<std::string>{"3", "1"}));
    EXPECT_EQ(Column(form->Shown(), 1), (std::vector<std::string>{"0", "2"}));
    EXPECT_EQ(form->InfoLabel->text(), "Units : ms");
    // Four columns share the grid's width.
    EXPECT_EQ(form->StringGrid->DefaultColWidth(), form->StringGrid->viewport()->width() / 4 - 1);

    Select(*form, 2);
    ASSERT_EQ(form->Shown().rows.size(), 1u);
    EXPECT_EQ(form->Shown().rows[0].cells,
              (std::vector<std::string>{"1", "Engine Speed", "Undefined"}));
    EXPECT_FALSE(form->StringGridContextPopup()); // Verify has no popup

    Select(*form, 1);
    EXPECT_EQ(form->Shown().header, (std::vector<std::string>{"Region", "Workmap", "ECU"}));
    EXPECT_EQ(Column(form->Shown(), 0), (std::vector<std::string>{"Main", "Maps"}));
    EXPECT_EQ(Column(form->Shown(), 1), (std::vector<std::string>{"1", "2"}));
    // Copy on the checksums does nothing.
    SelectRows(*form, 1, 2);
    form->Copycomparevalues1Click();
    EXPECT_EQ(form->Shown().rows.size(), 2u);
    EXPECT_EQ(host.changes, 0);
    WriteScreenshot(*form, "TDifferenceForm-Verify");
}

// The compare runs to the last cell: a table or map that differs only there is listed, and
// its grid shows that cell.
TEST_F(TDifferenceForm, ADifferenceInTheLastCellIsListedAndShown)
{
    const struct
    {
        const char* what;
        int byte;
        std::string entry;
        int32_t code;
        int item, x, y;
    } cases[] = {
        {"table", 0x27, "Warm table", 0x2000, 7, -1, -1},        // cell 7 of 8
        {"map", 0x80 + 3 * 4 + 3, "Fuel map", 0x4000, -1, 3, 3}, // cell (3, 3) of 4 x 4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto image = Copy();
        Set(*image, c.byte, 42);
        auto form = Open(std::move(image));
        ASSERT_TRUE(form->IsShowing());
        EXPECT_EQ(EntryTexts(*form), std::vector<std::string>{c.entry});
        EXPECT_EQ(form->EntryCodes(), std::vector<int32_t>{c.code});
        ASSERT_EQ(form->Shown().rows.size(), 1u);
        EXPECT_EQ(form->Shown().rows[0].item, c.item);
        EXPECT_EQ(form->Shown().rows[0].x, c.x);
        EXPECT_EQ(form->Shown().rows[0].y, c.y);
        EXPECT_EQ(form->Shown().rows[0].cells.back(), "0");
    }
}

TEST_F(TDifferenceForm, ChecksumsHaveNoPopupInAFileCompare)
{
    // The popup's rule by entry, on the plain grid state: the checksum and stream grids copy
    // nothing, and only the checksums keep the popup closed.
    auto image = Copy();
    Set(*image, 0x7F, 1);
    Set(*image, 0xFF, 2);
    const cmp::CompareSides sides{cal.d, CurrentIniMap(), cal.d, image.get()};
    const auto grid = cmp::BuildEntryGrid(sides, cmp::EntryCode::Checksums, "B", "A");
    EXPECT_EQ(grid.rows.size(), 2u);
    EXPECT_FALSE(grid.copyable);
    EXPECT_EQ(cmp::CopyRows(&host, sides, cmp::EntryCode::Checksums, grid, 0, 1).written, 0);
}

TEST_F(TDifferenceForm, CopyingTheOptionRowsWritesEachAndShowsTheNextEntry)
{
    writes::Windows views;
    views.Option("Options");
    auto image = Copy();
    Set(*image, 0x11, 4);
    Set(*image, 0x13, 9);
    Set(*image, 0x21, 3);
    auto form = Open(std::move(image));
    ASSERT_EQ(form->Shown().rows.size(), 2u);
    const int stepsBefore = cal.Image().GetUndo().StepCount();
    SelectRows(*form, 1, 2);
    form->Copycomparevalues1Click();

    EXPECT_EQ(cal.ByteAt(0x11), 4);
    EXPECT_EQ(cal.ByteAt(0x13), 9);
    EXPECT_EQ(views.log, (writes::CallLog{"Options.Option(1)", "Options.Option(3)"}));
    EXPECT_EQ(host.changes, 1);
    EXPECT_EQ(cal.Image().GetUndo().StepCount(), stepsBefore + 1);
    // The options entry is gone; the table entry took its place.
    EXPECT_EQ(EntryTexts(*form), std::vector<std::string>{"Warm table"});
    EXPECT_EQ(form->Shown().header[0], "Site");
    EXPECT_TRUE(boxes.Texts().empty());

    // Its last row copied, the window says so and closes.
    QPointer<cmp::TDifferenceForm> watched(form.get());
    SelectRows(*form, 1, 1);
    form->Copycomparevalues1Click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"No further Differences"});
    EXPECT_TRUE(cmp::DifferenceForms().empty());
    form.release();
    DeleteClosed();
    EXPECT_TRUE(watched.isNull());
}

TEST_F(TDifferenceForm, ReadOnlyItemsAreNotWritten)
{
    auto image = Copy();
    Set(*image, 0x10, 1);
    Set(*image, 0x15, 2); // "Locked"
    Set(*image, 0x12, 3);
    Set(*image, 0x58, 4); // table "Fixed"
    auto form = Open(std::move(image));

    ASSERT_EQ(Column(form->Shown(), 0), (std::vector<std::string>{"Opt0", "Opt2", "Locked"}));
    // A selection starting on a read-only option copies nothing.
    SelectRows(*form, 3, 3);
    form->Copycomparevalues1Click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Option 'Locked' is read-only."});
    EXPECT_EQ(boxes.Boxes()[0].icon, MsgIcon::Information);
    EXPECT_EQ(cal.ByteAt(0x15), 0);
    EXPECT_EQ(host.changes, 0);
    EXPECT_EQ(form->Shown().rows.size(), 3u);
    // One reaching it copies the rows above it, and only they leave the grid.
    boxes.Clear();
    SelectRows(*form, 2, 3);
    form->Copycomparevalues1Click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Option 'Locked' is read-only."});
    EXPECT_EQ(cal.ByteAt(0x12), 3);
    EXPECT_EQ(cal.ByteAt(0x15), 0);
    EXPECT_EQ(Column(form->Shown(), 0), (std::vector<std::string>{"Opt0", "Locked"}));

    boxes.Clear();
    Select(*form, 0x2003);
    const auto before = form->Shown().rows.size();
    SelectRows(*form, 1, 1);
    form->Copycomparevalues1Click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"This table is read only"});
    EXPECT_EQ(cal.ByteAt(0x58), 0);
    EXPECT_EQ(form->Shown().rows.size(), before);
}

TEST_F(TDifferenceForm, ARefusedWriteKeepsItsRowAndIsCounted)
{
    PickyLink link;
    link.refusedCell = 2;
    host.link = &link;
    auto image = Copy();
    for (int n = 1; n <= 3; ++n)
        Set(*image, 0x20 + n, uint8_t(10 * n));
    auto form = Open(std::move(image));
    ASSERT_EQ(form->Shown().rows.size(), 3u);
    SelectRows(*form, 1, 3);
    form->Copycomparevalues1Click();

    EXPECT_EQ(cal.ByteAt(0x21), 10);
    EXPECT_EQ(cal.ByteAt(0x22), 0);
    EXPECT_EQ(cal.ByteAt(0x23), 30);
    ASSERT_EQ(form->Shown().rows.size(), 1u);
    EXPECT_EQ(form->Shown().rows[0].item, 2);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "1 values could not be written");
    EXPECT_EQ(shown[0].caption, "Qyr Pro");
    EXPECT_EQ(shown[0].icon, MsgIcon::Warning);
}

TEST_F(TDifferenceForm, AnOnlineCopyKeepsTheRowsTheEcuHasNotAnswered)
{
    QueueLink link;
    host.link = &link;
    host.answered = 5;
    auto image = Copy();
    for (int cell = 0; cell < 16; ++cell)
        Set(*image, 0x80 + cell, uint8_t(cell + 1));
    auto form = Open(std::move(image));
    Select(*form, 0x4000);
    ASSERT_EQ(form->Shown().rows.size(), 16u);
    SelectRows(*form, 1, 16);
    form->Copycomparevalues1Click();

    // Nothing reached the image but what the ECU answered during the wait.
    EXPECT_EQ(link.queue.size(), 11u);
    EXPECT_EQ(form->Shown().rows.size(), 11u);
    EXPECT_EQ(host.changes, 1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                                 qyr::editors::NotConfirmedText(qyr::editors::BatchWindow::Map)});
    // The rest answered, the next copy leaves nothing, and the entry goes.
    while (!link.queue.empty())
        link.CompleteNext();
    boxes.Clear();
    form->ComboBoxClick();
    EXPECT_EQ(form->Shown().rows.size(), 0u);
}

TEST_F(TDifferenceForm, OneUndoTakesBackACopiedMapBlock)
{
    auto image = Copy();
    for (int x = 1; x < 3; ++x)
        for (int y = 1; y < 3; ++y)
            Set(*image, 0x80 + x * 4 + y, uint8_t(20 + x * 4 + y));
    auto form = Open(std::move(image));
    Select(*form, 0x4000);
    ASSERT_EQ(form->Shown().rows.size(), 4u);
    const int steps = cal.Image().GetUndo().StepCount();
    SelectRows(*form, 1, 4);
    form->Copycomparevalues1Click();
    for (int x = 1; x < 3; ++x)
        for (int y = 1; y < 3; ++y)
            EXPECT_EQ(MapByte(x * 4 + y), 20 + x * 4 + y);
    Undo& undo = cal.Image().GetUndo();
    ASSERT_EQ(undo.StepCount(), steps + 1);
    UndoVector* step = undo.StepBack();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->Count(), 4u);
    for (const UndoData* change = step->First(); change; change = step->Next()) {
        EXPECT_EQ(change->before, 0);
        WriteRawByte(change->address, change->before);
    }
    for (int x = 1; x < 3; ++x)
        for (int y = 1; y < 3; ++y)
            EXPECT_EQ(MapByte(x * 4 + y), 0);
}

TEST_F(TDifferenceForm, EqualImagesSayNoDifferencesAndClose)
{
    auto* form = new cmp::TDifferenceForm(Copy(), CurrentCalibration(), &host, nullptr);
    QPointer<cmp::TDifferenceForm> watched(form);
    EXPECT_FALSE(form->IsShowing());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Verification Complete - No differences"});
    EXPECT_EQ(boxes.Boxes()[0].icon, MsgIcon::Information);
    EXPECT_TRUE(cmp::DifferenceForms().empty());
    DeleteClosed();
    EXPECT_TRUE(watched.isNull());
}

TEST_F(TDifferenceForm, TableAxisColumnFollowsTheAxisKind)
{
    EXPECT_EQ(cmp::TableSiteText(*cal.d, cal.Image(), 1, 3), "30");
    // An axis kind beyond the known ones leaves the column empty.
    TableConst<Stdcom> odd;
    odd.Com = Item("Odd", Byte(0, 0x60));
    odd.Count = 2;
    odd.AxisKind = 3;
    Add(*cal.d, std::make_unique<Table<Stdcom>>(odd), &Ini<Stdcom>::TableCount,
        &Ini<Stdcom>::SetTableCount, &Ini<Stdcom>::SetTable);
    EXPECT_EQ(cmp::TableSiteText(*cal.d, cal.Image(), 4, 1), "");
    // Start and step held by options: 2 + n x 5.
    TableConst<Stdcom> byOptions;
    byOptions.Com = Item("ByOptions", Byte(0, 0x62));
    byOptions.Count = 2;
    byOptions.AxisKind = 1;
    byOptions.AxisStart = 0; // Opt0
    byOptions.AxisStep = 1;  // Opt1
    Add(*cal.d, std::make_unique<Table<Stdcom>>(byOptions), &Ini<Stdcom>::TableCount,
        &Ini<Stdcom>::SetTableCount, &Ini<Stdcom>::SetTable);
    cal.SetByte(0x10, 2);
    cal.SetByte(0x11, 5);
    EXPECT_EQ(cmp::TableSiteText(*cal.d, cal.Image(), 5, 3), "17");
}

TEST_F(TDifferenceForm, TheLastStreamWordNeverReadsPastItsRegion)
{
    // A stream whose last entry's second byte would be the first byte of the next region.
    cal.d->SetDataStream(std::make_unique<DataStream<Stdcom>>("Stream", "", Word(0, 0x7C), 0, 2));
    cal.SetByte(0x7E, 0x12);
    cal.SetByte(0x7F, 0x34);
    EXPECT_EQ(cmp::StreamWord(*cal.d, cal.Image(), 1), 0x1234);
    cal.d->SetDataStream(std::make_unique<DataStream<Stdcom>>("Stream", "", Word(0, 0x7D), 0, 2));
    cal.SetByte(0x7F, 0x56);
    // Entry 1 starts on the region's last byte: its second byte reads as 0.
    EXPECT_EQ(cmp::StreamWord(*cal.d, cal.Image(), 1), 0x5600);
}

// A file compare's sides: a definition of the window's own whose variable scalar takes its
// source from its own image.
TEST_F(TDifferenceForm, ScalarsWithAnOptionSourceAreComparedOnBaseValues)
{
    // Option 0 feeds a variable scalar that shows option 2; option 1 is shown through a
    // fixed scalar that halves.
    auto addScalars = [](Ini<Stdcom>& d) {
        auto variable = std::make_unique<User>("Flow", "l/h", 1.0f, 0.0f, 1, 0, 0);
        variable->SetVariable(1);
        variable->SetVariableMultiplier(1);
        variable->SetMultSource(0);
        Add(d, std::move(variable), &Ini<Stdcom>::UserCount, &Ini<Stdcom>::SetUserCount,
            &Ini<Stdcom>::SetUser);
        Add(d, std::make_unique<User>("Half", "h", 0.5f, 0.0f, 1, 1, 0), &Ini<Stdcom>::UserCount,
            &Ini<Stdcom>::SetUserCount, &Ini<Stdcom>::SetUser);
        d.GetOption(2)->SetUserIndex(0);
        d.GetOption(2)->SetUser(d.GetUser(0));
        d.GetOption(1)->SetUserIndex(1);
        d.GetOption(1)->SetUser(d.GetUser(1));
    };
    addScalars(*cal.d);
    Ini<Stdcom> other(nullptr, nullptr, 0, 0, 0, 0);
    Populate(other);
    addScalars(other);
    other.GetUser(1)->SetMultiplier(3.0f); // as the file had it; the user's is 0.5
    cal.SetByte(0x10, 2);
    cal.SetByte(0x11, 6);
    cal.SetByte(0x12, 5);
    UpdateUserScalars();
    IniMap<Stdcom> image(&other);
    image.RegionData(0)[0x10] = 4; // the variable scalar's source differs
    image.RegionData(0)[0x11] = 6; // the same base values
    image.RegionData(0)[0x12] = 5;
    UpdateUserScalarsOf(&other, &image);
    const cmp::CompareSides sides{cal.d, CurrentIniMap(), &other, &image};

    // Only option 0 differs in base values, whatever the scalars of either side make of the
    // others.
    {
        const cmp::BaseValues base(sides);
        EXPECT_FALSE(cal.d->GetUser(0)->IsEnabled());
        EXPECT_FALSE(other.GetUser(1)->IsEnabled());
        const auto entries = cmp::CompareCalibrations(sides);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].text, "Options");
        EXPECT_EQ(Column(cmp::BuildEntryGrid(sides, 0, "File", "Current"), 0),
                  std::vector<std::string>{"Opt0"});
    }
    EXPECT_TRUE(cal.d->GetUser(0)->IsEnabled());
    EXPECT_TRUE(other.GetUser(1)->IsEnabled());

    // Shown through the scalars, with the user's settings on both sides: option 1 halves alike
    // on both; option 2 follows each side's own source.
    cmp::TakeUserSettings(*cal.d, other);
    EXPECT_FLOAT_EQ(other.GetUser(1)->Multiplier(), 0.5f);
    const auto grid = cmp::BuildEntryGrid(sides, 0, "File", "Current");
    EXPECT_EQ(Column(grid, 0), (std::vector<std::string>{"Opt0", "Opt2"}));
    EXPECT_EQ(grid.rows[1].cells[1], "20");
    EXPECT_EQ(grid.rows[1].cells[2], "10");
    EXPECT_EQ(grid.rows[1].cells[3], "l/h");
}

// The demo calibration compared with files of the demo ECU.
class TDifferenceFormFiles : public calfiles::DemoTest
{
protected:
    void SetUp() override
    {
        DemoTest::SetUp();
        services.SetCaption("Qyr Pro");
        ASSERT_TRUE(LoadCalibrationFile(demo.calibration, CalLoadFlags::Current));
        boxes.Clear();
    }
    void TearDown() override
    {
        DeleteClosed();
        DemoTest::TearDown();
    }
    RecordingHost host;
};

TEST_F(TDifferenceFormFiles, TheTunedCalibrationDiffersWhereItWasTuned)
{
    auto* form = new cmp::TDifferenceForm(demo.tuned, demo.calibration, CurrentCalibration(), &host,
                                          nullptr);
    QPointer<cmp::TDifferenceForm> watched(form);
    ASSERT_TRUE(form->IsShowing());
    EXPECT_TRUE(form->FromFile());
    EXPECT_EQ(form->CompareLabel(), "M4Sport-tuned.V2.10");
    EXPECT_EQ(form->CurrentLabel(), "M4Sport.V2.10");
    EXPECT_EQ(EntryTexts(*form), (std::vector<std::string>{"Options", "Warmup Enrichment table",
                                                           "Fuel map", "Checksums"}));
    EXPECT_EQ(Column(form->Shown(), 0),
              (std::vector<std::string>{"Rev Limit", "Launch RPM", "Idle Speed"}));
    EXPECT_EQ(form->Shown().header[1], "M4Sport-tuned.V2.10");
    EXPECT_TRUE(form->StringGridContextPopup());
    form->ComboBox->setCurrentRow(2);
    EXPECT_EQ(form->Shown().rows.size(), 16u);
    form->show();
    WriteScreenshot(*form, "TDifferenceForm");
    form->ComboBox->setCurrentRow(3);
    EXPECT_FALSE(form->StringGridContextPopup());
    EXPECT_TRUE(boxes.Texts().empty());
    form->close();
    EXPECT_TRUE(cmp::DifferenceForms().empty());
    DeleteClosed();
    EXPECT_TRUE(watched.isNull());
}

// Opened at its own size, the window shows every entry and every cell whole: the list is as
// wide as its longest entry, each column as wide as its widest text, and the columns fit in.
// The columns share the grid's width equally, so the window opens wide enough for the widest
// entry's texts to show whole in every column.
TEST_F(TDifferenceFormFiles, OpensWideEnoughForEveryCellWhole)
{
    auto* form = new cmp::TDifferenceForm(demo.tuned, demo.calibration, CurrentCalibration(), &host,
                                          nullptr);
    ASSERT_TRUE(form->IsShowing());
    form->show();
    QCoreApplication::processEvents();
    const QFontMetrics metrics(form->StringGrid->font());
    for (int entry = 0; entry < form->ComboBox->count(); ++entry) {
        form->ComboBox->setCurrentRow(entry);
        QCoreApplication::processEvents();
        auto* grid = form->StringGrid;
        int total = 0;
        for (int col = 0; col < grid->ColCount(); ++col) {
            total += grid->ColWidth(col) + grid->GridLineWidth();
            for (int row = 0; row < grid->RowCount(); ++row) {
                const QString text = grid->CellText(col, row);
                EXPECT_GE(grid->ColWidth(col), metrics.horizontalAdvance(text) + 4)
                    << entry << ": " << text.toStdString();
            }
        }
        EXPECT_LE(total, grid->viewport()->width()) << entry;
    }
    form->ComboBox->setCurrentRow(0);
    WriteScreenshot(*form, "TDifferenceForm-OwnSize");
    form->close();
}

// Both compare windows open with their entry list as wide as its longest entry (the Copy button
// under it alike): every entry shows whole beside a scroll bar.
TEST_F(TDifferenceFormFiles, EntryListsShowEveryEntryWhole)
{
    std::string definition, second;
    ASSERT_TRUE(qyr::samples::WriteSecondVersion(folder.path, registryFile, definition, second));
    const struct
    {
        const char* window;
        std::string file;
    } cases[] = {{"TDifferenceForm", demo.tuned}, {"TCompareXVerForm", second}};
    for (const auto& c : cases) {
        auto* compare = new cmp::TDifferenceForm(c.file, demo.calibration, CurrentCalibration(),
                                                 &host, nullptr);
        QWidget* form = compare;
        QListWidget* list = compare->ComboBox;
        QWidget* copy = compare->CopyButton;
        if (cmp::TCompareXVerForm* cross = compare->HandedTo()) {
            form = cross;
            list = cross->ComboBox;
            copy = cross->CopyButton;
        }
        ASSERT_EQ(form->metaObject()->className(), "qyr::compare::" + std::string(c.window));
        form->show();
        QCoreApplication::sendPostedEvents();
        ASSERT_GE(list->count(), 3) << c.window;
        EXPECT_EQ(copy->width(), list->width()) << c.window;
        const QStyle& style = *list->style();
        const int margins =
            2 * (style.pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        const int room = list->width() - 2 * list->frameWidth() -
                         style.pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
        for (int i = 0; i < list->count(); ++i) {
            const QString entry = list->item(i)->text();
            EXPECT_LE(list->fontMetrics().horizontalAdvance(entry) + margins, room)
                << c.window << ": " << entry.toStdString();
        }
        WriteScreenshot(*form, QString::fromLatin1(c.window) + "-Entries");
        form->close();
        DeleteClosed();
    }
}

TEST_F(TDifferenceFormFiles, TheSameFileSaysNoDifferences)
{
    auto* form = new cmp::TDifferenceForm(demo.calibration, demo.calibration, CurrentCalibration(),
                                          &host, nullptr);
    QPointer<cmp::TDifferenceForm> watched(form);
    EXPECT_FALSE(form->IsShowing());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"No Differences"});
    EXPECT_TRUE(cmp::DifferenceForms().empty());
    DeleteClosed();
    EXPECT_TRUE(watched.isNull());
}

TEST_F(TDifferenceFormFiles, AnotherVersionGoesToTheCrossVersionWindow)
{
    std::string definition, calibration;
    ASSERT_TRUE(
        qyr::samples::WriteSecondVersion(folder.path, registryFile, definition, calibration));
    auto* form = new cmp::TDifferenceForm(calibration, demo.calibration, CurrentCalibration(),
                                          &host, nullptr);
    EXPECT_FALSE(form->IsShowing());
    ASSERT_NE(form->HandedTo(), nullptr);
    std::unique_ptr<cmp::TCompareXVerForm> other(form->HandedTo());
    EXPECT_EQ(std::string(other->CompareDef()->EcuVersion()), "V2.20");
    EXPECT_EQ(other->windowTitle().toStdString(),
              "Differences between M4Sport.V2.10 and M4Sport220.V2.20");
    EXPECT_TRUE(cmp::DifferenceForms().empty());
    EXPECT_EQ(cmp::CompareXVerForms(), std::vector<QWidget*>{other.get()});
    EXPECT_TRUE(boxes.Texts().empty());
    other.reset();
    EXPECT_TRUE(cmp::CompareXVerForms().empty());
}

TEST_F(TDifferenceFormFiles, AFileThatIsNoCalibrationOpensNoWindow)
{
    const std::string junk = folder.File("junk.cal");
    std::ofstream(junk) << "no calibration";
    EXPECT_THROW(cmp::TDifferenceForm(junk, demo.calibration, CurrentCalibration(), &host, nullptr),
                 std::runtime_error);
    EXPECT_EQ(boxes.Texts().size(), 1u);
    EXPECT_TRUE(cmp::DifferenceForms().empty());
}
