/*
 * Builds the default setups of the logger types and gives the editor its texts, name checks,
 * renames, deletes and saved state. A default setup is made in order: AppendLogger inserts the
 * logger item with its inputs and leaves the cursor on that item, then the Zoki setups add sensors
 * and outputs under it. Names, command codes and input words are tied together by an input's
 * position, counted from 1, so the name lists and code tables must change together. Lookups and
 * edits start from the item under the cursor and return to it.
 */
#include "logprog/setup/SetupModel.h"

#include "platform/os/MessageBox.h"

#include <algorithm>
#include <array>

namespace qyr::logsetup {

namespace vlm = logmodel::vlm;

namespace {

// An index past the last child opens the last one, so this reaches an item that was just appended.
constexpr int32_t Newest = 65535;

void Warn(const std::string& text)
{
    os::ShowMessage(text, "Warning", os::MsgIcon::Warning, os::MsgButtons::Ok);
}

void ErrorBox(const std::string& text)
{
    os::ShowMessage(text, "Error", os::MsgIcon::Error, os::MsgButtons::Ok);
}

// Both ends are included: 1 to 2 gives "Speed 1" and "Speed 2", or "CAN1" and "CAN2" without the
// blank.
void Numbered(std::vector<std::string>& names, const std::string& stem, int first, int last,
              bool blank = true)
{
    for (int k = first; k <= last; ++k)
        names.push_back(stem + (blank ? " " : "") + std::to_string(k));
}

std::vector<std::string> SefaNames()
{
    std::vector<std::string> n;
    Numbered(n, "Analogue", 1, 8);
    Numbered(n, "Speed", 1, 2);
    Numbered(n, "Distance", 1, 2);
    Numbered(n, "Serial", 1, 10);
    return n;
}

std::vector<std::string> WikoNames()
{
    std::vector<std::string> n;
    Numbered(n, "Analogue", 1, 24);
    Numbered(n, "Temperature", 1, 8);
    Numbered(n, "Speed", 1, 3);
    Numbered(n, "Distance", 1, 3);
    Numbered(n, "Serial", 1, 20);
    Numbered(n, "Internal", 1, 12);
    return n;
}

// Gives 123 names, of which the last four take YabeSpecialCodes, so those four must stay at the
// end. The flag changes only the spelling of the last name.
std::vector<std::string> YabeNames(bool benchlog)
{
    std::vector<std::string> n;
    Numbered(n, "Analogue", 1, 24);
    Numbered(n, "Temperature", 1, 8);
    Numbered(n, "Speed", 1, 6);
    n.push_back("Distance");
    Numbered(n, "CAN", 1, 40);
    Numbered(n, "Serial", 1, 20);
    Numbered(n, "Internal", 1, 10);
    Numbered(n, "Maths", 1, 10);
    n.insert(n.end(), {"Logger Status Raw", "ECU String 1", "ECU String 2",
                       benchlog ? "ECUString 3" : "ECU String 3"});
    return n;
}

// The order fixes each input's number, which ZokiWord goes by: 1 to 32 analogue and temperature,
// 33 to 39 speed and distance, 40 to 79 CAN, 80 to 99 serial, 100 to 139 CAN again, 140 to 154 the
// rest. AppendZokiExtras finds the status and ECU inputs by these exact names.
std::vector<std::string> ZokiNames()
{
    std::vector<std::string> n;
    Numbered(n, "Analogue", 1, 24);
    Numbered(n, "Temperature", 1, 8);
    Numbered(n, "Speed", 1, 6);
    n.push_back("Distance Raw");
    Numbered(n, "CAN", 1, 40);
    Numbered(n, "Serial", 1, 20);
    Numbered(n, "CAN", 41, 80);
    Numbered(n, "Internal", 1, 10);
    n.insert(n.end(), {"Logger Status Raw", "ECU String 1", "ECU String 2", "ECU String 3",
                       "Logger CheckSum"});
    return n;
}

// The 104 CAN names come first because ZokiL2Word splits them by number, 1 to 52 and 53 to 104.
// The five names after them take the special codes.
std::vector<std::string> ZokiL2Names()
{
    std::vector<std::string> n;
    Numbered(n, "CAN", 1, 104, false);
    n.insert(n.end(), {"Logger Status Raw", "ECU String 1", "ECU String 2", "ECU String 3",
                       "Logger CheckSum"});
    return n;
}

// The special command codes of the last inputs of the Zoki family and of Yabe.
constexpr std::array<uint16_t, 5> ZokiSpecialCodes = {0xD99C, 0xDBD7, 0xDBD1, 0xDCD7, 0xDBC0};
constexpr std::array<uint16_t, 4> YabeSpecialCodes = {0xD99C, 0xDBD7, 0xDBDF, 0xDCD7};

// CAN group identifiers of the Zoki inputs 40..79 (p2 inputs 100..139 add 2).
constexpr std::array<uint16_t, 10> ZokiCanGroups = {0x9780, 0x9680, 0x9580, 0x9480, 0xCAA0,
                                                    0xCBB0, 0xCCC0, 0xCDD0, 0xCEE0, 0xCFF0};
// Each entry serves four inputs in a row, so 13 entries cover 52 inputs.
constexpr std::array<uint16_t, 13> ZokiL2CanP1 = {0xB000, 0xB020, 0xB040, 0xB060, 0xB080,
                                                  0xB0A0, 0xB0C0, 0xB0E0, 0xB100, 0xB120,
                                                  0xB140, 0xE000, 0xE020};
constexpr std::array<uint16_t, 13> ZokiL2CanP2 = {0x9880, 0x99A0, 0x9AA0, 0x9BC0, 0xDD00,
                                                  0x9640, 0x9760, 0x9CE0, 0x9DF0, 0x9EF0,
                                                  0x9F20, 0x9F40, 0xA000};

// The last `special.size()` of count inputs take the special codes.
template <size_t N>
std::function<uint16_t(int)> CodesEndingWith(int count, const std::array<uint16_t, N>& special)
{
    // With 154 inputs and 5 codes, input 154 takes the last code and input 150 the first. Input
    // 149 has fromEnd 5 and gets its default code.
    return [count, special](int n) {
        const int fromEnd = count - n;
        if (fromEnd < int(N))
            return special[N - 1 - size_t(fromEnd)];
        return DefaultCommandCode(n);
    };
}

// The low four bits carry the type that SourceTypeOf reads back: 0x0001 is Analogue, 0x0009 Speed,
// 0x0005 Serial p1 and 0x0003 Internal.
int32_t ZokiWord(int n)
{
    if (n <= 32)
        return 0x0001;
    if (n <= 39)
        return 0x0009;
    // Four inputs share a group: 40 to 43 use entry 0 and 76 to 79 use entry 9.
    if (n <= 79)
        return ZokiCanGroups[size_t((n - 40) / 4)];
    if (n <= 99)
        return 0x0005;
    // The group words end in a zero digit, so adding 2 sets bit 1 and turns CAN p1 into CAN p2.
    // Input 100 gives 0x9782.
    if (n <= 139)
        return ZokiCanGroups[size_t((n - 100) / 4)] + 2;
    return 0x0003;
}

int32_t ZokiL2Word(int n)
{
    // Input 52 gives (52 - 1) / 4 = 12, the last entry; input 53 starts the second table at 0.
    if (n <= 52)
        return ZokiL2CanP1[size_t((n - 1) / 4)];
    if (n <= 104)
        return ZokiL2CanP2[size_t((n - 53) / 4)] + 2;
    return 0x0003;
}

// The names of every child of that type under the current item, in stored order ("" for an
// unnamed one). The cursor comes back to the current item.
std::vector<std::string> ChildNames(uint16_t type, SessionHandle h)
{
    // Unnamed children must stay in the list, because the name checks compare a position here with
    // an item's child index.
    std::vector<std::string> names;
    if (!vlm::OpenItem(type, 0, h))
        return names;
    do {
        std::string name;
        vlm::GetText(value::Name, name, h);
        names.push_back(std::move(name));
    } while (vlm::NextItem(h));
    vlm::CloseItem(h);
    return names;
}

} // namespace

namespace {

// Adding 32 turns 0xC9 into 0xE9. Done to 0xD7 it would give the division sign 0xF7, a different
// character and not a small letter.
unsigned char FoldCase(unsigned char c)
{
    // Windows-1252: A..Z, and the Latin-1 capitals 0xC0..0xDE except the multiplication sign.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<unsigned char>(c + 32);
    return c;
}

} // namespace

int CompareNoCase(std::string_view a, std::string_view b)
{
    // Bytes are compared as unsigned after folding, so accented letters come after plain ones.
    // When the common part is equal the shorter text comes first: "Temp" before "temp 2".
    const size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k) {
        const unsigned char x = FoldCase(static_cast<unsigned char>(a[k]));
        const unsigned char y = FoldCase(static_cast<unsigned char>(b[k]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::string RateText(int index)
{
    // The position is the stored rate code, from 0 for the fastest, so entries cannot be reordered
    // without changing what stored rates mean.
    static const char* const texts[] = {"1kHz", "500Hz", "200Hz", "100Hz", "50Hz",  "20Hz",
                                        "10Hz", "5Hz",   "2Hz",   "1s",    "2s",    "5s",
                                        "10s",  "30s",   "60s",   "2 min", "5 min", "No Record"};
    if (index < 0 || index >= int(std::size(texts)))
        return {};
    return texts[index];
}

std::string ResolutionText(int code)
{
    if (code == 0)
        return "16 bit";
    // Code 1 gives "8x1", code 4 gives "8x8" and code 9 gives "8x256".
    if (code >= 1 && code <= 9)
        return "8x" + std::to_string(1 << (code - 1));
    return "ERROR";
}

std::string SourceTypeText(int type, bool tufo)
{
    static const char* const zelk[] = {"CAN p1",    "CAN p2",    "Analogue", "Internal",
                                       "Serial p1", "Serial p2", "Speed",    "Switched"};
    static const char* const network[] = {"CAN", "CAN Ext", "Analogue", "Internal"};
    if (tufo)
        return type >= 0 && type < int(std::size(network)) ? network[type] : "ERROR";
    return type >= 0 && type < int(std::size(zelk)) ? zelk[type] : "ERROR";
}

int SourceTypeOf(uint16_t inputWord)
{
    // An even word is CAN, and bit 1 tells p1 from p2. An odd word holds the type less 2 in bits 1
    // to 3: 0x0009 gives 4 + 2 = 6, Speed.
    if ((inputWord & 1) == 0)
        return (inputWord >> 1) & 1;
    return ((inputWord >> 1) & 7) + 2;
}

uint16_t WithSourceType(uint16_t inputWord, int type)
{
    // The reverse of SourceTypeOf: types 0 and 1 give 0 and 2, and from 2 up the result is odd, so
    // type 6 gives 9. The upper twelve bits are kept, so a CAN group word keeps its group.
    const int nibble = type <= 1 ? type * 2 : type * 2 - 3;
    return uint16_t((inputWord & 0xFFF0) | (nibble & 0xF));
}

uint16_t DefaultCommandCode(int row)
{
    // Row 1 gives 0xFC00 and row 23 gives 0xFC00 + 44 = 0xFC2C.
    return uint16_t(0xFC00 + 2 * (row - 1));
}

SetupModel::SetupModel(LoggerTypeSource loggerType, SessionHandle handle)
    : loggerType_(std::move(loggerType)), handle_(handle)
{}

bool SetupModel::UseSession(SessionHandle session)
{
    // A model made on the default session keeps that handle and makes session the new default; a
    // model with its own handle just swaps it. Only the first way can fail, and Session is set
    // even then.
    Session = session;
    if (handle_ == logmodel::DefaultSession)
        return vlm::SetDefaultSession(session);
    handle_ = session;
    return true;
}

uint16_t SetupModel::LoggerType() const
{
    return loggerType_ ? loggerType_() : 0;
}

uint16_t SetupModel::LoggerItemType() const
{
    const uint16_t type = LoggerType();
    // A Ruvo setup is stored under a Zoki logger item, in step with DefaultContents, which gives
    // both types the same contents.
    return type == logger::Ruvo ? logger::Zoki : type;
}

// On success the cursor stays on the new logger item, and callers depend on that to add more under
// it. code and word receive the input number counted from 1; a null word stores no input words.
// The first failed step ends the work, and what was already inserted stays.
bool SetupModel::AppendLogger(SessionHandle s, uint16_t type, const std::vector<std::string>& names,
                              const std::function<uint16_t(int)>& code,
                              const std::function<int32_t(int)>& word)
{
    if (!vlm::InsertItemBlocks(type, 1, s) || !vlm::OpenItem(type, Newest, s))
        return false;
    if (names.empty())
        return true;
    bool ok = vlm::InsertItemBlocks(item::Input, uint16_t(names.size()), s) &&
              vlm::OpenItem(item::Input, 0, s);
    for (size_t k = 0; ok && k < names.size(); ++k) {
        const int n = int(k) + 1;
        ok = vlm::PutText(value::Name, names[k], s) && vlm::PutU16(value::CommandCode, code(n), s);
        if (ok && word) {
            const int32_t w = word(n);
            // A negative word means that the input gets none.
            if (w >= 0)
                ok = vlm::PutU16(value::InputWord, uint16_t(w), s);
        }
        if (ok && k + 1 < names.size())
            ok = vlm::NextItem(s);
    }
    // CloseItem stands first so that it runs after a failed step as well.
    return vlm::CloseItem(s) && ok;
}

// Expects the cursor on a new logger item that has its inputs but no outputs yet, because outputs
// 0 to 3 are opened by index. Each step runs only while ok holds. The sensors are made before the
// outputs, since a reference needs its target's bookmark.
bool SetupModel::AppendZokiExtras(SessionHandle s)
{
    using vlm::CloseItem;
    using vlm::OpenItem;
    // The string sensor of the ECU strings.
    bool ok = vlm::InsertItemBlocks(item::StringSensor, 1, s) &&
              OpenItem(item::StringSensor, Newest, s) &&
              vlm::PutText(value::Name, "8 byte string", s) &&
              vlm::PutU16(value::StringLength, 8, s);
    // -1 means that no bookmark was taken, so the clean-up at the end removes only those that
    // exist.
    int32_t stringBm = -1, statusBm = -1;
    ok = ok && vlm::AddBookMark(stringBm, s) && CloseItem(s);
    // The status sensor with its five bits.
    ok = ok && vlm::InsertItemBlocks(item::StatusSensor, 1, s) &&
         OpenItem(item::StatusSensor, Newest, s) && vlm::PutText(value::Name, "Logger Status", s) &&
         vlm::InsertItemBlocks(item::Token, 5, s);
    static const char* const bits[] = {"Card In", "Card Full", "Recording", "Write Protected",
                                       "Setup Failiure"};
    for (int b = 0; ok && b < 5; ++b) {
        // The order runs against the mask: "Card In" gets order 5 and mask 1, the last text order
        // 1 and mask 16.
        ok = OpenItem(item::Token, b, s) && vlm::PutU16(value::StatusOrder, uint16_t(5 - b), s) &&
             vlm::PutU16(value::Mask, uint16_t(1 << b), s) &&
             vlm::PutText(value::Text, bits[b], s) && CloseItem(s);
    }
    ok = ok && vlm::AddBookMark(statusBm, s) && CloseItem(s);

    // The four fixed outputs: sensor reference first, source reference second.
    static const char* const outputs[] = {"Logger Status", "ECU String 1", "ECU String 2",
                                          "ECU String 3"};
    ok = ok && vlm::InsertItemBlocks(item::Output, 4, s);
    for (int k = 0; ok && k < 4; ++k) {
        // The status output reads an input of another name; each ECU output reads the input that
        // shares its name.
        const std::string source = k == 0 ? "Logger Status Raw" : outputs[k];
        int32_t sourceBm = -1;
        ok = vlm::FindLocalType(item::Input, value::Name, source.c_str(), s) &&
             vlm::AddBookMark(sourceBm, s) && CloseItem(s);
        ok = ok && OpenItem(item::Output, k, s) && vlm::PutText(value::Name, outputs[k], s) &&
             vlm::PutU16(value::ChannelFlag, 2, s) &&
             vlm::CreateReference(k == 0 ? statusBm : stringBm, SensorRef, value::Name, s) &&
             vlm::CreateReference(sourceBm, SourceRef, value::Name, s) && CloseItem(s);
        // The source's bookmark is needed for one round only and is removed even when that round
        // failed.
        if (sourceBm >= 0)
            vlm::RemoveBookMark(sourceBm);
    }
    if (stringBm >= 0)
        vlm::RemoveBookMark(stringBm);
    if (statusBm >= 0)
        vlm::RemoveBookMark(statusBm);
    return ok;
}

bool SetupModel::DefaultSefaSetup()
{
    return AppendLogger(H(), logger::Sefa, SefaNames(), DefaultCommandCode, nullptr);
}

bool SetupModel::DefaultWikoSetup()
{
    return AppendLogger(H(), logger::Wiko, WikoNames(), DefaultCommandCode, nullptr);
}

bool SetupModel::DefaultYabeSetup()
{
    auto names = YabeNames(false);
    return AppendLogger(H(), logger::Yabe, names,
                        CodesEndingWith(int(names.size()), YabeSpecialCodes), nullptr);
}

bool SetupModel::DefaultBenchlogSetup()
{
    auto names = YabeNames(true);
    return AppendLogger(H(), logger::Benchlog, names,
                        CodesEndingWith(int(names.size()), YabeSpecialCodes), nullptr);
}

bool SetupModel::DefaultTufoSetup(SessionHandle session)
{
    // With no names the logger item gets no inputs, and AppendLogger returns with the cursor on
    // it, so the rate is written to the logger item itself.
    return AppendLogger(session, logger::Tufo, {}, DefaultCommandCode, nullptr) &&
           vlm::PutU8(value::Rate, 3, session);
}

bool SetupModel::DefaultZokiSetup(SessionHandle session)
{
    auto names = ZokiNames();
    // The extras run only after the inputs are complete, because they look inputs up by name.
    return AppendLogger(session, logger::Zoki, names,
                        CodesEndingWith(int(names.size()), ZokiSpecialCodes), ZokiWord) &&
           AppendZokiExtras(session);
}

bool SetupModel::DefaultZokiL2Setup(SessionHandle session)
{
    auto names = ZokiL2Names();
    return AppendLogger(session, logger::ZokiL2, names,
                        CodesEndingWith(int(names.size()), ZokiSpecialCodes), ZokiL2Word) &&
           AppendZokiExtras(session);
}

bool SetupModel::DefaultContents()
{
    switch (LoggerType()) {
    case logger::Sefa:
        return DefaultSefaSetup();
    case logger::Yabe:
    case logger::Xune:
    case logger::ZokiL1:
        return DefaultYabeSetup();
    case logger::Zoki:
    case logger::Ruvo:
        return DefaultZokiSetup(H());
    case logger::Wiko:
        return DefaultWikoSetup();
    case logger::Benchlog:
        return DefaultBenchlogSetup();
    case logger::ZokiL2:
        return DefaultZokiL2Setup(H());
    case logger::Tufo:
        return DefaultTufoSetup(H());
    // A type without a case gets no contents, and that counts as success.
    default:
        return true;
    }
}

void SetupModel::AssignInputSlots()
{
    if (LoggerType() == logger::Tufo)
        return;
    const SessionHandle h = H();
    const int count = vlm::GetItemCount(item::Input, h);
    if (count == 0 || !vlm::OpenItem(item::Input, 0, h))
        return;
    // Slot 39 of the Zoki is kept back and given to input 150.
    const bool zoki = LoggerType() == logger::Zoki;
    static constexpr uint8_t masks[] = {3, 12, 48, 192};
    for (int k = 0; k < count; ++k) {
        int slot = k;
        // For the Zoki, input 40 (k = 39) moves on to slot 40 and input 149 to slot 149, while
        // input 150 takes the free slot 39.
        if (zoki && k >= 39)
            slot = k == 149 ? 39 : k + 1;
        // Four slots share an address and each has its own two mask bits. Slot 39 gives 0xB000 +
        // 32 * 9 = 0xB120 with mask 192; slot 40 starts the next address, 0xB140, with mask 3.
        vlm::PutU16(value::SlotAddress, uint16_t(0xB000 + 32 * (slot / 4)), h);
        vlm::PutU8(value::SlotMask, masks[slot % 4], h);
        if (k + 1 < count && !vlm::NextItem(h))
            break;
    }
    vlm::CloseItem(h);
}

int SetupModel::OutputRate(int index)
{
    const SessionHandle h = H();
    if (!vlm::OpenItem(item::Output, index, h))
        return NoRecord;
    uint8_t rate = 0;
    const bool has = vlm::GetU8(value::Rate, rate, h);
    vlm::CloseItem(h);
    // An output without a rate must not be read as 0, which is the fastest rate.
    return has ? rate : NoRecord;
}

std::string SetupModel::ReferenceName(int number)
{
    // The cursor must be on the item that holds the reference, such as an output. A missing
    // reference and one without a name both give "?".
    const SessionHandle h = H();
    const uint16_t no = uint16_t(number);
    std::string name = "?";
    if (vlm::FindLocalType(item::Reference, value::ReferenceNo, &no, h)) {
        if (!vlm::GetText(value::Name, name, h))
            name = "?";
        vlm::CloseItem(h);
    }
    return name;
}

uint16_t SetupModel::ReferenceType(int number)
{
    const SessionHandle h = H();
    const uint16_t no = uint16_t(number);
    // Scalar is the answer whenever the reference, its name or its target type is missing.
    uint16_t type = item::Scalar;
    if (vlm::FindLocalType(item::Reference, value::ReferenceNo, &no, h)) {
        std::string name;
        uint16_t target = 0;
        if (vlm::GetText(value::Name, name, h) && vlm::GetU16(value::TargetType, target, h))
            type = target;
        vlm::CloseItem(h);
    }
    return type;
}

bool SetupModel::CheckChannelName(const std::string& text, uint16_t itemType, int index)
{
    const SessionHandle h = H();
    // Names match with case respected. The item being named is left out by type and index, so
    // typing its present name again is no clash.
    const auto clash = [&](uint16_t type) {
        const auto names = ChildNames(type, h);
        for (size_t k = 0; k < names.size(); ++k)
            if (names[k] == text && !(type == itemType && int(k) == index))
                return true;
        return false;
    };
    // Inputs and outputs share one set of names, so both lists are searched whichever kind is
    // being named. A name found in both gets the source warning.
    if (clash(item::Input)) {
        Warn(text + " is already in use as the name for a source. Please enter another name.");
        return false;
    }
    if (clash(item::Output)) {
        Warn(text + " is already in use as the name for an output. Please enter another name.");
        return false;
    }
    return true;
}

bool SetupModel::CheckSensorName(const std::string& text, uint16_t itemType, int index)
{
    const SessionHandle h = H();
    static const std::pair<uint16_t, const char*> kinds[] = {
        {item::Scalar, " is already used as the name for a scalar. Please enter another name."},
        {item::FunctionTable,
         " is already used as the name for a function table. Please enter another name."},
        {item::Equation,
         " is already used as the name for a maths equation. Please enter another name."},
    };
    // Scalars, function tables and equations share one set of names, so a scalar cannot take the
    // name of an equation. The first clash found decides the warning.
    for (const auto& [type, warning] : kinds) {
        const auto names = ChildNames(type, h);
        for (size_t k = 0; k < names.size(); ++k) {
            if (names[k] == text && !(type == itemType && int(k) == index)) {
                Warn(text + warning);
                return false;
            }
        }
    }
    return true;
}

bool SetupModel::CurrentNameIs(const std::string& text)
{
    std::string name;
    return vlm::GetText(value::Name, name, H()) && name == text;
}

std::string SetupModel::SourceTypeText(int type) const
{
    return logsetup::SourceTypeText(type, LoggerType() == logger::Tufo);
}

bool SetupModel::RenameItem(uint16_t itemType, int index, const std::string& name)
{
    // Inputs and outputs are checked against channel names, every other type against sensor names.
    // The check runs before the item is opened, because it lists the children of the item the
    // cursor is on now.
    const bool channel = itemType == item::Input || itemType == item::Output;
    if (channel ? !CheckChannelName(name, itemType, index)
                : !CheckSensorName(name, itemType, index))
        return false;
    const SessionHandle h = H();
    if (!vlm::OpenItem(itemType, index, h))
        return false;
    uint16_t count = 0;
    // Tried before PutText because this call also deals with the references to the name. PutText
    // alone would write the name in this item only.
    bool ok = vlm::CheckRefdValue(value::Name, count, name.c_str(), h);
    if (!ok) // the item had no name yet
        ok = vlm::PutText(value::Name, name, h);
    vlm::CloseItem(h);
    return ok;
}

bool SetupModel::ItemInUse(uint16_t itemType, int index)
{
    const SessionHandle h = H();
    if (!vlm::OpenItem(itemType, index, h))
        return false;
    uint16_t count = 0;
    // With a null new name the call is used just for its count of references.
    vlm::CheckRefdValue(value::Name, count, nullptr, h);
    vlm::CloseItem(h);
    return count > 0;
}

bool SetupModel::DeleteItem(uint16_t itemType, int index)
{
    // Checked first, so that no reference is left pointing at a deleted item. A refusal shows the
    // reason and returns false with the setup unchanged.
    if (ItemInUse(itemType, index)) {
        ErrorBox(itemType == item::Input ? "This Input is currently in use and cannot be deleted"
                 : itemType == item::Scalar || itemType == item::Bitmask
                     ? "This sensor is currently in use and cannot be deleted"
                 : itemType == item::Integrator
                     ? "This integrator is currently in use and cannot be deleted"
                     : "This function table is currently in use and cannot "
                       "be deleted");
        return false;
    }
    return vlm::DeleteItem(itemType, index, H());
}

void SetupModel::Note(SetupEvent event)
{
    // Only a new setup starts untouched; a cancelled save dialog changes nothing in it.
    if (event != SetupEvent::SaveCancelled)
        UntouchedNew = event == SetupEvent::NewSetup;
    // There is no default case, so an event not listed here leaves Saved as it was.
    switch (event) {
    case SetupEvent::Created:
    case SetupEvent::NewSetup:
    case SetupEvent::ConvertedOnOpen:
    case SetupEvent::SaveCancelled:
    case SetupEvent::CellEdited:
    case SetupEvent::OutputAdded:
    case SetupEvent::OutputDeleted:
    case SetupEvent::NotesChanged:
    case SetupEvent::RateChanged:
    // A row added or deleted changes the setup as much as an edit does: closing must ask and
    // Program must save it first, or the change is lost or the logger gets the old setup.
    case SetupEvent::InputAdded:
    case SetupEvent::InputDeleted:
    case SetupEvent::ScalarAdded:
    case SetupEvent::ScalarDeleted:
    case SetupEvent::FunctionTableAdded:
    case SetupEvent::FunctionTableDeleted:
    case SetupEvent::BitmaskAdded:
    case SetupEvent::BitmaskDeleted:
    case SetupEvent::IntegratorAdded:
    case SetupEvent::IntegratorDeleted:
        Saved = false;
        break;
    // Just after an open, a view or a successful save the setup matches what is stored, so closing
    // has nothing to ask.
    case SetupEvent::PlainOpen:
    case SetupEvent::Viewed:
    case SetupEvent::SaveSucceeded:
        Saved = true;
        break;
    }
}

} // namespace qyr::logsetup
