// The text export and abstract dialog offscreen on a data file of the test's own, with the
// save dialogs answered by the test.
#include "logprog/shell/TExportDlg.h"

#include "common/components/tests/Screenshot.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/ValidateSetup.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/testsupport/ChangedOnDisk.h"
#include "platform/ui/Dialogs.h"
#include "testsupport/WatchedTempDir.h"
#include "tools/samples/DemoLogFiles.h"
#include "tools/samples/VelmoraTree.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace qyr::logshell {
namespace {

namespace fs = std::filesystem;
using namespace logmodel;

// SetUp writes a small log file, opens it and answers save dialogs from the answer member. Tests
// click through the dialog's own handlers without running it modally, then read the file written
// and the requests noted in asks.
class TExportDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::path(qyr::tests::WatchedTempDir()) /
                 ("exportdlg_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        // The library has to be loaded before the data file is opened, and TearDown frees it after
        // the session is closed.
        ASSERT_TRUE(LoadVelmora());
        samples::TestLogContents contents;
        contents.runTime = 1000;
        for (const char* name : {"Speed", "Gear", "Boost"}) {
            samples::TestChannel c;
            c.name = name;
            c.rateIndex = 5; // 50 ms
            // Samples 0 to 20 at 50 ms span the run time of 1000, and each raw value equals its
            // index, so the value at 100 ms is 2.
            for (int k = 0; k <= 20; ++k)
                c.raw.push_back(k);
            contents.channels.push_back(c);
        }
        file = (folder / "run.stf").string();
        ASSERT_TRUE(samples::WriteTestLog(file, contents));
        ASSERT_TRUE(OpenDataFile(file, session, "", false));
        previous = ui::SetFileDialogHook(
            [this](ui::FileDialog& asked, QFileDialog&) -> std::optional<QString> {
                // The request is noted before the answer is looked at, so a cancelled save is
                // counted too. An empty answer stands for Cancel.
                asks.push_back(
                    (asked.ShownTitle() + u'|' + asked.FileName() + u'|' + asked.DefaultExtension())
                        .toStdString());
                if (answer.empty())
                    return std::nullopt;
                return QString::fromStdString(answer);
            });
    }
    void TearDown() override
    {
        ui::SetFileDialogHook(std::move(previous));
        // The session is closed while the library is still loaded and before its file is deleted
        // with the folder.
        CloseDataFile(session);
        FreeVelmora();
        fs::remove_all(folder);
    }

    // The session must be set before FillSourceList, which lists that session's channels. The zoom
    // from 100 to 300 lies inside the 0 to 1000 of the run.
    void Prepare(TExportDlg& dialog)
    {
        dialog.Session = session;
        dialog.FastestPeriod = 50;
        dialog.ZoomStart = 100;
        dialog.ZoomEnd = 300;
        dialog.FillSourceList();
    }

    static std::vector<std::string> Texts(const QListWidget& list)
    {
        std::vector<std::string> texts;
        for (int i = 0; i < list.count(); ++i)
            texts.push_back(list.item(i)->text().toStdString());
        return texts;
    }

    test::LogTestStore store;
    os::MessageRecorder boxes;
    fs::path folder;
    std::string file;
    SessionHandle session = DefaultSession;
    std::vector<std::string> asks;
    std::string answer;
    ui::FileDialogHook previous;
};

TEST_F(TExportDlgTest, ListsMoveWithTheirButtons)
{
    TExportDlg dialog;
    Prepare(dialog);
    // The channels were written as Speed, Gear, Boost, but the list shows them in alphabetical
    // order.
    EXPECT_EQ(Texts(*dialog.SrcList), (std::vector<std::string>{"Boost", "Gear", "Speed"}));
    EXPECT_FALSE(dialog.ExcludeBtn->isEnabled());
    EXPECT_FALSE(dialog.ExAllBtn->isEnabled());
    EXPECT_EQ(dialog.RestrictRate->currentText(), "Fastest (default)");
    EXPECT_EQ(dialog.RestrictRate->count(), 18);
    EXPECT_TRUE(dialog.RealValues->isChecked());

    dialog.SrcList->setCurrentRow(1);
    dialog.IncludeBtnClick();
    EXPECT_EQ(Texts(*dialog.DstList), std::vector<std::string>{"Gear"});
    // Gear left row 1 and Speed moved up into it, so the same row stays current and a further
    // click would take Speed.
    EXPECT_EQ(dialog.SrcList->currentRow(), 1);
    EXPECT_TRUE(dialog.ExcludeBtn->isEnabled());
    dialog.IncAllBtnClick();
    EXPECT_EQ(dialog.SrcList->count(), 0);
    EXPECT_FALSE(dialog.IncludeBtn->isEnabled());
    dialog.ExAllBtnClick();
    EXPECT_EQ(dialog.DstList->count(), 0);
    EXPECT_EQ(dialog.SrcList->count(), 3);

    // The default entry takes the step from FastestPeriod, 50 here. 10Hz gives 1000 / 10 = 100 ms.
    EXPECT_EQ(dialog.ExportStep(), 50);
    dialog.RestrictRate->setCurrentText("10Hz");
    EXPECT_EQ(dialog.ExportStep(), 100);
}

TEST_F(TExportDlgTest, ExportWritesTheChosenChannels)
{
    TExportDlg dialog;
    Prepare(dialog);
    dialog.SrcList->setCurrentRow(2); // Speed
    dialog.IncludeBtnClick();
    dialog.ZoomArea->setChecked(true);
    dialog.RawValues->setChecked(true);
    // The answer has to be set before the click, because the save dialog is asked for inside
    // OKBtnClick.
    answer = (folder / "out.txt").string();
    dialog.OKBtnClick();
    EXPECT_EQ(dialog.result(), ui::mrOk);
    // The suggested name is built on the data file's name without its extension, which is passed
    // on separately.
    ASSERT_EQ(asks, std::vector<std::string>{"Export data|Exported from run|txt"});
    // Binary mode keeps the \r\n line ends as written, so they are part of the comparison.
    std::ifstream in(answer, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    // Both ends of the zoom are exported: 100 to 300 ms in steps of 50 gives five rows, with raw
    // values 2 to 6.
    EXPECT_EQ(text, "       Time/s\t        Speed\t\r\n"
                    "        0.100\t            2\t\r\n"
                    "        0.150\t            3\t\r\n"
                    "        0.200\t            4\t\r\n"
                    "        0.250\t            5\t\r\n"
                    "        0.300\t            6\t\r\n");
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(TExportDlgTest, AbstractModeWritesADataFile)
{
    TExportDlg dialog;
    Prepare(dialog);
    dialog.SetAbstractMode();
    EXPECT_EQ(dialog.DumpRange->title(), "Abstract data range");
    EXPECT_EQ(dialog.DstLabel->text(), "Abstracted Channels");
    EXPECT_EQ(dialog.OKBtn->text(), "Abstract");
    // The dialog is not shown, so isVisible() would be false for any child. isVisibleTo tells
    // whether the child would appear once the dialog does.
    EXPECT_FALSE(dialog.DumpAs->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.RestrictRate->isVisibleTo(&dialog));
    dialog.setWindowTitle("Abstract from run.stf");
    dialog.SrcList->setCurrentRow(0);
    dialog.IncludeBtnClick();
    WriteScreenshot(dialog, "TExportDlg");

    answer = (folder / "abstract.stf").string();
    dialog.OKBtnClick();
    ASSERT_EQ(asks, std::vector<std::string>{"Abstract data|Abstract from run|stf"});
    SessionHandle out = DefaultSession;
    // The abstract is opened straight through the library, with a session of its own, to show that
    // it is a readable data file and that one chosen channel gave one item.
    ASSERT_TRUE(vlm::OpenSession(answer, out));
    vlm::GotoRoot(out);
    ASSERT_NE(DataFileKind(out), 0);
    EXPECT_EQ(vlm::GetItemCount(107, out), 1);
    vlm::CloseSession(out);

    // A cancelled save writes nothing.
    asks.clear();
    answer.clear();
    TExportDlg again;
    Prepare(again);
    again.SetAbstractMode();
    again.OKBtnClick();
    EXPECT_EQ(asks.size(), 1u);
    // The dialog ends with mrOk even when the save was cancelled, so its result does not tell
    // whether a file was written.
    EXPECT_EQ(again.result(), ui::mrOk);
}

// The demo run's "Boost" reads "Manifold Pressure": the abstract takes both and the dialog's
// chosen list shows both afterwards, the referenced one no longer offered.
TEST_F(TExportDlgTest, AbstractShowsTheReferencedChannelsAsChosen)
{
    const std::string demo = (folder / samples::DemoRunName).string();
    ASSERT_TRUE(samples::WriteVelmoraTree(samples::DemoRunTree(), demo));
    SessionHandle run = DefaultSession;
    // This session is separate from the fixture's, so the test closes it itself at the end. The
    // tda pointer comes from it and is used only while it is open.
    ASSERT_TRUE(OpenDataFile(demo, run, "", false));
    TDA* tda = nullptr;
    ASSERT_TRUE(GetDataAccess(run, tda) && tda);
    TExportDlg dialog;
    dialog.Session = run;
    dialog.FillSourceList();
    dialog.SetAbstractMode();
    const auto boost = dialog.SrcList->findItems("Boost", Qt::MatchExactly);
    ASSERT_EQ(boost.size(), 1);
    dialog.SrcList->setCurrentItem(boost.front());
    dialog.IncludeBtnClick();
    // The count is taken after Boost has moved, so the drop by one checked below is due to
    // Manifold Pressure alone.
    const int offered = dialog.SrcList->count();

    answer = (folder / "boost.stf").string();
    dialog.OKBtnClick();
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(Texts(*dialog.DstList), (std::vector<std::string>{"Boost", "Manifold Pressure"}));
    EXPECT_EQ(dialog.SrcList->count(), offered - 1);
    EXPECT_TRUE(dialog.SrcList->findItems("Manifold Pressure", Qt::MatchExactly).isEmpty());
    const auto pressure = dialog.DstList->findItems("Manifold Pressure", Qt::MatchExactly);
    ASSERT_EQ(pressure.size(), 1);
    // A list entry carries its channel index as user data. One moved over by the export has to
    // carry the right index too, not just the name.
    EXPECT_EQ(pressure.front()->data(Qt::UserRole).toInt(), tda->FindChannel("Manifold Pressure"));
    EXPECT_TRUE(dialog.ExAllBtn->isEnabled());
    CloseDataFile(run);
}

// The abstract of a source cut or rewritten on disk since it was opened, whether its samples
// were read before or not, whole or zoomed: refused with the source's name and why (not the
// library's "no error" under the abstract's name), and no abstract is left.
TEST_F(TExportDlgTest, AbstractOfAChangedSourceNamesTheSourceAndWhy)
{
    // 80 KB a channel: left in the file by the open, mapped from it when read.
    auto run = [](int step) {
        samples::TestLogContents contents;
        contents.runTime = 400000;
        for (const char* name : {"Speed", "Gear"}) {
            samples::TestChannel c;
            c.name = name;
            for (int k = 0; k < 40000; ++k)
                c.raw.push_back((k * step) % 1000);
            contents.channels.push_back(c);
        }
        return contents;
    };
    const std::string long_ = (folder / "long.stf").string();
    const std::string other = (folder / "other.stf").string();
    ASSERT_TRUE(samples::WriteTestLog(other, run(3)));
    answer = (folder / "abstract.stf").string();
    // A change brings a name for the trace, the action done to the file and the reason expected in
    // the message. It is tried four times: read or not, whole or zoomed.
    for (const auto& c : changedondisk::Changes(other)) {
        for (const bool read : {false, true}) {
            for (const bool zoom : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + (read ? ", read" : ", not read") +
                             (zoom ? ", zoomed" : ", whole"));
                // The previous round damaged the file, so it is written anew before it is opened.
                ASSERT_TRUE(samples::WriteTestLog(long_, run(1)));
                SessionHandle source = DefaultSession;
                ASSERT_TRUE(OpenDataFile(long_, source, "", false));
                TDA* tda = nullptr;
                ASSERT_TRUE(GetDataAccess(source, tda) && tda);
                if (read) {
                    // 40000 samples over 400000 ms are 10 ms apart, so time 1230 is sample 123,
                    // whose value is 123 with step 1. This also has Speed read before the file
                    // changes.
                    EXPECT_DOUBLE_EQ(tda->GetRealValue(tda->FindChannel("Speed"), 1230), 123);
                }
                // The change comes after the open and before the dialog, so the open itself still
                // sees an intact file.
                c.change(long_);
                // Clearing the recorder ties the single message expected below to this round.
                boxes.Clear();
                TExportDlg dialog;
                dialog.Session = source;
                dialog.ZoomStart = 100000;
                dialog.ZoomEnd = 200000;
                dialog.FillSourceList();
                dialog.SetAbstractMode();
                dialog.IncAllBtnClick();
                dialog.ZoomArea->setChecked(zoom);
                dialog.OKBtnClick();
                // This must stop the test on failure, since the next line reads the first message.
                ASSERT_EQ(boxes.Texts().size(), 1u);
                EXPECT_EQ(boxes.Texts()[0], "Error code 1: Error accessing file (" + long_ +
                                                ": changed on disk since it was opened (" + c.how +
                                                "))");
                // The path is the same in all rounds, so an abstract left behind by any of them
                // would be found here.
                EXPECT_FALSE(fs::exists(answer));
                // The source is closed before the next round writes the same path again.
                CloseDataFile(source);
            }
        }
    }
}

} // namespace
} // namespace qyr::logshell
