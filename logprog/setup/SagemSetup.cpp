/*
 * Keeps a list of engine parameters assigned to CAN slots and writes them as a logger setup
 * through the vlm session library. Loading replaces the data, then rebuilds the group list and the
 * sorted parameter indexes for the current alias choice. Building moves one session cursor through
 * nested items, inputs first, because later items refer to earlier ones by bookmark or position.
 * Merging needs a successful Open, builds a fresh session the same way, copies chosen items from
 * the opened one and saves last. The first failing library call ends a build or merge.
 */
#include "logprog/setup/SagemSetup.h"

#include "logprog/setup/SetupModel.h"

#include <algorithm>
#include <array>
#include <limits>

namespace qyr::logsetup {

namespace vlm = logmodel::vlm;

namespace {

// Passed to OpenItem as the index straight after an insert, to enter the item just added without
// counting its siblings.
constexpr int32_t Newest = 65535;

// Both ends are included: first 1 and last 24 append 24 names. The order of the calls fixes the
// input positions.
void Numbered(std::vector<std::string>& names, const std::string& stem, int first, int last)
{
    for (int k = first; k <= last; ++k)
        names.push_back(stem + " " + std::to_string(k));
}

// Only '/' counts as a separator; a name without one is returned whole.
std::string BareName(const std::string& fileName)
{
    const auto slash = fileName.find_last_of('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// The lowest and highest raw value a parameter's type can carry, before multiplier and offset are
// applied.
struct RawRange
{
    double low, high;
};

// Splits the code into the sign bit and the size: 130 is 0x80 + 2, a signed word, giving
// -32768..32767, and 129 gives -128..127. A size other than 2, Bool included, takes the byte
// range.
RawRange RangeOf(uint8_t typeCode)
{
    const bool isSigned = typeCode & 0x80;
    const bool word = (typeCode & 0x7F) == 2;
    if (isSigned)
        return word ? RawRange{-32768, 32767} : RawRange{-128, 127};
    return word ? RawRange{0, 65535} : RawRange{0, 255};
}

// A failed step's text, once.
bool Failed(std::string* error)
{
    // A text already present is kept, so when a nested step has reported its failure the outer
    // caller does not overwrite it. The result is false on every path, which lets callers return
    // this call directly.
    if (error && error->empty())
        *error = vlm::GetLastVEStr();
    return false;
}

// Keeps bookmarks for the length of a build and removes them at its end.
struct Bookmarks
{
    // Runs on every way out of the build, so the early returns after a failed step need no
    // clean-up of their own.
    ~Bookmarks()
    {
        for (int32_t b : held)
            vlm::RemoveBookMark(b);
    }
    // A bookmark on the session's current item; -1 when the library refused one.
    int32_t Here(SessionHandle s)
    {
        int32_t b = -1;
        if (!vlm::AddBookMark(b, s))
            return -1;
        // Only bookmarks the library granted are held, so the destructor never removes a -1.
        held.push_back(b);
        return b;
    }
    std::vector<int32_t> held;
};

// Lays out the record table of the Zoki S logger item. A setup whose outputs record nothing
// has no table to lay out and is kept as it is.
bool LayOutRecords(SessionHandle s)
{
    // The table is tried first and the outputs are examined only if that fails. A build with no
    // used slot has just the four status outputs, which get no Rate value, so a failure there is
    // accepted.
    int64_t runTime = 0;
    if (vlm::BuildFexxRecordTable(logger::ZokiS, &runTime, s))
        return true;
    // Read before the calls below, which may set an error code of their own.
    const int32_t failure = vlm::GetLastVE();
    bool records = false;
    if (vlm::GotoRoot(s) && vlm::OpenItem(logger::ZokiS, 0, s)) {
        // An output counts as recording when it has a Rate value; the first one found ends the
        // search.
        for (int k = 0; !records && k < vlm::GetItemCount(item::Output, s); ++k) {
            int32_t size = 0;
            records = vlm::OpenItem(item::Output, k, s) && vlm::GetValSize(value::Rate, size, s);
            vlm::CloseItem(s);
        }
        vlm::CloseItem(s);
    }
    return !records && failure != 0;
}

} // namespace

const std::vector<std::string>& ZokiSInputNames()
{
    // Built once on first use. The positions that result are 0..23 analogue, 24..31 temperature,
    // 32..37 speed, 38 distance, 39..102 CAN, 103..122 serial, 123..132 internal and 133..137 the
    // fixed status inputs. Other code here uses these numbers directly, so inserting or reordering
    // a name shifts all of them.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        Numbered(n, "Analogue", 1, 24);
        Numbered(n, "Temperature", 1, 8);
        Numbered(n, "Speed", 1, 6);
        n.push_back("Distance Raw");
        Numbered(n, "CAN", 1, 64);
        Numbered(n, "Serial", 1, 20);
        Numbered(n, "Internal", 1, 10);
        for (const char* name : {"Logger Status Raw", "ECU String 1", "ECU String 2",
                                 "ECU String 3", "Logger CheckSum"})
            n.push_back(name);
        return n;
    }();
    return names;
}

uint16_t ZokiSCommandCode(int position)
{
    // Positions 133..137 take these codes in order, and anything higher takes the last. Below 133
    // the codes rise in steps of two: position 39, "CAN 1", gives 64512 + 78 = 64590.
    static const uint16_t special[] = {55708, 56279, 56273, 56535, 56256};
    if (position >= 133)
        return special[std::min(position - 133, 4)];
    return uint16_t(64512 + 2 * position);
}

uint16_t ZokiSInputWord(int position)
{
    // Each test relies on the ones before it having failed, so the limits must stay in ascending
    // order and agree with the positions in ZokiSInputNames.
    if (position < 32)
        return 1; // analogue and temperature
    if (position < 39)
        return 9; // speed and distance
    if (position < 71)
        return 0; // CAN port 1
    if (position < 103)
        return 2; // CAN port 2
    if (position < 123)
        return 5; // serial
    return 3;     // internal
}

const std::vector<std::string>& SagemRateTexts()
{
    static const std::vector<std::string> texts = {"1 kHz", "500 Hz", "200 Hz", "100 Hz",
                                                   "50 Hz", "20 Hz",  "10 Hz",  "5 Hz",
                                                   "1 sec", "2 sec",  "5 sec"};
    return texts;
}

uint8_t SagemRateIndex(uint8_t rateCode)
{
    // Rate indexes 0..7 are 1 ms .. 200 ms as the list's first eight; 8 (500 ms) is not listed.
    if (rateCode < 8)
        return rateCode;
    // Codes 8, 9 and 10 become 9, 10 and 11, stepping over the unlisted index 8. Thus "1 sec", at
    // position 8 in the list, is written as 9.
    if (rateCode <= 10)
        return uint8_t(rateCode + 1);
    return DefaultRateCode;
}

bool SagemSetup::LoadParameterFile(const std::string& fileName, std::string* error)
{
    // Read into a local setup so that a failed read leaves the current data alone. Its slots are
    // untouched defaults, which is how a parameter file clears earlier assignments.
    CstSetup setup;
    if (!ReadParameterFile(fileName, setup.params, error))
        return false;
    setup.sourceFileName = BareName(fileName);
    Load(std::move(setup));
    return true;
}

bool SagemSetup::LoadCANSetup(const std::string& fileName, std::string* error)
{
    // Unlike a parameter file, this fills the slots and the source name from the file as well.
    CstSetup setup;
    if (!ReadCstFile(fileName, setup, error))
        return false;
    Load(std::move(setup));
    return true;
}

bool SagemSetup::SaveCANSetup(const std::string& fileName, std::string* error) const
{
    return WriteCstFile(fileName, data_, error);
}

void SagemSetup::Load(CstSetup setup)
{
    // A slot's ParamIndex must be negative or lie within the setup's own params, since later
    // methods index the list with it directly. SetAlias then renews the groups and listed indexes,
    // which still describe the old list until it has run.
    data_ = std::move(setup);
    SetAlias(alias_);
}

std::string SagemSetup::Caption() const
{
    return std::string(SagemCaptionStem) + " - From " + data_.sourceFileName;
}

void SagemSetup::SetAlias(bool alias)
{
    alias_ = alias;
    // Entry 0 is the unfiltered choice, so real groups start at 1. Refill and BuildLoggerSetup
    // both depend on that offset.
    groups_.assign(1, AllParameters);
    std::vector<std::string> found;
    for (int k = 0; k < int(data_.params.size()); ++k) {
        std::string group = ShownGroup(k);
        // A parameter without a group adds no entry and can be listed only under "All Parameters".
        if (group.empty())
            continue;
        // The spelling met first is kept: "Engine", "engine" and "Air" end up as "Air", "Engine".
        if (std::none_of(found.begin(), found.end(),
                         [&](const std::string& g) { return CompareNoCase(g, group) == 0; }))
            found.push_back(std::move(group));
    }
    std::stable_sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        return CompareNoCase(a, b) < 0;
    });
    groups_.insert(groups_.end(), found.begin(), found.end());
    // The old index could point at a different group in the new list, so the choice is reset
    // before refilling.
    group_ = 0;
    Refill();
}

void SagemSetup::SetGroupIndex(int index)
{
    // An index outside the list leaves both the choice and the listed parameters as they were.
    if (index < 0 || index >= int(groups_.size()))
        return;
    group_ = index;
    Refill();
}

void SagemSetup::Refill()
{
    // Holds indexes into data_.params rather than copies, so it must be rebuilt whenever the list,
    // the alias choice or the group changes.
    listed_.clear();
    for (int k = 0; k < int(data_.params.size()); ++k)
        if (group_ == 0 || CompareNoCase(ShownGroup(k), groups_[size_t(group_)]) == 0)
            listed_.push_back(k);
    // The stable sort keeps parameters with equal shown names in the order of the list.
    std::stable_sort(listed_.begin(), listed_.end(), [this](int a, int b) {
        return CompareNoCase(ShownName(a), ShownName(b)) < 0;
    });
}

std::string SagemSetup::ShownName(int param) const
{
    // param must be a valid index, as nothing is checked here. Sorting, grouping and output naming
    // all go through this method and ShownGroup, which keeps them in step with the alias choice.
    const TSagemInputs& p = data_.params[size_t(param)];
    return alias_ ? p.AliasName : p.Name;
}

std::string SagemSetup::ShownGroup(int param) const
{
    const TSagemInputs& p = data_.params[size_t(param)];
    return alias_ ? p.AliasGroup : p.Group;
}

std::vector<std::string> SagemSetup::ParameterCells(int param) const
{
    const TSagemInputs& p = data_.params[size_t(param)];
    return {SagemAddressText(p),
            SagemBitText(p.Bit),
            ShownName(param),
            SagemTypeText(p.TypeCode),
            p.Units,
            SagemFunctionText(p.Function),
            SagemNumberText(p.Multiplier),
            SagemNumberText(p.Offset),
            ShownGroup(param)};
}

std::string SagemSetup::CANCell(int slot, int column) const
{
    // slot must be 1..64, because Slot subtracts one without a check. A negative ParamIndex marks
    // an empty slot, shown as "NONE" or "-".
    const CANSlot& s = Slot(slot);
    const TSagemInputs* p = s.ParamIndex >= 0 ? &data_.params[size_t(s.ParamIndex)] : nullptr;
    switch (column) {
    case cancol::Port:
        return slot <= SlotsPerPort ? "1" : "2";
    case cancol::Chan:
        return std::to_string(slot);
    case cancol::Parameter:
        // The standard name is used whatever the alias choice, unlike in ParameterCells.
        return p ? p->Name : "NONE";
    case cancol::Address:
        return p ? SagemAddressText(*p) : "-";
    case cancol::Rate:
        if (!p)
            return "-";
        // A code beyond the list shows as an empty text, while SagemRateIndex turns the same code
        // into the default rate.
        return s.RateCode < SagemRateTexts().size() ? SagemRateTexts()[s.RateCode] : std::string();
    default:
        return {};
    }
}

int SagemSetup::SlotHolding(int param, int slot) const
{
    // The slot being edited is skipped, so choosing its present parameter again is no conflict.
    // Passing 0 skips none and searches every slot.
    for (int s = 1; s <= CANSlotCount; ++s)
        if (s != slot && Slot(s).ParamIndex == param)
            return s;
    return 0;
}

int SagemSetup::ChooseParameter(int slot, int param)
{
    // Out-of-range arguments also return 0 and change nothing, so 0 means "no conflict" rather
    // than proof of an assignment.
    if (slot < 1 || slot > CANSlotCount || param < 0 || param >= int(data_.params.size()))
        return 0;
    if (const int other = SlotHolding(param, slot))
        return other;
    CANSlot& s = data_.Slots[size_t(slot - 1)];
    // Only an empty slot gets the default rate. Changing the parameter on a slot set to "1 kHz"
    // keeps "1 kHz". The test must come before ParamIndex is overwritten.
    if (s.ParamIndex < 0)
        s.RateCode = DefaultRateCode;
    s.ParamIndex = param;
    return 0;
}

void SagemSetup::SetRate(int slot, int rateCode)
{
    if (slot < 1 || slot > CANSlotCount || rateCode < 0 || rateCode >= int(SagemRateTexts().size()))
        return;
    // The range check above makes the narrowing to uint8_t lossless. A rate set on an empty slot
    // is replaced once a parameter is chosen for it.
    data_.Slots[size_t(slot - 1)].RateCode = uint8_t(rateCode);
}

std::string SagemSetup::SlotOutputName(int slot) const
{
    if (slot < 1 || slot > CANSlotCount)
        return {};
    // The whole list is worked out because a slot's suffix depends on the names taken by the slots
    // before it.
    return OutputNames()[size_t(slot - 1)];
}

std::vector<std::string> SagemSetup::OutputNames() const
{
    // One entry per slot, with empty slots left as empty strings, so that slot s stays at s - 1.
    // If slots 3 and 7 both show "RPM", they give "RPM" and "RPM (slot 7)".
    std::vector<std::string> names(CANSlotCount);
    std::vector<std::string> taken;
    for (int s = 1; s <= CANSlotCount; ++s) {
        const int param = Slot(s).ParamIndex;
        if (param < 0)
            continue;
        std::string name = ShownName(param);
        // A second slot on the same name would make two channels that references cannot tell
        // apart.
        if (std::any_of(taken.begin(), taken.end(),
                        [&](const std::string& t) { return CompareNoCase(t, name) == 0; }))
            name += " (slot " + std::to_string(s) + ")";
        taken.push_back(name);
        names[size_t(s - 1)] = std::move(name);
    }
    return names;
}

bool SagemSetup::BuildLoggerSetup(SessionHandle s, std::string* error) const
{
    using vlm::CloseItem;
    using vlm::OpenItem;
    using vlm::PutF64;
    using vlm::PutText;
    using vlm::PutU16;
    using vlm::PutU8;
    // Declared ahead of every step so that the bookmarks last until all references have been made.
    Bookmarks marks;
    const auto fail = [&] { return Failed(error); };

    if (!vlm::GotoRoot(s) || !vlm::InsertItemBlocks(logger::ZokiS, 1, s) ||
        !OpenItem(logger::ZokiS, 0, s))
        return fail();

    // The inputs, with each used CAN slot's parameter address.
    const auto& names = ZokiSInputNames();
    if (!vlm::InsertItemBlocks(item::Input, uint16_t(names.size()), s) ||
        !OpenItem(item::Input, 0, s))
        return fail();
    // The cursor starts on input 0 and moves to the next sibling each round, so it must be on an
    // input, with nothing nested open, when a round ends.
    for (int i = 0; i < int(names.size()); ++i) {
        if (i > 0 && !vlm::NextItem(s))
            return fail();
        bool ok = PutText(value::Name, names[size_t(i)], s) &&
                  PutU16(value::CommandCode, ZokiSCommandCode(i), s) &&
                  PutU16(value::InputWord, ZokiSInputWord(i), s);
        // Position 39 becomes slot 1 and position 102 slot 64; other positions fall outside 1..64
        // and get no address. Empty slots keep their input but without the two address values.
        const int slot = i - FirstCANInput + 1;
        if (ok && slot >= 1 && slot <= CANSlotCount && Slot(slot).ParamIndex >= 0) {
            const TSagemInputs& p = data_.params[size_t(Slot(slot).ParamIndex)];
            ok = PutU8(1136, p.AddressHigh, s) && PutU16(1137, p.AddressLow, s);
        }
        if (!ok)
            return fail();
    }
    if (!CloseItem(s))
        return fail();

    // The ECU strings' sensor and the logger's status sensor with its five bits.
    int32_t stringMark = -1, statusMark = -1;
    if (!vlm::InsertItemBlocks(item::StringSensor, 1, s) ||
        !OpenItem(item::StringSensor, Newest, s) || !PutText(value::Name, "8 byte string", s) ||
        !PutU16(value::StringLength, 8, s) || (stringMark = marks.Here(s)) < 0 || !CloseItem(s))
        return fail();
    if (!vlm::InsertItemBlocks(item::StatusSensor, 1, s) ||
        !OpenItem(item::StatusSensor, Newest, s) || !PutText(value::Name, "Logger Status", s) ||
        !vlm::InsertItemBlocks(item::Token, 5, s))
        return fail();
    static const char* const bits[] = {"Card In", "Card Full", "Recording", "Write Protected",
                                       "Setup Failiure"};
    // Mask and order run in opposite directions: "Card In" has mask 1 and order 5, the last bit
    // has mask 16 and order 1.
    for (int b = 0; b < 5; ++b)
        if (!OpenItem(item::Token, b, s) || !PutU16(value::StatusOrder, uint16_t(5 - b), s) ||
            !PutU16(value::Mask, uint16_t(1 << b), s) || !PutText(value::Text, bits[b], s) ||
            !CloseItem(s))
            return fail();
    // The mark is taken while the sensor is still open, since Here records the cursor's current
    // item.
    if ((statusMark = marks.Here(s)) < 0 || !CloseItem(s))
        return fail();

    // The four status outputs.
    static const char* const outputs[] = {"Logger Status", "ECU String 1", "ECU String 2",
                                          "ECU String 3"};
    // These are the first outputs in the new session, so they can be opened as 0..3. The slots'
    // outputs come after them and are opened as Newest.
    if (!vlm::InsertItemBlocks(item::Output, 4, s))
        return fail();
    for (int k = 0; k < 4; ++k) {
        // Gives positions 133..136, "Logger Status Raw" and the three ECU strings.
        const int sourcePosition = k == 0 ? 133 : 133 + k;
        // The input is marked and closed before the output is opened, because the reference is
        // created from inside the output and the cursor can be in only one place.
        int32_t source = -1;
        if (!OpenItem(item::Input, sourcePosition, s) || (source = marks.Here(s)) < 0 ||
            !CloseItem(s))
            return fail();
        if (!OpenItem(item::Output, k, s) || !PutText(value::Name, outputs[k], s) ||
            !PutU16(value::ChannelFlag, 2, s) ||
            !vlm::CreateReference(k == 0 ? statusMark : stringMark, SensorRef, value::Name, s) ||
            !vlm::CreateReference(source, SourceRef, value::Name, s) || !CloseItem(s))
            return fail();
    }

    // One output group per group of the display.
    for (size_t g = 1; g < groups_.size(); ++g)
        if (!vlm::InsertItemBlocks(item::Token, 1, s) || !OpenItem(item::Token, Newest, s) ||
            !PutText(value::Name, groups_[g], s) || !CloseItem(s))
            return fail();

    // A scalar, an output and a group member per used slot.
    const std::vector<std::string> outputNames = OutputNames();
    // Runs after the groups exist, since each slot adds its member to a group opened by position.
    for (int slot = 1; slot <= CANSlotCount; ++slot) {
        const CANSlot& c = Slot(slot);
        if (c.ParamIndex < 0)
            continue;
        const TSagemInputs& p = data_.params[size_t(c.ParamIndex)];
        const std::string& name = outputNames[size_t(slot - 1)];
        const RawRange raw = RangeOf(p.TypeCode);
        int32_t scalar = -1, input = -1;
        // The limits are the raw range put through the scaling: an unsigned byte with multiplier
        // 0.5 and offset -40 runs from -40 to 255 * 0.5 - 40 = 87.5. The signed mark is written
        // only for signed types.
        if (!vlm::InsertItemBlocks(item::Scalar, 1, s) || !OpenItem(item::Scalar, Newest, s) ||
            !PutText(value::Name, name, s) || !PutF64(value::Multiplier, p.Multiplier, s) ||
            !PutF64(value::Offset, p.Offset, s) ||
            ((p.TypeCode & 0x80) && !PutU8(value::Signed, 1, s)) ||
            !PutU8(value::Resolution, (p.TypeCode & 0x7F) == 2 ? 0 : 1, s) ||
            !PutF64(value::Minimum, raw.low * p.Multiplier + p.Offset, s) ||
            !PutF64(value::Maximum, raw.high * p.Multiplier + p.Offset, s) ||
            (scalar = marks.Here(s)) < 0 || !CloseItem(s))
            return fail();
        // Slot 1 uses input 39 and slot 64 input 102, the same mapping as in the input loop above.
        if (!OpenItem(item::Input, FirstCANInput + slot - 1, s) || (input = marks.Here(s)) < 0 ||
            !CloseItem(s))
            return fail();
        // The Rate value is what makes this output record, and LayOutRecords looks for it. The
        // scalar and the output share one name.
        if (!vlm::InsertItemBlocks(item::Output, 1, s) || !OpenItem(item::Output, Newest, s) ||
            !PutU8(value::Rate, SagemRateIndex(c.RateCode), s) || !PutText(value::Name, name, s) ||
            !vlm::CreateReference(input, SourceRef, value::Name, s) ||
            !vlm::CreateReference(scalar, SensorRef, value::Name, s) || !CloseItem(s))
            return fail();
        const std::string group = ShownGroup(c.ParamIndex);
        // The search starts after "All Parameters". ShownGroup follows the same alias choice
        // groups_ was built with, so a miss means an empty group; the output then exists without a
        // group member.
        const auto g = std::find_if(groups_.begin() + 1, groups_.end(), [&](const std::string& t) {
            return CompareNoCase(t, group) == 0;
        });
        if (g == groups_.end())
            continue;
        // Group g of the list is token g - 1 of the logger item, as "All Parameters" has none. Two
        // closes are needed at the end, one for the member and one for the group.
        if (!OpenItem(item::Token, int32_t(g - groups_.begin() - 1), s) ||
            !vlm::InsertItemBlocks(item::Token, 1, s) || !OpenItem(item::Token, Newest, s) ||
            !PutText(value::Name, name, s) || !CloseItem(s) || !CloseItem(s))
            return fail();
    }

    // Must follow the last output, so that the table covers every slot.
    if (!LayOutRecords(s))
        return fail();

    // The root's notes.
    if (!vlm::GotoRoot(s) || !vlm::InsertItemBlocks(item::Notes, 1, s) ||
        !OpenItem(item::Notes, Newest, s) ||
        !PutText(value::Text, "Created from " + data_.sourceFileName, s) || !vlm::GotoRoot(s))
        return fail();
    return true;
}

bool SagemSetup::MakeLoggerSetup(const std::string& fileName, std::string* error) const
{
    SessionHandle s = 0;
    if (!vlm::NewSession(s))
        return Failed(error);
    // The error text is fetched before the session is closed, and the close runs whether or not
    // the build and save succeeded.
    const bool ok = BuildLoggerSetup(s, error) && (vlm::SaveSession(fileName, s) || Failed(error));
    vlm::CloseSession(s);
    return ok;
}

SagemMerge::~SagemMerge()
{
    // A negative handle means no source is open.
    if (source_ >= 0)
        vlm::CloseSession(source_);
}

SagemMerge::Opened SagemMerge::Open(const std::string& fileName)
{
    // The earlier source is closed even if the new file turns out to be unusable.
    if (source_ >= 0)
        vlm::CloseSession(source_);
    // Reset at once so that the failure returns below do not leave the closed handle to be closed
    // again later.
    source_ = -2;
    SessionHandle s = -2;
    if (!vlm::OpenSession(fileName, s)) {
        // A failed open may still have handed out a session, which is released here.
        if (s >= 0)
            vlm::CloseSession(s);
        return Opened::CannotOpen;
    }
    if (!vlm::GotoRoot(s) || !vlm::FindLocalType(logger::ZokiS, 0, nullptr, s)) {
        vlm::CloseSession(s);
        return Opened::NotZokiS;
    }
    source_ = s;
    return Opened::Ok;
}

bool SagemMerge::Merge(const SagemSetup& setup, const std::string& fileName, std::string* error,
                       const CopyBlocksFn& copy)
{
    // Open must have returned Ok first. The source stays open afterwards, so it can serve another
    // merge.
    if (source_ < 0)
        return false;
    SessionHandle dest = -2;
    if (!vlm::NewSession(dest))
        return Failed(error);
    // Closes the destination on every return below, including the one after a successful save.
    struct CloseAtEnd
    {
        ~CloseAtEnd() { vlm::CloseSession(session); }
        SessionHandle session;
    } closeDest{dest};
    const SessionHandle src = source_;
    const auto fail = [&] { return Failed(error); };

    // BuildLoggerSetup has already filled in error, so it is passed on as it is.
    if (!setup.BuildLoggerSetup(dest, error))
        return false;
    // The destination cursor stays in the logger item during the copying, so that is where copy
    // finds it.
    if (!vlm::GotoRoot(dest) || !vlm::OpenItem(logger::ZokiS, 0, dest))
        return fail();
    // The source's logger item: where every look-up starts again.
    const auto toLogger = [&] {
        return vlm::GotoRoot(src) && vlm::FindLocalType(logger::ZokiS, 0, nullptr, src);
    };
    // The type and position under the logger item of what reference number of output k names;
    // false when it does not resolve to a child of the logger item.
    const auto target = [&](int k, uint16_t number, uint16_t& type, int32_t& index) {
        // Follows the reference, notes the type and index of the item reached, then steps up to
        // check its parent. This leaves the source cursor elsewhere, so callers go through
        // toLogger before opening anything else.
        if (!toLogger() || !vlm::OpenItem(item::Output, k, src) ||
            !vlm::GotoReference(number, src) || !vlm::GetParentTID(type, index, src))
            return false;
        uint16_t parentType = 0;
        int32_t parentIndex = 0;
        return vlm::CloseItem(src) && vlm::GetParentTID(parentType, parentIndex, src) &&
               parentType == logger::ZokiS;
    };

    if (!toLogger())
        return fail();
    // Counted while the source cursor is in the logger item, where toLogger has just put it.
    const int outputs = vlm::GetItemCount(item::Output, src);
    // Sensors noted once each, by kind, in the order first met.
    std::vector<int32_t> noted[3];
    const uint16_t kinds[3] = {item::Scalar, item::FunctionTable, item::Integrator};
    // CAN inputs, positions 39..102, are skipped because the built setup supplies those channels
    // itself. An output whose source does not resolve is skipped too.
    for (int k = 0; k < outputs; ++k) {
        uint16_t type = 0;
        int32_t index = 0;
        // Only outputs of the inputs that are not CAN channels or fixed status inputs.
        if (!target(k, SourceRef, type, index) || type != item::Input ||
            !((index >= 0 && index <= 38) || (index >= 103 && index <= 123)))
            continue;
        if (!toLogger() || !vlm::OpenItem(item::Output, k, src) || !copy(src, dest))
            return fail();
        // The output has been copied by now; without a resolvable sensor there is just nothing
        // more to note.
        if (!target(k, SensorRef, type, index))
            continue;
        // Several outputs can share a sensor: if two name scalar 4, it is noted once and copied
        // once. Sensors of other kinds are not noted.
        for (int n = 0; n < 3; ++n)
            if (type == kinds[n] &&
                std::find(noted[n].begin(), noted[n].end(), index) == noted[n].end())
                noted[n].push_back(index);
    }
    // Copies scalars first, then function tables, then integrators. The cursor is brought back to
    // the logger item for each one.
    for (int n = 0; n < 3; ++n)
        for (int32_t index : noted[n])
            if (!toLogger() || !vlm::OpenItem(kinds[n], index, src) || !copy(src, dest))
                return fail();

    // The input flags of the analogue and speed inputs, by position.
    const auto carry = [&](int position, uint16_t valueId) {
        if (!toLogger() || vlm::GetItemCount(item::Input, src) <= position ||
            !vlm::OpenItem(item::Input, position, src))
            return true; // the source has no such input
        int32_t size = 0;
        // A missing or empty value counts as success, leaving the built setup's input as it is.
        // Only a failed read or write makes carry return false.
        if (!vlm::GetValSize(valueId, size, src) || size <= 0)
            return true;
        // Sized from GetValSize because GetValue is given no buffer length.
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        return vlm::GetValue(valueId, bytes.data(), src) &&
               vlm::OpenItem(item::Input, position, dest) &&
               vlm::InsertValue(valueId, bytes.data(), dest) && vlm::CloseItem(dest);
    };
    // Positions 8..23 are "Analogue 9" to "Analogue 24".
    for (int position = 8; position <= 23; ++position)
        if (!carry(position, value::InputFlag))
            return fail();
    // Positions 32..37 are the six speed inputs. The build gave them input word 9, and here the
    // source's own word is inserted.
    for (int position = 32; position <= 37; ++position)
        if (!carry(position, value::InputWord))
            return fail();

    // The copied outputs record too: the table is laid out again over all of them.
    if (!LayOutRecords(dest) || !vlm::SaveSession(fileName, dest))
        return fail();
    return true;
}

} // namespace qyr::logsetup
