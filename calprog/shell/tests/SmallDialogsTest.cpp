// The colour dialog, the about box, the context window and the connect warning, each on a
// settings store of its own. The Qt application comes from TMainFormTest.cpp's environment.
#include "calprog/shell/AboutWnd.h"
#include "calprog/shell/Colourconfig.h"
#include "calprog/shell/ConfigureMenuCommands.h"
#include "calprog/shell/Contextwnd.h"
#include "calprog/shell/HelpMenuCommands.h"
#include "calprog/shell/MultiTimer.h"
#include "calprog/shell/TMainForm.h"
#include "calprog/shell/ViewColours.h"
#include "calprog/shell/Warnwnd.h"

#include "calprog/files/tests/TestFolder.h"
#include "calprog/model/CellStateColour.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/Registry.h"
#include "platform/ui/Colour.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"
#include "testsupport/TestFolder.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <cmath>

#include <filesystem>

namespace sh = qyr::shell;
using sh::ViewColourSet;

namespace {

// The tests open these keys directly, beside the program's own code, so both strings have to name
// the same keys the dialogs read and write.
const std::string ColoursKey = std::string(qyr::model::BaseKey) + "\\Colours";
const std::string DefaultsKey = std::string(qyr::model::BaseKey) + "\\Defaults";

// A settings store of the test's own; modal forms answered by `answer` (Cancel without one),
// colour dialogs by `colour` (Cancel without one).
class SmallDialog : public ::testing::Test
{
protected:
    // The store path has to be in the environment before a test builds a main window, because the
    // window takes its colours from the store as it is built.
    void SetUp() override
    {
        folder = FreshTestFolder("qyrdialogs");
        store = (folder / "registry.db").string();
        setenv("QYR_REGISTRY", store.c_str(), 1);
        // The hook stands in for the modal loop: its return value becomes the dialog's result, so
        // nobody has to press a button. The handler it replaces is kept for TearDown.
        previousModal = qyr::ui::SetModalHook([this](QDialog& dialog) {
            // Recorded before the dialog is answered, so an outer dialog comes ahead of those
            // opened from inside it, and colour choosers are listed too.
            forms.push_back(dialog.metaObject()->className());
            // Colour choosers are taken out here and never reach `answer`, which may therefore
            // cast its argument to the one dialog its test opens.
            if (auto* chooser = qobject_cast<QColorDialog*>(&dialog)) {
                // Noted before any choice is made, so a chooser that is then cancelled still
                // leaves its opening colour here.
                shownColours.push_back(chooser->currentColor());
                if (colours.empty())
                    return int(qyr::ui::mrCancel);
                // The caller reads the choice from the dialog once it gets OK, so the colour must
                // be set before returning. Each entry serves one chooser, front first.
                chooser->setCurrentColor(colours.front());
                colours.erase(colours.begin());
                return int(qyr::ui::mrOk);
            }
            return answer ? answer(dialog) : int(qyr::ui::mrCancel);
        });
    }
    void TearDown() override
    {
        // The installed hook holds this fixture's pointer, so it has to be gone before the fixture
        // is destroyed.
        qyr::ui::SetModalHook(std::move(previousModal));
        // The variable is removed, not put back to an earlier value; each SetUp sets it again.
        unsetenv("QYR_REGISTRY");
        qyr::tests::RemoveTestFolder(folder);
    }

    // Builds the window against the test's store, so values meant to be loaded must be written
    // before this call.
    std::unique_ptr<sh::TMainForm> MainForm()
    {
        auto form =
            std::make_unique<sh::TMainForm>(nullptr, std::make_unique<sh::ManualTickSource>());
        // Drops the names of dialogs run during construction, so that a test counts only those it
        // opens itself.
        forms.clear();
        return form;
    }

    // The colour is a number with red in the lowest byte and blue in the third: 0x00FF00 is green
    // and 0xFF0000 is blue.
    void WriteColour(const char* name, uint32_t colour)
    {
        qyr::os::Registry registry(store);
        registry.WriteValue(ColoursKey, name, qyr::os::RegistryValue::Integer(int(colour)));
    }
    // Opens the store afresh on each call, so it reports what has been written there and not what
    // a dialog still holds. A value that is absent gives an empty optional.
    std::optional<qyr::os::RegistryValue> Stored(const std::string& key, const char* name)
    {
        qyr::os::Registry registry(store);
        return registry.ReadValue(key, name);
    }

    std::filesystem::path folder;
    std::string store;
    qyr::os::MessageRecorder boxes;
    qyr::ui::ModalHook previousModal;
    // Class names with their namespace, such as "qyr::shell::TColorConfig", in the order the
    // dialogs were opened.
    std::vector<std::string> forms;
    // Runs while the dialog is open, so checks of the dialog's live state belong inside it. What
    // it returns is the dialog's result.
    std::function<int(QDialog&)> answer;
    // The colours the next colour dialogs choose, and the colours they were opened with.
    std::vector<QColor> colours;
    std::vector<QColor> shownColours;
};

// The fixtures below share their names with dialogs in qyr::shell, so the tests have to write sh::
// when they mean the dialog.
class TColorConfig : public SmallDialog
{
};
class TAboutWnd : public SmallDialog
{
};
class TContextForm : public SmallDialog
{
};
class TWarnForm : public SmallDialog
{
};

// Reads the colour from the label's palette, not from drawn pixels, so it works on a dialog that
// has not been shown.
QColor SwatchColour(const QLabel* swatch)
{
    return swatch->palette().color(QPalette::Window);
}

// An editor stand-in: fills itself with the cell colour of the Pasted state, as the map
// views draw their cells.
class PastedCell : public QWidget
{
public:
    // Looks the colour up at every paint and keeps no copy, so a grab shows what the shared cell
    // colours hold at that moment.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), qyr::ui::BgrColour(qyr::model::Services().cellColours.state[4]));
    }
};

} // namespace

// The checks inside `answer` run while the dialog is open; those after the trigger see what OK
// left in the store, the main window and the shared cell colours.
TEST_F(TColorConfig, AFreshStoreShowsTheDefaultsAndOkWritesAllTwelve)
{
    auto form = MainForm();
    EXPECT_EQ(form->State().ViewColours.colour, ViewColourSet::Defaults());
    answer = [this](QDialog& dialog) {
        auto& config = static_cast<sh::TColorConfig&>(dialog);
        EXPECT_EQ(config.windowTitle(), "Configure Colours");
        // Every swatch in its colour, its label in the inverse.
        for (int tag = 0; tag < sh::TColorConfig::SwatchCount; ++tag) {
            // A tag numbers a swatch and its label on the dialog; ColourOfTag turns it into the
            // index used by the colour set, so the two numberings need not agree.
            const uint32_t colour = ViewColourSet::Defaults()[sh::TColorConfig::ColourOfTag(tag)];
            EXPECT_EQ(SwatchColour(config.Shapes[tag]), qyr::ui::BgrColour(colour)) << tag;
            // The inverse flips all 24 bits: magenta 0xFF00FF gives a label in 0x00FF00, green.
            EXPECT_EQ(config.ChangeLabels[tag]->palette().color(QPalette::WindowText),
                      qyr::ui::BgrColour(colour ^ 0xFFFFFF))
                << tag;
            EXPECT_EQ(config.ChangeLabels[tag]->text(), "Change");
        }
        // A click on the Pasted label and a press on the 3D Fill swatch, each confirmed.
        colours = {QColor(1, 2, 3), QColor(200, 100, 50)};
        // This opens a chooser from inside `answer`, so the hook is entered a second time and
        // takes the first of the two colours before the click returns.
        QTest::mouseClick(config.ChangeLabels[7], Qt::LeftButton);
        QTest::mousePress(config.Shapes[11], Qt::LeftButton, {}, QPoint(2, 2));
        // Both choosers opened with the defaults their swatches were showing, magenta and yellow,
        // not with the colours about to be chosen.
        EXPECT_EQ(shownColours, (std::vector<QColor>{QColor(255, 0, 255), QColor(255, 255, 0)}));
        EXPECT_EQ(SwatchColour(config.Shapes[7]), QColor(1, 2, 3));
        config.grab().save("TColorConfig.png");
        return int(qyr::ui::mrOk);
    };
    form->Item("Color1")->trigger();
    // The configuration dialog and its two choosers. This has to be an ASSERT, because forms[0] is
    // read next.
    ASSERT_EQ(forms.size(), 3u);
    EXPECT_EQ(forms[0], "qyr::shell::TColorConfig");

    qyr::os::Registry registry(store);
    // Two colours were changed, yet OK writes the whole set.
    EXPECT_EQ(registry.ValueNames(ColoursKey).size(), 12u);
    auto expected = ViewColourSet::Defaults();
    // Red goes in the lowest byte: (1, 2, 3) becomes 0x030201, and (200, 100, 50), which is C8,
    // 64, 32 in hex, becomes 0x3264C8.
    expected[ViewColourSet::Pasted] = 0x030201;
    expected[ViewColourSet::Fill3D] = 0x3264C8;
    for (int i = 0; i < ViewColourSet::Count; ++i) {
        const auto index = static_cast<ViewColourSet::Index>(i);
        EXPECT_EQ(registry.ReadValue(ColoursKey, ViewColourSet::ValueName(index)),
                  qyr::os::RegistryValue::Integer(int(expected[i])))
            << ViewColourSet::ValueName(index);
    }
    EXPECT_EQ(form->State().ViewColours.colour, expected);
    EXPECT_EQ(qyr::model::Services().cellColours.state[qyr::model::CellState::Pasted], 0x030201u);
}

// Follows one colour through three values: the stored green, a blue chosen in the dialog, and
// green again after Cancel. The store, the main window's colours and a painted cell are each
// checked.
TEST_F(TColorConfig, AChangeThenCancelRestoresTheStoredColoursInAnOpenWindow)
{
    // Green differs from the default magenta, so the end of the test can tell a return to the
    // stored colour from a return to the defaults.
    WriteColour("Pasted", 0x00FF00);
    auto form = MainForm();
    auto* cell = new PastedCell;
    // The subwindow takes ownership of the cell, and the main window's MDI area owns the
    // subwindow, so neither is deleted here.
    QMdiSubWindow* sub = form->MdiArea()->addSubWindow(cell);
    sub->resize(120, 90);
    form->resize(400, 300);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    answer = [&](QDialog& dialog) {
        auto& config = static_cast<sh::TColorConfig&>(dialog);
        colours = {QColor(Qt::blue)};
        // Calls the handler with the tag directly, without a mouse event; it opens the chooser
        // that the hook answers with blue.
        config.PaperLabelClick(7);
        // The choice is in the main window's colours at once.
        EXPECT_EQ(form->State().ViewColours[ViewColourSet::Pasted], 0xFF0000u);
        return int(qyr::ui::mrCancel);
    };
    form->Configure().Color1Click();
    EXPECT_EQ(form->State().ViewColours[ViewColourSet::Pasted], 0x00FF00u);
    EXPECT_EQ(Stored(ColoursKey, "Pasted"), qyr::os::RegistryValue::Integer(0x00FF00));
    // Grabbing makes the cell paint itself again, so the pixel shows whether Cancel also restored
    // the shared colours that views draw from.
    const QImage shown = cell->grab().toImage();
    EXPECT_EQ(shown.pixelColor(10, 10), QColor(0, 255, 0));
    form->grab().save("TColorConfig-cancelled.png");
}

// Reset alters the main window's colours while the dialog is still open, so Cancel has to bring
// back the stored values, and must do so without writing.
TEST_F(TColorConfig, ResetShowsTheDefaultsAndCancelThenLeavesTheStoreUntouched)
{
    WriteColour("Paper", 0x101010);
    WriteColour("Undone", 0x202020);
    auto form = MainForm();
    answer = [&](QDialog& dialog) {
        auto& config = static_cast<sh::TColorConfig&>(dialog);
        // The stored 0x101010 is 16 in each channel. Greys read the same in either byte order.
        EXPECT_EQ(SwatchColour(config.Shapes[0]), QColor(16, 16, 16));
        QTest::mouseClick(config.ResetBtn, Qt::LeftButton);
        EXPECT_EQ(form->State().ViewColours.colour, ViewColourSet::Defaults());
        EXPECT_EQ(SwatchColour(config.Shapes[0]), QColor(255, 255, 255));
        EXPECT_EQ(SwatchColour(config.Shapes[9]), QColor(191, 191, 191));
        return int(qyr::ui::mrCancel);
    };
    form->Configure().Color1Click();
    // Only the two values written before: Cancel reads, it never writes.
    qyr::os::Registry registry(store);
    // An OK would have left twelve names here.
    EXPECT_EQ(registry.ValueNames(ColoursKey).size(), 2u);
    EXPECT_EQ(Stored(ColoursKey, "Paper"), qyr::os::RegistryValue::Integer(0x101010));
    EXPECT_EQ(Stored(ColoursKey, "Undone"), qyr::os::RegistryValue::Integer(0x202020));
    EXPECT_EQ(form->State().ViewColours[ViewColourSet::Paper], 0x101010u);
    EXPECT_EQ(form->State().ViewColours[ViewColourSet::Undone], 0x202020u);
}

// Uses a suite name of its own because GoogleTest does not let TEST and TEST_F share one, and
// TAboutWnd is already a fixture.
TEST(TAboutWndLines, FollowTheRecordsAndThePlatform)
{
    using Platform = sh::OsVersion::Platform;
    // "Dev" is marked as development but "DEVELOPMENT" is not, so a longer word does not match by
    // its beginning. For Windows 95 the build is the low 16 bits: 0x040A08AE ends in 0x08AE, which
    // is 2222. For NT the number 2600 is shown whole. Platform::Other gives no system lines even
    // with a version filled in.
    const struct
    {
        const char* comments;
        sh::OsVersion os;
        const char* version;
        const char* osLine;
        const char* osExtra;
    } cases[] = {
        {"Release", {}, "Version 3.1", "", ""},
        {"beta", {}, "Version 3.1 BETA", "", ""},
        {"Dev", {}, "Version 3.1 development", "", ""},
        {"DEVELOPMENT", {}, "Version 3.1", "", ""},
        {"",
         {Platform::Windows95, 4, 10, 0x040A08AE, "A"},
         "Version 3.1",
         "OS: Windows 95, Version: 4.10, Build: 2222",
         "Extra info: A"},
        {"",
         {Platform::WindowsNT, 5, 1, 2600, "Service Pack 2"},
         "Version 3.1",
         "OS: Windows NT, Version: 5.1, Build: 2600",
         "Extra info: Service Pack 2"},
        {"", {Platform::Other, 6, 1, 7, ""}, "Version 3.1", "", ""},
    };
    for (const auto& c : cases) {
        // Plays the program's version record: asked for a key, it returns the text, and an empty
        // string for a key it does not know. It refers to the current row, so it is made anew for
        // each.
        auto program = [&](const std::string& key) -> std::string {
            if (key == "ProductVersion")
                return "3.1";
            if (key == "FileVersion")
                return "3.1.0.9";
            if (key == "Velmora Version Required")
                return "1.46.1.0";
            return key == "Comments" ? c.comments : "";
        };
        auto velmora = [](const std::string& key) { return key == "FileVersion" ? "1.75" : ""; };
        // A library without any record. Its line keeps the caption with nothing after it, as the
        // coms check below expects.
        auto none = [](const std::string&) { return std::string(); };
        const sh::AboutTexts texts = sh::MakeAboutTexts(program, velmora, none, c.os);
        EXPECT_EQ(texts.version, c.version) << c.comments;
        EXPECT_EQ(texts.release, "Version: 3.1.0.9");
        EXPECT_EQ(texts.minimum, "Minimum velmora version: 1.46.1.0");
        EXPECT_EQ(texts.velmora, "Velmora version: 1.75");
        EXPECT_EQ(texts.coms, "QYRcoms version: ");
        EXPECT_EQ(texts.os, c.osLine);
        EXPECT_EQ(texts.osExtra, c.osExtra);
    }
    // This platform is neither family.
    EXPECT_EQ(sh::CurrentOsVersion().platform, Platform::Other);
}

// For a height of 270 the lowest line is at 255 and the next five go up in steps of 15, to 180.
// The web line is 18 higher at 162 and the version 30 above that at 132. An extra system line
// takes 240 and moves those above it up by 15, so the version lands on 117.
TEST(TAboutWndLines, ArePlacedFromTheBottomUp)
{
    const sh::AboutTops without = sh::AboutLabelTops(270, false);
    EXPECT_EQ(without.bottom, 255);
    EXPECT_EQ(without.os, 240);
    EXPECT_EQ(without.minimum, 225);
    EXPECT_EQ(without.velmora, 210);
    EXPECT_EQ(without.coms, 195);
    EXPECT_EQ(without.release, 180);
    EXPECT_EQ(without.web, 162);
    EXPECT_EQ(without.version, 132);
    const sh::AboutTops with = sh::AboutLabelTops(270, true);
    EXPECT_EQ(with.osExtra, 240);
    EXPECT_EQ(with.os, 225);
    EXPECT_EQ(with.version, 117);
}

TEST_F(TAboutWnd, ShowsTheLibrariesBesideTheProgramAndClosesOnAClick)
{
    auto form = MainForm();
    answer = [](QDialog& dialog) {
        auto& about = static_cast<sh::TAboutWnd&>(dialog);
        EXPECT_EQ(about.windowTitle(), "About QyrPro");
        // The structured-file library and the link library are built beside the test.
        EXPECT_EQ(about.VelmoraLabel->text(), "Velmora version: 1.75");
        EXPECT_TRUE(about.ComsLabel->text().startsWith("QYRcoms version: "));
        // The length is compared with the bare caption, so any version that is not empty passes
        // and the test does not depend on its number.
        EXPECT_GT(about.ComsLabel->text().size(), QString("QYRcoms version: ").size());
        EXPECT_TRUE(about.OsLabel->text().isEmpty());
        // isVisibleTo tells whether the label would show once its parent does. Plain isVisible
        // would be false for every child of a dialog that is not on screen.
        EXPECT_FALSE(about.OsExtraLabel->isVisibleTo(&about));
        EXPECT_FALSE(about.BottomLabel->isVisibleTo(&about));
        EXPECT_EQ(about.size(), sh::TAboutWnd::Picture().size());
        // The same place as `os` in the layout without an extra line: 240 for a height of 270.
        EXPECT_EQ(about.OsLabel->y(), about.height() - 30);
        EXPECT_EQ(about.VersionLabel->width(), about.width() - 1);
        about.grab().save("TAboutWnd.png");
        return int(qyr::ui::mrCancel);
    };
    form->Item("About")->trigger();
    EXPECT_EQ(forms, std::vector<std::string>{"qyr::shell::TAboutWnd"});

    // A library that cannot be loaded: an empty version, no box.
    sh::TAboutWnd::Sources sources;
    // Replaces two of the default readers with ones that return nothing, which is what the dialog
    // sees when a library gives no version.
    sources.velmora = [](const std::string&) { return std::string(); };
    sources.coms = sources.velmora;
    sh::TAboutWnd about(nullptr, sources);
    EXPECT_EQ(about.ComsLabel->text(), "QYRcoms version: ");
    EXPECT_TRUE(boxes.Boxes().empty());
    // Shown without a modal loop, so the click and the key press reach the dialog's own handlers.
    // It is shown again in between because the click has already closed it.
    about.show();
    QTest::mouseClick(&about, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(about.isVisible());
    about.show();
    QTest::keyClick(&about, Qt::Key_A);
    EXPECT_FALSE(about.isVisible());
}

// The program's name was dark red on the dark blue sky: it stands out as text must (a
// contrast of at least 4.5 to 1 between its lightest pixel and the sky behind it).
TEST(TAboutWndPicture, TheNameStandsOutAgainstTheSky)
{
    const QImage picture = sh::TAboutWnd::Picture().toImage();
    // Relative luminance as WCAG defines it: each channel is made linear first, then weighted by
    // how bright the eye finds it. Black gives 0 and white gives 1.
    auto luminance = [](QRgb rgb) {
        auto channel = [](int v) {
            const double c = v / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
               0.0722 * channel(qBlue(rgb));
    };
    double lightest = 0;
    // Scans rows 8 to 77 over the full width and keeps the brightest pixel found.
    for (int y = 8; y < 78; ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            lightest = std::max(lightest, luminance(picture.pixel(x, y)));
        }
    }
    // One pixel near the left edge, at a height within the scanned rows, serves as the background.
    const double sky = luminance(picture.pixel(2, 40));
    // The 0.05 on both sides belongs to the WCAG ratio and keeps the divisor above zero. With a
    // sky of 0.01 the lightest pixel must reach 0.22, as 0.27 / 0.06 is 4.5.
    EXPECT_GE((lightest + 0.05) / (sky + 0.05), 4.5) << lightest << " on " << sky;
}

TEST_F(TContextForm, ShowsEachKindsTextInItsStyles)
{
    // Construction alone makes the window visible and makes it the one ContextForm() returns; no
    // show() is called.
    sh::TContextForm context(nullptr);
    EXPECT_EQ(sh::ContextForm(), &context);
    EXPECT_EQ(context.windowTitle(), "Context Sensitive Help Window");
    EXPECT_TRUE(context.isVisible());
    EXPECT_TRUE(context.windowFlags() & Qt::WindowStaysOnTopHint);
    // Its own text until an editor is activated.
    EXPECT_EQ(context.ShownKind(), 9);

    for (int kind = 1; kind <= 10; ++kind) {
        context.ShowShortcuts(kind);
        QString expected;
        // Pieces are joined by line breaks with none before the first, matching how the editor's
        // plain text separates its paragraphs.
        for (const auto& piece : sh::ContextShortcutText(kind))
            expected += (expected.isEmpty() ? "" : "\n") + QString::fromLatin1(piece.text);
        EXPECT_EQ(context.HelpRE->toPlainText(), expected) << kind;
    }
    // The numbers just outside 1 to 10, and a negative one. The window still holds text from kind
    // 10 at this point, so an empty result means that it was cleared.
    for (int kind : {0, 11, -1}) {
        context.ShowShortcuts(kind);
        EXPECT_TRUE(context.HelpRE->toPlainText().isEmpty()) << kind;
    }

    context.ShowShortcuts(1);
    const QString text = context.HelpRE->toPlainText();
    EXPECT_TRUE(text.startsWith("Map Window Shortcut Keys\n\nCursor keys\n - move current site\n\n"
                                "Shift + cursor keys - select area\n"))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("f - follow/stop following ECU"));
    const QTextDocument* document = context.HelpRE->document();
    // Block 0 is the heading, 2 is "Cursor keys" and 3 is its description. Block 1 is the empty
    // line between them and has no fragment to take a format from.
    const QTextCharFormat heading = document->findBlockByNumber(0).begin().fragment().charFormat();
    EXPECT_EQ(heading.fontPointSize(), 12);
    EXPECT_EQ(heading.fontWeight(), QFont::Bold);
    const QTextCharFormat body = document->findBlockByNumber(2).begin().fragment().charFormat();
    EXPECT_EQ(body.fontPointSize(), 7);
    EXPECT_EQ(body.foreground().color(), QColor(Qt::red));
    const QTextCharFormat windowText =
        document->findBlockByNumber(3).begin().fragment().charFormat();
    // Compared with the palette and not with a fixed colour, since this text follows the desktop's
    // colours.
    EXPECT_EQ(windowText.foreground().color(), context.palette().color(QPalette::WindowText));
    context.grab().save("TContextForm.png");

    // The std::string on the right makes the comparison go by content and not by address.
    EXPECT_EQ(sh::ContextShortcutText(6).back().text,
              std::string("With parameter name highlighted:\n  Cursor keys (up and down) - change "
                          "selected parameter\n  Tab/Shift + Tab - move to next/previous "
                          "parameter\n  Delete - remove current parameter\nWith value "
                          "highlighted:\n  Cursor keys (up and down) - increase/decrease value\n "
                          " Ctrl p - program site (programmable parameters only\n"));
}

TEST_F(TContextForm, TheMenuMakesItOnceAndClosingOnlyHidesIt)
{
    // A QPointer turns null when its object is deleted, so it can be tested after the inner block
    // has destroyed the main window.
    QPointer<sh::TContextForm> context;
    {
        auto form = MainForm();
        EXPECT_EQ(sh::ContextForm(), nullptr);
        form->Item("ContextWindow1")->trigger();
        context = sh::ContextForm();
        ASSERT_TRUE(context);
        // The main window is the parent, and through Qt's ownership it deletes the context window
        // with itself.
        EXPECT_EQ(context->parent(), form.get());
        EXPECT_TRUE(context->isVisible());
        context->close();
        EXPECT_FALSE(context->isVisible());
        EXPECT_EQ(sh::ContextForm(), context);
        // The second way in, after the menu item: it has to show the hidden window again and not
        // make another, which the child count below confirms.
        form->Help().ContextButtonClick();
        EXPECT_EQ(sh::ContextForm(), context);
        EXPECT_TRUE(context->isVisible());
        EXPECT_EQ(form->findChildren<sh::TContextForm*>().size(), 1);
    }
    // Gone with the main window.
    EXPECT_FALSE(context);
    EXPECT_EQ(sh::ContextForm(), nullptr);
}

TEST_F(TWarnForm, ShowsTheWarningAndStoresTheTickOnlyWithOk)
{
    EXPECT_TRUE(sh::TWarnForm::WarningWanted());
    // The order of the rows matters: all three share one store, and the last leaves ShowWarning
    // behind. Placed earlier, it would make the rows expecting no stored value fail.
    const struct
    {
        bool ticked;
        int result;
        bool stored; // "ShowWarning" written false
    } cases[] = {
        {true, qyr::ui::mrCancel, false},
        {false, qyr::ui::mrOk, false},
        {true, qyr::ui::mrOk, true},
    };
    for (const auto& c : cases) {
        sh::TWarnForm warning(nullptr);
        EXPECT_EQ(warning.windowTitle(), "WARNING!");
        EXPECT_EQ(warning.WarningLabel->text(),
                  "Never perform tuning operations on a vehicle whilst driving as this could "
                  "cause an accident!\n\nChanging the calibration in the ECU can result in "
                  "damage to your engine!\n\nAre you sure you want to continue?");
        EXPECT_EQ(warning.NoShowCB->text(), "Don't show this warning again");
        answer = [&](QDialog& dialog) {
            auto& form = static_cast<sh::TWarnForm&>(dialog);
            form.NoShowCB->setChecked(c.ticked);
            if (c.ticked && c.result == qyr::ui::mrOk)
                form.grab().save("TWarnForm.png");
            // The buttons close it as the user would.
            QTest::mouseClick(c.result == qyr::ui::mrOk ? form.OKBtn : form.CancelBtn,
                              Qt::LeftButton);
            // The click has already closed the dialog and set its result; handing that on makes
            // ExecModal return what the button chose.
            return form.result();
        };
        EXPECT_EQ(qyr::ui::ExecModal(warning), c.result);
        const auto stored = Stored(DefaultsKey, "ShowWarning");
        if (c.stored)
            EXPECT_EQ(stored, qyr::os::RegistryValue::Integer(0)) << c.ticked << c.result;
        else
            EXPECT_FALSE(stored) << c.ticked << c.result;
        // Asked again after each row, so the answer has to come from the store as it now stands. A
        // missing value means that the warning is wanted.
        EXPECT_EQ(sh::TWarnForm::WarningWanted(), !c.stored);
    }
}
