// The install window and the new-file picker over a settings store of the test's own, with
// definition files written by the tests' writers.
#include "calprog/shell/InstallWnd.h"
#include "calprog/shell/KzDialogs.h"
#include "calprog/shell/NewFileWnd.h"
#include "platform/ui/testsupport/QtTestApp.h"

#include "calprog/files/tests/TestFolder.h"
#include "calprog/model/Ini.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/services/tests/TestServices.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/Registry.h"
#include "platform/ui/Dialogs.h"
#include "testsupport/TestFolder.h"
#include "tools/samples/DemoFiles.h"
#include "tools/samples/ZinWriter.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using qyr::ui::test::WriteScreenshot;

namespace fs = std::filesystem;
using namespace qyr::model;
using qyr::os::MsgAnswer;
using qyr::os::MsgIcon;
using qyr::os::RegistryValue;

namespace {

// Under this key lies one key per ECU type, under that one per version, and the version's key
// holds the path of the definition file. os::Registry is given whole key paths here, so the base
// key is part of it.
const std::string EcuKey = std::string(BaseKey) + "\\" + RegLayout::Ecu;

// The tree as "type:version,version;type:..." for one comparison.
std::string TreeText(const QTreeWidget& tree)
{
    std::string text;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* type = tree.topLevelItem(i);
        // Separators go before each entry but the first. A type without versions still shows its
        // colon, as in "ABCDEFGH:V1.00;NOVERSNS:".
        text += (i ? ";" : "") + type->text(0).toStdString() + ":";
        for (int j = 0; j < type->childCount(); ++j)
            text += (j ? "," : "") + type->child(j)->text(0).toStdString();
    }
    return text;
}

// Finds the type's node, or the version's node below it when a version is given, and returns null
// when there is none. The comparison respects case, unlike the lookups of the windows under test.
QTreeWidgetItem* Node(QTreeWidget& tree, const QString& type, const QString& version = {})
{
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = tree.topLevelItem(i);
        if (node->text(0) != type)
            continue;
        if (version.isEmpty())
            return node;
        for (int j = 0; j < node->childCount(); ++j) {
            if (node->child(j)->text(0) == version)
                return node->child(j);
        }
    }
    return nullptr;
}

// A settings store and a folder of the test's own; the file dialogs made from that store.
class InstallFixture : public ::testing::Test
{
protected:
    // Fresh services first, so that every stand-in below enters itself in them.
    qyr::services::TestServices services{"Qyr Pro"};

    // The store and the program folder are named before KzDialogs is made, so whatever it reads
    // comes from the test's own folder.
    void SetUp() override
    {
        root = FreshTestFolder("qyrinstall");
        store = (root / "registry.db").string();
        setenv("QYR_REGISTRY", store.c_str(), 1);
        setenv("QYR_PROGRAM_DIR", root.c_str(), 1);
        dialogs = std::make_unique<qyr::shell::KzDialogs>();
        // The services get a plain pointer; the fixture keeps the ownership.
        services->dialogs = dialogs.get();
    }
    void TearDown() override
    {
        // The dialogs go while the store they were made for is still in place; the variables and
        // the folder follow.
        dialogs.reset();
        // The hook is shared by the whole process and would go on answering dialogs in later
        // tests.
        qyr::ui::SetFileDialogHook(nullptr);
        unsetenv("QYR_REGISTRY");
        unsetenv("QYR_PROGRAM_DIR");
        qyr::tests::RemoveTestFolder(root);
    }

    // Writes a definition that declares the given type and version and returns its full path. The
    // name of the file plays no part in what it declares, so two files can declare the same ECU.
    std::string WriteDefinition(const std::string& name, const std::string& type,
                                const std::string& version)
    {
        ZinDefinition d;
        d.ecuType = type;
        d.ecuVersion = version;
        const std::string path = (root / name).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(path, std::ios::binary) << WriteZin(d, 313);
        return path;
    }
    // Opens the store anew at each call, so it sees what the window has written there. A missing
    // value reads as "(none)", which no test stores as a path.
    std::string Installed(const std::string& type, const std::string& version)
    {
        qyr::os::Registry registry(store);
        const auto value =
            registry.ReadValue(EcuKey + "\\" + type + "\\" + version, RegLayout::EcuFileName);
        return value ? value->AsText() : "(none)";
    }
    // Enters an installation in the store without making the file, so paths such as "/defs/a.zin"
    // need not exist. A failed ASSERT leaves just this helper, not the calling test.
    void Install(const std::string& type, const std::string& version, const std::string& file)
    {
        ASSERT_TRUE(qyr::samples::InstallDefinition(store, type, version, file));
    }
    // The file dialog answers with path.
    void Choose(const std::string& path)
    {
        // The path is captured by copy, because the hook is called after this function has
        // returned.
        qyr::ui::SetFileDialogHook([path](qyr::ui::FileDialog&, QFileDialog&) {
            return std::optional<QString>(QString::fromStdString(path));
        });
    }
    std::unique_ptr<qyr::shell::KzDialogs> dialogs;
    fs::path root;
    std::string store;
    // Takes the place of real message boxes: it keeps what was shown and gives the answers queued
    // with Answer in their order.
    qyr::os::MessageRecorder boxes;
};

// The two derived fixtures add nothing; they give the tests of each window a suite name of their
// own over the same set-up.
class TInstallForm : public InstallFixture
{
};
class TNewFileForm : public InstallFixture
{
};

} // namespace

TEST_F(TInstallForm, TheListingMakesTheKeyAndDropsTypesWithoutVersions)
{
    {
        // On an empty store, showing the window is enough to make the ECU key. The block ends this
        // first window before anything is installed.
        qyr::shell::TInstallForm form(dialogs.get());
        form.show();
        EXPECT_EQ(TreeText(*form.ECUTreeView), "");
        EXPECT_TRUE(qyr::os::Registry(store).KeyExists(EcuKey));
    }
    // Installed out of order to show the sorting. "v1.01" must come before "V1.02", which a plain
    // byte comparison would turn round, since 'V' sorts before 'v'.
    Install("ZETA0001", "V2.00", "/defs/z.zin");
    Install("ABCDEFGH", "V1.02", "/defs/b.zin");
    Install("ABCDEFGH", "v1.01", "/defs/a.zin");
    // Opening with true makes the key, here a type without any version below it.
    qyr::os::Registry(store).OpenKey(EcuKey + "\\EMPTYTYP", true);
    qyr::shell::TInstallForm form(dialogs.get());
    form.show();
    EXPECT_EQ(TreeText(*form.ECUTreeView), "ABCDEFGH:v1.01,V1.02;ZETA0001:V2.00");
    // Listing is not a pure read: the type without versions has been deleted from the store too.
    EXPECT_FALSE(qyr::os::Registry(store).KeyExists(EcuKey + "\\EMPTYTYP"));
    // The dialogs' own list has followed the window. Its entries are type and version joined
    // without a separator.
    EXPECT_EQ(qyr::services::Hosts().dialogs->EcuList(),
              (std::vector<std::string>{"ABCDEFGHv1.01", "ABCDEFGHV1.02", "ZETA0001V2.00"}));
    WriteScreenshot(form, "TInstallForm");
}

TEST_F(TInstallForm, AddInstallsWhatTheDefinitionDeclaresAfterAsking)
{
    // Two files declare the same type and version, so that the second can later replace the first.
    const std::string first = WriteDefinition("first.zin", "ABCDEFGH", "V1.00");
    const std::string second = WriteDefinition("second.zin", "ABCDEFGH", "V1.00");
    const std::string structured = (root / "demo.zin").string();
    ASSERT_TRUE(qyr::samples::WriteStructuredDemoDefinition(structured));
    // Something the program holds aside must stay as it is.
    CreateCompareDefinition();
    // The pointer is kept and compared at the end: adding reads a definition, and that must not
    // replace the comparison definition the program holds.
    const Ini<Stdcom>* compare = CompareIni();

    qyr::shell::TInstallForm form(dialogs.get());
    form.show();
    // The cases build on one another in one store. Answering No leaves "(none)", then Yes to the
    // same file stores its path, and the third adds a second type.
    const struct
    {
        std::string file;
        MsgAnswer answer;
        std::string question;
        std::string type, version, installed;
    } cases[] = {
        {first, MsgAnswer::No, "ECU Name = ABCDEFGH\nECU Version = V1.00\nInstall file?",
         "ABCDEFGH", "V1.00", "(none)"},
        {first, MsgAnswer::Yes, "ECU Name = ABCDEFGH\nECU Version = V1.00\nInstall file?",
         "ABCDEFGH", "V1.00", first},
        {structured, MsgAnswer::Yes, "ECU Name = QYR15M4S\nECU Version = V2.10\nInstall file?",
         "QYR15M4S", "V2.10", structured},
    };
    for (const auto& c : cases) {
        boxes.Clear();
        boxes.Answer(c.answer);
        Choose(c.file);
        form.AddButtonClick();
        // Ends the test here when no box came up, because the next lines read the first one.
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.file;
        EXPECT_EQ(boxes.Boxes()[0].text, c.question);
        EXPECT_EQ(boxes.Boxes()[0].buttons, qyr::os::MsgButtons::YesNo);
        EXPECT_EQ(Installed(c.type, c.version), c.installed) << c.file;
    }
    // Installing makes a Dash key below the version as well as the file's value.
    EXPECT_TRUE(qyr::os::Registry(store).KeyExists(EcuKey + "\\ABCDEFGH\\V1.00\\Dash"));
    EXPECT_EQ(TreeText(*form.ECUTreeView), "ABCDEFGH:V1.00;QYR15M4S:V2.10");
    EXPECT_EQ(qyr::services::Hosts().dialogs->EcuList(),
              (std::vector<std::string>{"ABCDEFGHV1.00", "QYR15M4SV2.10"}));

    // Installed again from elsewhere: the path is replaced, the other values stay.
    qyr::os::Registry(store).WriteValue(EcuKey + "\\ABCDEFGH\\V1.00", "TempFName1",
                                        RegistryValue::Text("run.ztp"));
    // The version now also holds a value that the installation did not write, to show that
    // installing again replaces the path and does not clear the key.
    boxes.Answer(MsgAnswer::Yes);
    Choose(second);
    form.AddButtonClick();
    EXPECT_EQ(Installed("ABCDEFGH", "V1.00"), second);
    EXPECT_TRUE(qyr::os::Registry(store).ReadValue(EcuKey + "\\ABCDEFGH\\V1.00", "TempFName1"));

    // A cancelled dialog asks nothing.
    boxes.Clear();
    // An empty optional stands for a cancelled dialog.
    qyr::ui::SetFileDialogHook(
        [](qyr::ui::FileDialog&, QFileDialog&) { return std::optional<QString>(); });
    form.AddButtonClick();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(CompareIni(), compare);
    // The fixture's TearDown does not release the comparison definition, so it goes here.
    ReleaseCompareCalibration();
}

TEST_F(TInstallForm, AddRefusesFilesThatAreNoUsableDefinition)
{
    // The first line looks like that of a definition, but nothing usable follows, so the file
    // opens and fails later than a missing one does.
    const std::string garbage = (root / "garbage.zin").string();
    std::ofstream(garbage) << "ZELK INI File V3.13 but nothing after it\n";
    // Type and version become key names, so a slash, a control character or an empty type is
    // refused even in a file that reads well. The definitions are written while this table is
    // built. A missing file gets a text of its own.
    const struct
    {
        std::string file;
        const char* box;
    } cases[] = {
        {WriteDefinition("slash.zin", "AB/CDEFG", "V1.00"), "Bad ECU definition file"},
        {WriteDefinition("control.zin", "ABCDEFGH", "V\x01.00"), "Bad ECU definition file"},
        {WriteDefinition("empty.zin", "", "V1.00"), "Bad ECU definition file"},
        {garbage, "Bad ECU definition file"},
        {(root / "missing.zin").string(), "Cannot open ZIN file"},
    };
    qyr::shell::TInstallForm form(dialogs.get());
    form.show();
    for (const auto& c : cases) {
        boxes.Clear();
        Choose(c.file);
        form.AddButtonClick();
        // A file the structured reader cannot open also brings the library's own error first.
        const auto shown = boxes.Boxes();
        ASSERT_FALSE(shown.empty()) << c.file;
        // The window's own verdict is the last box, whatever came before it; the ASSERT above
        // makes sure there is one.
        EXPECT_EQ(shown.back().text, c.box) << c.file;
        EXPECT_EQ(shown.back().icon, MsgIcon::Warning);
        EXPECT_EQ(shown.back().caption, "Qyr Pro");
    }
    EXPECT_EQ(TreeText(*form.ECUTreeView), "");
    // A refusal must not leave a half-made type or version key behind.
    EXPECT_TRUE(qyr::os::Registry(store).SubKeyNames(EcuKey).empty());
}

TEST_F(TInstallForm, RemoveTakesAVersionOrAfterAskingAWholeType)
{
    Install("ABCDEFGH", "V1.00", "/defs/a.zin");
    Install("ABCDEFGH", "V1.02", "/defs/b.zin");
    Install("ZETA0001", "V2.00", "/defs/z.zin");
    qyr::shell::TInstallForm form(dialogs.get());
    form.show();
    QTreeWidget& tree = *form.ECUTreeView;

    // The only version of a type: the type goes with it.
    tree.setCurrentItem(Node(tree, "ZETA0001", "V2.00"));
    // Setting the current item from code is not a click or a key release, so the boxes are brought
    // up to date by hand.
    form.ShowSelectedFile();
    EXPECT_EQ(form.CurrentFileName->text(), "z.zin");
    form.RemoveButtonClick();
    EXPECT_EQ(TreeText(tree), "ABCDEFGH:V1.00,V1.02");
    EXPECT_EQ(form.CurrentFileName->text(), "");
    // Removing a single version asks nothing, even when it takes the type along.
    EXPECT_TRUE(boxes.Boxes().empty());

    // A type: No removes nothing, yet the file boxes are emptied.
    tree.setCurrentItem(Node(tree, "ABCDEFGH", "V1.00"));
    // The boxes are filled from a version first; otherwise finding them empty after the refused
    // removal would prove nothing.
    form.ShowSelectedFile();
    tree.setCurrentItem(Node(tree, "ABCDEFGH"));
    boxes.Answer(MsgAnswer::No);
    form.RemoveButtonClick();
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"Delete all ABCDEFGH versions?\n(Select a "
                                                      "version to delete to avoid seeing this "
                                                      "message)"});
    EXPECT_EQ(form.CurrentFilePath->text(), "");
    EXPECT_EQ(TreeText(tree), "ABCDEFGH:V1.00,V1.02");

    // The same node again, now with Yes: both versions go in one step, and with them the type's
    // key and the entries in the dialogs' list.
    tree.setCurrentItem(Node(tree, "ABCDEFGH"));
    boxes.Answer(MsgAnswer::Yes);
    form.RemoveButtonClick();
    EXPECT_EQ(TreeText(tree), "");
    EXPECT_TRUE(qyr::os::Registry(store).SubKeyNames(EcuKey).empty());
    EXPECT_TRUE(qyr::services::Hosts().dialogs->EcuList().empty());
}

TEST_F(TInstallForm, VerifyOffersToRemoveEveryInstallationWithoutItsFile)
{
    // The one installation whose file is really there. The others lack it in four ways: a path to
    // nothing, no value at all, a value that is a number, and a path that names a folder.
    const std::string present = WriteDefinition("present.zin", "ABCDEFGH", "V1.00");
    const std::string missing = (root / "missing.zin").string();
    Install("ABCDEFGH", "V1.00", present);
    Install("ABCDEFGH", "V1.01", missing);
    qyr::os::Registry registry(store);
    registry.OpenKey(EcuKey + "\\ZETA0001\\V2.00", true);
    // A number where a path belongs counts as no path, so the question quotes an empty name for
    // it, as for the version without a value.
    registry.WriteValue(EcuKey + "\\ZETA0001\\V2.01", RegLayout::EcuFileName,
                        RegistryValue::Integer(7));
    registry.WriteValue(EcuKey + "\\ZETA0001\\V2.02", RegLayout::EcuFileName,
                        RegistryValue::Text(root.string()));

    qyr::shell::TInstallForm form(dialogs.get());
    form.show();
    // The answers meet the questions in listing order: V1.01 goes, V2.00 stays, V2.01 goes, V2.02
    // stays. That leaves "ABCDEFGH:V1.00;ZETA0001:V2.00,V2.02" in the tree.
    for (MsgAnswer answer : {MsgAnswer::Yes, MsgAnswer::No, MsgAnswer::Yes, MsgAnswer::No})
        boxes.Answer(answer);
    form.VerifyButtonClick();
    const std::vector<std::string> expected = {
        "The file \"" + missing + "\" does not exist. Remove reference?",
        "The file \"\" does not exist. Remove reference?",
        "The file \"\" does not exist. Remove reference?",
        "The file \"" + root.string() + "\" does not exist. Remove reference?",
        "Finished verification procedure. All other installations are valid.",
    };
    EXPECT_EQ(boxes.Texts(), expected);
    const auto shown = boxes.Boxes();
    // The sizes must agree before the first and last boxes are looked at.
    ASSERT_EQ(shown.size(), expected.size());
    EXPECT_EQ(shown[0].icon, MsgIcon::Warning);
    EXPECT_EQ(shown[0].caption, "Qyr Pro");
    EXPECT_EQ(shown.back().icon, MsgIcon::Information);
    EXPECT_EQ(TreeText(*form.ECUTreeView), "ABCDEFGH:V1.00;ZETA0001:V2.00,V2.02");

    boxes.Clear();
    // The two references kept above are asked about again, hence two answers. Nothing is removed
    // in this run, and the closing text is then the one without "other".
    boxes.Answer(MsgAnswer::No);
    boxes.Answer(MsgAnswer::No);
    form.VerifyButtonClick();
    EXPECT_EQ(boxes.Texts().back(), "All installations are valid.");
}

TEST_F(TInstallForm, TheFileBoxesFollowTheSelectionByMouseAndKeyboard)
{
    Install("ABCDEFGH", "V1.00", "/defs/cars/a.zin");
    Install("ABCDEFGH", "V1.02", "/defs/b.zin");
    qyr::shell::TInstallForm form(dialogs.get());
    form.show();
    QTreeWidget& tree = *form.ECUTreeView;
    // The versions must be unfolded, as an item inside a folded branch has no rectangle to click
    // on.
    tree.expandAll();
    // The item is scrolled into view first, because visualItemRect gives viewport coordinates and
    // a click outside the viewport would miss it.
    const auto click = [&](QTreeWidgetItem* node) {
        tree.scrollToItem(node);
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(node).center());
    };

    click(Node(tree, "ABCDEFGH", "V1.00"));
    // The stored path is split after its last separator: "/defs/cars/a.zin" gives "/defs/cars/"
    // and "a.zin".
    EXPECT_EQ(form.CurrentFilePath->text(), "/defs/cars/");
    EXPECT_EQ(form.CurrentFileName->text(), "a.zin");
    // A type has no file of its own, so both boxes are emptied.
    click(Node(tree, "ABCDEFGH"));
    EXPECT_EQ(form.CurrentFilePath->text(), "");
    EXPECT_EQ(form.CurrentFileName->text(), "");

    // The selection moves when the key goes down; the boxes follow when it comes up.
    tree.setFocus();
    // The type's node is current after the click, so Down moves to its first version. Press and
    // release are sent apart to see the boxes between the two.
    QTest::keyPress(&tree, Qt::Key_Down);
    EXPECT_EQ(form.CurrentFileName->text(), "");
    QTest::keyRelease(&tree, Qt::Key_Down);
    EXPECT_EQ(form.CurrentFileName->text(), "a.zin");
    // keyClick sends press and release together, which moves to V1.02 and fills the boxes at once.
    QTest::keyClick(&tree, Qt::Key_Down);
    EXPECT_EQ(form.CurrentFilePath->text(), "/defs/");
    EXPECT_EQ(form.CurrentFileName->text(), "b.zin");

    // The node's text and the key's name differ in case.
    Node(tree, "ABCDEFGH", "V1.02")->setText(0, "v1.02");
    Node(tree, "ABCDEFGH")->setText(0, "abcdefgh");
    // The store still holds the names in capitals, so finding "b.zin" shows that the window looks
    // keys up without regard to case.
    form.ShowSelectedFile();
    EXPECT_EQ(form.CurrentFileName->text(), "b.zin");
}

TEST_F(TInstallForm, CloseAndEscapeEndTheWindowWithOk)
{
    qyr::shell::TInstallForm form(dialogs.get());
    form.show();
    // Escape rejects a QDialog by default; this window ends with Accepted instead.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    form.show();
    // Escape has left Accepted behind, so the result is set back; the button's check could
    // otherwise pass without the button doing anything.
    form.setResult(QDialog::Rejected);
    form.OKButton->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(TNewFileForm, NothingInstalledReportsAndMakesNoWindow)
{
    // A type without versions is in the store, yet it counts as nothing installed.
    qyr::os::Registry(store).OpenKey(EcuKey + "\\NOVERSNS", true);
    try {
        // The constructor shows the box and then throws, so there is no window to show. It is
        // caught by hand because the text of the exception is checked too.
        qyr::shell::TNewFileForm form;
        FAIL() << "made without an installation";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No ECUs");
    }
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "No ECUs installed");
    EXPECT_EQ(shown[0].icon, MsgIcon::Error);
}

TEST_F(TNewFileForm, OkNeedsAVersionAndGivesItsInstalledFile)
{
    Install("ABCDEFGH", "V1.00", "/defs/a.zin");
    Install("RACEECU1", "V1.00", "/defs/r.zin");
    // A version without a file value, and below it a type without versions: both are incomplete
    // entries that this window still lists.
    qyr::os::Registry(store).OpenKey(EcuKey + "\\RACEECU1\\V1.01", true);
    qyr::os::Registry(store).OpenKey(EcuKey + "\\NOVERSNS", true);
    qyr::shell::TNewFileForm form;
    form.show();
    QTreeWidget& tree = *form.TreeView;
    // Unlike the install window, this one leaves a type without versions in the tree.
    EXPECT_EQ(TreeText(tree), "ABCDEFGH:V1.00;NOVERSNS:;RACEECU1:V1.00,V1.01");
    EXPECT_FALSE(form.OkButton->isEnabled());

    // A type node: OK stays off, a double click chooses nothing.
    QTreeWidgetItem* type = Node(tree, "RACEECU1");
    tree.setCurrentItem(type);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(type).center());
    EXPECT_FALSE(form.OkButton->isEnabled());
    // 0 is the result the dialog started with; a choice would have made it Accepted, which is 1.
    EXPECT_EQ(form.result(), 0);

    // Type and version are found without regard to case, and the tree keeps the spelling of the
    // store. A version without a file can be chosen but gives an empty name. An unknown type or
    // version leaves no version selected and OK off.
    const struct
    {
        const char* type;
        const char* version;
        bool enabled;
        const char* selected;
        const char* fileName;
    } cases[] = {
        {"racEECU1", "v1.00", true, "RACEECU1/V1.00", "/defs/r.zin"},
        {"ABCDEFGH", "V1.00", true, "ABCDEFGH/V1.00", "/defs/a.zin"},
        {"RACEECU1", "V1.01", true, "RACEECU1/V1.01", ""},
        {"NOTTHERE", "V1.00", false, "", ""},
        {"ABCDEFGH", "V9.99", false, "", ""},
    };
    for (const auto& c : cases) {
        // An old text is put in, so an empty result shows that OkButtonClick has overwritten it
        // and not just left the member alone.
        form.FileName = "left over";
        form.SelectEcu(c.type, c.version);
        const QTreeWidgetItem* current = tree.currentItem();
        // An item without a parent is a type, which counts here as no version selected.
        const std::string selected =
            current && current->parent()
                ? (current->parent()->text(0) + "/" + current->text(0)).toStdString()
                : "";
        EXPECT_EQ(selected, c.selected) << c.type << " " << c.version;
        EXPECT_EQ(form.OkButton->isEnabled(), c.enabled) << c.type << " " << c.version;
        // Called directly, so it also runs in the cases where the button is off and could not be
        // clicked.
        form.OkButtonClick();
        EXPECT_EQ(form.FileName, c.fileName) << c.type << " " << c.version;
    }
    form.SelectEcu("RACEECU1", "V1.00");
    WriteScreenshot(form, "TNewFileForm");
    // This time the button itself is clicked, which also tests its connection and the closing of
    // the window.
    form.OkButton->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.EcuType, "RACEECU1");
    EXPECT_EQ(form.EcuVersion, "V1.00");
    EXPECT_EQ(form.FileName, "/defs/r.zin");
}

TEST_F(TNewFileForm, ADoubleClickOnAVersionChoosesIt)
{
    Install("ABCDEFGH", "V1.00", "/defs/a.zin");
    qyr::shell::TNewFileForm form;
    form.show();
    QTreeWidget& tree = *form.TreeView;
    tree.expandAll();
    QTreeWidgetItem* version = Node(tree, "ABCDEFGH", "V1.00");
    // The point is worked out once, so the single and the double click land on the same version.
    const QPoint at = tree.visualItemRect(version).center();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, at);
    // A single click just selects the version and turns OK on; the double click below also closes
    // the window with it.
    EXPECT_TRUE(form.OkButton->isEnabled());
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.FileName, "/defs/a.zin");
}
