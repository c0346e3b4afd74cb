#pragma once

// Key mode without a window: the keys it offers, the selections kept in the settings per ECU
// type and version, which items a selection may name, and what pressing a selection's key
// changes. The key-mode window and its set-up window are thin shells over these.
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qyr::core {
class RegFunc;
}
namespace qyr::model {
using core::RegFunc;
}

namespace qyr::link {

class MainWindowServices;

// A key offered for key mode: its name and its virtual-key code.
struct KeyModeKey
{
    const char* name;
    int code;
};

// "A" to "Z", "1" to "9", "0", "Space", "Left", "Right", "Up", "Down", in this order.
const std::array<KeyModeKey, 41>& KeyModeKeys();
// The name of an offered key code; empty for any other code.
std::string KeyModeKeyName(int code);
// The virtual-key code of a Qt key when it is one of the offered keys, else 0. A digit is the
// key of the main keyboard: with Shift held it arrives as its shifted sign, which is mapped
// back (US layout); keypad digits are other keys.
int KeyModeCode(int qtKey, bool keypad);

// The item kinds a selection names.
enum KeyItemType : int32_t
{
    kKeyNoItem = -1,
    kKeyParameter = 0,
    kKeyOption = 1,
    kKeyTable = 2,
    kKeyMap = 3,
};

// The shift states and their names: "None", "Shift", "Ctrl", "Both".
inline constexpr std::array<const char*, 4> KeyStateNames = {"None", "Shift", "Ctrl", "Both"};
// 3 for Shift and Ctrl together, 1 Shift alone, 2 Ctrl alone, else 0; Alt plays no part.
constexpr int KeyShiftState(bool shift, bool ctrl)
{
    return shift && ctrl ? 3 : shift ? 1 : ctrl ? 2 : 0;
}

// One selection as the settings and the set-up window hold it.
struct KeySelection
{
    int32_t key = 'A';
    int32_t type = kKeyNoItem;
    int32_t index = 0;
    int32_t change = 0;
    int32_t state = 0;

    bool operator==(const KeySelection&) const = default;
};

// The settings key (below the program's base key) of the selections of an ECU type and
// version, cut to 8 and 5 characters; empty when either is empty, unprintable or holds '\',
// '/' or ':', so that a bad identity can never name another key.
std::string KeyEventsKey(std::string_view ecuType, std::string_view ecuVersion);
// The key for the calibration now current: the main window's identity (main may be null),
// else the calibration's definition's type and version; empty when there is none or it is
// unsafe.
std::string CurrentKeyEventsKey(const MainWindowServices* main,
                                const model::CalibrationRef& calibration);

// Reads the sub keys "key1" .. "keyn" (n = the number of sub keys) of key. An empty key reads
// nothing.
std::vector<KeySelection> ReadKeySelections(model::RegFunc& registry, const std::string& key);
// Replaces every sub key of key by the rows that name an item, numbered from 1 without gaps.
// An empty key writes nothing.
void WriteKeySelections(model::RegFunc& registry, const std::string& key,
                        const std::vector<KeySelection>& rows);

// Whether type and index name an item of that kind in the definition.
bool NamesItem(const model::Ini<model::Stdcom>& definition, int type, int index);

// "Param: %s", "Option: %s", "Table: %s" or "Map: %s" with the item's name; empty when the
// selection names no item.
std::string ModifyText(const model::Ini<model::Stdcom>& definition, int type, int index);
// The item kind a "Modify" text stands for, by its first letter.
int ModifyTypeOf(std::string_view text);

struct ModifyLine
{
    std::string text;
    int type = kKeyNoItem;
    int index = 0;
};
// Every item of the definition that may be changed, as the "Modify" list offers them: sorted
// by text, letter case ignored.
std::vector<ModifyLine> ModifyLines(const model::Ini<model::Stdcom>& definition);

// A selection at run time, with the live values of its axes (or its parameter). A value is
// used only once it has arrived: -1 is a legal live value.
struct KeyEvent
{
    KeySelection selection;
    int32_t liveX = -1;
    int32_t liveY = -1;
    bool hasX = false;
    bool hasY = false;
};

// The key of an entry's y-axis subscription is the entry number plus this.
inline constexpr int KeyEventYKey = 4096;

// The loaded entries: the selections that name an item of their kind in the definition, in
// order; the others are left out.
std::vector<KeyEvent> UsableKeyEvents(const model::Ini<model::Stdcom>& definition,
                                      const std::vector<KeySelection>& selections);

// The live parameters entry number n reads, each with its key: the parameter itself, the
// table's axis parameter, or the map's x and y axis parameters (current definition). An axis
// without a live parameter gives no subscription; an option reads none.
std::vector<std::pair<int, int>> KeyEventSubscriptions(const model::CalibrationRef& calibration,
                                                       int n, const KeyEvent& entry);

// Takes a live value for key: entry key's x value, or entry key - KeyEventYKey's y value.
void TakeKeyEventValue(std::vector<KeyEvent>& entries, int key, int32_t value);

// What pressing an entry's key changes.
struct KeyChange
{
    enum Kind
    {
        None,
        Parameter, // send raw to the ECU; not part of the calibration
        Option,
        TableCell, // x is the cell
        MapCell,
    };
    Kind kind = None;
    int index = 0;
    int x = 0;
    int y = 0;
    int raw = 0;

    bool operator==(const KeyChange&) const = default;
};

// The change an entry makes on the current definition and image: nothing until its values
// have arrived, nothing for an item that no longer exists or a site that cannot be found.
KeyChange KeyEventChange(const model::CalibrationRef& calibration, const KeyEvent& entry);

} // namespace qyr::link
