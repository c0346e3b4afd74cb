// Menu files without a window: the writer's bytes, the reader's checks on files written here
// byte by byte, and the keys a read file puts into a store in memory.
#include "calprog/files/MenuFiles.h"

#include "calprog/files/tests/MenuFileWriter.h"
#include "calprog/model/RegFunc.h"
#include "platform/os/Registry.h"
#include "tools/qyrreg/RegistryText.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace qyr::files;
using namespace menufiles;
using qyr::os::Registry;
using qyr::os::RegistryTree;
using qyr::os::RegistryValue;

namespace {

const std::string Base = qyr::model::BaseKey;
// Built from Base, so it has to stay below it: constants of one source file are initialized in the
// order they are written. "ECU TEST" is exactly 8 characters and fills the header's type field
// without padding.
const std::string Root = Base + "\\Menus3\\ECU TEST";

MenuFileRead Read(const Bytes& b, MenuFile& file)
{
    // A buffer of exactly the file's size, so a read past the end is a read past the buffer.
    const std::vector<uint8_t> exact(b.begin(), b.end());
    return ReadMenuFile(exact, file);
}

// For cases where only the verdict counts; what was read is dropped.
MenuFileRead Read(const Bytes& b)
{
    MenuFile file;
    return Read(b, file);
}

// A key that gives no dump turns into the text <absent>, so a comparison fails with something
// readable. Two absent keys would compare equal, though, so a test needs another check that the
// key is there.
std::string Dump(Registry& store, const std::string& key)
{
    return qyr::qyrreg::DumpKey(store, key).value_or("<absent>");
}

// A menu with an entry of every tag, a hidden sub menu, a group of each kind, a menu whose
// "Hidden" reads false and a key with only its type and order.
void EveryKind(Registry& store)
{
    // Writes the type and order that a key needs to be exported at all, and returns the full path
    // so that the caller can add more values. A backslash in path makes a sub key, as in
    // Tuning\Secret.
    auto key = [&](const std::string& path, int type, int order) {
        const std::string k = Root + "\\" + path;
        store.WriteValue(k, "MenuType", RegistryValue::Integer(type));
        store.WriteValue(k, "MenuOrder", RegistryValue::Integer(order));
        return k;
    };
    // Creation order and MenuOrder differ on purpose of the data: Tuning is made first with order
    // 1, Revs later with order 0.
    const std::string tuning = key("Tuning", 0, 1);
    // The numbers skip 0003. The round trip compares value names as well, so code that renumbered
    // the entries would turn LOG____0004 into another name and fail.
    const struct
    {
        const char* name;
        const char* data;
    } items[] = {
        {"TEMPLATE0000", "/home/me/Templates/Fuel.QYR15M4S.ztp"},
        {"TABLE__0001", "Boost"},
        {"MAP____0002", "Fuel"},
        {"LOG____0004", "Lambda"},
        {"INTLOG_0005", "Internal logging"},
        {"NOTES__0006", "Notes"},
        {"WIZARD_0007", "Setup"},
        {"SEPARTR0008", "Separator"},
        {"TLMTRY_0009", "Telemetry Setup"},
    };
    for (const auto& i : items)
        store.WriteValue(tuning, i.name, RegistryValue::Text(i.data));
    const std::string hidden = key("Tuning\\Secret", 0, 3);
    store.WriteValue(hidden, "Hidden", RegistryValue::Integer(1));
    store.WriteValue(key("Tuning\\Idle", 1, 10), "OPTION_0000", RegistryValue::Text("Idle Up"));
    store.WriteValue(key("Revs", 2, 0), "PARAM__0000", RegistryValue::Text("rpm"));
    store.WriteValue(key("Shown", 0, 2), "Hidden", RegistryValue::Integer(0));
    key("Bare", 0, 3);
}

// Takes the keys the whole way round: store, tree, bytes, tree again, and a second store. Each
// stage is compared with its counterpart, so a failure shows which step lost something.
TEST(MenuFiles, ExportedKeysComeBackTheSameWithEveryHiddenTrue)
{
    Registry from("memory:menufiles_from");
    EveryKind(from);
    const auto tree = ReadMenuKey(from, Root);
    ASSERT_TRUE(tree);
    Bytes bytes;
    ASSERT_TRUE(WriteMenuFile("ECU TEST", *tree, bytes));

    MenuFile file;
    ASSERT_EQ(Read(bytes, file), MenuFileRead::Read);
    EXPECT_EQ(file.form, MenuFileForm::Current);
    EXPECT_EQ(file.ecuType, "ECU TEST");
    // Compared before the store is touched again, so the tree from ReadMenuKey must already be in
    // the form the file gives back, including whatever becomes of the "Hidden" that is 0.
    EXPECT_EQ(file.tree, *tree);

    Registry to("memory:menufiles_to");
    // Put there before the import so that the batch has something to remove; without it the check
    // on Old below would pass even if nothing were ever deleted.
    to.WriteValue(Root + "\\Old", "MenuType", RegistryValue::Integer(0));
    to.WriteBatch(MenuImportChanges(file, "ECU TEST"));
    // The false "Hidden" comes back true; everything else as it was.
    from.WriteValue(Root + "\\Shown", "Hidden", RegistryValue::Integer(1));
    EXPECT_EQ(Dump(to, Root), Dump(from, Root));
    EXPECT_FALSE(to.KeyExists(Root + "\\Old")) << "the type's old menus are replaced";

    // Written again, the same bytes.
    Bytes again;
    // The first bytes came from a store where Shown has "Hidden" 0, these from one where it is 1.
    // Equal bytes mean that both are written as the same hidden byte.
    ASSERT_TRUE(WriteMenuFile("ECU TEST", *ReadMenuKey(to, Root), again));
    EXPECT_EQ(again, bytes);
}

TEST(MenuFiles, WritesEachFieldInItsPlace)
{
    Registry store("memory:menufiles_layout");
    // Creates the key with nothing in it. An existing empty key gives a file with a key count of
    // 0, while a missing key, tried at the end of this test, gives no tree at all.
    store.OpenKey(Root, true);
    Bytes empty;
    ASSERT_TRUE(WriteMenuFile("ECU TEST", *ReadMenuKey(store, Root), empty));
    EXPECT_EQ(empty, Header("MENU3", "ECU TEST", 0));
    // 5 bytes of magic, 8 of type and 4 of key count.
    EXPECT_EQ(empty.size(), 17u);

    // The order is 4 and the type 0, two different numbers, so a writer that swapped the two
    // neighbouring fields would be caught.
    store.WriteValue(Root + "\\M", "MenuType", RegistryValue::Integer(0));
    store.WriteValue(Root + "\\M", "MenuOrder", RegistryValue::Integer(4));
    store.WriteValue(Root + "\\M", "Hidden", RegistryValue::Integer(1));
    store.WriteValue(Root + "\\M\\G", "MenuType", RegistryValue::Integer(1));
    store.WriteValue(Root + "\\M\\G", "MenuOrder", RegistryValue::Integer(0));
    store.WriteValue(Root + "\\M\\G", "OPTION_0000", RegistryValue::Text("Idle"));
    // Not entries: a value of another kind, a key without its order, keys of no known kind.
    store.WriteValue(Root + "\\M", "MAP____0001", RegistryValue::Integer(7));
    store.WriteValue(Root + "\\M\\NoOrder", "MenuType", RegistryValue::Integer(0));
    store.WriteValue(Root + "\\M\\Odd", "MenuType", RegistryValue::Integer(3));
    store.WriteValue(Root + "\\M\\Odd", "MenuOrder", RegistryValue::Integer(0));
    Bytes bytes;
    // The type in the header comes from this argument and not from the key the tree was read from,
    // which is still ECU TEST. SHORT has 5 characters, so three zero bytes fill the field.
    ASSERT_TRUE(WriteMenuFile("SHORT", *ReadMenuKey(store, Root), bytes));

    Bytes expected = Header("MENU3", "SHORT", 1);
    // No items are expected: type, order and hidden have fields of their own, and the integer
    // MAP____0001 is left out because an entry has to be text.
    KeyStart(expected, "M", 4, 0, 1, {});
    // M has three sub keys in the store, but only G is counted. The count must leave out skipped
    // keys, or a reader would look for records that are not there.
    Int(expected, 1);
    Leaf(expected, "G", 0, 1, 0, {{"OPTION_0000", "Idle"}});
    EXPECT_EQ(bytes, expected);

    EXPECT_FALSE(ReadMenuKey(store, Base + "\\Menus3\\NONE")) << "no key, nothing to write";
}

TEST(MenuFiles, RefusesToWriteWhatCouldNotBeReadBack)
{
    // Tries the longest string allowed and one byte more. The tree is built by hand, so the
    // refusal has to come from WriteMenuFile itself and not from reading the store.
    for (const std::size_t size : {MenuFileStringLimit, MenuFileStringLimit + 1}) {
        RegistryTree tree;
        RegistryTree key{"M", {}, {}};
        key.values.emplace_back("MenuType", RegistryValue::Integer(0));
        key.values.emplace_back("MenuOrder", RegistryValue::Integer(0));
        key.values.emplace_back("TEMPLATE0000", RegistryValue::Text(std::string(size, 'x')));
        tree.subKeys.push_back(key);
        Bytes bytes;
        EXPECT_EQ(WriteMenuFile("ECU TEST", tree, bytes), size <= MenuFileStringLimit) << size;
    }
}

TEST(MenuFiles, ReaderChecksEveryCountAndLimit)
{
    // After the string come order, type, hidden, value count and sub-key count, all zero, so the
    // record is otherwise whole. With 512 all the announced bytes are present too, which leaves
    // the string limit as the reason for the refusal.
    auto withString = [](int32_t count, std::string_view bytes) {
        Bytes b = Header("MENU3", "ECU TEST", 1);
        Int(b, count);
        Raw(b, bytes);
        Int(b, 0);
        Int(b, 0);
        b.push_back(0);
        Int(b, 0);
        Int(b, 0);
        return b;
    };
    // A file that is well formed apart from what the caller passes in, so a refusal points at that
    // one name, type or item.
    auto oneKey = [](std::string_view name, int32_t type, const std::vector<Item>& items,
                     std::string_view magic = "MENU3") {
        Bytes b = Header(magic, "ECU TEST", 1);
        Leaf(b, name, 0, type, 0, items);
        return b;
    };
    const std::string longest(MenuFileStringLimit, 'n');
    Bytes trailing = oneKey("M", 0, {});
    Raw(trailing, "anything after the records");
    // Announces two keys and holds one.
    Bytes countsTooMany = Header("MENU3", "ECU TEST", 2);
    Leaf(countsTooMany, "M", 0, 0, 0, {});
    Bytes negativeKeys = Header("MENU3", "ECU TEST", -1);
    Bytes manyValues = Header("MENU3", "ECU TEST", 1);
    KeyStart(manyValues, "M", 0, 0, 0, {});
    // Takes off the value count of 0 that KeyStart wrote last, so that 1000 can stand in its
    // place. Each value needs at least 8 bytes for its two string lengths, yet only four bytes
    // follow.
    manyValues.resize(manyValues.size() - 4);
    Int(manyValues, 1000);
    Int(manyValues, 0);

    // The magic alone decides between the two refusals: a file without a known one is NotMenuFile,
    // and with one any later fault is Malformed. NUL is refused in key and value names but
    // accepted in data. The value name "menuorder" is refused in lower case as well, so reserved
    // names match without regard to case.
    const struct
    {
        const char* name;
        Bytes file;
        MenuFileRead result;
    } cases[] = {
        {"3 bytes", Bytes{'M', 'E', 'N'}, MenuFileRead::NotMenuFile},
        {"empty", Bytes{}, MenuFileRead::NotMenuFile},
        {"MENU4", Header("MENU4", "ECU TEST", 0), MenuFileRead::NotMenuFile},
        {"lower case", Header("menu3", "ECU TEST", 0), MenuFileRead::NotMenuFile},
        {"magic only", Bytes{'M', 'E', 'N', 'U', '3'}, MenuFileRead::Malformed},
        {"MENU2", oneKey("M", 2, {{"PARAM__0000", "rpm"}}, "MENU2"), MenuFileRead::Read},
        {"trailing bytes", trailing, MenuFileRead::Read},
        {"string count -1", withString(-1, ""), MenuFileRead::Malformed},
        {"string count 512", withString(512, std::string(512, 'n')), MenuFileRead::Malformed},
        {"string count 2^31-1", withString(std::numeric_limits<int32_t>::max(), "n"),
         MenuFileRead::Malformed},
        {"string of 511", withString(511, longest), MenuFileRead::Read},
        {"key count beyond the file", countsTooMany, MenuFileRead::Malformed},
        {"key count negative", negativeKeys, MenuFileRead::Malformed},
        {"value count beyond the file", manyValues, MenuFileRead::Malformed},
        {"MenuType 3", oneKey("M", 3, {}), MenuFileRead::Malformed},
        {"MenuType -1", oneKey("M", -1, {}), MenuFileRead::Malformed},
        {"empty key name", oneKey("", 0, {}), MenuFileRead::Malformed},
        {"key name with \\", oneKey("a\\b", 0, {}), MenuFileRead::Malformed},
        {"key name with NUL", oneKey(std::string_view("a\0b", 3), 0, {}), MenuFileRead::Malformed},
        {"value named like the order", oneKey("M", 0, {{"menuorder", "7"}}),
         MenuFileRead::Malformed},
        {"value named Hidden", oneKey("M", 0, {{"Hidden", "1"}}), MenuFileRead::Malformed},
        {"value name with NUL", oneKey("M", 0, {{std::string("a\0b", 3), "x"}}),
         MenuFileRead::Malformed},
        {"data with NUL", oneKey("M", 0, {{"NOTES__0000", std::string("a\0b", 3)}}),
         MenuFileRead::Read},
        {"16 nested keys", Nested(16), MenuFileRead::Read},
        {"17 nested keys", Nested(17), MenuFileRead::Malformed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.file), c.result) << c.name;
}

TEST(MenuFiles, AFileCutAnywhereIsMalformed)
{
    Registry store("memory:menufiles_cut");
    EveryKind(store);
    Bytes whole;
    ASSERT_TRUE(WriteMenuFile("ECU TEST", *ReadMenuKey(store, Root), whole));
    // Starts at the magic's size because a shorter piece is NotMenuFile, not Malformed. The last
    // field is a sub-key count and each count is stored ahead of what it counts, so no shorter
    // piece can pass for a complete file.
    for (std::size_t size = MenuFileMagicSize; size < whole.size(); ++size) {
        MenuFile file;
        EXPECT_EQ(Read(Bytes(whole.begin(), whole.begin() + long(size)), file),
                  MenuFileRead::Malformed)
            << size;
        EXPECT_EQ(file.form, MenuFileForm::None) << "nothing of a refused file is kept";
    }
}

TEST(MenuFiles, OldestFormGivesTheOldKeys)
{
    const std::vector<OldMenu> menus = {{"Mine", {"Fuel map", "Boost table"}}, {"Empty", {}}};
    // Eight bytes with a NUL after Cut. The name ends there, so the expected key is Cut and the
    // junk must not appear.
    const std::vector<OldMenu> options = {{"Idle group", {"Idle Up", std::string("Cut\0junk", 8)}}};
    const std::vector<OldMenu> params = {{"Revs", {"rpm"}}};

    MenuFile file;
    ASSERT_EQ(Read(Oldest(menus, true, &options, &params), file), MenuFileRead::Read);
    EXPECT_EQ(file.form, MenuFileForm::Oldest);
    Registry store("memory:menufiles_oldest");
    // The two Gone keys lie under the type and groups being imported and must vanish; Stays
    // belongs to another type in a group that is also imported and must survive.
    store.OpenKey(Base + "\\Menus\\ECU TEST\\Gone", true);
    store.OpenKey(Base + "\\OptionMenu\\ECU TEST\\Gone", true);
    store.OpenKey(Base + "\\ParameterMenu\\OTHER\\Stays", true);
    store.WriteBatch(MenuImportChanges(file, "ECU TEST"));
    // In this form entries become keys, not values: Fuel map is a key below Mine. Empty has no
    // entries and still gets its key.
    EXPECT_EQ(Dump(store, Base),
              "[\\Software\\QYR\\QyrPro]\n"
              "[\\Software\\QYR\\QyrPro\\Menus]\n"
              "[\\Software\\QYR\\QyrPro\\Menus\\ECU TEST]\n"
              "[\\Software\\QYR\\QyrPro\\Menus\\ECU TEST\\Empty]\n"
              "[\\Software\\QYR\\QyrPro\\Menus\\ECU TEST\\Mine]\n"
              "[\\Software\\QYR\\QyrPro\\Menus\\ECU TEST\\Mine\\Boost table]\n"
              "[\\Software\\QYR\\QyrPro\\Menus\\ECU TEST\\Mine\\Fuel map]\n"
              "[\\Software\\QYR\\QyrPro\\OptionMenu]\n"
              "[\\Software\\QYR\\QyrPro\\OptionMenu\\ECU TEST]\n"
              "[\\Software\\QYR\\QyrPro\\OptionMenu\\ECU TEST\\Idle group]\n"
              "[\\Software\\QYR\\QyrPro\\OptionMenu\\ECU TEST\\Idle group\\Cut]\n"
              "[\\Software\\QYR\\QyrPro\\OptionMenu\\ECU TEST\\Idle group\\Idle Up]\n"
              "[\\Software\\QYR\\QyrPro\\ParameterMenu]\n"
              "[\\Software\\QYR\\QyrPro\\ParameterMenu\\ECU TEST]\n"
              "[\\Software\\QYR\\QyrPro\\ParameterMenu\\ECU TEST\\Revs]\n"
              "[\\Software\\QYR\\QyrPro\\ParameterMenu\\ECU TEST\\Revs\\rpm]\n"
              "[\\Software\\QYR\\QyrPro\\ParameterMenu\\OTHER]\n"
              "[\\Software\\QYR\\QyrPro\\ParameterMenu\\OTHER\\Stays]\n");

    // Without flags, or with clear ones, the old groups stay.
    for (const Bytes& b : {Oldest(menus), Oldest(menus, true)}) {
        // The same file object still holds the earlier result with all three groups, so finding a
        // single sub key also shows that a read replaces the old tree and does not add to it.
        ASSERT_EQ(Read(b, file), MenuFileRead::Read);
        ASSERT_EQ(file.tree.subKeys.size(), 1u);
        EXPECT_EQ(file.tree.subKeys[0].name, "Menus");
    }

    // The two flag bytes come as a pair: a file may end before both, but not between them.
    Bytes oneFlag = Oldest(menus);
    oneFlag.push_back(1);
    // Names in this form may have up to 256 bytes, a different limit from the current form's 511,
    // so both sides of it are tried.
    Bytes tooLong = Oldest({{std::string(257, 'n'), {}}});
    Bytes longest = Oldest({{std::string(256, 'n'), {}}});
    // The NUL comes first, so the name is empty although its stored length is 5.
    Bytes nulFirst = Oldest({{std::string("\0name", 5), {}}});
    Bytes groupsMissing = Oldest(menus);
    // Flags 1 and 0 announce option groups and no parameter groups, and then the file ends where
    // the option group count should start.
    groupsMissing.push_back(1);
    groupsMissing.push_back(0);
    const struct
    {
        const char* name;
        Bytes file;
        MenuFileRead result;
    } cases[] = {
        {"one flag byte", oneFlag, MenuFileRead::Malformed},
        {"257 bytes", tooLong, MenuFileRead::Malformed},
        {"256 bytes", longest, MenuFileRead::Read},
        {"a name that ends at once", nulFirst, MenuFileRead::Malformed},
        {"flagged groups missing", groupsMissing, MenuFileRead::Malformed},
        {"magic only", Bytes{'Z', 'M', 'E', 'N', 'U'}, MenuFileRead::Malformed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.file), c.result) << c.name;
}

} // namespace
