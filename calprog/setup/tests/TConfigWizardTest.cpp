/*
 * Runs the vehicle configuration wizard against description files written to a folder of its own.
 * A test builds a tree of manufacturers, models, dates and transmissions, writes it with Write and
 * only then opens the wizard with Shown, which needs the file in place. It goes on by calling the
 * button handlers directly and compares the step, the labels, the resulting file names and the
 * recorded message boxes. Steps 1 to 4 are the four levels and step 5 is the end; a level with a
 * single entry passes itself, so many trees below have a second entry just to make the wizard
 * stop.
 */
#include "calprog/setup/TConfigWizard.h"

#include "calprog/link/LinkServices.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "tools/samples/WizardSamples.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using qyr::os::MsgAnswer;
using qyr::setup::TConfigWizard;
using namespace qyr::samples;

namespace {

// Answers as the main window and registers itself as the link host that Shown hands to the wizard.
// Only the program folder matters here; the other answers are fixed and describe a program that is
// offline.
class FolderMain : public qyr::link::MainWindowServices
{
public:
    explicit FolderMain(std::string folder)
        : folder_(std::move(folder)), entry_(qyr::services::Hosts().linkHost, this)
    {}
    std::string ProgramFolder() const override { return folder_; }
    bool UsesUsb() const override { return false; }
    bool AutoBaud() const override { return false; }
    bool Online() const override { return false; }
    qyr::model::CalibrationRef OnlineCalibration() const override { return {}; }
    void SetEcuOffline(bool) override {}
    void SaveDefaultTemplate() override {}
    bool CloseCalibration(bool) override { return true; }
    void AddTimer(int, int, std::function<void()>) override {}
    void RemoveTimer(int) override {}

private:
    std::string folder_;

private:
    // Declared after folder_, so the object is registered only once the folder name is in place.
    qyr::model::ViewRegistration<qyr::link::MainWindowServices> entry_;
};

// Makes one level of the tree. The empty braces leave the level's own file names unset, which
// means that the names from above apply; a test that needs an override sets it afterwards.
VehicleLevelDescription L(std::string name, std::vector<VehicleLevelDescription> children = {})
{
    return {std::move(name), {}, {}, {}, std::move(children)};
}

struct TConfigWizardFixture : ::testing::Test
{
    TConfigWizardFixture()
    {
        // Clears what an earlier run that ended early may have left under the same process number.
        fs::remove_all(program);
        fs::create_directories(program / "ConfigWiz");
    }
    ~TConfigWizardFixture() override { fs::remove_all(program); }

    // The assertion leaves only this function, so after a failed write the test is marked failed
    // but still runs on.
    void Write(const VehicleConfigDescription& description)
    {
        ASSERT_TRUE(WriteVehicleConfigFile((program / "ConfigWiz" / "QyrConfig.qyr").string(),
                                           description));
    }
    // The wizard as the user sees it once it is shown.
    std::unique_ptr<TConfigWizard> Shown()
    {
        auto wizard = std::make_unique<TConfigWizard>(nullptr, qyr::services::Hosts().linkHost);
        // Called directly so that the wizard loads without a window on the screen. A test that
        // checks visibility calls show() as well.
        wizard->FormShow();
        return wizard;
    }
    static void Choose(TConfigWizard& wizard, const char* text)
    {
        const int index = wizard.ComboBox->findText(QString::fromLatin1(text));
        // findText gives -1 for an unknown text, and setting that index would clear the selection
        // instead of failing.
        ASSERT_GE(index, 0) << text;
        wizard.ComboBox->setCurrentIndex(index);
    }
    static QStringList Progress(const TConfigWizard& wizard)
    {
        return {wizard.ManufacturerLabel->text(), wizard.ModelLabel->text(),
                wizard.YearLabel->text(), wizard.TransLabel->text()};
    }

    // The process number keeps test programs that run at the same time out of each other's
    // folders.
    const fs::path program =
        fs::temp_directory_path() / ("configwizard-" + std::to_string(::getpid()));
    // The slash belongs to the folder name: the expected paths have ConfigWiz directly after it.
    FolderMain main{program.string() + "/"};
    // Keeps the texts of the message boxes and gives the answers that a test has set beforehand.
    qyr::os::MessageRecorder boxes;
};

// One entry at each level and all three file names at the top: the shortest way through the
// wizard.
VehicleConfigDescription OnePath()
{
    VehicleConfigDescription config;
    config.firmware = "a.fin";
    config.definition = "a.zin";
    config.calibration = "a.cal";
    config.manufacturers = {L("M", {L("Mo", {L("D", {L("T")})})})};
    return config;
}

} // namespace

TEST_F(TConfigWizardFixture, OneEntryPerLevelReachesTheEndWithOneNext)
{
    Write(OnePath());
    auto wizard = Shown();
    EXPECT_EQ(wizard->windowTitle(), "Vehicle Configuration Wizard");
    EXPECT_EQ(wizard->Step(), 0);
    EXPECT_TRUE(wizard->MessageLabel->text().startsWith("This program will lead you through"));
    EXPECT_FALSE(wizard->BackBtn->isEnabled());
    // One click leaves the start page, and the four levels then pass themselves, so the step goes
    // from 0 to 5.
    wizard->NextBtnClick();
    EXPECT_EQ(wizard->Step(), 5);
    EXPECT_EQ(wizard->NextBtn->text(), "Done");
    EXPECT_TRUE(wizard->BackBtn->isEnabled());
    EXPECT_TRUE(wizard->MessageLabel->text().startsWith("All variables have now been set."));
    // Each level's only entry, passed at once, is named in the summary.
    EXPECT_EQ(Progress(*wizard),
              (QStringList{"Manufacturer: M", "Model: Mo", "Year: D", "Transmission: T"}));
    // The button now reads Done, so this click ends the wizard with mrOk. The bare names from the
    // file come out as full paths inside ConfigWiz.
    wizard->NextBtnClick();
    EXPECT_EQ(wizard->result(), qyr::ui::mrOk);
    const std::string folder = program.string() + "/ConfigWiz/";
    EXPECT_EQ(wizard->FirmwarePath, folder + "a.fin");
    EXPECT_EQ(wizard->DefinitionPath, folder + "a.zin");
    EXPECT_EQ(wizard->CalibrationPath, folder + "a.cal");
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(TConfigWizardFixture, LowerLevelsOverrideTheNamesAbove)
{
    VehicleConfigDescription config;
    config.firmware = "root.fin";
    config.definition = "root.zin";
    auto model = L("Mo", {L("D", {L("T")})});
    // Each name is taken from the lowest level on the chosen path that sets it. The model replaces
    // root.zin, the transmission supplies the calibration that nothing above names, and the
    // firmware stays root.fin.
    model.definition = "model.zin";
    model.children[0].children[0].calibration = "t.cal";
    // A second manufacturer keeps the first level from passing itself, so the wizard stops at step
    // 1.
    auto other = L("Other");
    config.manufacturers = {L("M", {model}), other};
    Write(config);
    auto wizard = Shown();
    wizard->NextBtnClick();
    EXPECT_EQ(wizard->Step(), 1);
    EXPECT_EQ(wizard->MessageLabel->text(), "Select Manufacturer");
    EXPECT_EQ(wizard->ComboLabel->text(), "Manufacturer:");
    // Step 1 is the first choice, so there is none to go back to.
    EXPECT_FALSE(wizard->BackBtn->isEnabled());
    Choose(*wizard, "M");
    wizard->NextBtnClick();
    EXPECT_EQ(wizard->Step(), 5);
    EXPECT_EQ(Progress(*wizard),
              (QStringList{"Manufacturer: M", "Model: Mo", "Year: D", "Transmission: T"}));
    EXPECT_EQ(wizard->Wizard().FileNames().firmware, "root.fin");
    EXPECT_EQ(wizard->Wizard().FileNames().definition, "model.zin");
    EXPECT_EQ(wizard->Wizard().FileNames().calibration, "t.cal");
}

TEST_F(TConfigWizardFixture, AMissingOrUnsafeNameIsTheErrorBoxAndCancel)
{
    // A name that is absent and one that leads out of the folder, through .. or as an absolute
    // path, are reported alike as missing. The third case has one of each, which gives the message
    // in the plural.
    const struct
    {
        const char* name;
        std::optional<std::string> definition;
        std::optional<std::string> calibration;
        std::string missing;
    } cases[] = {
        {"no definition", std::nullopt, "a.cal", "The ZIN file is "},
        {"calibration outside", "a.zin", "../x.cal", "The Calibration file is "},
        {"both", std::nullopt, "/etc/x.cal", "The ZIN and calibration files are "},
    };
    for (const auto& c : cases) {
        VehicleConfigDescription config;
        config.firmware = "a.fin";
        config.definition = c.definition;
        // Only the levels with two entries stop: the manufacturers M and N and the transmissions T
        // and U. The calibration is set on T alone, so T has to be chosen for the case to apply.
        config.manufacturers = {L("M", {L("Mo", {L("D", {L("T"), L("U")})})}), L("N")};
        config.manufacturers[0].children[0].children[0].children[0].calibration = c.calibration;
        Write(config);
        // The recorder serves all the cases, so the box of the one before has to go.
        boxes.Clear();
        auto wizard = Shown();
        wizard->NextBtnClick(); // manufacturers
        Choose(*wizard, "M");
        wizard->NextBtnClick(); // one model, one date: the transmissions
        EXPECT_EQ(wizard->Step(), 4) << c.name;
        Choose(*wizard, "T");
        wizard->NextBtnClick();
        // The names are checked on Done. The box gives the chosen path, levels that passed
        // themselves included, and the wizard ends as if cancelled, with the calibration path left
        // empty.
        wizard->NextBtnClick(); // Done
        EXPECT_EQ(boxes.Texts(),
                  std::vector<std::string>{"Error in Qyr configuration file.\n" + c.missing +
                                           "missing from the configuration file.\nFor Path: "
                                           "M\\Mo\\D\\T\n\nContact Qyr for assistance"})
            << c.name;
        EXPECT_EQ(wizard->result(), qyr::ui::mrCancel) << c.name;
        EXPECT_TRUE(wizard->CalibrationPath.empty()) << c.name;
    }
}

// Back from the date step skips the model step, which offered one model and would pass itself
// again at once.
TEST_F(TConfigWizardFixture, BackReturnsToTheLastRealChoice)
{
    VehicleConfigDescription config = OnePath();
    // A has one model with two dates, so it stops at step 3. B has one model with no dates under
    // it, so its path ends early.
    config.manufacturers = {L("A", {L("A1", {L("2001"), L("2002")})}), L("B", {L("B1")}),
                            L("C", {L("C1")})};
    Write(config);
    auto wizard = Shown();
    wizard->NextBtnClick();
    EXPECT_EQ(wizard->ComboBox->count(), 3);
    Choose(*wizard, "A");
    wizard->NextBtnClick();
    EXPECT_EQ(wizard->Step(), 3);
    EXPECT_EQ(wizard->MessageLabel->text(), "Select Date");
    EXPECT_TRUE(wizard->BackBtn->isEnabled());
    wizard->BackBtnClick();
    EXPECT_EQ(wizard->Step(), 1);
    EXPECT_EQ(wizard->MessageLabel->text(), "Select Manufacturer");
    // The new choice has to replace all that A's path had filled in; the labels below show B and
    // B1 with no year.
    Choose(*wizard, "B");
    wizard->NextBtnClick();
    // B's one model has no dates: no need to choose further.
    EXPECT_EQ(wizard->Step(), 3);
    EXPECT_EQ(wizard->MessageLabel->text(),
              "No need to select Date, and Transmission for this Manufacturer and Model as they "
              "are predefined.");
    // Done goes with the end of the chosen path, not with a step number: here it appears at step
    // 3.
    EXPECT_EQ(wizard->NextBtn->text(), "Done");
    EXPECT_EQ(Progress(*wizard),
              (QStringList{"Manufacturer: B", "Model: B1", "Year: ", "Transmission: "}));
}

TEST_F(TConfigWizardFixture, WithoutAReadableFileOnlyCancelCloses)
{
    const struct
    {
        const char* name;
        bool write;
        const char* text;
    } cases[] = {
        {"absent", false, "Could not find Qyr configuration file. Contact Qyr for assistance"},
        {"not structured", true,
         "Error opening Qyr configuration file. Contact Qyr for assistance"},
    };
    for (const auto& c : cases) {
        // Takes away a file left by the case before; removing one that does not exist is no error.
        fs::remove(program / "ConfigWiz" / "QyrConfig.qyr");
        // The unnamed stream is closed at the end of its statement, so the text is on disk before
        // the wizard reads it.
        if (c.write)
            std::ofstream(program / "ConfigWiz" / "QyrConfig.qyr") << "no structure here";
        boxes.Clear();
        auto wizard = Shown();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.text}) << c.name;
        EXPECT_FALSE(wizard->FileOpen()) << c.name;
        EXPECT_FALSE(wizard->NextBtn->isEnabled()) << c.name;
        EXPECT_FALSE(wizard->BackBtn->isEnabled()) << c.name;
        wizard->show();
        // Nothing has been chosen yet, so there is nothing to confirm. The count of one box below
        // is the file error alone.
        wizard->CancelBtnClick(); // no question
        EXPECT_FALSE(wizard->isVisible()) << c.name;
        EXPECT_EQ(boxes.Texts().size(), 1u) << c.name;
    }
}

TEST_F(TConfigWizardFixture, CancelWhileChoosingAsksFirst)
{
    VehicleConfigDescription config = OnePath();
    // Two manufacturers, and two models under the first, make the wizard stop at both levels.
    config.manufacturers = {L("Demo Motors", {L("Sport 4"), L("Touring 6")}), L("Rally Works")};
    Write(config);
    auto wizard = Shown();
    wizard->show();
    wizard->NextBtnClick();
    // Nothing is picked in the list: Next takes the entry already selected, Demo Motors, and moves
    // on to its models.
    wizard->NextBtnClick();
    EXPECT_EQ(wizard->Step(), 2);
    EXPECT_EQ(wizard->ComboLabel->text(), "Model:");
    EXPECT_EQ(wizard->ComboBox->currentText(), "Sport 4");
    wizard->grab().save("TConfigWizard.png");
    // The answer is set before the click because the box is answered at once by the recorder;
    // nobody is there to press a button.
    boxes.Answer(MsgAnswer::No);
    wizard->CancelBtnClick();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Cancel ECU setup?"});
    EXPECT_TRUE(wizard->isVisible());
    boxes.Answer(MsgAnswer::No);
    // Escape and the title bar have to lead to the same question as the Cancel button. Each way
    // asks once, which makes three boxes by the end, and only Yes closes the wizard.
    QTest::keyClick(wizard.get(), Qt::Key_Escape);
    EXPECT_TRUE(wizard->isVisible());
    boxes.Answer(MsgAnswer::Yes);
    wizard->close(); // the title bar
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(wizard->result(), qyr::ui::mrCancel);
    EXPECT_EQ(boxes.Texts().size(), 3u);
}
