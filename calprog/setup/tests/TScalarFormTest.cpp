/*
 * Checks the window that lists calibration options and edits their values in place. The fixture
 * builds a small calibration with known bytes, opens windows on it, and registers a host that
 * counts the changes reported to it. Tests send keys to the edit field, then compare the byte in
 * the image, the text shown and that count, so a refused edit must leave all three alone. Locked
 * and unlocked lists, the limit of 40 rows and the printed page are covered as well.
 */
#include "calprog/setup/TScalarForm.h"
#include "calprog/services/WindowContexts.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/editors/tests/TextPage.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/MessageRecorder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using qyr::setup::TScalarForm;

namespace {

// Registers itself as the editor host for as long as it lives and counts the reported changes.
class RecordingHost : public qyr::editors::EditorHost
{
public:
    RecordingHost() : entry_(qyr::services::Hosts().editorHost, this) {}
    bool CalibrationChanged() override
    {
        ++changed;
        // Closes the undo step at each reported change, so that edits do not run together into one
        // step. There may be no current image, hence the check.
        if (auto* image = CurrentIniMap())
            image->GetUndo().EndStep();
        return true;
    }
    void AddNotesLine(const std::string&) override {}
    void RunWizard(const std::string&) override {}
    int changed = 0;

private:
    qyr::model::ViewRegistration<qyr::editors::EditorHost> entry_;
};

// These are option indexes and must follow the order of the Add calls in the fixture's
// constructor.
enum Opt
{
    Idle,
    Output,
    Serial,
    Channel,
};

// Four options: a numeric one, an on/off bit, a read-only number and a channel selector.
struct TScalarFormFixture : ::testing::Test
{
    TScalarFormFixture()
    {
        Add("Idle speed", fixture::Byte(0, 0x10), [](ComConst<Stdcom>&) {});
        // An on/off option on one bit: with mask 0x04 the byte reads 0x04 when on and 0x00 when
        // off.
        Add("Output 3", fixture::Byte(0, 0x11), [](ComConst<Stdcom>& c) {
            c.BitField = 1;
            c.Mask = 0x04;
        });
        Add("Serial", fixture::Byte(0, 0x12), [](ComConst<Stdcom>& c) { c.ReadOnly = 1; });
        Add("Channel", fixture::Word(0, 0x14), [](ComConst<Stdcom>& c) { c.ParamCode = 1; });
        ParamConst<Stdcom> p;
        p.Com = fixture::Item("RPM", fixture::Byte(0x20, 0x34));
        cal.d->SetParamCount(1);
        cal.d->SetParam(0, std::make_unique<Param<Stdcom>>(p));
        cal.Image();
        // The values are written once the image exists, as they live in its bytes: 7 for the idle
        // speed and 9 for the read-only number.
        cal.SetByte(0x10, 7);
        cal.SetByte(0x12, 9);
    }
    // The windows use the calibration, so they are closed here, before the fixture's members are
    // destroyed.
    ~TScalarFormFixture() override { qyr::setup::CloseScalarForms(cal.d); }
    void Add(const std::string& name, const Stdcom& at,
             const std::function<void(ComConst<Stdcom>&)>& edit)
    {
        ComConst<Stdcom> c = fixture::Item(name, at);
        edit(c);
        cal.AddOption(std::make_unique<Option<Stdcom>>(c));
    }
    // Opens a window with the given options as rows. The locked kind is built with the list name
    // "Tune", the other without a name. The caller must not delete the result, as the fixture's
    // destructor closes the windows.
    TScalarForm* Open(std::initializer_list<int> options, bool locked = false)
    {
        auto* form = locked
                         ? new TScalarForm(Qt::WindowNoState, nullptr, "Tune",
                                           qyr::model::CurrentCalibration(),
                                           qyr::services::SetupContextOf(qyr::services::Hosts()))
                         : new TScalarForm(nullptr, qyr::model::CurrentCalibration(),
                                           qyr::services::SetupContextOf(qyr::services::Hosts()));
        for (int option : options)
            EXPECT_TRUE(form->AddRow(option));
        form->resize(400, 300);
        form->show();
        form->activateWindow();
        return form;
    }
    void Choose(TScalarForm& form, const char* name)
    {
        // The last grid row is the entry row, so each chosen name is added at the end of the list.
        form.ScalarGridSelectCell(form.GridRowCount() - 1, 0);
        const int index = form.ScalarCombo->findText(name);
        ASSERT_GE(index, 0) << name;
        form.ScalarComboChange(index);
    }

    writes::Calibration cal;
    qyr::os::MessageRecorder boxes;
    RecordingHost host;
};

} // namespace

TEST_F(TScalarFormFixture, ChoosingNamesGrowsTheListAndTabWalksIt)
{
    TScalarForm* form = Open({});
    EXPECT_EQ(form->windowTitle(), "Selected options");
    EXPECT_EQ(form->GridRowCount(), 1);
    for (const char* name : {"Serial", "Idle speed", "Output 3"})
        Choose(*form, name);
    // Three options and a new entry row, whose option is -1.
    EXPECT_EQ(form->GridRowCount(), 4);
    EXPECT_EQ(form->RowOption(3), -1);
    EXPECT_EQ(form->CellText(1, 1), "7");

    // Tab from the last filled row appends the first option and moves to its name.
    form->ScalarGridSelectCell(2, 1);
    ASSERT_EQ(form->CurrentColumn(), 1);
    QTest::keyClick(form->ScalarEdit, Qt::Key_Tab);
    // The option added is the one with index 0, although the list already holds it: the same
    // option may appear twice.
    EXPECT_EQ(form->RowOption(3), Idle);
    EXPECT_EQ(form->GridRowCount(), 5);
    EXPECT_EQ(std::make_pair(form->CurrentRow(), form->CurrentColumn()), std::make_pair(3, 0));

    // Insert and Remove on the entry row change nothing.
    form->ScalarGridSelectCell(4, 0);
    form->Insert1Click();
    form->Remove1Click();
    EXPECT_EQ(form->GridRowCount(), 5);
}

TEST_F(TScalarFormFixture, ALockedListWalksItsValuesAndKeepsItsRows)
{
    TScalarForm* form = Open({Idle, Serial, Output}, true);
    EXPECT_EQ(form->windowTitle(), "Scalars - Tune");
    EXPECT_TRUE(form->ScalarCombo->isHidden());
    form->ScalarGridSelectCell(0, 0);
    EXPECT_EQ(form->CurrentColumn(), 1) << "the name column is closed";
    form->ScalarGridSelectCell(1, 1);
    QTest::keyClick(form->ScalarEdit, Qt::Key_Tab);
    EXPECT_EQ(form->CurrentRow(), 2);
    QTest::keyClick(form->ScalarEdit, Qt::Key_Tab);
    // In an unlocked list the same key would add a row; here the list keeps its length.
    EXPECT_EQ(form->CurrentRow(), 2) << "stops at the last filled row";
    form->Insert1Click();
    form->Remove1Click();
    EXPECT_EQ(form->RowCount(), 3);
}

TEST_F(TScalarFormFixture, OnOffRowsToggleOncePerKeyAndReadOnlyRowsTakeNothing)
{
    TScalarForm* form = Open({Output, Serial, Idle});
    form->ScalarGridSelectCell(0, 1);
    EXPECT_EQ(form->ScalarEdit->text(), "OFF");
    QTest::keyClick(form->ScalarEdit, Qt::Key_Space);
    EXPECT_EQ(cal.ByteAt(0x11), 0x04);
    EXPECT_EQ(form->ScalarEdit->text(), "ON");
    // A letter toggles the bit just as the space bar does, so it goes from 0x04 back to 0x00.
    QTest::keyClick(form->ScalarEdit, 'q');
    EXPECT_EQ(cal.ByteAt(0x11), 0x00);
    QTest::keyClick(form->ScalarEdit, '+');
    EXPECT_EQ(form->ScalarEdit->text(), "ON");
    // Taken before Return is pressed: confirming a value that is already set must not be reported
    // as a change.
    const int changes = host.changed;
    QTest::keyClick(form->ScalarEdit, Qt::Key_Return);
    EXPECT_EQ(cal.ByteAt(0x11), 0x04) << "Enter on ON keeps the bit on";
    EXPECT_EQ(host.changed, changes);

    // The read-only row is tried by typing, by stepping, by Return and by the up-down buttons; its
    // 9 must survive them all.
    form->ScalarGridSelectCell(1, 1);
    QTest::keyClicks(form->ScalarEdit, "5");
    QTest::keyClick(form->ScalarEdit, '+');
    QTest::keyClick(form->ScalarEdit, Qt::Key_Return);
    form->ScalarUpDownClick(1);
    EXPECT_EQ(form->ScalarEdit->text(), "9");
    EXPECT_EQ(cal.ByteAt(0x12), 9);
    EXPECT_EQ(host.changed, changes);

    // A text without a number writes nothing and says so.
    form->ScalarGridSelectCell(2, 1);
    form->ScalarEdit->setText("x1");
    QTest::keyClick(form->ScalarEdit, Qt::Key_Return);
    EXPECT_EQ(cal.ByteAt(0x10), 7);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Invalid value");
    // After a refused text the same field must still accept a good number.
    form->ScalarEdit->setText("12");
    QTest::keyClick(form->ScalarEdit, Qt::Key_Return);
    EXPECT_EQ(cal.ByteAt(0x10), 12);
    WriteScreenshot(*form, QStringLiteral("scalarform-kinds"));
}

TEST_F(TScalarFormFixture, FortyOptionsRoundTripAndTheFortiethIsEditable)
{
    TScalarForm* form = Open({});
    // Only three options are used in turn, so this also shows that repeated options count as
    // separate rows.
    for (int i = 0; i < qyr::setup::ScalarMaxRows; ++i)
        ASSERT_TRUE(form->AddRow(i % 3)) << i;
    EXPECT_FALSE(form->AddRow(0));
    int option = -1;
    int saved = 0;
    // Reads rows by index until one is missing, so the counter ends at the number of filled rows.
    while (qyr::setup::GetScalarRowItem(*form, saved, option))
        ++saved;
    EXPECT_EQ(saved, 40);
    // Index 39 is the fortieth row, which takes the place of the entry row when the list is full.
    form->ScalarGridSelectCell(39, 1);
    EXPECT_EQ(std::make_pair(form->CurrentRow(), form->CurrentColumn()), std::make_pair(39, 1));
    form->ScalarGridSelectCell(0, 0);
    form->Remove1Click();
    EXPECT_EQ(form->RowCount(), 39);
    EXPECT_EQ(form->GridRowCount(), 40);
    EXPECT_EQ(form->RowOption(39), -1);
}

TEST_F(TScalarFormFixture, PrintsOneOptionInEachOfTheFirstBlocks)
{
    TScalarForm* form = Open({Idle, Output, Serial});
    testsupport::TextPage page(6000, 3300);
    QPainter painter(&page);
    form->PrintScalarForm(painter, page.Size(), 300, [&] { page.NewPage(); });
    painter.end();
    // The heading quotes the window's title, and it is printed once.
    EXPECT_EQ(page.Count("Selected Options - 'Selected options'"), 1);
    std::vector<double> xs;
    for (const char* name : {"Idle speed", "Output 3", "Serial"})
        for (const auto& t : page.texts)
            if (t.text == name)
                xs.push_back(t.at.x());
    // Positions are gathered in the order of the options, so three entries, with each one further
    // right, mean that every name was found and the blocks run from left to right.
    ASSERT_EQ(xs.size(), 3u);
    EXPECT_LT(xs[0], xs[1]);
    EXPECT_LT(xs[1], xs[2]);
    // Each block has its own column headings, so both words must occur equally often, and at least
    // once for each of the three options.
    EXPECT_EQ(page.Count("Name"), page.Count("Units"));
    EXPECT_GE(page.Count("Name"), 3);
}
