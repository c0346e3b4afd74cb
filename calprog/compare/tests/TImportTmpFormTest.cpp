// Templates > Import: the tree of installed versions, the refusals, each template run and saved
// under the current version's name, and the copy of the template buttons, over a store and a
// templates folder of the test's own. Running and saving go through a host that records them.
#include "calprog/compare/TImportTmpForm.h"
#include "calprog/compare/TemplateImport.h"

#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/tests/CalFilesFixture.h"
#include "calprog/services/tests/TestServices.h"
#include "platform/os/MessageRecorder.h"

#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace cmp = qyr::compare;
using qyr::model::RegFunc;
using qyr::os::MsgAnswer;

namespace {

// Reads the bytes unchanged. A file that cannot be opened gives an empty string rather than an
// error, so a comparison with the expected text is what shows it missing.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces whatever the file held. The stream is a temporary, so the file is flushed and closed
// before the next statement reads it. The folder must exist already: a failed open goes unnoticed
// here.
void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Runs a template by remembering its text ("bad" does not read) and saves what ran last.
class ImportHost : public cmp::TemplateImportHost
{
public:
    // The type keeps its padding space, so the identity is type and version joined directly:
    // "NEWTYPE " + "V2.00".
    std::string CurrentIdentity() const override { return "NEWTYPE V2.00"; }
    std::string TemplatesFolder() override { return folder; }
    bool RunTemplate(const std::string& path) override
    {
        // Recorded before the text is judged, so runs also holds templates that were refused.
        runs.push_back(path);
        const std::string text = Contents(path);
        // A refused template leaves open as it was. A save after it would therefore write the
        // previous template's windows, which is what the import must not do.
        if (text == "bad")
            return false;
        open = text;
        return true;
    }
    bool SaveOpenWindows(const std::string& path) override
    {
        // The saved text names the template that ran last, so a test can tell from the file alone
        // which run it came from: after "a" it reads "windows of a".
        Write(path, "windows of " + open);
        return true;
    }

    std::string folder;
    std::string open = "nothing";
    std::vector<std::string> runs;
};

class TImportTmpForm : public ::testing::Test
{
protected:
    // Fresh services first, so that every stand-in below enters itself in them.
    qyr::services::TestServices services{"Qyr Pro"};

    // The registry file lies in the temporary folder, so folder has to be declared before
    // registry: members are constructed in order of declaration.
    TImportTmpForm() : registry(folder.File("registry.db"))
    {
        // The trailing slash is part of the value, because Old, New and the tests append file
        // names to it directly.
        host.folder = folder.File("tpl") + "/";
        std::filesystem::create_directories(host.folder);
        // The trailing space belongs to the type name and goes into both registry keys and file
        // names. Without it these calls would set up a different type from the one the tests look
        // for.
        Install("OLDTYPE ", "V1.00");
        Install("NEWTYPE ", "V2.00");
    }

    static std::string Key(const std::string& type, const std::string& version)
    {
        return std::string(qyr::model::RegLayout::Ecu) + "\\" + type + "\\" + version;
    }
    // Writing one value is enough to make the version's key exist, and the type's key above it.
    static void Install(const std::string& type, const std::string& version)
    {
        RegFunc store(qyr::model::BaseKey);
        std::string file = "/nowhere.zin";
        store.ReadWriteString(Key(type, version), "File", true, &file);
    }
    static void SetButton(const std::string& type, const std::string& version, int n,
                          std::string file)
    {
        RegFunc store(qyr::model::BaseKey);
        store.ReadWriteString(Key(type, version), "TempFName" + std::to_string(n), true, &file);
    }
    static void SetIcon(const std::string& type, const std::string& version, int n, int icon)
    {
        RegFunc store(qyr::model::BaseKey);
        store.ReadWriteInteger(Key(type, version), "TempIcon" + std::to_string(n), true, &icon);
    }
    // Reads the current version's button, the target of an import. No value at all gives nullopt,
    // which keeps a removed button apart from one with an empty name.
    static std::optional<std::string> Button(int n)
    {
        RegFunc store(qyr::model::BaseKey);
        std::string file;
        if (!store.ReadWriteString(Key("NEWTYPE ", "V2.00"), "TempFName" + std::to_string(n), false,
                                   &file))
            return std::nullopt;
        return file;
    }
    static std::optional<int> Icon(int n)
    {
        RegFunc store(qyr::model::BaseKey);
        int icon = 0;
        if (!store.ReadWriteInteger(Key("NEWTYPE ", "V2.00"), "TempIcon" + std::to_string(n), false,
                                    &icon))
            return std::nullopt;
        return icon;
    }
    // Old("a") is the templates folder followed by "a.OLDTYPE .V1.00.ztp"; an import swaps the
    // type and version part for that of New.
    std::string Old(const std::string& base) const
    {
        return host.folder + base + ".OLDTYPE .V1.00.ztp";
    }
    std::string New(const std::string& base) const
    {
        return host.folder + base + ".NEWTYPE .V2.00.ztp";
    }

    calfiles::Folder folder;
    calfiles::RegistryScope registry;
    qyr::os::MessageRecorder boxes;
    ImportHost host;
};

} // namespace

TEST_F(TImportTmpForm, TreeDropsEmptyTypesAndNamesThatMayNotNameAFile)
{
    RegFunc store(qyr::model::BaseKey);
    int none = 0;
    // Called as a read, yet it leaves the type's key behind with no version under it. The
    // assertion below confirms that, since the later check for its absence would otherwise prove
    // nothing.
    store.ReadWriteInteger(std::string(qyr::model::RegLayout::Ecu) + "\\EMPTY", "", false, &none);
    Install("../x", "V1.00");
    Install("GOODTYPE", "..");
    ASSERT_TRUE(store.KeyExists(std::string(qyr::model::BaseKey) + "\\ECU\\EMPTY"));

    cmp::TImportTmpForm form(host, nullptr);
    // Constructing the window is enough to delete the empty type from the registry itself, not
    // just to leave it out of the tree.
    EXPECT_FALSE(store.KeyExists(std::string(qyr::model::BaseKey) + "\\ECU\\EMPTY"));
    std::vector<std::string> lines;
    for (int i = 0; i < form.ECUTreeView->topLevelItemCount(); ++i) {
        const auto* type = form.ECUTreeView->topLevelItem(i);
        for (int j = 0; j < type->childCount(); ++j)
            lines.push_back((type->text(0) + "/" + type->child(j)->text(0)).toStdString());
    }
    // OLDTYPE was installed first, so the order here is not that of installation. GOODTYPE has no
    // line because its one version was refused.
    EXPECT_EQ(lines, (std::vector<std::string>{"NEWTYPE /V2.00", "OLDTYPE /V1.00"}));
    EXPECT_EQ(form.windowTitle().toStdString(), "Import Templates");
    form.show();
    form.ECUTreeView->expandAll();
    WriteScreenshot(form, "TImportTmpForm");
}

TEST_F(TImportTmpForm, RefusesWithoutAVersionOrTheCurrentOne)
{
    // With a template there to import, the refusals below can only come from what is selected.
    Write(Old("a"), "a");
    cmp::TImportTmpForm form(host, nullptr);
    // Nothing has been selected yet; the next two presses have a type selected, then the current
    // version.
    form.ImportButtonClick();
    auto* oldType = form.ECUTreeView->findItems("OLDTYPE ", Qt::MatchExactly).value(0);
    auto* newType = form.ECUTreeView->findItems("NEWTYPE ", Qt::MatchExactly).value(0);
    ASSERT_TRUE(oldType && newType);
    form.ECUTreeView->setCurrentItem(oldType);
    form.ImportButtonClick();
    form.ECUTreeView->setCurrentItem(newType->child(0));
    form.ImportButtonClick();
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{
                  "Select an ECU version from which to import templates",
                  "Select an ECU version from which to import templates; templates cannot be "
                  "imported for an ECU type",
                  "Cannot import templates from the current ECU version"}));
    EXPECT_TRUE(host.runs.empty());

    // A version without templates in the folder.
    std::filesystem::remove(Old("a"));
    boxes.Clear();
    form.ECUTreeView->setCurrentItem(oldType->child(0));
    form.ImportButtonClick();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"There are no templates for the selected "
                                                      "ECU in the default template folder."});
}

TEST_F(TImportTmpForm, EachTemplateIsRunAndSavedUnderTheNewName)
{
    Write(Old("a"), "a");
    Write(Old("b"), "b");
    Write(host.folder + "c.oldtype .v1.00.ZTP", "bad"); // matched without regard to case
    Write(host.folder + "d.NEWTYPE .V2.00.ztp", "d");   // another version's: left alone
    Write(New("b"), "kept");
    // Answers are queued in the order the questions come. Template a raises none, as its new file
    // does not exist yet.
    boxes.Answer(MsgAnswer::No); // overwrite b?
    boxes.Answer(MsgAnswer::No); // the buttons?
    cmp::ImportTemplates(host, "OLDTYPE ", "V1.00");
    // Template b is missing from the runs: a No to overwriting skips running it, not merely saving
    // it.
    EXPECT_EQ(host.runs,
              (std::vector<std::string>{Old("a"), host.folder + "c.oldtype .v1.00.ZTP"}));
    EXPECT_EQ(Contents(New("a")), "windows of a");
    EXPECT_EQ(Contents(New("b")), "kept");
    // The unreadable template is not saved from whatever windows were open.
    EXPECT_FALSE(std::filesystem::exists(New("c")));
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{
                  "The file '" + New("b") + "' already exists. Do you wish to overwrite the file?",
                  "These templates could not be imported: c.oldtype .v1.00.ZTP",
                  "Do you with to import the template buttons?"}));
    EXPECT_EQ(boxes.Boxes()[1].caption, "Qyr Pro");

    // Yes overwrites.
    boxes.Clear();
    // Three answers this time: the first import created the new file of a, so a and b both ask
    // before the question about the buttons.
    boxes.Answer(MsgAnswer::Yes);
    boxes.Answer(MsgAnswer::Yes);
    boxes.Answer(MsgAnswer::No);
    std::filesystem::remove(host.folder + "c.oldtype .v1.00.ZTP");
    cmp::ImportTemplates(host, "OLDTYPE ", "V1.00");
    EXPECT_EQ(Contents(New("b")), "windows of b");
}

TEST_F(TImportTmpForm, ButtonsAreCopiedWholeAndPointedAtTheImportedFiles)
{
    Write(Old("a"), "a");
    Write(New("a"), "a");
    Write(New("race"), "race");
    Write(host.folder + "plain.ztp", "plain");
    // Same naming as an old template but outside the templates folder, to show that the button's
    // folder is replaced along with its version.
    const std::string elsewhere = folder.File("race.OLDTYPE .V1.00.ztp");
    Write(elsewhere, "race");
    SetButton("OLDTYPE ", "V1.00", 1, Old("a"));
    SetIcon("OLDTYPE ", "V1.00", 1, 7);
    SetButton("OLDTYPE ", "V1.00", 3, host.folder + "plain.ztp");
    SetButton("OLDTYPE ", "V1.00", 99, elsewhere);
    SetIcon("OLDTYPE ", "V1.00", 99, 2);
    SetButton("OLDTYPE ", "V1.00", 100, host.folder + "missing.ztp");
    {
        RegFunc store(qyr::model::BaseKey);
        std::string text = "seven";
        // Stores a text where an icon number belongs, so reading it as an integer has to fail.
        store.ReadWriteString(Key("OLDTYPE ", "V1.00"), "TempIcon3", true, &text);
    }
    // The current version's own buttons from before the import: 99 is to be replaced, while 2,
    // which the old version lacks, and 100, whose source file is missing, are to lose their file
    // names.
    SetButton("NEWTYPE ", "V2.00", 99, "/old/99.ztp");
    SetButton("NEWTYPE ", "V2.00", 100, "/old/100.ztp");
    SetIcon("NEWTYPE ", "V2.00", 100, 5);
    SetButton("NEWTYPE ", "V2.00", 2, "/old/2.ztp");

    cmp::ImportTemplateButtons(host.folder, "OLDTYPE ", "V1.00", "NEWTYPE ", "V2.00");
    EXPECT_EQ(Button(1), New("a"));
    EXPECT_EQ(Icon(1), 7);
    EXPECT_EQ(Button(2), std::nullopt);
    // A button the old version does not have gets no default icon either.
    EXPECT_EQ(Icon(2), std::nullopt);
    EXPECT_EQ(Button(3), host.folder + "plain.ztp"); // no version suffix: unchanged
    EXPECT_EQ(Icon(3), 3);                           // a text is no icon number
    EXPECT_EQ(Button(99), New("race"));              // from another folder into the templates'
    EXPECT_EQ(Icon(99), 2);
    EXPECT_EQ(Button(100), std::nullopt); // its file is missing: no file name
    // The old version has no icon for this button, so the button's own number replaces the 5 set
    // before, even though the file name is dropped.
    EXPECT_EQ(Icon(100), 100);
}
