// Conversion templates: reading them, applying their entries to two definitions built in code,
// and the front window over the demo (V2.10 converted to V2.20 by the demo template).
#include "calprog/compare/TConvFrontForm.h"
#include "calprog/compare/ConversionTemplate.h"
#include "calprog/compare/tests/CompareFixture.h"

#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/tests/CalFilesFixture.h"
#include "calprog/services/tests/TestServices.h"
#include "platform/os/testsupport/BadFiles.h"
#include "tools/samples/CompareSamples.h"
#include "tools/samples/ConversionTemplateSample.h"
#include "tools/samples/DemoFiles.h"

#include <QListWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace cmp = qyr::compare;
namespace smp = qyr::samples;
using namespace comparefixture;
using qyr::os::MsgAnswer;

namespace {

// Checks conversion templates at three levels: reading them from a file, applying entries to a
// source and a target definition, and running the front window. Small helpers build entries in
// memory for the apply tests, which fill the current slot as target and the compare slot as source
// and then read the target's cells back. The window tests instead write template files into a
// registered folder before constructing the form, since its constructor does the listing. A fake
// host answers the file and save dialogs, and after each run both calibration slots must be empty
// again.
cmp::TemplateEntry Raw(int from)
{
    cmp::TemplateEntry e;
    e.rawCopy = from;
    return e;
}

// Fills one of two source indexes: the plain value copy, or the expression copy, which may carry
// an expression. Without an expression the second kind acts as a value copy too.
cmp::TemplateEntry Value(int from, std::optional<std::string> expression = {}, bool plain = false)
{
    cmp::TemplateEntry e;
    (plain ? e.valueCopy : e.expressionCopy) = from;
    e.expression = std::move(expression);
    return e;
}

// The number is raw and no scale is applied to it; -2 put into a byte option reads back as 254.
cmp::TemplateEntry Fixed(int16_t raw)
{
    cmp::TemplateEntry e;
    e.fixed = raw;
    return e;
}

// An empty optional stands for a list child that has no value of its own, which is different from
// a stored 0.
cmp::TemplateEntry CellList(std::vector<std::optional<int16_t>> cells)
{
    cmp::TemplateEntry e;
    e.cells = std::move(cells);
    return e;
}

} // namespace

TEST(ConvFront, ReaderTakesTheHeaderCaptionAndEveryKindOfEntry)
{
    calfiles::Folder folder;
    // The types are padded to 8 characters. The identity keeps the padding, 8 + 5 = 13 characters,
    // while the caption trims it. The empty last argument leaves the template without a
    // description, so the caption is made from the two versions.
    auto root = smp::ConversionTemplateTree("QYRM4   ", "V1.00", "QYRM5   ", "V2.00", "");
    auto& to = smp::TemplateTo(root);
    to.Add(smp::RawCopyEntry(smp::OptionEntry, 3));
    to.Add(smp::ExpressionEntry(smp::OptionEntry, 1, "x*2"));
    to.Add(smp::FixedEntry(smp::OptionEntry, -5));
    // One entry carrying two kinds of copy: the reader keeps both indexes, and which one wins is
    // decided when the template is applied.
    auto both = smp::RawCopyEntry(smp::TableEntry, 2);
    both.Set(qyr::samples::I32(10010, 4));
    to.Add(both);
    to.Add(smp::CellListEntry(smp::TableEntry, {7, 8, 9}));
    to.Add(smp::ValueCopyEntry(smp::MapEntry, 0));
    const std::string file = folder.File("plain.cvt");
    ASSERT_TRUE(smp::WriteVelmoraTree(root, file));

    cmp::ConversionTemplate t;
    ASSERT_TRUE(cmp::ReadConversionTemplate(file, t));
    EXPECT_EQ(t.Caption(), "'QYRM4 V1.00' to 'QYRM5 V2.00'");
    EXPECT_EQ(t.FromIdentity(), std::string("QYRM4   V1.00"));
    ASSERT_EQ(t.options.size(), 3u);
    EXPECT_EQ(t.options[0].rawCopy, 3);
    EXPECT_EQ(t.options[1].expressionCopy, 1);
    EXPECT_EQ(t.options[1].expression, "x*2");
    EXPECT_EQ(t.options[2].fixed, -5);
    ASSERT_EQ(t.tables.size(), 2u);
    EXPECT_EQ(t.tables[0].rawCopy, 2);
    EXPECT_EQ(t.tables[0].expressionCopy, 4);
    EXPECT_EQ(t.tables[1].cells, (std::vector<std::optional<int16_t>>{7, 8, 9}));
    ASSERT_EQ(t.maps.size(), 1u);
    EXPECT_EQ(t.maps[0].valueCopy, 0);

    // A description names the template; the header read alone has no entries.
    root = smp::ConversionTemplateTree("QYRM4   ", "V1.00", "QYRM5   ", "V2.00", "Road to race");
    ASSERT_TRUE(smp::WriteVelmoraTree(root, file));
    // The same object is read into again. Its three options from the first read must be gone, so
    // the reader clears old entries even when it stops after the header.
    ASSERT_TRUE(cmp::ReadConversionTemplate(file, t, false));
    EXPECT_EQ(t.Caption(), "Road to race");
    EXPECT_TRUE(t.options.empty());

    // Without TO (or FROM) the file is no template.
    ASSERT_TRUE(smp::RemoveNode(root, "to"));
    ASSERT_TRUE(smp::WriteVelmoraTree(root, file));
    EXPECT_FALSE(cmp::ReadConversionTemplate(file, t));
}

TEST(ConvFront, EntriesCopyRawValuesOverTheCellsBothItemsHave)
{
    // Sides puts the target in the current slot and the source in the compare slot. Items have to
    // be added before Images, which builds both images from the finished definitions.
    Sides s;
    AddTable(*s.source, Item("Ten", Byte(0, 0x00)), 10);
    AddTable(*s.target, Item("Sixteen", Byte(0, 0x00)), 16);
    AddMap(*s.source, Item("Small", Byte(1, 0x00)), 8, 8);
    AddMap(*s.target, Item("Large", Byte(1, 0x00)), 12, 10);
    s.Images();
    // Every source cell gets a value other than 0, so a target cell that still reads 0 was not
    // written.
    for (int n = 0; n < 10; ++n)
        s.SetSource(Byte(0, n), 100 + n);
    for (int n = 0; n < 64; ++n)
        s.SetSource(Byte(1, n), n + 1);

    cmp::ConversionTemplate t;
    t.tables = {Raw(0)};
    t.maps = {Raw(0)};
    EXPECT_TRUE(
        cmp::ApplyConversionTemplate(t, *s.target, *CurrentIniMap(), *s.source, *CompareIniMap())
            .empty());
    // The source has 10 cells and the target 16: cells 0 to 9 become 100 to 109 and the other six
    // keep their 0.
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(s.TargetCell(0, n), n < 10 ? 100 + n : 0) << n;
    for (int x = 0; x < 12; ++x)
        for (int y = 0; y < 10; ++y) {
            // The indexes are clamped to 7 so that the source is read within its 8 x 8 cells.
            // Beyond them the value read is ignored and 0 is expected.
            int raw = 0;
            CompareIniMap()->ReadMapCell(*s.source->GetMap(0), unsigned(std::min(x, 7)),
                                         unsigned(std::min(y, 7)), raw);
            EXPECT_EQ(s.TargetMapCell(0, x, y), x < 8 && y < 8 ? raw : 0) << x << "," << y;
        }
    // Straight into the image: no undo step, the cells stay Unchanged.
    EXPECT_FALSE(CurrentIniMap()->GetUndo().CanUndo());
    // Starts at a value other than the expected 0, so a read that left the state untouched would
    // be noticed.
    int state = -1;
    int raw = 0;
    CurrentIniMap()->ReadTableCell(*s.target->GetTable(0), 0, raw, &state);
    EXPECT_EQ(state, 0);
}

TEST(ConvFront, ValueCopiesExpressionsFixedValuesAndCellLists)
{
    Sides s;
    // Source options hold raw 30 at a scale of 0.1 (3.0); targets are unscaled.
    for (int i = 0; i < 3; ++i)
        AddOption(*s.source, Scaled("S" + std::to_string(i), Byte(0, 0x10 + i), 0.1f, true));
    // Entries go by position: case i is applied to target option i, and expected is the raw value
    // found there, which equals the real value because the targets are unscaled.
    const struct
    {
        cmp::TemplateEntry entry;
        int expected;
        bool failed;
    } cases[] = {
        {Value(0, "1+x*2"), 8, false},       // strictly left to right: (1+3)*2
        {Value(0, "x/0"), 3, false},         // a division by zero divides by one
        {Value(0, "x^2"), 0, true},          // illegal: 0 and a notes line
        {Value(0), 3, false},                // 10010 without 2002 is a value copy
        {Value(0, "x*100", true), 3, false}, // 10009 ignores an expression
        {[] {
             // The two copies would give different results: the raw byte 30, or 3.0 * 2 = 6
             // through the expression. Reading 30 proves which is tried first.
             auto e = Raw(0);
             e.expressionCopy = 1;
             e.expression = "x*2";
             return e;
         }(),
         30, false}, // 10000 before 10010
        {Fixed(-2), 254, false},
        {Raw(7), 0, false}, // no such source option
        {Raw(-1), 0, false},
        {cmp::TemplateEntry{}, 0, false}, // no value at all
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        AddOption(*s.target, Item("T" + std::to_string(i), Byte(0, 0x40 + int(i))));
    AddTable(*s.target, Item("Five", Byte(0, 0x60)), 5);
    AddTable(*s.target, Item("Gaps", Byte(0, 0x70)), 4);
    AddMap(*s.target, Item("Grid", Byte(1, 0x00)), 2, 3);
    // The images come after the last option, table and map, and the source bytes after the images,
    // since there is nothing to write into before.
    s.Images();
    for (int i = 0; i < 3; ++i)
        s.SetSource(Byte(0, 0x10 + i), 30);

    cmp::ConversionTemplate t;
    for (const auto& c : cases)
        t.options.push_back(c.entry);
    // Ten options take the ten cases, so this entry has index 10 and no target. It is passed over
    // without a line in the failures.
    t.options.push_back(Fixed(9)); // beyond the target's options: ignored
    t.tables = {CellList({1, 2, 3}), CellList({std::nullopt, 5, std::nullopt, 6})};
    t.maps = {CellList({1, 2, 3, 4})};
    const auto failures =
        cmp::ApplyConversionTemplate(t, *s.target, *CurrentIniMap(), *s.source, *CompareIniMap());
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(s.TargetOption(int(i)), cases[i].expected) << i;
    // One line for the one illegal expression, naming the target option and not the source.
    // Missing sources and empty entries leave 0 without being reported.
    EXPECT_EQ(failures, std::vector<std::string>{"Expression failed for T2: x^2"});
    // A short list repeats its last value; a child without a value repeats the cell before
    // it (0 before the first value).
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(s.TargetCell(0, n), std::min(n + 1, 3)) << n;
    EXPECT_EQ(s.TargetCell(1, 0), 0);
    EXPECT_EQ(s.TargetCell(1, 1), 5);
    EXPECT_EQ(s.TargetCell(1, 2), 5);
    EXPECT_EQ(s.TargetCell(1, 3), 6);
    // Maps column by column: x outer, y inner.
    EXPECT_EQ(s.TargetMapCell(0, 0, 0), 1);
    EXPECT_EQ(s.TargetMapCell(0, 0, 2), 3);
    EXPECT_EQ(s.TargetMapCell(0, 1, 0), 4);
    EXPECT_EQ(s.TargetMapCell(0, 1, 2), 4);
}

// ---------------------------------------------------------------------------------------------
// The window over the demo.

class ConvFrontDemo : public calfiles::DemoTest
{
protected:
    // Sets up both demo versions, a folder with one V2.10 to V2.20 template, and a host that
    // offers the V2.10 file. The folder has to be registered before a form is built, and the
    // recorder is cleared last so that setup messages do not count.
    void SetUp() override
    {
        DemoTest::SetUp();
        services.SetCaption("Qyr Pro");
        ASSERT_TRUE(
            smp::WriteSecondVersion(folder.path, registryFile, definition220, calibration220));
        templates = folder.File("cvt");
        std::filesystem::create_directories(templates);
        SetFolder(templates + "/");
        demoTemplate = templates + "/" + smp::DemoTemplateName;
        ASSERT_TRUE(smp::WriteConversionTemplate(demoTemplate, ""));
        host.source = demo.calibration;
        host.savedFile = folder.File("converted.V2.20.cal");
        boxes.Clear();
    }

    // Stores the template folder in the registry, where the form looks it up. The path is taken by
    // value because the registry call wants a pointer to a string it may change.
    static void SetFolder(std::string path)
    {
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        registry.ReadWriteString(qyr::model::RegLayout::Dir, qyr::model::RegLayout::DirCvt, true,
                                 &path);
    }

    // Called while the form still exists, so it shows that the run itself released both slots and
    // zeroed the current header, not the form's destructor.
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
    std::string templates;
    std::string demoTemplate;
    ConvertFakeHost host;
};

TEST_F(ConvFrontDemo, ListsTemplatesAndRefusesABadOne)
{
    auto named =
        smp::ConversionTemplateTree("QYR15M4S", "V2.10", "QYR15M4S", "V2.20", "Demo road to race");
    ASSERT_TRUE(smp::WriteVelmoraTree(named, templates + "/b-named.cvt"));
    // The tree already written as the good named template is reused: cut off its target node and
    // saved under another name, it becomes a file the reader turns down.
    ASSERT_TRUE(smp::RemoveNode(named, "to"));
    ASSERT_TRUE(smp::WriteVelmoraTree(named, templates + "/c-noto.cvt"));

    cmp::TConvFrontForm form(host, CurrentCalibration(), CompareCalibration(), nullptr);
    EXPECT_FALSE(form.ManualDone);
    EXPECT_EQ(form.windowTitle().toStdString(), "Calibration Conversion");
    EXPECT_EQ(
        ListTexts(form.AutoLB),
        (std::vector<std::string>{"'QYR15M4S V2.10' to 'QYR15M4S V2.20'", "Demo road to race"}));
    // A bad template costs one message with its full path and does not stop the listing of the
    // others.
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"Bad conversion template\n" + templates + "/c-noto.cvt"});
    EXPECT_EQ(host.sourceDialogs, 0);
    form.show();
    form.resize(420, 320);
    WriteScreenshot(form, "TConvFrontForm-Templates");
}

// A folder named like a template, or a template that cannot be read, is named with the system's
// reason once; the good templates are listed.
TEST_F(ConvFrontDemo, AFolderOrAnUnreadableTemplateIsNamedWithTheReason)
{
    // The bad files are made from a good template's bytes, so what fails is opening the file and
    // not its content.
    std::ifstream in(demoTemplate, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> expected;
    // The expected list grows with the kinds actually returned, in their order. The other kinds
    // are deleted so that they raise no messages of their own.
    for (const auto& bad : qyr::badfiles::MakeBadFiles(templates, "x", ".cvt", bytes)) {
        if (bad.what == "folder" || bad.what == "unreadable")
            expected.push_back(bad.what);
        else
            std::filesystem::remove(bad.path);
    }
    cmp::TConvFrontForm form(host, CurrentCalibration(), CompareCalibration(), nullptr);
    EXPECT_EQ(ListTexts(form.AutoLB).size(), 1u);
    const std::vector<std::string> texts = boxes.Texts();
    ASSERT_EQ(texts.size(), expected.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string path = templates + "/x-" + expected[i] + ".cvt";
        EXPECT_TRUE(qyr::badfiles::NamesFileAndReason(texts[i], path));
        // Searching backwards from position 0 finds the text at the very start or not at all, so
        // this is a test for the prefix; the system's reason follows the colon.
        EXPECT_EQ(texts[i].rfind("Bad conversion template\n" + path + ": ", 0), 0u) << texts[i];
    }
}

TEST_F(ConvFrontDemo, WithoutTemplatesTheManualConverterRunsAtOnce)
{
    std::filesystem::remove(demoTemplate);
    host.source.clear(); // the converter's source dialog is cancelled
    cmp::TConvFrontForm form(host, CurrentCalibration(), CompareCalibration(), nullptr);
    EXPECT_TRUE(form.ManualDone);
    // One dialog was shown but no identity was asked for, so it was the manual converter's free
    // choice of a source and not the template's request for a given version.
    EXPECT_EQ(host.sourceDialogs, 1);
    EXPECT_TRUE(host.identities.empty());
    ExpectFreed();
}

TEST_F(ConvFrontDemo, ConvertsTheDemoAndSavesAVersion220Calibration)
{
    cmp::TConvFrontForm form(host, CurrentCalibration(), CompareCalibration(), nullptr);
    ASSERT_EQ(form.AutoLB->count(), 1);
    form.AutoLB->setCurrentRow(0);
    // A cancelled save asks; No shows the save dialog again.
    host.saves = {false, true};
    boxes.Answer(MsgAnswer::No);
    form.AutoOkClick();
    // Type and version run together as 13 characters, the identity that the template converts
    // from.
    EXPECT_EQ(host.identities, std::vector<std::string>{"QYR15M4SV2.10"});
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                                 "The converted calibration has not been saved. Discard it?"});
    EXPECT_EQ(host.proposed, (std::vector<std::string>{"M4Sport", "M4Sport"}));
    // The change is announced once, although the save dialog was shown twice.
    EXPECT_EQ(host.changes, 1);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    const std::string tail =
        "Calibration automatically converted using template file '" + demoTemplate + "'";
    // The length is checked first because the subtraction below is unsigned and would wrap round
    // if the notes were shorter than the tail. The host copied the notes while saving, as the
    // image is gone afterwards.
    ASSERT_GE(host.notesAtSave.size(), tail.size());
    EXPECT_EQ(host.notesAtSave.substr(host.notesAtSave.size() - tail.size()), tail);
    ExpectFreed();

    // The saved file is a V2.20 calibration holding the demo's values.
    ASSERT_TRUE(LoadCalibrationFile(host.savedFile, CalLoadFlags::Current));
    EXPECT_EQ(std::string(CurrentIni()->EcuVersion()), "V2.20");
    ASSERT_TRUE(LoadCalibrationFile(demo.calibration, CalLoadFlags::Compare));
    // Options are looked up by name in each definition, because the two versions need not keep
    // them at the same index. Raw values are compared.
    auto option = [](Ini<Stdcom>* d, IniMap<Stdcom>* image, const std::string& name) {
        const auto* o = d->GetOption(OptionIndexByName(*d, name));
        int raw = -1;
        if (o)
            image->ReadOption(*o, raw);
        return raw;
    };
    EXPECT_EQ(option(CurrentIni(), CurrentIniMap(), "Rev Limit"),
              option(CompareIni(), CompareIniMap(), "Rev Limit"));
    // The option has another name in V2.20; the template carries its value across by index, so it
    // arrives under the new name.
    EXPECT_EQ(option(CurrentIni(), CurrentIniMap(), "Idle Target Speed"),
              option(CompareIni(), CompareIniMap(), "Idle Speed"));
    // No undo history came with the conversion.
    EXPECT_FALSE(CurrentIniMap()->GetUndo().CanUndo());
}

TEST_F(ConvFrontDemo, ASourceOfAnotherVersionIsRefused)
{
    // The fake host hands back this file whatever identity it was asked for, so the form has to
    // compare the loaded calibration with the template's source version itself.
    host.source = calibration220;
    cmp::TConvFrontForm form(host, CurrentCalibration(), CompareCalibration(), nullptr);
    form.AutoLB->setCurrentRow(0);
    form.AutoOkClick();
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"This template converts from 'QYR15M4S V2.10'; the "
                                       "chosen calibration is 'QYR15M4S V2.20'."});
    EXPECT_EQ(boxes.Boxes().back().caption, "Qyr Pro");
    // The refusal comes before the conversion: no name is proposed, no change is announced, and
    // the calibration loaded for the check is released.
    EXPECT_TRUE(host.proposed.empty());
    EXPECT_EQ(host.changes, 0);
    EXPECT_EQ(form.result(), QDialog::Rejected);
    ExpectFreed();
}

TEST_F(ConvFrontDemo, ACancelledSourceDialogClosesAndNoSelectionDoesNothing)
{
    cmp::TConvFrontForm form(host, CurrentCalibration(), CompareCalibration(), nullptr);
    // With no row selected, OK returns before any dialog and leaves the form usable, so the same
    // form can go on with a selection below.
    form.AutoLB->clearSelection();
    form.AutoOkClick();
    EXPECT_EQ(host.sourceDialogs, 0);
    form.AutoLB->setCurrentRow(0);
    // An empty source makes the host report a cancelled dialog, which ends the form as rejected
    // with nothing left in either slot.
    host.source.clear();
    form.AutoOkClick();
    EXPECT_EQ(host.sourceDialogs, 1);
    EXPECT_EQ(form.result(), QDialog::Rejected);
    ExpectFreed();
}
