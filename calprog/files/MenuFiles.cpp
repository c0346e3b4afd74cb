// Menu files: the reader checks the whole file before a caller writes any of it.
#include "calprog/files/MenuFiles.h"

#include "calprog/model/RegFunc.h"
#include "common/core/LittleEndian.h"

#include <cstring>
#include <utility>

namespace qyr::files {

namespace {

using qyr::os::Registry;
using qyr::os::RegistryChange;
using qyr::os::RegistryKind;
using qyr::os::RegistryTree;
using qyr::os::RegistryValue;

// The values of a menu or group key itself, as the user menus name them.
constexpr char TypeName[] = "MenuType";
constexpr char OrderName[] = "MenuOrder";
constexpr char HiddenName[] = "Hidden";

// The least a key record takes: an empty name and five counts and numbers, one byte.
constexpr std::size_t LeastRecord = 4 + 4 + 4 + 1 + 4 + 4;
// A value pair: two empty strings.
constexpr std::size_t LeastPair = 4 + 4;

// True for the names that have fixed fields in a key record. Reading and writing both use it to
// keep them out of the name and text pairs.
bool IsKeyValue(std::string_view name)
{
    for (const char* own : {TypeName, OrderName, HiddenName}) {
        if (qyr::os::RegistryNamesEqual(name, own))
            return true;
    }
    return false;
}

// MenuImportChanges joins these names into store paths, where a backslash would put the key at
// another level.
bool UsableKeyName(std::string_view name)
{
    return !name.empty() && name.find('\\') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

const RegistryValue* Find(const RegistryTree& key, std::string_view name)
{
    for (const auto& [valueName, value] : key.values) {
        if (qyr::os::RegistryNamesEqual(valueName, name))
            return &value;
    }
    return nullptr;
}

// Bytes taken from the front; every read checks what is left first.
class Bytes
{
public:
    explicit Bytes(std::span<const uint8_t> file) : file_(file) {}

    // at_ never passes the end, because each read compares with this before moving it, so the
    // difference cannot wrap.
    std::size_t Left() const { return file_.size() - at_; }

    bool Take(std::size_t n, std::string& out)
    {
        if (n > Left())
            return false;
        out.assign(reinterpret_cast<const char*>(file_.data() + at_), n);
        at_ += n;
        return true;
    }
    bool Byte(uint8_t& out)
    {
        if (Left() < 1)
            return false;
        out = file_[at_++];
        return true;
    }
    bool Int(int32_t& out)
    {
        if (Left() < 4)
            return false;
        const uint8_t* p = file_.data() + at_;
        out = core::LoadI32LE(p);
        at_ += 4;
        return true;
    }
    // A count of things of at least least bytes each, which the rest of the file must hold.
    bool Count(std::size_t least, int32_t& out)
    {
        // Dividing keeps the test free of overflow. With 40 bytes left after the count and least
        // 8, at most 5 is accepted. Callers resize by the result, so the file's own length bounds
        // what they allocate.
        return Int(out) && out >= 0 && std::size_t(out) <= Left() / least;
    }
    bool String(std::size_t limit, std::string& out)
    {
        int32_t n = 0;
        // A failure may leave the position behind the length already, so callers give up on the
        // whole file instead of trying another reading.
        return Int(n) && n >= 0 && std::size_t(n) <= limit && Take(std::size_t(n), out);
    }

private:
    std::span<const uint8_t> file_;
    std::size_t at_ = 0;
};

// Reads one key and, by recursion, everything below it. Order, type and the hidden byte become
// ordinary values of the key, so AddKey can write them like the others.
bool ReadKeyRecord(Bytes& in, int depth, RegistryTree& key)
{
    // Top keys have depth 1. Without the limit, the nesting in the file would decide how deep the
    // recursion goes.
    if (depth > MenuFileDepthLimit)
        return false;
    int32_t order = 0, type = 0, values = 0, subKeys = 0;
    uint8_t hidden = 0;
    // The order of these tests is the order of the fields in the file, since each call takes its
    // bytes as it runs; swapping two would misread everything after them.
    if (!in.String(MenuFileStringLimit, key.name) || !UsableKeyName(key.name) || !in.Int(order) ||
        !in.Int(type) || type < 0 || type > 2 || !in.Byte(hidden) || !in.Count(LeastPair, values))
        return false;
    // Three places more than the pairs: order, type and hidden.
    key.values.reserve(std::size_t(values) + 3);
    key.values.emplace_back(OrderName, RegistryValue::Integer(order));
    key.values.emplace_back(TypeName, RegistryValue::Integer(type));
    if (hidden != 0)
        key.values.emplace_back(HiddenName, RegistryValue::Integer(1));
    for (int32_t v = 0; v < values; ++v) {
        std::string name, data;
        // A pair named like a fixed field is refused, as the key would then hold that name twice.
        if (!in.String(MenuFileStringLimit, name) || name.find('\0') != std::string::npos ||
            IsKeyValue(name) || !in.String(MenuFileStringLimit, data))
            return false;
        key.values.emplace_back(std::move(name), RegistryValue::Text(data));
    }
    if (!in.Count(LeastRecord, subKeys))
        return false;
    key.subKeys.resize(std::size_t(subKeys));
    for (RegistryTree& sub : key.subKeys) {
        if (!ReadKeyRecord(in, depth + 1, sub))
            return false;
    }
    return true;
}

bool ReadCurrent(Bytes& in, MenuFile& out)
{
    int32_t n = 0;
    // The ECU type has a fixed width and is kept with its padding, so a caller that compares it
    // must allow for trailing NULs.
    if (!in.Take(MenuFileTypeSize, out.ecuType) || !in.Count(LeastRecord, n))
        return false;
    out.tree.subKeys.resize(std::size_t(n));
    for (RegistryTree& key : out.tree.subKeys) {
        if (!ReadKeyRecord(in, 1, key))
            return false;
    }
    return true;
}

// The oldest form's text: its bytes up to the first zero.
bool OldString(Bytes& in, std::string& out)
{
    if (!in.String(OldestMenuFileStringLimit, out))
        return false;
    // strlen stops at the string's own end at the latest, so "File", a NUL and "xy" become "File".
    // The name is tested after the cut, which refuses one that begins with a NUL.
    out.resize(std::strlen(out.c_str()));
    return UsableKeyName(out);
}

// Menus or groups of the oldest form: each a name and its entries' names.
bool OldMenus(Bytes& in, RegistryTree& into)
{
    int32_t menus = 0;
    // A menu takes at least 8 bytes, its name's length and its entry count; an entry takes at
    // least the 4 bytes of its length.
    if (!in.Count(4 + 4, menus))
        return false;
    into.subKeys.resize(std::size_t(menus));
    for (RegistryTree& menu : into.subKeys) {
        int32_t entries = 0;
        if (!OldString(in, menu.name) || !in.Count(4, entries))
            return false;
        menu.subKeys.resize(std::size_t(entries));
        for (RegistryTree& entry : menu.subKeys) {
            if (!OldString(in, entry.name))
                return false;
        }
    }
    return true;
}

bool ReadOldest(Bytes& in, MenuFile& out)
{
    // Each part goes into a subkey named after the store key it belongs under; MenuImportChanges
    // builds its paths from that name.
    RegistryTree menus{qyr::model::RegLayout::OldMenus, {}, {}};
    if (!OldMenus(in, menus))
        return false;
    out.tree.subKeys.push_back(std::move(menus));
    // The file may end after the menus, but once anything follows, both flag bytes must be there.
    if (in.Left() == 0)
        return true;
    uint8_t options = 0, params = 0;
    // Both flags stand ahead of both lists, so they are read together before the first list.
    if (!in.Byte(options) || !in.Byte(params))
        return false;
    if (options != 0) {
        RegistryTree groups{qyr::model::RegLayout::OldOptionMenu, {}, {}};
        if (!OldMenus(in, groups))
            return false;
        out.tree.subKeys.push_back(std::move(groups));
    }
    if (params != 0) {
        RegistryTree groups{qyr::model::RegLayout::OldParameterMenu, {}, {}};
        if (!OldMenus(in, groups))
            return false;
        out.tree.subKeys.push_back(std::move(groups));
    }
    return true;
}

void WriteInt(std::vector<uint8_t>& out, int32_t n)
{
    // Working on the unsigned form keeps the sign out of the shifts: -2 goes out as FE FF FF FF.
    const auto u = uint32_t(n);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(u >> shift));
}

bool Fits(std::string_view text)
{
    return text.size() <= MenuFileStringLimit;
}

// Writes the fields in the order ReadKeyRecord takes them, so the two must change together. On
// failure the vector keeps a partial record, which the caller has to drop.
bool WriteKeyRecord(std::vector<uint8_t>& out, const RegistryTree& key, int depth)
{
    if (depth > MenuFileDepthLimit || !Fits(key.name))
        return false;
    const RegistryValue* order = Find(key, OrderName);
    const RegistryValue* type = Find(key, TypeName);
    WriteMenuString(out, key.name);
    WriteInt(out, order ? order->AsInteger() : 0);
    // The type is written as it stands. ReadKeyRecord accepts only 0 to 2, and the trees from
    // ReadSubKeys keep to that.
    WriteInt(out, type ? type->AsInteger() : 0);
    out.push_back(Find(key, HiddenName) ? 1 : 0);
    // The count of the pairs written, whatever else the key holds.
    int32_t items = 0;
    for (const auto& [name, value] : key.values)
        items += IsKeyValue(name) ? 0 : 1;
    WriteInt(out, items);
    for (const auto& [name, value] : key.values) {
        if (IsKeyValue(name))
            continue;
        const std::string data = value.AsText();
        if (!Fits(name) || !Fits(data))
            return false;
        WriteMenuString(out, name);
        WriteMenuString(out, data);
    }
    WriteInt(out, int32_t(key.subKeys.size()));
    for (const RegistryTree& sub : key.subKeys) {
        if (!WriteKeyRecord(out, sub, depth + 1))
            return false;
    }
    return true;
}

std::optional<int32_t> ReadInteger(Registry& store, const std::string& key, const char* name)
{
    const auto value = store.ReadValue(key, name);
    // A text such as "1" is not taken for a number; ReadSubKeys then treats the value as absent.
    if (!value || value->kind != RegistryKind::Integer)
        return std::nullopt;
    return value->AsInteger();
}

void ReadSubKeys(Registry& store, const std::string& path, int depth, RegistryTree& into)
{
    // Keys added at this depth are later written at the same depth, so stopping here keeps the
    // tree within what WriteKeyRecord accepts.
    if (depth > MenuFileDepthLimit)
        return;
    for (const std::string& name : store.SubKeyNames(path)) {
        const std::string key = path + "\\" + name;
        const auto type = ReadInteger(store, key, TypeName);
        const auto order = ReadInteger(store, key, OrderName);
        // A key without an integer order and a type of 0 to 2 is left out with everything below
        // it, because the recursion further down is not reached.
        if (!type || !order || *type < 0 || *type > 2)
            continue;
        RegistryTree sub{name, {}, {}};
        sub.values.emplace_back(OrderName, RegistryValue::Integer(*order));
        sub.values.emplace_back(TypeName, RegistryValue::Integer(*type));
        // Any "Hidden", even one that reads false, hides: the program writes it only as true.
        if (store.ReadValue(key, HiddenName))
            sub.values.emplace_back(HiddenName, RegistryValue::Integer(1));
        for (const std::string& valueName : store.ValueNames(key)) {
            if (IsKeyValue(valueName))
                continue;
            const auto value = store.ReadValue(key, valueName);
            // Pairs in the file carry no kind and ReadKeyRecord makes each one a text, so a value
            // of another kind could not come back as it was.
            if (value && value->IsText())
                sub.values.emplace_back(valueName, RegistryValue::Text(value->AsText()));
        }
        ReadSubKeys(store, key, depth + 1, sub);
        into.subKeys.push_back(std::move(sub));
    }
}

// A key comes before its values and these before its subkeys, so the list can be applied from
// front to back. A key without values still gets its MakeKey.
void AddKey(std::vector<RegistryChange>& changes, const std::string& path, const RegistryTree& key)
{
    changes.push_back({RegistryChange::Action::MakeKey, path, {}, {}});
    for (const auto& [name, value] : key.values)
        changes.push_back({RegistryChange::Action::WriteValue, path, name, value});
    for (const RegistryTree& sub : key.subKeys)
        AddKey(changes, path + "\\" + sub.name, sub);
}

} // namespace

MenuFileForm MenuFileFormOf(std::span<const uint8_t> file)
{
    // Viewing the magic in a shorter file would read past its end.
    if (file.size() < MenuFileMagicSize)
        return MenuFileForm::None;
    const std::string_view magic(reinterpret_cast<const char*>(file.data()), MenuFileMagicSize);
    if (magic == MenuFileMagic || magic == OlderMenuFileMagic)
        return MenuFileForm::Current;
    if (magic == OldestMenuFileMagic)
        return MenuFileForm::Oldest;
    return MenuFileForm::None;
}

MenuFileRead ReadMenuFile(std::span<const uint8_t> file, MenuFile& out)
{
    // Cleared before any test, so a failed read cannot leave the menus of an earlier file with the
    // caller.
    out = MenuFile{};
    const MenuFileForm form = MenuFileFormOf(file);
    if (form == MenuFileForm::None)
        return MenuFileRead::NotMenuFile;
    Bytes in(file.subspan(MenuFileMagicSize));
    // Filled apart from out, because the readers leave a half-built tree when they fail; only a
    // complete one is moved over.
    MenuFile read;
    read.form = form;
    const bool ok = form == MenuFileForm::Current ? ReadCurrent(in, read) : ReadOldest(in, read);
    if (!ok)
        return MenuFileRead::Malformed;
    out = std::move(read);
    return MenuFileRead::Read;
}

void WriteMenuString(std::vector<uint8_t>& out, std::string_view text)
{
    WriteInt(out, int32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

bool WriteMenuFile(std::string_view ecuType, const RegistryTree& menus, std::vector<uint8_t>& out)
{
    // Built in a local buffer, so a key that cannot be written leaves out as it was.
    std::vector<uint8_t> file(MenuFileMagic, MenuFileMagic + MenuFileMagicSize);
    // A longer type is cut to the field's width and a shorter one filled with NULs, which keeps
    // the key count at a fixed offset.
    std::string type(ecuType.substr(0, MenuFileTypeSize));
    type.resize(MenuFileTypeSize, '\0');
    file.insert(file.end(), type.begin(), type.end());
    WriteInt(file, int32_t(menus.subKeys.size()));
    for (const RegistryTree& key : menus.subKeys) {
        if (!WriteKeyRecord(file, key, 1))
            return false;
    }
    out = std::move(file);
    return true;
}

// Nothing means that the key is missing; an empty tree means that it exists but holds no usable
// menu keys. The tree's own name stays empty.
std::optional<RegistryTree> ReadMenuKey(Registry& store, const std::string& key)
{
    if (!store.KeyExists(key))
        return std::nullopt;
    RegistryTree tree;
    ReadSubKeys(store, key, 1, tree);
    return tree;
}

std::string MenuFileKey(const std::string& ecuType)
{
    return std::string(qyr::model::BaseKey) + "\\" + qyr::model::RegLayout::Menus3 + "\\" + ecuType;
}

// Only builds the list; the store stays as it is until the caller applies it. The order matters,
// because each DeleteKey has to run before the keys below the same root are made.
std::vector<RegistryChange> MenuImportChanges(const MenuFile& file, const std::string& ecuType)
{
    std::vector<RegistryChange> changes;
    if (file.form == MenuFileForm::Current) {
        const std::string root = MenuFileKey(ecuType);
        // Deleting first keeps menus that the file does not have from surviving beside the new
        // ones. The MakeKey after it leaves an empty root when the file has no menus.
        changes.push_back({RegistryChange::Action::DeleteKey, root, {}, {}});
        changes.push_back({RegistryChange::Action::MakeKey, root, {}, {}});
        for (const RegistryTree& key : file.tree.subKeys)
            AddKey(changes, root + "\\" + key.name, key);
    } else if (file.form == MenuFileForm::Oldest) {
        for (const RegistryTree& layout : file.tree.subKeys) {
            const std::string root =
                std::string(qyr::model::BaseKey) + "\\" + layout.name + "\\" + ecuType;
            // Only layouts present in the file are cleared: when its option flag is 0, the stored
            // option menus of this ECU type stay.
            changes.push_back({RegistryChange::Action::DeleteKey, root, {}, {}});
            for (const RegistryTree& menu : layout.subKeys)
                AddKey(changes, root + "\\" + menu.name, menu);
        }
    }
    return changes;
}

} // namespace qyr::files
