// The notes window in the main window's frame and on a printer, and the calibration-name
// dialog, on calibrations built here.
#include "calprog/shell/NotesWnd.h"
#include "calprog/shell/CalNameWnd.h"
#include "calprog/shell/Contextwnd.h"
#include "calprog/shell/MultiTimer.h"
#include "calprog/shell/TMainForm.h"
#include "platform/ui/testsupport/QtTestApp.h"

#include "calprog/files/tests/TestFolder.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/tests/IniFixture.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/Registry.h"
#include "platform/ui/Dialogs.h"
#include "testsupport/TestFolder.h"

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using qyr::ui::test::WriteScreenshot;

namespace fs = std::filesystem;

namespace {

// The keep-name test deletes this key before each case and reads it back after the click.
const std::string DefaultsKey = std::string(BaseKey) + "\\" + RegLayout::Defaults;

// A settings store of the test's own and a current calibration whose name field is
// nameLength bytes at the start of a 512-byte region.
class ShellWindowFixture : public ::testing::Test
{
protected:
    // Runs before each test body, so a calibration, window or dialog made there already finds the
    // test's own store and folder. The last argument of setenv replaces a value inherited from the
    // shell.
    void SetUp() override
    {
        root = FreshTestFolder("qyrnotes");
        store = (root / "registry.db").string();
        setenv("QYR_REGISTRY", store.c_str(), 1);
        setenv("QYR_PROGRAM_DIR", root.c_str(), 1);
        // A modal dialog would wait for a user who isn't there, so the hook answers Cancel at
        // once. The previous hook is kept so that TearDown can put it back.
        previousModal = qyr::ui::SetModalHook([](QDialog&) { return int(qyr::ui::mrCancel); });
    }
    // Undoes the setup in dependency order: the main window goes while the calibration still
    // exists, and the folder goes last because the store lies inside it. Resetting mainForm does
    // nothing in tests that never asked for a window.
    void TearDown() override
    {
        mainForm.reset();
        qyr::ui::SetModalHook(std::move(previousModal));
        ReleaseCurrentCalibration();
        unsetenv("QYR_REGISTRY");
        unsetenv("QYR_PROGRAM_DIR");
        qyr::tests::RemoveTestFolder(root);
    }

    // The definition is filled in before the image is created, and the notes are set last because
    // they go through the current map. The name starts at offset 0 of a 0x200-byte region, so
    // nameLength should stay between 0 and 512; 0 means no name field.
    void OpenCalibration(int nameLength, const std::string& notes)
    {
        CreateCurrentDefinition();
        Ini<Stdcom>& d = *CurrentIni();
        d.SetEcuType("RACEECU1");
        d.SetEcuVersion("V1.00");
        d.SetRegionCount(1);
        d.SetRegion(0, fixture::MakeRegion(1, 0x00, 0x200));
        d.SetCalNameAddress(fixture::Byte(1, 0x00));
        d.SetCalNameLength(uint16_t(nameLength));
        CreateCurrentImage();
        CurrentIniMap()->SetNotes(notes);
    }
    // Writes by size, not up to a terminator, so zero bytes inside the string reach the field; an
    // empty string writes nothing. A failed ASSERT leaves only this helper, and the calling test
    // carries on.
    void WriteName(const std::string& bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            ASSERT_TRUE(CurrentIniMap()->WriteCalNameByte(uint8_t(bytes[i]), int(i)));
    }
    // Built on first use, so tests that only need a dialog never create the main window. Later
    // calls in the same test return the same one.
    qyr::shell::TMainForm& MainWindow()
    {
        if (!mainForm)
            mainForm = std::make_unique<qyr::shell::TMainForm>(
                nullptr, std::make_unique<qyr::shell::ManualTickSource>());
        return *mainForm;
    }
    fs::path root;
    std::string store;
    qyr::ui::ModalHook previousModal;
    std::unique_ptr<qyr::shell::TMainForm> mainForm;
    // As a member it exists before SetUp and outlasts TearDown. Boxes add up until Clear is
    // called, so a test clears it just before the step whose boxes it counts.
    qyr::os::MessageRecorder boxes;
};

// Inside its tests the plain name TNotesForm means this fixture, which is why the window is
// written there as qyr::shell::TNotesForm. The same holds for TCalForm below.
class TNotesForm : public ShellWindowFixture
{
};
class TCalForm : public ShellWindowFixture
{
};

// Each line runs to more than 120 characters and ends in CR LF, the form in which notes are
// stored.
std::string LongNotes(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += "Line " + std::to_string(i) +
                " of the notes, long enough that the printer has "
                "to wrap some of it onto a second line when the page is narrow enough.\r\n";
    }
    return text;
}

} // namespace

TEST_F(TNotesForm, ShowsTheNotesInTheFrameAndStoresTheTextWhenClosed)
{
    OpenCalibration(8, "Track day\r\nsoft springs");
    qyr::shell::TMainForm& window = MainWindow();
    window.show();
    auto* notes = new qyr::shell::TNotesForm(&window, qyr::model::CurrentCalibration());
    EXPECT_EQ(qyr::shell::NotesForm(), notes);
    ASSERT_EQ(window.MdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(window.MdiArea()->subWindowList()[0]->widget(), notes);
    // The editor's plain text separates lines with a bare LF. The stored notes keep CR LF, as the
    // check after closing shows.
    EXPECT_EQ(notes->Memo1->toPlainText(), "Track day\nsoft springs");
    EXPECT_EQ(notes->windowTitle(), "Notes");
    WriteScreenshot(window, "TNotesForm");

    // Activated while the context window is open, it shows the notes' shortcuts.
    auto* context = new qyr::shell::TContextForm(&window);
    // The notes window is the only one in the area, so activation is dropped first; making an
    // already active window active again would signal no change.
    window.MdiArea()->setActiveSubWindow(nullptr);
    window.MdiArea()->setActiveSubWindow(window.MdiArea()->subWindowList()[0]);
    EXPECT_EQ(context->ShownKind(), 8);

    // Closed untouched: the calibration stays unchanged, its bytes too.
    window.MdiArea()->closeAllSubWindows();
    EXPECT_EQ(qyr::shell::NotesForm(), nullptr);
    EXPECT_FALSE(window.State().Changed);
    EXPECT_EQ(CurrentIniMap()->Notes(), "Track day\r\nsoft springs");
}

TEST_F(TNotesForm, EveryKeyTypedMarksTheCalibrationChanged)
{
    OpenCalibration(8, "abc");
    qyr::shell::TMainForm& window = MainWindow();
    window.show();
    // The flag follows edits, not a comparison of texts: typing X and deleting it leaves "abc" but
    // still counts as a change, while moving the cursor does not. Return is stored as CR LF, and
    // Tab goes into the text instead of moving the focus.
    const struct
    {
        std::vector<Qt::Key> keys;
        bool changed;
        const char* notes;
    } cases[] = {
        {{Qt::Key_Down, Qt::Key_End, Qt::Key_Left}, false, "abc"},
        {{Qt::Key_End, Qt::Key_X, Qt::Key_Backspace}, true, "abc"},
        {{Qt::Key_End, Qt::Key_Return, Qt::Key_D}, true, "abc\r\nd"},
        {{Qt::Key_Home, Qt::Key_Tab}, true, "\tabc"},
    };
    for (const auto& c : cases) {
        // Notes and flag are reset before the window is built, since it takes its text from the
        // calibration and the previous case may have altered both.
        CurrentIniMap()->SetNotes("abc");
        window.State().Changed = false;
        auto* notes = new qyr::shell::TNotesForm(&window, qyr::model::CurrentCalibration());
        for (Qt::Key key : c.keys)
            QTest::keyClick(notes->Memo1, key);
        EXPECT_EQ(window.State().Changed, c.changed) << c.notes;
        // Closing is what stores the text, so it has to come before the notes are read back.
        window.MdiArea()->closeAllSubWindows();
        EXPECT_EQ(CurrentIniMap()->Notes(), c.notes);
    }
}

TEST_F(TNotesForm, LongNotesPrintOnSeveralPagesEachHeadedNotes)
{
    const QSize page(600, 800);
    std::vector<QImage> pages;
    QImage sheet(page, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, which could pass for ink in the checks below.
    sheet.fill(Qt::white);
    {
        QPainter painter(&sheet);
        qyr::shell::PrintNotes(
            painter, page,
            [&] {
                // Called between pages: the finished sheet is copied deeply, because the painter
                // goes on drawing into the same pixels once they are blanked.
                pages.push_back(sheet.copy());
                sheet.fill(Qt::white);
            },
            QString::fromStdString(LongNotes(40)));
    }
    // No callback follows the last page, so it is added here, after the painter's scope has ended.
    pages.push_back(sheet);
    ASSERT_GE(pages.size(), 3u);
    sheet.save("TNotesForm_PrintedPage.png");

    // The title stands centred in the top band of each page; the lines start at the left.
    const QFontMetrics metrics(QFont(QStringLiteral("Times New Roman"), 12), &sheet);
    const int h = metrics.height();
    // Stops at the first pixel darker than mid-grey, so faint edge smoothing doesn't count.
    // QRect's right and bottom are inside the area, hence the <= in both loops.
    const auto inked = [](const QImage& image, QRect area) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (qGray(image.pixel(x, y)) < 128)
                    return true;
            }
        }
        return false;
    };
    // With a width of 600 the title must leave ink in columns 280 to 319, while columns 0 to 149
    // of the same band stay blank. A title printed at the left would fail the second check.
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(inked(pages[i], QRect(page.width() / 2 - 20, h, 40, h))) << "page " << i;
        EXPECT_FALSE(inked(pages[i], QRect(0, h, page.width() / 4, h))) << "page " << i;
    }
}

TEST_F(TNotesForm, PrintsToAPdf)
{
    OpenCalibration(8, LongNotes(120));
    auto* notes = new qyr::shell::TNotesForm(nullptr, qyr::model::CurrentCalibration());
    const std::string pdf = (root / "notes.pdf").string();
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        // The painter, then the printer, must be destroyed before the file is read, because the
        // PDF is completed only when painting ends.
        QPainter painter(&printer);
        notes->Print(printer, painter);
    }
    notes->close();
    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Qt writes one "/Type /Page" dictionary per page, beside the "/Type /Pages" tree.
    size_t pageCount = 0;
    for (size_t at = bytes.find("/Type /Page"); at != std::string::npos;
         at = bytes.find("/Type /Page", at + 1)) {
        // The search text is also the start of "/Type /Pages", so 12 characters are compared to
        // leave the tree nodes out of the count.
        if (bytes.compare(at, 12, "/Type /Pages") != 0)
            ++pageCount;
    }
    EXPECT_GE(pageCount, 3u);
}

// The box shows the name field and says how long it is; a name typed past it is neither cut
// nor taken: it stays in the box, the label says it is too long, and OK refuses it with the
// reason, the dialog staying open.
TEST_F(TCalForm, SaysTheFieldsLengthAndRefusesALongerNameRatherThanCutIt)
{
    const struct
    {
        int length;
        std::string stored;
        std::string shown;
        const char* limit; // what the label says of the name shown
    } cases[] = {
        {8, std::string("TRACK1\0\0", 8), "TRACK1", "At most 8 characters (6 typed)."},
        {8, "ABCDEFGH", "ABCDEFGH", "At most 8 characters (8 typed)."},
        {300, std::string(300, 'x'), std::string(300, 'x'), "At most 300 characters (300 typed)."},
        {0, "", "", "This calibration has no name field."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        OpenCalibration(c.length, "");
        WriteName(c.stored);
        qyr::shell::TCalForm form(qyr::model::CurrentCalibration());
        form.show();
        EXPECT_EQ(form.CalName(), c.shown);
        EXPECT_EQ(form.LimitLabel->text().toStdString(), c.limit);
        form.CalNameEdit->setFocus();
        // The cursor goes to the end first, so that MORE is appended: TRACK1 becomes 10 characters
        // against a limit of 8.
        QTest::keyClick(form.CalNameEdit, Qt::Key_End);
        QTest::keyClicks(form.CalNameEdit, "MORE");
        EXPECT_EQ(form.CalName(), c.shown + "MORE");
        EXPECT_NE(form.LimitLabel->text().indexOf("too long"), -1)
            << form.LimitLabel->text().toStdString();
        if (c.length == 8)
            WriteScreenshot(form, "TCalForm");
        boxes.Clear();
        QTest::keyClick(form.CalNameEdit, Qt::Key_Return);
        EXPECT_NE(form.result(), QDialog::Accepted);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find("\"" + c.shown + "MORE\""), std::string::npos)
            << boxes.Boxes()[0].text;
        // Without a name field there is no limit to quote, so only the typed name is looked for in
        // the message.
        if (c.length > 0) {
            EXPECT_NE(boxes.Boxes()[0].text.find("at most " + std::to_string(c.length)),
                      std::string::npos)
                << boxes.Boxes()[0].text;
        }
        EXPECT_EQ(form.CalName(), c.shown + "MORE") << "the box keeps what was typed";
        // After the refusal the whole name is selected, so the next key typed replaces it.
        EXPECT_EQ(form.CalNameEdit->selectedText(), form.CalNameEdit->text());
        ReleaseCurrentCalibration();
    }
    // Room left: what is typed goes in, and OK takes it.
    OpenCalibration(8, "");
    // The zero ends the name after AB; six more characters make exactly 8, the longest name OK
    // accepts.
    WriteName(std::string("AB\0", 3));
    qyr::shell::TCalForm form(qyr::model::CurrentCalibration());
    form.show();
    form.CalNameEdit->setFocus();
    QTest::keyClick(form.CalNameEdit, Qt::Key_End);
    QTest::keyClicks(form.CalNameEdit, "CDEFGH");
    EXPECT_EQ(form.CalName(), "ABCDEFGH");
    boxes.Clear();
    QTest::keyClick(form.CalNameEdit, Qt::Key_Return);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TCalForm, TheKeepNameBoxIsStoredAtOnce)
{
    OpenCalibration(8, "");
    // Only the integer 1 ticks the box here: a missing value, 0 and the text "1" all leave it
    // clear.
    const struct
    {
        std::optional<qyr::os::RegistryValue> stored;
        bool checked;
    } cases[] = {
        {std::nullopt, false},
        {qyr::os::RegistryValue::Integer(1), true},
        {qyr::os::RegistryValue::Integer(0), false},
        {qyr::os::RegistryValue::Text("1"), false},
    };
    for (const auto& c : cases) {
        {
            qyr::os::Registry registry(store);
            registry.DeleteKey(DefaultsKey);
            if (c.stored)
                registry.WriteValue(DefaultsKey, RegLayout::SetCalName, *c.stored);
        }
        qyr::shell::TCalForm form(qyr::model::CurrentCalibration());
        EXPECT_EQ(form.SetCalNameBox->isChecked(), c.checked);
        // Holds for the first case too, where the key was deleted and nothing written: building
        // the dialog creates it.
        EXPECT_TRUE(qyr::os::Registry(store).KeyExists(DefaultsKey));
        form.show();
        // The click lands near the left edge, on the tick box itself, since the middle of a wide
        // widget may lie beyond its label.
        QTest::mouseClick(form.SetCalNameBox, Qt::LeftButton, {},
                          QPoint(4, form.SetCalNameBox->height() / 2));
        const auto value = qyr::os::Registry(store).ReadValue(DefaultsKey, RegLayout::SetCalName);
        ASSERT_TRUE(value.has_value());
        // Read while the dialog is still open, so the click alone stored it. The value is always
        // an integer: the text "1" case, shown clear, becomes integer 1.
        EXPECT_EQ(*value, qyr::os::RegistryValue::Integer(c.checked ? 0 : 1));
    }
}
