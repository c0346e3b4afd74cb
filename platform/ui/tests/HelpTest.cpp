/*
 * Checks how a help request, given as a help file name and a macro, becomes a local HTML page, and
 * what the user is told when there is none. The fixture points the help code at a temporary folder
 * and swaps in its own recorder and opener, so a request can be followed from RunHelp to the page
 * without starting a viewer. Folder, hooks and given notices are state shared beyond one test, so
 * they are set before each test and put back after it. The last test steps FrontRetry by hand and
 * needs none of this.
 */
#include "platform/ui/Help.h"
#include "platform/ui/ScriptedUi.h"

#include "platform/os/MessageRecorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace qyr::ui;

namespace {

// A help folder of its own with one help file, "KzLink.hlp", holding one topic; every request
// recorded and every opened page kept instead of shown.
class Help : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath("KzLink");
        QFile page(dir.filePath("KzLink/IDH_INT_P_ENGINE_SPEED.html"));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html><body>Engine speed</body></html>");
        page.close();
        SetHelpFolder(dir.path());
        // Notices are given once until reset, so one left from an earlier test would keep an
        // expected box from appearing here.
        ResetHelpNotices();
        // Both hooks capture this fixture, so TearDown has to take them out before it is
        // destroyed.
        previousRecorder = SetHelpRecorder([this](const QString& file, const QString& request) {
            requests << file + "|" + request;
        });
        previousOpener = SetHelpOpener([this](const QUrl& url) {
            opened << url.toLocalFile();
            return true;
        });
    }
    void TearDown() override
    {
        SetHelpRecorder(std::move(previousRecorder));
        SetHelpOpener(std::move(previousOpener));
        SetHelpFolder({});
        ResetHelpNotices();
    }

    QTemporaryDir dir;
    // Each entry is "file|request", with the request exactly as RunHelp got it.
    QStringList requests;
    QStringList opened;
    qyr::os::MessageRecorder boxes;
    HelpRecorder previousRecorder;
    HelpOpener previousOpener;
};

} // namespace

TEST_F(Help, JumpMacroOpensTheTopicsPageAndIsRecorded)
{
    const QString macro = JumpMacro("KzLink.hlp", "IDH_INT_P_ENGINE_SPEED");
    EXPECT_EQ(macro, R"(JI("KzLink.hlp","IDH_INT_P_ENGINE_SPEED"))");
    EXPECT_TRUE(RunHelp("KzLink.hlp", macro));
    EXPECT_EQ(requests, QStringList{"KzLink.hlp|" + macro});
    EXPECT_EQ(opened, QStringList{dir.filePath("KzLink/IDH_INT_P_ENGINE_SPEED.html")});
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The page is the file's base name as folder plus the topic as page name: "C:/help/KzLink.hlp"
// with topic "A" gives "KzLink/A.html". Topics with a separator, ".." or nothing are refused, as
// is "..hlp", whose base name would be a dot. The macro must match to the letter: a blank after
// the comma is enough to refuse it.
TEST_F(Help, PagesStayInTheHelpFilesFolder)
{
    const struct
    {
        const char* file;
        const char* request;
        const char* page; // relative to the help folder; empty: none
    } cases[] = {
        {"KzLink.hlp", R"(JI("KzLink.hlp","IDH_INT_M_FUEL_AIR__X_"))",
         "KzLink/IDH_INT_M_FUEL_AIR__X_.html"},
        {"QyrPro.hlp", "contents", "QyrPro/index.html"},
        {"C:/help/KzLink.hlp", R"(JI("KzLink.hlp","A"))", "KzLink/A.html"},
        {"KzLink.hlp", R"(JI("KzLink.hlp","../../etc/passwd"))", ""},
        {"KzLink.hlp", R"(JI("KzLink.hlp",".."))", ""},
        {"KzLink.hlp", R"(JI("KzLink.hlp","A\B"))", ""},
        {"KzLink.hlp", R"(JI("KzLink.hlp",""))", ""},
        {"..hlp", R"(JI("..hlp","A"))", ""},
        {"KzLink.hlp", "JI(\"KzLink.hlp\", \"A\")", ""},
        {"KzLink.hlp", "PopupId(A)", ""},
    };
    for (const auto& c : cases) {
        const QString page = HelpPage("/h", c.file, c.request);
        // A null and an empty QString compare equal, so either passes as "no page".
        EXPECT_EQ(page, *c.page ? "/h/" + QString(c.page) : QString()) << c.request;
    }
}

TEST_F(Help, AnAbsentFileIsSaidOncePerRunAndAMissingTopicOncePerTopic)
{
    // Three different topics of one absent file give one box, so that notice goes by file, yet all
    // three requests are recorded.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(RunHelp("Absent.hlp", JumpMacro("Absent.hlp", "T" + QString::number(i))));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("\"Absent.hlp\" is not installed"), std::string::npos);
    EXPECT_EQ(requests.size(), 3);

    // This empties only the list of boxes; the notices already given stay remembered until
    // ResetHelpNotices.
    boxes.Clear();
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(RunHelp("KzLink.hlp", JumpMacro("KzLink.hlp", "NO_SUCH_TOPIC")));
        // A refused topic path is reported like a missing topic, under its own name.
        EXPECT_FALSE(RunHelp("KzLink.hlp", JumpMacro("KzLink.hlp", "../KzLink/IDH")));
    }
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{
                                 R"(The help file "KzLink.hlp" has no topic "NO_SUCH_TOPIC".)",
                                 R"(The help file "KzLink.hlp" has no topic "../KzLink/IDH".)"}));
    EXPECT_TRUE(opened.isEmpty());

    ResetHelpNotices();
    RunHelp("Absent.hlp", "contents");
    // The two topic boxes from above, plus the absent file announced again after the reset.
    EXPECT_EQ(boxes.Boxes().size(), 3u);
}

TEST_F(Help, TheScriptedUiLogsEveryRequestAndOpensNothing)
{
    const QString log = dir.filePath("ui.log");
    {
        // The inner scope matters: the scripted UI's end puts the previous recorder back, and the
        // log is read only after that.
        ScriptedUi scripted(dir.filePath("no-script.txt"), log);
        scripted.Install();
        EXPECT_TRUE(RunHelp("KzLink.hlp", JumpMacro("KzLink.hlp", "IDH_INT_P_ENGINE_SPEED")));
        RunHelp("QyrPro.hlp", "contents");
    }
    EXPECT_TRUE(opened.isEmpty());
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(R"(help|KzLink.hlp|JI("KzLink.hlp","IDH_INT_P_ENGINE_SPEED"))"
                              "\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("help|QyrPro.hlp|contents\n")) << text.toStdString();
    // The scripted UI's own box handler logs the absent file.
    EXPECT_TRUE(text.contains("box|Help|The help file \"QyrPro.hlp\" is not installed"))
        << text.toStdString();
    // Gone with the scripted UI: the test's own recorder is back.
    RunHelp("KzLink.hlp", "contents");
    // Just the request made after the scope counts; the two inside it went to the log instead.
    EXPECT_EQ(requests.size(), 1);
}

TEST(FrontRetry, WaitsForTheViewerThenRaisesUntilInFrontWithinBounds)
{
    using A = FrontRetry::Action;
    {
        // The viewer takes the front at the third look; the window is back after two raises.
        FrontRetry retry(5, 5);
        // The same input means different things by phase: active gives Wait before the front is
        // lost, but Done after it.
        const bool active[] = {true, true, false, false, true};
        const A expected[] = {A::Wait, A::Wait, A::Raise, A::Raise, A::Done};
        for (size_t i = 0; i < std::size(active); ++i)
            EXPECT_EQ(retry.Step(active[i]), expected[i]) << i;
    }
    {
        // No viewer ever takes the front.
        FrontRetry retry(2, 5);
        EXPECT_EQ(retry.Step(true), A::Wait);
        EXPECT_EQ(retry.Step(true), A::Wait);
        // The first bound, 2, limits the waits; the 5 allowed raises are never touched.
        EXPECT_EQ(retry.Step(true), A::GiveUp);
    }
    {
        // The window manager never lets the window back.
        FrontRetry retry(2, 2);
        // Already inactive at the first look, so raising starts without a wait, and two raises use
        // up the second bound.
        EXPECT_EQ(retry.Step(false), A::Raise);
        EXPECT_EQ(retry.Step(false), A::Raise);
        EXPECT_EQ(retry.Step(false), A::GiveUp);
    }
}
