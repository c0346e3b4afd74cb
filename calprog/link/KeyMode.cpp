/*
 * Turns stored key selections into the change a key press makes, without any window code.
 * Selections are read from a settings key built from the ECU type and version, and UsableKeyEvents
 * keeps those that name an item of the definition. An entry's position in that list is also its
 * subscription key, so KeyEventSubscriptions and TakeKeyEventValue have to number entries alike.
 * KeyEventChange works out the change at the moment of the press, from the entry's live values and
 * the current image; it writes nothing and leaves that to its caller.
 */
#include "calprog/link/KeyMode.h"

#include "calprog/link/LinkServices.h"

#include "calprog/model/AxisBreakpoints.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/SameText.h"
#include "calprog/model/UserScalarSettings.h"

#include <Qt>

#include <algorithm>
#include <cstring>

namespace qyr::link {

namespace {

// Builds the key table at compile time. The parts must add up to the array size, 26 letters + 9
// digits + "0" + 5 others = 41; a smaller sum would leave entries with a null name. The order is
// the one the set-up window's key list shows.
constexpr std::array<KeyModeKey, 41> MakeKeys()
{
    constexpr const char* letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                       "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                       "S", "T", "U", "V", "W", "X", "Y", "Z"};
    constexpr const char* digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    std::array<KeyModeKey, 41> keys{};
    std::size_t n = 0;
    for (int i = 0; i < 26; ++i)
        keys[n++] = {letters[i], 'A' + i};
    for (int i = 0; i < 9; ++i)
        keys[n++] = {digits[i], '1' + i};
    // '0' comes before '1' in the character codes but is listed after "9", so it can't be part of
    // the loop.
    keys[n++] = {digits[9], '0'};
    keys[n++] = {"Space", 32};
    keys[n++] = {"Left", 37};
    keys[n++] = {"Right", 39};
    keys[n++] = {"Up", 38};
    keys[n++] = {"Down", 40};
    return keys;
}

constexpr std::array<KeyModeKey, 41> Keys = MakeKeys();

// A key name and version cut as the settings layout prints them ("%.8s", "%.5s").
std::string_view Cut(std::string_view text, std::size_t length)
{
    // The length limit comes first and the NUL cut second, so a short text padded with NULs up to
    // its field width loses the padding.
    text = text.substr(0, std::min(text.size(), length));
    const std::size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

int ReadInteger(model::RegFunc& registry, const std::string& subKey, const char* name, int fallback)
{
    // Starting from the fallback means that a read which leaves the variable alone returns the
    // fallback.
    int value = fallback;
    registry.ReadWriteInteger(subKey, name, false, &value);
    return value;
}

// The one place that maps an item kind to its list in the definition. Any other kind, kKeyNoItem
// included, gives null, which callers take as "names no item".
const model::ComType<model::Stdcom>* Item(const model::Ini<model::Stdcom>& d, int type, int index)
{
    switch (type) {
    case kKeyParameter:
        return d.GetParam(index);
    case kKeyOption:
        return d.GetOption(index);
    case kKeyTable:
        return d.GetTable(index);
    case kKeyMap:
        return d.GetMap(index);
    default:
        return nullptr;
    }
}

// The site of a live axis value; false when the axis has no position there.
bool Site(int32_t position, int count, int& site)
{
    // With a count of 16, positions 0 to 15 are sites and 16 is not. On false, site keeps its old
    // value. Callers rely on this check before they cast the site to unsigned.
    if (position == model::NoAxisPosition || position < 0 || position >= count)
        return false;
    site = position;
    return true;
}

} // namespace

const std::array<KeyModeKey, 41>& KeyModeKeys()
{
    return Keys;
}

std::string KeyModeKeyName(int code)
{
    for (const KeyModeKey& key : Keys)
        if (key.code == code)
            return key.name;
    return {};
}

// Tests run from the most specific to the least: letters, main digits, space and arrows, then
// shifted signs. The result is compared with the stored key code, so it must use the same codes as
// the key table.
int KeyModeCode(int qtKey, bool keypad)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return qtKey; // the letters' Qt codes are their upper-case characters
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return keypad ? 0 : qtKey;
    // The arrows are matched before the keypad test below, so they count even when the keypad flag
    // is set, as it is for arrow keys on macOS.
    switch (qtKey) {
    case Qt::Key_Space:
        return 32;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    default:
        break;
    }
    // The keypad's own "*" has the same Qt code as Shift+8 on the main keyboard. Without this
    // return it would be taken for the digit 8.
    if (keypad)
        return 0;
    // Shift with a digit of the main keyboard arrives as the digit's sign.
    constexpr std::pair<int, int> shifted[] = {
        {Qt::Key_Exclam, '1'},     {Qt::Key_At, '2'},       {Qt::Key_NumberSign, '3'},
        {Qt::Key_Dollar, '4'},     {Qt::Key_Percent, '5'},  {Qt::Key_AsciiCircum, '6'},
        {Qt::Key_Ampersand, '7'},  {Qt::Key_Asterisk, '8'}, {Qt::Key_ParenLeft, '9'},
        {Qt::Key_ParenRight, '0'},
    };
    for (const auto& [sign, digit] : shifted)
        if (qtKey == sign)
            return digit;
    return 0;
}

std::string KeyEventsKey(std::string_view ecuType, std::string_view ecuVersion)
{
    // The check comes after the cut, so characters past the limit play no part. For example, type
    // "ABCDEFGHIJ" is stored under "ABCDEFGH" and version "1234567" under "12345".
    const std::string_view type = Cut(ecuType, 8);
    const std::string_view version = Cut(ecuVersion, 5);
    if (!model::IsSafeEcuTypeKey(type) || !model::IsSafeEcuTypeKey(version))
        return {};
    return std::string(model::RegLayout::Ecu) + "\\" + std::string(type) + "\\" +
           std::string(version) + "\\" + model::RegLayout::EcuKeyEvents;
}

std::string CurrentKeyEventsKey(const MainWindowServices* main,
                                const model::CalibrationRef& calibration)
{
    if (main) {
        const std::string identity = main->CalIdentity();
        if (!identity.empty()) {
            // The identity holds the type in its first 8 characters and the version after them:
            // "ABCDEFGH12345" gives "ABCDEFGH" and "12345". An identity of 8 characters or fewer
            // has no version and so yields an empty key. Once an identity is present, the
            // definition is not consulted, even if the key comes out empty.
            const std::string_view text(identity);
            return KeyEventsKey(text.substr(0, std::min<std::size_t>(text.size(), 8)),
                                text.size() > 8 ? text.substr(8) : std::string_view());
        }
    }
    const model::Ini<model::Stdcom>* d = calibration.Definition();
    return d ? KeyEventsKey(d->EcuType(), d->EcuVersion()) : std::string();
}

std::vector<KeySelection> ReadKeySelections(model::RegFunc& registry, const std::string& key)
{
    std::vector<KeySelection> rows;
    os::Registry* store = registry.Registry();
    if (key.empty() || !store)
        return rows;
    // The store is asked with the full path, while the RegFunc calls below take the key relative
    // to its base.
    const std::string path = registry.Base() + "\\" + key;
    std::size_t count = 0;
    try {
        if (!store->KeyExists(path))
            return rows;
        count = store->SubKeyNames(path).size();
    } catch (const std::exception&) {
        // A store that throws is treated like one without selections: the caller gets an empty
        // list and no error.
        return rows;
    }
    rows.reserve(count);
    // Sub keys are addressed by number, not by the names found, so the numbering must have no
    // gaps. With only "key1" and "key3" the count is 2 and "key3" would not be read.
    // WriteKeySelections keeps the numbering dense.
    for (std::size_t i = 1; i <= count; ++i) {
        const std::string subKey = key + "\\key" + std::to_string(i);
        KeySelection row;
        // The fallback is 0 here, not the KeySelection defaults. A key of 0 matches no press,
        // because FormKeyDown ignores code 0.
        row.key = ReadInteger(registry, subKey, "Key", 0);
        row.change = ReadInteger(registry, subKey, "Change", 0);
        row.index = ReadInteger(registry, subKey, "Index", 0);
        row.type = ReadInteger(registry, subKey, "Type", 0);
        row.state = ReadInteger(registry, subKey, "State", 0);
        rows.push_back(row);
    }
    return rows;
}

void WriteKeySelections(model::RegFunc& registry, const std::string& key,
                        const std::vector<KeySelection>& rows)
{
    if (key.empty())
        return;
    // The old sub keys go first because the reader counts them: after going from 5 rows to 3, a
    // leftover "key4" and "key5" would be read as selections.
    registry.DeleteKey(key);
    int n = 0;
    // Each row is copied because the registry call takes a pointer to a value it could change. The
    // number rises only for rows that are kept, so kinds 0, -1, 2 become "key1" and "key2".
    for (KeySelection row : rows) {
        if (row.type == kKeyNoItem)
            continue;
        const std::string subKey = key + "\\key" + std::to_string(++n);
        registry.ReadWriteInteger(subKey, "Key", true, &row.key);
        registry.ReadWriteInteger(subKey, "Type", true, &row.type);
        registry.ReadWriteInteger(subKey, "Index", true, &row.index);
        registry.ReadWriteInteger(subKey, "Change", true, &row.change);
        registry.ReadWriteInteger(subKey, "State", true, &row.state);
    }
}

bool NamesItem(const model::Ini<model::Stdcom>& definition, int type, int index)
{
    return Item(definition, type, index) != nullptr;
}

std::string ModifyText(const model::Ini<model::Stdcom>& definition, int type, int index)
{
    const model::ComType<model::Stdcom>* item = Item(definition, type, index);
    if (!item)
        return {};
    // Indexed by item kind, so the order must follow KeyItemType. The null check above has already
    // ruled out any kind outside 0 to 3. ModifyTypeOf reads the kind back from the first letter,
    // so those letters must stay distinct.
    static constexpr const char* prefixes[] = {"Param: ", "Option: ", "Table: ", "Map: "};
    return prefixes[type] + item->Name();
}

// Any text that doesn't start with P, O or T counts as a map, an empty one included, so pass only
// texts made by ModifyText.
int ModifyTypeOf(std::string_view text)
{
    const char first = text.empty() ? '\0' : text.front();
    return first == 'P'   ? kKeyParameter
           : first == 'O' ? kKeyOption
           : first == 'T' ? kKeyTable
                          : kKeyMap;
}

std::vector<ModifyLine> ModifyLines(const model::Ini<model::Stdcom>& definition)
{
    std::vector<ModifyLine> lines;
    // Same order as KeyItemType, because the loop uses the kind as the index. Each line carries
    // its own kind and index, since its place in the list says nothing about them after sorting.
    const int counts[] = {definition.ParamCount(), definition.OptionCount(),
                          definition.TableCount(), definition.MapCount()};
    for (int type = kKeyParameter; type <= kKeyMap; ++type)
        for (int i = 0; i < counts[type]; ++i) {
            const model::ComType<model::Stdcom>* item = Item(definition, type, i);
            if (item && !item->IsReadOnly())
                lines.push_back({ModifyText(definition, type, i), type, i});
        }
    // Sorted as a sorted drop-down list sorts: letter case ignored.
    std::stable_sort(lines.begin(), lines.end(), [](const ModifyLine& a, const ModifyLine& b) {
        return model::CompareText(a.text, b.text) < 0;
    });
    return lines;
}

std::vector<KeyEvent> UsableKeyEvents(const model::Ini<model::Stdcom>& definition,
                                      const std::vector<KeySelection>& selections)
{
    std::vector<KeyEvent> entries;
    // Leaving out a selection moves the later ones up: if the second of three names no item, the
    // third becomes entry 1. Subscription keys follow these new positions, not the numbers in the
    // settings.
    for (const KeySelection& s : selections)
        if (NamesItem(definition, s.type, s.index))
            entries.push_back(KeyEvent{s});
    return entries;
}

std::vector<std::pair<int, int>> KeyEventSubscriptions(const model::CalibrationRef& calibration,
                                                       int n, const KeyEvent& entry)
{
    // The keys made here are undone by TakeKeyEventValue: map entry 2 reads its x axis under key 2
    // and its y axis under 2 + 4096 = 4098. n must stay below KeyEventYKey, or an x key would
    // equal another entry's y key.
    std::vector<std::pair<int, int>> readers;
    const KeySelection& s = entry.selection;
    const model::Ini<model::Stdcom>* d = calibration.Definition();
    // An axis without a live parameter of the definition has nothing to read: its entry
    // never gets a site and does nothing.
    auto add = [&](int parameter, int key) {
        if (d && d->GetParam(parameter))
            readers.emplace_back(parameter, key);
    };
    switch (s.type) {
    case kKeyParameter:
        add(s.index, n);
        break;
    case kKeyTable:
        add(model::TableAxisParam(s.index), n);
        break;
    case kKeyMap:
        add(model::MapXAxisParam(s.index), n);
        add(model::MapYAxisParam(s.index), n + KeyEventYKey);
        break;
    default:
        break;
    }
    return readers;
}

void TakeKeyEventValue(std::vector<KeyEvent>& entries, int key, int32_t value)
{
    // Key 2 sets the x value of entry 2, and key 4098 sets its y value. Keys that are negative or
    // past the list are ignored, so a value for an entry that is gone does no harm to the others.
    if (key >= 0 && key < KeyEventYKey) {
        if (std::size_t(key) < entries.size()) {
            entries[std::size_t(key)].liveX = value;
            entries[std::size_t(key)].hasX = true;
        }
    } else if (key >= KeyEventYKey && std::size_t(key - KeyEventYKey) < entries.size()) {
        entries[std::size_t(key - KeyEventYKey)].liveY = value;
        entries[std::size_t(key - KeyEventYKey)].hasY = true;
    }
}

// Each kind first checks that all it needs is there and otherwise returns an empty change, whose
// kind is None. The raw value returned is the complete new value, not a difference. Definition and
// image are fetched on each call, so nothing is kept from an earlier calibration.
KeyChange KeyEventChange(const model::CalibrationRef& calibration, const KeyEvent& entry)
{
    const model::Ini<model::Stdcom>* d = calibration.Definition();
    const model::IniMap<model::Stdcom>* image = calibration.Image();
    const KeySelection& s = entry.selection;
    if (!d)
        return {};
    float fraction = 0;
    switch (s.type) {
    case kKeyParameter: {
        const model::Param<model::Stdcom>* p = d->GetParam(s.index);
        if (!p || !entry.hasX)
            return {};
        // Steps from the last live value received, so no image is needed.
        return {KeyChange::Parameter, s.index, 0, 0, p->StepRaw(entry.liveX, s.change)};
    }
    case kKeyOption: {
        const model::Option<model::Stdcom>* o = d->GetOption(s.index);
        int raw = 0;
        // The present value comes from the image, which is why options need no subscription and
        // work before any live value arrives.
        if (!o || !image || !image->ReadOption(*o, raw))
            return {};
        return {KeyChange::Option, s.index, 0, 0, o->StepRaw(raw, s.change)};
    }
    case kKeyTable: {
        const model::Table<model::Stdcom>* t = d->GetTable(s.index);
        if (!t || !image || !entry.hasX)
            return {};
        int32_t position = 0;
        // The fraction between two breakpoints is not used: one cell, the one at the returned
        // position, is stepped.
        model::TableAxisPosition(s.index, entry.liveX, position, fraction);
        int cell = 0;
        int raw = 0;
        if (!Site(position, t->Count(), cell) || !image->ReadTableCell(*t, unsigned(cell), raw))
            return {};
        return {KeyChange::TableCell, s.index, cell, 0, t->StepRaw(raw, s.change)};
    }
    case kKeyMap: {
        const model::Map<model::Stdcom>* m = d->GetMap(s.index);
        if (!m || !image || !entry.hasX || !entry.hasY)
            return {};
        int32_t xPosition = 0;
        int32_t yPosition = 0;
        model::MapXAxisPosition(s.index, entry.liveX, xPosition, fraction);
        model::MapYAxisPosition(s.index, entry.liveY, yPosition, fraction);
        int x = 0;
        int y = 0;
        int raw = 0;
        // The order matters: both sites are checked before the cell is read, so the casts to
        // unsigned get values within the map's size.
        if (!Site(xPosition, m->XCount(), x) || !Site(yPosition, m->YCount(), y) ||
            !image->ReadMapCell(*m, unsigned(x), unsigned(y), raw))
            return {};
        return {KeyChange::MapCell, s.index, x, y, m->StepRaw(raw, s.change)};
    }
    default:
        return {};
    }
}

} // namespace qyr::link
