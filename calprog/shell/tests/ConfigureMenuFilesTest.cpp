// Configure > Menu > Export and Import in the main window offscreen, on its own settings store:
// the boxes, the files written and the store's user menus before and after.
#include "calprog/files/MenuFiles.h"
#include "calprog/shell/ConfigureMenuCommands.h"
#include "calprog/shell/General.h"
#include "calprog/shell/QyrProApplication.h"
#include "calprog/shell/TMainForm.h"
#include "calprog/shell/tests/ShellTestApp.h"

#include "calprog/files/tests/MenuFileWriter.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/shell/tests/MainFormFixture.h"
#include "platform/os/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/Text.h"
#include "tools/qyrreg/RegistryText.h"

#include <QAction>
#include <QFileDialog>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qyr::shell;
using namespace qyr::files;
using namespace menufiles;
using qyr::os::MsgAnswer;
using qyr::os::MsgIcon;
using qyr::os::Registry;
using qyr::os::RegistryValue;
namespace fs = std::filesystem;

namespace {

const std::string Base = qyr::model::BaseKey;
// The type in this key must agree with the identity written in SetUp, or the commands would work
// on another key than the one the tests fill and read.
const std::string Root = Base + "\\Menus3\\ECU TEST";

constexpr char NotMenuFile[] = "The selected file is not a menu file";
constexpr char Failure[] = "Failure importing menu";
constexpr char Overwrites[] =
    "Importing a menu overwrites your current menu. Do you wish to continue?";

// A file that cannot be opened gives empty bytes and no error, so a missing export shows up as a
// failed comparison in the test.
Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// Truncates what is there, so one path can be reused for many cases without remains of a longer
// file.
void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs the menu commands on a real main window. Tests fill the store through Key and SomeMenus,
// queue file names in files, and judge the result by the boxes, the dump of the keys and the
// captions on the menu bar.
class ConfigureMenuFiles : public MainFormFixture
{
protected:
    void SetUp() override
    {
        MainFormFixture::SetUp();
        // The array is cleared first so that zeros follow the 13 characters copied in: 8 for "ECU
        // TEST" and 5 for "V1.00".
        form->State().EcuIdentity.fill(0);
        const std::string identity = "ECU TESTV1.00";
        std::copy(identity.begin(), identity.end(), form->State().EcuIdentity.begin());
        // The same text as the end of the identity. What stands before it, "ECU TEST", is the type
        // that the dialog title and the keys then carry.
        cal.d->SetEcuVersion("V1.00");
        // A Registry object of the test's own on the default path, used to fill the keys and to
        // read back what the commands wrote.
        store = std::make_unique<Registry>(Registry::DefaultPath());
        previousFiles = qyr::ui::SetFileDialogHook(
            [this](qyr::ui::FileDialog& d, QFileDialog&) -> std::optional<QString> {
                // The title is noted before the answer is looked up, so an empty titles list
                // proves that no dialog was opened at all, not merely that one was cancelled.
                titles.push_back(qyr::ui::FromQString(d.Title()));
                if (files.empty())
                    return std::nullopt;
                const std::string answer = files.front();
                files.pop_front();
                return QString::fromStdString(answer);
            });
    }
    void TearDown() override
    {
        // The lambda captures this and must be gone before the fixture is. The store is closed
        // before the base fixture is torn down.
        qyr::ui::SetFileDialogHook(std::move(previousFiles));
        store.reset();
        MainFormFixture::TearDown();
    }

    // Writes the two values that each menu key here carries and returns the full key, so a call
    // can be nested in the write of an entry. The path is relative to Root, with a backslash
    // between levels.
    std::string Key(const std::string& path, int type, int order)
    {
        const std::string key = Root + "\\" + path;
        store->WriteValue(key, "MenuType", RegistryValue::Integer(type));
        store->WriteValue(key, "MenuOrder", RegistryValue::Integer(order));
        return key;
    }
    // Menus, groups, an entry of every tag, a hidden menu and one whose "Hidden" is false.
    void SomeMenus()
    {
        const std::string tuning = Key("Tuning", 0, 0);
        // Each value name is a tag and a four-digit position. The tags are padded with underscores
        // to seven characters, as in "MAP____0002"; TEMPLATE alone has eight.
        for (const auto& [name, data] :
             std::vector<std::pair<std::string, std::string>>{{"TEMPLATE0000", "/home/me/Fuel.ztp"},
                                                              {"TABLE__0001", "Boost"},
                                                              {"MAP____0002", "Fuel"},
                                                              {"LOG____0003", "Lambda"},
                                                              {"INTLOG_0004", "Internal logging"},
                                                              {"NOTES__0005", "Notes"},
                                                              {"WIZARD_0006", "Setup"},
                                                              {"SEPARTR0007", "Separator"},
                                                              {"TLMTRY_0008", "Telemetry Setup"}})
            store->WriteValue(tuning, name, RegistryValue::Text(data));
        // Order 9 although the group is alone in its menu: the number itself has to come back from
        // the file, not a position counted anew.
        store->WriteValue(Key("Tuning\\Idle", 1, 9), "OPTION_0000", RegistryValue::Text("Idle"));
        store->WriteValue(Key("Revs", 2, 1), "PARAM__0000", RegistryValue::Text("rpm"));
        store->WriteValue(Key("Secret", 0, 2), "Hidden", RegistryValue::Integer(1));
        store->WriteValue(Key("Shown", 0, 3), "Hidden", RegistryValue::Integer(0));
        // No entries at all, just the type and the order.
        Key("Bare", 0, 4);
    }
    // The dump covers the keys of all types under Menus3, so a comparison also notices writes
    // under a wrong type. A missing key gives an empty text.
    std::string Menus() { return qyr::qyrreg::DumpKey(*store, Base + "\\Menus3").value_or(""); }
    // Looks at the captions in the window, not at the store, and so tells whether the menus were
    // really built again.
    bool OnBar(const std::string& caption)
    {
        for (const QAction* item : form->menuBar()->actions()) {
            if (qyr::ui::FromQString(item->text()) == caption)
                return true;
        }
        return false;
    }
    // Import of the file, answering the boxes in order (the overwrite question first).
    void Import(const fs::path& file, std::vector<MsgAnswer> answers = {MsgAnswer::Yes})
    {
        // Cleared first, so that the boxes checked afterwards belong to this import alone.
        boxes.Clear();
        for (MsgAnswer a : answers)
            boxes.Answer(a);
        // The name stays queued if no dialog opens, and the next dialog would then take it.
        files.push_back(file.string());
        form->Configure().ImportMenuClick();
    }
    // The boxes after the overwrite question.
    std::vector<std::string> After()
    {
        std::vector<std::string> texts = boxes.Texts();
        // The question is removed only from the front; the same text further back would stay and
        // fail the comparison.
        if (!texts.empty() && texts.front() == Overwrites)
            texts.erase(texts.begin());
        return texts;
    }

    // The calibration whose ECU version SetUp sets to match the identity.
    writes::Calibration cal;
    std::unique_ptr<Registry> store;
    // File names for the dialogs to come, one used per dialog. An empty queue means the dialog is
    // cancelled.
    std::deque<std::string> files;
    std::vector<std::string> titles;
    qyr::ui::FileDialogHook previousFiles;
};

TEST_F(ConfigureMenuFiles, ExportThenImportGivesTheMenusBack)
{
    SomeMenus();
    form->BuildViewMenu();
    const fs::path file = folder / "menus.mxp";
    files.push_back(file.string());
    form->Configure().ExportMenuClick();
    // A successful export says nothing; only failures and a missing key bring up a box.
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(titles, std::vector<std::string>{"Export ECU TEST Menu"});
    const Bytes exported = ReadFile(file);
    ASSERT_GT(exported.size(), 17u);
    // The file starts with the 5 characters of the format mark, followed directly by the 8 of the
    // type, which makes the 13 compared here.
    EXPECT_EQ(std::string(exported.begin(), exported.begin() + 13), "MENU3ECU TEST");
    // The export remembers the folder of the chosen file, with a slash at its end.
    EXPECT_EQ(qyr::services::Hosts().general->GetFolder(FolderKind::ImportExport),
              folder.string() + "/");

    // Changed meanwhile: the import puts back what was exported, with the false "Hidden" true.
    store->WriteValue(Root + "\\Shown", "Hidden", RegistryValue::Integer(1));
    // Taken before the changes below. One menu is then deleted and another added, so the import
    // must both bring back what is gone and remove what the file does not hold.
    const std::string expected = Menus();
    store->DeleteKey(Root + "\\Tuning");
    Key("Later", 0, 5);
    titles.clear();
    Import(file);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{Overwrites});
    EXPECT_EQ(boxes.Boxes()[0].icon, MsgIcon::Question);
    EXPECT_EQ(titles, std::vector<std::string>{"Import Menu"});
    EXPECT_EQ(Menus(), expected);
    EXPECT_TRUE(OnBar("Tuning")) << "the menus are built again";
    EXPECT_FALSE(OnBar("Later"));

    // An empty type key: the header and no keys; importing it empties the type's key.
    store->DeleteKey(Root);
    // Deleting took the type's key away as well. It is created again empty, because without the
    // key the export would refuse instead of writing a file with no menus.
    store->OpenKey(Root, true);
    files.push_back(file.string());
    form->Configure().ExportMenuClick();
    EXPECT_EQ(ReadFile(file), Header("MENU3", "ECU TEST", 0));
    // The store is filled again so that the import of the empty file has something to remove.
    SomeMenus();
    Import(file);
    EXPECT_TRUE(After().empty());
    EXPECT_TRUE(store->KeyExists(Root));
    EXPECT_TRUE(store->SubKeyNames(Root).empty());
}

TEST_F(ConfigureMenuFiles, ExportNeedsTheTypesKeyAndKeepsAnOldFileWhenItFails)
{
    // Nothing has been stored for the type yet, so the command stops with a notice before it asks
    // for a file.
    form->Configure().ExportMenuClick();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"No custom menu definitions for this ECU"});
    EXPECT_EQ(boxes.Boxes()[0].icon, MsgIcon::Information);
    EXPECT_TRUE(titles.empty()) << "no dialog";

    SomeMenus();
    // A folder in the file's place, and an old file in a folder that cannot be written.
    fs::create_directories(folder / "taken.mxp");
    // Without write permission on the folder no file in it can be created or replaced, while the
    // old one can still be read for the comparison below.
    fs::create_directories(folder / "locked");
    WriteFile(folder / "locked" / "old.mxp", Bytes{'o', 'l', 'd'});
    fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // Permission bits do not bind a privileged user such as root, so the test asks the system
    // whether the folder is really closed to writing.
    const bool lockHolds = ::access((folder / "locked").c_str(), W_OK) != 0;
    for (const char* chosen : {"taken.mxp", "locked/old.mxp"}) {
        // rfind with position 0 matches only at the start of the name, so it picks out the locked
        // case.
        if (std::string(chosen).rfind("locked", 0) == 0 && !lockHolds)
            continue; // a user that writes anywhere
        boxes.Clear();
        files.push_back((folder / chosen).string());
        form->Configure().ExportMenuClick();
        ASSERT_FALSE(boxes.Texts().empty()) << chosen;
        // Only the last box is compared, which leaves room for others before the failure.
        EXPECT_EQ(boxes.Texts().back(), "Failure exporting menu") << chosen;
        EXPECT_EQ(boxes.Boxes().back().icon, MsgIcon::Error) << chosen;
    }
    EXPECT_TRUE(fs::is_directory(folder / "taken.mxp"));
    EXPECT_EQ(ReadFile(folder / "locked" / "old.mxp"), (Bytes{'o', 'l', 'd'}));
    // Write permission is given back, since without it the old file could not be deleted when the
    // test folder is cleared away.
    fs::permissions(folder / "locked", fs::perms::owner_all);
}

TEST_F(ConfigureMenuFiles, AFileOfAnotherTypeIsImportedUnderTheCurrentTypeOnlyAfterYes)
{
    SomeMenus();
    // A file with the MENU2 mark is accepted as well as one with MENU3; what calls for the second
    // question is the type "OTHER".
    Bytes other = Header("MENU2", "OTHER", 1);
    Leaf(other, "Theirs", 0, 0, 0, {{"NOTES__0000", "Notes"}});
    const fs::path file = folder / "other.mxp";
    WriteFile(file, other);
    form->BuildViewMenu();
    const std::string before = Menus();

    // Yes goes to the overwrite question and No to the one about the type.
    Import(file, {MsgAnswer::Yes, MsgAnswer::No});
    EXPECT_EQ(After(), std::vector<std::string>{
                           "The selected menu file is for the ECU type 'OTHER'; Do you wish to "
                           "continue?"});
    EXPECT_EQ(Menus(), before) << "No keeps the menus there are";
    EXPECT_TRUE(OnBar("Tuning")) << "and builds them again";

    Import(file, {MsgAnswer::Yes, MsgAnswer::Yes});
    // The file's menus replace the ones of the current type, and the next line checks that its own
    // type gets no key.
    EXPECT_EQ(store->SubKeyNames(Root), std::vector<std::string>{"Theirs"});
    EXPECT_FALSE(store->KeyExists(Base + "\\Menus3\\OTHER"));
    EXPECT_TRUE(OnBar("Theirs"));
    EXPECT_FALSE(OnBar("Tuning"));

    // No to the first question: nothing is asked or read.
    boxes.Clear();
    // With No the command ends before the file dialog, so nothing has to be queued in files.
    boxes.Answer(MsgAnswer::No);
    titles.clear();
    form->Configure().ImportMenuClick();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{Overwrites});
    EXPECT_TRUE(titles.empty());
}

TEST_F(ConfigureMenuFiles, MalformedFilesLeaveTheStoreAsItWasAndRebuildTheMenus)
{
    // Small, since the file is cut at every length: a menu with an entry, a group in it and
    // a hidden menu.
    store->WriteValue(Key("Tuning", 0, 0), "NOTES__0001", RegistryValue::Text("Notes"));
    store->WriteValue(Key("Tuning\\Idle", 1, 0), "OPTION_0000", RegistryValue::Text("Idle"));
    store->WriteValue(Key("Secret", 0, 1), "Hidden", RegistryValue::Integer(1));
    const fs::path exported = folder / "good.mxp";
    files.push_back(exported.string());
    form->Configure().ExportMenuClick();
    const Bytes whole = ReadFile(exported);
    form->BuildViewMenu();
    // The state to which each bad file below is compared, so a partial write by any of them would
    // show.
    const std::string before = Menus();

    // The header announces one key, whose name claims the given length while only the 4 bytes of
    // "Menu" follow. A negative count and one far beyond the end of the file must both be refused.
    auto withString = [](int32_t count) {
        Bytes b = Header("MENU3", "ECU TEST", 1);
        Int(b, count);
        Raw(b, "Menu");
        return b;
    };
    // The name goes into the failure message, and box is the one text expected after the overwrite
    // question.
    struct Case
    {
        std::string name;
        Bytes file;
        const char* box;
    };
    // Two kinds of refusal: a file too short for the format mark, or with an unknown one, is not a
    // menu file at all; a file with a good mark and bad content is a failed import.
    std::vector<Case> cases = {
        {"3 bytes", Bytes{'M', 'E', 'N'}, NotMenuFile},
        {"MENU4", Header("MENU4", "ECU TEST", 0), NotMenuFile},
        {"string count -1", withString(-1), Failure},
        {"string count 512", withString(512), Failure},
        {"string count 2^31-1", withString(std::numeric_limits<int32_t>::max()), Failure},
        {"17 nested keys", Nested(17), Failure},
    };
    // The cuts start right after the format mark, since a shorter file would get the other
    // message, and stop one byte short of the whole, which is valid.
    for (std::size_t size = MenuFileMagicSize; size < whole.size(); ++size)
        cases.push_back({"cut at " + std::to_string(size),
                         Bytes(whole.begin(), whole.begin() + long(size)), Failure});

    const fs::path file = folder / "bad.mxp";
    for (const Case& c : cases) {
        WriteFile(file, c.file);
        Import(file);
        EXPECT_EQ(After(), std::vector<std::string>{c.box}) << c.name;
        EXPECT_EQ(Menus(), before) << c.name;
        // The menu bar is checked after each failure too, because the window must go on showing
        // the menus that are still in the store.
        EXPECT_TRUE(OnBar("Tuning")) << c.name;
    }
    EXPECT_EQ(boxes.Boxes().back().icon, MsgIcon::Error);

    // A file that cannot be read: a folder, and without read permission where that holds.
    const fs::path unreadable = folder / "unreadable.mxp";
    WriteFile(unreadable, whole);
    fs::permissions(unreadable, fs::perms::none);
    // The folder itself is the case that holds for any user: it can be named but not read as a
    // file. The file without permissions joins only where reading it is really refused.
    std::vector<fs::path> chosen = {folder};
    if (::access(unreadable.c_str(), R_OK) != 0)
        chosen.push_back(unreadable);
    for (const fs::path& path : chosen) {
        Import(path);
        EXPECT_EQ(After(), std::vector<std::string>{Failure}) << path;
        EXPECT_EQ(Menus(), before) << path;
    }
}

TEST_F(ConfigureMenuFiles, TheOldestFormIsWrittenToTheOldKeysAndConverted)
{
    // The converted menus join what the type already has.
    Key("Kept", 0, 0);
    // A leftover key of the old form, which must be gone after the import: the old keys of the
    // type are replaced, while its keys under Menus3 are added to.
    store->OpenKey(Base + "\\Menus\\ECU TEST\\Gone", true);
    // In the old form the kind of an entry is part of its name. "Fuel map" becomes the value
    // "MAP____0000" with the text "Fuel", so the ending turns into the tag.
    const std::vector<OldMenu> menus = {{"Mine", {"Fuel map"}}};
    const std::vector<OldMenu> options = {{"Idle group", {"Idle"}}};
    const std::vector<OldMenu> params = {{"Revs", {"rpm"}}};
    const fs::path file = folder / "old.mxp";
    WriteFile(file, Oldest(menus, true, &options, &params));
    Import(file);

    // The notice about the conversion is the only box after the overwrite question; no failure is
    // reported.
    EXPECT_EQ(After(), std::vector<std::string>{
                           "This version of QyrPro supports multi-layered menus. Your previous "
                           "menus are obsolete but have been imported into the new menuing "
                           "system. To re-configure your menus select 'Configure | Menu...' "
                           "from the menu."});
    EXPECT_FALSE(store->KeyExists(Base + "\\Menus\\ECU TEST\\Gone"));
    // The old keys are written as they stand in the file and remain after the conversion, with
    // each entry as a key of its own.
    EXPECT_TRUE(store->KeyExists(Base + "\\Menus\\ECU TEST\\Mine\\Fuel map"));
    EXPECT_TRUE(store->KeyExists(Base + "\\OptionMenu\\ECU TEST\\Idle group\\Idle"));
    EXPECT_TRUE(store->KeyExists(Base + "\\ParameterMenu\\ECU TEST\\Revs\\rpm"));
    // The plain menu lands directly under the type. The option and parameter groups are gathered
    // in two menus of their own, and "Kept" shows that what was there has stayed.
    EXPECT_EQ(store->SubKeyNames(Root),
              (std::vector<std::string>{"Kept", "Mine", "Option Groups", "Param Groups"}));
    EXPECT_EQ(store->ReadValue(Root + "\\Mine", "MAP____0000"), RegistryValue::Text("Fuel"));
    EXPECT_EQ(store->ReadValue(Root + "\\Option Groups\\Idle group", "OPTION_0000"),
              RegistryValue::Text("Idle"));
    EXPECT_EQ(store->ReadValue(Root + "\\Param Groups\\Revs", "PARAM__0000"),
              RegistryValue::Text("rpm"));
    EXPECT_TRUE(OnBar("Mine"));
    EXPECT_TRUE(OnBar("Kept"));
}

TEST_F(ConfigureMenuFiles, WithoutAnEcuTypeNothingIsImported)
{
    // With the identity all zeros there is no type to import under. The command reports the
    // failure before it asks about overwriting or opens a dialog.
    form->State().EcuIdentity.fill(0);
    const std::string before = Menus();
    const fs::path file = folder / "some.mxp";
    // The file has a known format mark and an empty type to match, so the refusal cannot be put
    // down to a difference between the two.
    WriteFile(file, Header("MENU3", "", 0));
    files.push_back(file.string());
    form->Configure().ImportMenuClick();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{Failure});
    EXPECT_TRUE(titles.empty());
    EXPECT_EQ(Menus(), before);

    boxes.Clear();
    // The file name queued above was not used up, but the export stops at the missing key and
    // opens no dialog that could take it.
    form->Configure().ExportMenuClick();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"No custom menu definitions for this ECU"});
}

} // namespace
