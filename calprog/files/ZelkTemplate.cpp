/*
 * Reads window layouts from four kinds of file into one list of entries, and writes such a list
 * back as a structured file. TemplateFileKind picks the reader: three kinds hold binary records
 * after a text header, the fourth is read through a DLLInterface session. Item numbers count only
 * within one definition, so record entries made for another one are renumbered by item name, while
 * the structured form stores names for tables, maps, logs and rows. The list is flat: 'E' and 'R'
 * rows belong to the 'P' or 'L' window they directly follow, so order matters. Reading and saving
 * share one binding and one session number.
 */
#include "calprog/files/ZelkTemplate.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/UserScalarSettings.h"
#include "calprog/model/detail/RealToInt.h"
#include "calprog/model/detail/VelmoraValues.h"
#include "common/core/LittleEndian.h"
#include "filelib/VelmoraIds.h"
#include "platform/os/MessageBox.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string_view>

namespace qyr::files {

using model::Ini;
using model::Stdcom;

namespace {

using namespace model::velmoravalues;

// Item types and value identifiers of the structured form.
constexpr uint16_t HeaderItem = velmora::ids::ecu::HeaderType; // 170
// ReadStructuredTemplate and WriteWindowEntry share these identifiers. With a number changed here,
// files saved earlier would still open, but the value or item behind it would no longer be found.
constexpr uint16_t WindowItem = 139;
constexpr uint16_t RowItem = 110;
constexpr uint16_t NameValue = velmora::ids::NameId;             // 1002
constexpr uint16_t VersionValue = velmora::ids::VersionId;       // 1003
constexpr uint16_t RateValue = velmora::ids::FieldByteId;        // 1014
constexpr uint16_t WindowNumberValue = velmora::ids::PositionId; // 1029
constexpr uint16_t HighLimitValue = 1087;
constexpr uint16_t LowLimitValue = 1088;
constexpr uint16_t KindValue = 1156;
constexpr uint16_t StateValue = 1157;
constexpr uint16_t LeftValue = 1158;
constexpr uint16_t RightValue = 1159;
constexpr uint16_t TopValue = 1160;
constexpr uint16_t BottomValue = 1161;
constexpr uint16_t DisplayKindValue = 1162;
constexpr uint16_t OptionGroupValue = 1163;
constexpr uint16_t NarrowValue = 1164;
constexpr uint16_t KeyPathValue = 1165;

// The fixed-layout forms.
constexpr std::size_t HeaderSize = 32;
// In this form the records start right behind the 32-byte header text, with no type or version
// stored, so nothing can be compared with the current definition.
constexpr std::streamoff FirstRecordV100 = 32;
// 32 header bytes, 8 type bytes and 5 version bytes: 32 + 8 + 5 = 45.
constexpr std::streamoff FirstRecordVersioned = 45;
constexpr std::size_t TypeSize = 8;
constexpr std::size_t VersionSize = 5;
// As ReadRecord takes it: kind at byte 0, index at 1, four 4-byte position fields at 5, 9, 13 and
// 17, window state at 21, view option at 25. The remaining bytes are skipped, but they count
// towards the start of the next record.
constexpr std::size_t RecordSize = 38;
constexpr std::size_t DashNameSize = 80;
constexpr std::string_view StructuredSignature = "VELMORA v";

constexpr char MissingInstallation[] =
    "An installation for the ECU used to create this template could not be found. The "
    "template may not produce the desired results with this ECU";

// The letters are case-sensitive: 'A' and 'a' are different kinds. 'X' and 'Z' carry the same form
// name and differ in their run set, so a form name does not lead back to one letter.
constexpr TemplateKind Kinds[] = {
    {'A', TemplateRunSet::Calibration, ""},
    {'C', TemplateRunSet::Calibration, "TTableGraphForm"},
    {'D', TemplateRunSet::Live, "TDashForm"},
    {'E', TemplateRunSet::Live, "TParamForm row"},
    {'G', TemplateRunSet::Calibration, "TMapGraphForm"},
    {'I', TemplateRunSet::Calibration, "TMapSliceForm"},
    {'L', TemplateRunSet::Calibration, "TScalarForm"},
    {'M', TemplateRunSet::Calibration, "TMapForm"},
    {'N', TemplateRunSet::Live, "TNotesForm"},
    {'O', TemplateRunSet::Calibration, "TOptionForm"},
    {'P', TemplateRunSet::Live, "TParamForm"},
    {'R', TemplateRunSet::Calibration, "TScalarForm row"},
    {'S', TemplateRunSet::Live, "StatusWnd"},
    {'T', TemplateRunSet::Calibration, "TTableForm"},
    {'V', TemplateRunSet::Live, "TVirtualPotForm"},
    {'X', TemplateRunSet::Calibration, "TLogForm"},
    {'Y', TemplateRunSet::Live, "TTargetForm"},
    {'Z', TemplateRunSet::Live, "TLogForm"},
    {'a', TemplateRunSet::Calibration, "TFuelOpWnd or TIgnOpWnd"},
    {'b', TemplateRunSet::Calibration, "TCustGenOPWnd"},
};

std::string HeaderText(std::string_view version)
{
    // "ZELK Template v1.00" has 19 characters, so 13 spaces fill it up to 32. TemplateFileKind
    // compares the padding too; a header padded with zero bytes does not match.
    std::string text = "ZELK Template ";
    text += version;
    text.resize(HeaderSize, ' ');
    return text;
}

// A text field: its bytes up to the first zero.
std::string TextOf(const uint8_t* p, std::size_t size)
{
    // Without a zero byte the search ends at p + size, so a field filled to its last byte is taken
    // whole and needs no terminator.
    const auto* end = std::find(p, p + size, uint8_t(0));
    return std::string(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end));
}

bool ReadBytes(std::istream& in, uint8_t* to, std::size_t size)
{
    in.read(reinterpret_cast<char*>(to), std::streamsize(size));
    // A short read counts as a failure even though the bytes that did arrive are already in the
    // buffer. Asking for 0 bytes succeeds, which an empty key path relies on.
    return in.gcount() == std::streamsize(size);
}

template <std::size_t N> std::array<uint8_t, N> LittleEndianBytes(uint64_t value)
{
    // The byte order does not depend on the machine: 0x0102 in two bytes gives 02 01. Signed
    // values are cast to the unsigned type of the same width by the callers first.
    std::array<uint8_t, N> bytes{};
    core::StoreLE(bytes.data(), N, value);
    return bytes;
}

// A position the runner cannot use is no position at all.
void KeepUsablePosition(TemplateType& entry)
{
    // An 'E' row is exempt because its four fields hold limits, a rate and a display kind instead
    // of window edges.
    if (entry.kind == 'E' || entry.HasPosition())
        return;
    // One unusable edge spoils the whole position, so all four become NaN together. HasPosition
    // then answers false, and ToPixels refuses the entry.
    const double none = std::numeric_limits<double>::quiet_NaN();
    entry.left = entry.right = entry.top = entry.bottom = none;
}

bool IsRow(char kind)
{
    return kind == 'E' || kind == 'R';
}

// The row kind that follows a window kind; 0 for windows without rows.
char RowKindOf(char window)
{
    return window == 'P' ? 'E' : window == 'L' ? 'R' : 0;
}

// Where a window goes among the saved windows: its group, then (for the per-item groups)
// the item's number, then its place within the item. Groups below 0 are not saved.
struct SaveOrder
{
    // A default-made order has group -1, which is what SaveOrderOf returns for kinds it does not
    // list. SaveTemplate drops those windows.
    int group = -1;
    int32_t item = 0;
    int place = 0;

    // The defaulted comparison goes through the members in declaration order, so group, item and
    // place must stay in this sequence.
    auto operator<=>(const SaveOrder&) const = default;
};

SaveOrder SaveOrderOf(const TemplateType& e)
{
    // Windows of one item stay together: 'T' of table 3 is {6, 3, 0}, 'C' of table 3 is {6, 3, 1}
    // and 'T' of table 4 is {6, 4, 0}, so they are saved in that order.
    switch (e.kind) {
    case 'P':
        return {0};
    case 'L':
        return {1};
    case 'O':
        return {2};
    case 'S':
        return {3};
    case 'N':
        return {4};
    case 'V':
        return {5};
    case 'T':
        return {6, e.index, 0};
    case 'C':
        return {6, e.index, 1};
    case 'D':
        return {7};
    case 'M':
        return {8, e.index, 0};
    case 'G':
        return {8, e.index, 1};
    case 'I':
        return {8, e.index, 2};
    case 'X':
        return {9, e.index, 0};
    case 'Y':
        return {9, e.index, 1};
    case 'a':
        return {10, e.index, 0};
    case 'b':
        return {11};
    default:
        return {};
    }
}

template <class Item> std::string ItemName(const Item* item)
{
    return item ? item->Name() : std::string();
}

} // namespace

const std::span<const TemplateKind> TemplateKinds(Kinds);

int RunSetOf(char kind)
{
    for (const TemplateKind& k : Kinds) {
        if (k.kind == kind)
            return k.runSet;
    }
    // Letters outside the table, among them the failure mark 'e', belong to no run set.
    return TemplateRunSet::None;
}

// --------------------------------------------------------------------------------------------
// Entries

bool TemplateType::HasPosition() const
{
    return std::isfinite(left) && std::isfinite(right) && std::isfinite(top) &&
           std::isfinite(bottom);
}

bool TemplateType::ToPixels(int width, int height, PixelBounds& bounds) const
{
    if (!HasPosition())
        return false;
    int edges[4];
    // Positions are fractions of the client area: left 0.25 at a width of 1024 gives pixel 256.
    // The array runs left, top, right, bottom, unlike the record, which stores left, right, top,
    // bottom.
    const double pixels[4] = {left * width, top * height, right * width, bottom * height};
    for (int i = 0; i < 4; ++i) {
        const double p = std::round(pixels[i]);
        // Converting a double outside the range of int is undefined, so the test comes before the
        // cast. Written as a negation it also catches NaN. bounds is filled only after all four
        // edges pass.
        if (!(p >= double(INT_MIN) && p <= double(INT_MAX)))
            return false;
        edges[i] = static_cast<int>(p);
    }
    bounds = {edges[0], edges[1], edges[2], edges[3]};
    return true;
}

bool TemplateType::ReadRecord(std::istream& in, std::streamoff end, int clientWidth,
                              int clientHeight)
{
    std::array<uint8_t, RecordSize> r{};
    // This is also how a file normally ends: the read after the last record comes up short, and
    // false stops the loop in ReadRecords.
    if (!ReadBytes(in, r.data(), r.size())) {
        kind = 'e';
        return false;
    }
    kind = static_cast<char>(r[0]);
    index = core::LoadI32LE(&r[1]);
    // The same 16 bytes are 32-bit integers for an 'E' row and 32-bit floats for the other kinds,
    // so kind has to be known before they are decoded.
    if (kind == 'E') {
        left = core::LoadI32LE(&r[5]);
        right = core::LoadI32LE(&r[9]);
        top = core::LoadI32LE(&r[13]);
        bottom = core::LoadI32LE(&r[17]);
    } else {
        left = core::LoadF32LE(&r[5]);
        right = core::LoadF32LE(&r[9]);
        top = core::LoadF32LE(&r[13]);
        bottom = core::LoadF32LE(&r[17]);
    }
    windowState = r[21];
    viewOption = core::LoadI32LE(&r[25]);

    if (kind == 'D') {
        // A 'D' record is followed by 80 bytes of name. They must be consumed even when the name
        // is short, or the next record would start in the wrong place.
        std::array<uint8_t, DashNameSize> text{};
        if (!ReadBytes(in, text.data(), text.size())) {
            kind = 'e';
            return false;
        }
        dashName = TextOf(text.data(), text.size());
    } else if (kind == 'b') {
        std::array<uint8_t, 4> length{};
        if (!ReadBytes(in, length.data(), length.size())) {
            kind = 'e';
            return false;
        }
        // The length is the file's word: it must lie within what the file still holds.
        const int32_t size = core::LoadI32LE(length.data());
        const std::streamoff at = in.tellg();
        // The check precedes the resize, so a wrong length cannot cause a huge allocation. With 40
        // bytes left, a size of 40 passes and 41 fails. tellg gives -1 on a failed stream, hence
        // the test of at.
        if (size < 0 || at < 0 || size > end - at) {
            kind = 'e';
            return false;
        }
        keyPath.resize(std::size_t(size));
        if (!ReadBytes(in, reinterpret_cast<uint8_t*>(keyPath.data()), keyPath.size())) {
            kind = 'e';
            return false;
        }
        // A 'b' record holds left and top in pixels, and dividing turns them into fractions like
        // those of other windows: 200 at a client width of 800 becomes 0.25. right and bottom stay
        // as read.
        left /= clientWidth;
        top /= clientHeight;
    }
    // This has to follow the division above: a client size of 0 gives infinity or NaN there, and
    // the position is then cleared as a whole.
    KeepUsablePosition(*this);
    return true;
}

// --------------------------------------------------------------------------------------------
// The template

ZelkTemplate::ZelkTemplate(model::CalibrationRef calibration)
    : ZelkTemplate(calibration.Definition(), calibration)
{}

// The definition is kept as a plain pointer and not deleted here, so it must outlive this object.
ZelkTemplate::ZelkTemplate(const Ini<Stdcom>* definition, model::CalibrationRef calibration)
    : definition(definition), calibration(calibration)
{}

ZelkTemplate::~ZelkTemplate()
{
    // The session is closed while the binding still exists, since the members are destroyed only
    // after this body.
    if (dll && session >= 0)
        dll->CloseSession(session);
}

void ZelkTemplate::SetClientSize(int width, int height)
{
    // ReadRecord divides the position of 'b' entries by these, so they must be set before
    // LoadTemplate reads a file with records.
    clientWidth = width;
    clientHeight = height;
}

int ZelkTemplate::TemplateFileKind(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return 0;
    std::array<uint8_t, HeaderSize> bytes{};
    // A file shorter than 32 bytes is no error here: the rest of the buffer stays zero, so TextOf
    // gives a shorter text that equals none of the padded headers. Only a real read error, bad(),
    // ends the test early.
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (in.bad())
        return 0;
    if (std::equal(StructuredSignature.begin(), StructuredSignature.end(), bytes.begin()))
        return 1;
    const std::string text = TextOf(bytes.data(), bytes.size());
    if (text == HeaderText("v1.00"))
        return 2;
    if (text == HeaderText("v1.01"))
        return 3;
    if (text == HeaderText("v1.02"))
        return 4;
    return 0;
}

bool ZelkTemplate::LoadTemplate(const std::string& path)
{
    // The readers append to entries and do not empty it first. For the record forms partialClose
    // is set before reading, so it changes even when the read then fails.
    switch (TemplateFileKind(path)) {
    case 1:
        return ReadStructuredTemplate(path);
    case 2:
        partialClose = false;
        return ReadRecords(path, FirstRecordV100);
    case 3:
        partialClose = false;
        return ReadVersionedTemplate(path);
    case 4:
        partialClose = true;
        return ReadVersionedTemplate(path);
    default:
        return false;
    }
}

bool ZelkTemplate::ReadRecords(const std::string& path, std::streamoff offset)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // The file length is taken up front because ReadRecord checks the length of a key path against
    // it.
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    if (end < 0)
        return false;
    in.seekg(offset);
    // A file with nothing behind its header counts as a template without entries, not as a
    // failure.
    if (!in)
        return true;
    // The loop ends at the first record that cannot be read whole. Entries before it are kept and
    // the result is still true, so a cut-off file loads as far as it goes.
    for (;;) {
        TemplateType entry;
        if (!entry.ReadRecord(in, end, clientWidth, clientHeight))
            break;
        // A kind letter of 'e' is the mark of a failed read, never an entry.
        if (entry.kind != 'e')
            entries.push_back(std::move(entry));
    }
    return true;
}

namespace {

// The definition installed for the type and version of a template, read aside: neither the
// current nor the compare definition changes. Null when there is none or it cannot be read.
std::unique_ptr<Ini<Stdcom>> InstalledDefinitionOf(std::span<const uint8_t> identity,
                                                   const model::CalibrationRef& calibration)
{
    // The views cover the full 8 and 5 bytes, zero padding included, unlike the texts
    // ReadVersionedTemplate compares, which stop at the first zero.
    const std::string_view type(reinterpret_cast<const char*>(identity.data()), TypeSize);
    const std::string_view version(reinterpret_cast<const char*>(identity.data()) + TypeSize,
                                   VersionSize);
    // Texts from a file name registry keys only when they cannot step into another key.
    if (!model::IsSafeEcuTypeKey(type) || !model::IsSafeEcuTypeKey(version))
        return nullptr;
    // A definition file that cannot be opened clears the open calibration's header as a
    // side effect of the look-up; a template's look-up must not.
    const std::array<uint8_t, 256> header = calibration.Header();
    if (!model::LoadEcuDefinitionFor(identity, model::CalLoadFlags::Temporary |
                                                   model::CalLoadFlags::Silent)) {
        calibration.SetHeader(header);
        return nullptr;
    }
    // The caller owns the result, and it must live until RemapEntries has looked up the old item
    // names in it.
    return model::TakeTemporaryDefinition();
}

} // namespace

bool ZelkTemplate::ReadVersionedTemplate(const std::string& path)
{
    // The 13 bytes behind the header name the definition the entries were numbered for. The inner
    // block closes this stream before ReadRecords opens the file again.
    std::array<uint8_t, TypeSize + VersionSize> identity{};
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        in.seekg(std::streamoff(HeaderSize));
        if (!in || !ReadBytes(in, identity.data(), identity.size()))
            return false;
    }
    const std::string type = TextOf(identity.data(), TypeSize);
    const std::string version = TextOf(identity.data() + TypeSize, VersionSize);
    // With the same type and version the stored numbers already fit, so no renumbering is needed.
    if (definition && type == definition->EcuType() && version == definition->EcuVersion())
        return ReadRecords(path, FirstRecordVersioned);

    // The entries are read with their old numbers first and then moved from the installed
    // definition to the current one. Without a current definition the target is null, and only
    // kinds that depend on no definition survive.
    if (std::unique_ptr<Ini<Stdcom>> source = InstalledDefinitionOf(identity, calibration)) {
        const bool read = ReadRecords(path, FirstRecordVersioned);
        if (read)
            RemapEntries(source.get(), definition);
        return read;
    }
    // With no source definition there are no names to match by, so after the message the entries
    // keep the numbers from the file.
    os::ShowMessage(MissingInstallation, "Error", os::MsgIcon::Error, os::MsgButtons::Ok);
    return ReadRecords(path, FirstRecordVersioned);
}

void ZelkTemplate::MakeBinding()
{
    // The binding is made on first use and then kept. Later calls only close a session still open,
    // so each read or save starts with none.
    if (!dll) {
        dll = std::make_unique<model::DLLInterface>();
        return;
    }
    if (session >= 0)
        dll->CloseSession(session);
    session = -1;
}

bool ZelkTemplate::ReadStructuredTemplate(const std::string& path)
{
    MakeBinding();
    int32_t handle = -1;
    const bool opened = dll->OpenSession(path, &handle);
    if (handle < 0)
        return false;
    // The library gives a handle even to a file it refuses; that session goes too.
    session = handle;
    if (!opened) {
        dll->CloseSession(handle);
        session = -1;
        return false;
    }
    uint16_t count = 0;
    // The value helpers and later calls address the default session, so it must be set before
    // anything is read. A failure here closes the session and leaves entries and partialClose
    // untouched.
    if (!dll->SetDefaultSession(handle) || !dll->GotoRoot(DefaultSession) ||
        !dll->GetItemCount(WindowItem, &count, DefaultSession)) {
        dll->CloseSession(handle);
        session = -1;
        return false;
    }
    partialClose = false;

    // NaN stands for a missing edge, so a window lacking even one of the four values ends up
    // without a position.
    const double none = std::numeric_limits<double>::quiet_NaN();
    // Without a definition each looked-up index is -1. The name is stored in the entry all the
    // same, and NameOf falls back on it when the list is saved.
    auto index = [this](auto lookup, const std::string& name) {
        return definition ? lookup(*definition, name) : -1;
    };
    auto tableIndex = [](const Ini<Stdcom>& d, const std::string& n) {
        return model::TableIndexByName(d, n);
    };
    auto mapIndex = [](const Ini<Stdcom>& d, const std::string& n) {
        return model::MapIndexByName(d, n);
    };
    auto logIndex = [](const Ini<Stdcom>& d, const std::string& n) {
        return model::LogIndexByName(d, n);
    };
    auto optionIndex = [](const Ini<Stdcom>& d, const std::string& n) {
        return model::OptionIndexByName(d, n);
    };
    auto paramIndex = [](const Ini<Stdcom>& d, const std::string& n) {
        return model::ParamIndexByName(d, n);
    };

    for (int i = 0; i < count; ++i) {
        // The previous pass left the session inside a window or row item, so each pass returns to
        // the root. A window that cannot be opened is skipped and the rest are still read.
        if (!dll->GotoRoot(DefaultSession) || !dll->OpenItem(WindowItem, i, DefaultSession))
            continue;
        // An item without a kind cannot be turned into an entry and is passed over.
        const auto kindCode = I32(*dll, KindValue);
        if (!kindCode)
            continue;
        TemplateType e;
        e.kind = static_cast<char>(*kindCode & 0xFF);
        if (e.kind == 'e')
            continue;
        e.windowState = static_cast<uint8_t>(I32(*dll, StateValue).value_or(0) & 0xFF);
        e.left = F64(*dll, LeftValue).value_or(none);
        e.right = F64(*dll, RightValue).value_or(none);
        e.top = F64(*dll, TopValue).value_or(none);
        e.bottom = F64(*dll, BottomValue).value_or(none);
        KeepUsablePosition(e);
        const std::string name = Text(*dll, NameValue).value_or("");
        switch (e.kind) {
        case 'T':
            // Only 'T' has this value; it then shares the name and table look-up with 'C'.
            e.viewOption = U8(*dll, NarrowValue).value_or(0);
            [[fallthrough]];
        case 'C':
            e.name = name;
            e.index = index(tableIndex, name);
            break;
        case 'G':
        case 'I':
        case 'M':
            e.name = name;
            e.index = index(mapIndex, name);
            break;
        case 'X':
        case 'Y':
            e.name = name;
            e.index = index(logIndex, name);
            break;
        case 'D':
            e.dashName = name;
            break;
        case 'O':
            e.index = I32(*dll, OptionGroupValue).value_or(-1);
            break;
        case 'a':
            // A missing number becomes 65535. WriteWindowEntry stores the low 16 bits, so that
            // value comes back unchanged after a save.
            e.index = U16(*dll, WindowNumberValue).value_or(0xFFFF);
            break;
        case 'b':
            e.keyPath = Text(*dll, KeyPathValue).value_or("");
            break;
        default:
            break;
        }
        // The entry is copied, not moved, because its kind still decides below whether rows
        // follow. Appending it before its rows gives the order SaveTemplate groups by.
        entries.push_back(e);

        if (e.kind != 'L' && e.kind != 'P')
            continue;
        // The bookmark marks the open window item. Opening a row moves the session into that row,
        // so the loop returns here before each one.
        int32_t bookmark = -1;
        uint16_t rows = 0;
        if (!dll->AddBookMark(&bookmark, DefaultSession))
            continue;
        if (dll->GetItemCount(RowItem, &rows, DefaultSession)) {
            for (int k = 0; k < rows; ++k) {
                // If a row cannot be reached, the remaining rows of this window are dropped. The
                // window and the rows already read stay, and the bookmark is still removed.
                if (!dll->GotoBookMark(bookmark) || !dll->OpenItem(RowItem, k, DefaultSession))
                    break;
                TemplateType row;
                row.name = Text(*dll, NameValue).value_or("");
                if (e.kind == 'L') {
                    row.kind = 'R';
                    row.index = index(optionIndex, row.name);
                } else {
                    // A parameter row reuses the position fields: left is the low limit, right the
                    // high limit, top the rate and bottom the display kind. The limits lose their
                    // fraction, so 12.7 becomes 12.
                    row.kind = 'E';
                    row.index = index(paramIndex, row.name);
                    row.left = model::TruncToInt(F64(*dll, LowLimitValue).value_or(0));
                    row.right = model::TruncToInt(F64(*dll, HighLimitValue).value_or(0));
                    row.top = U8(*dll, RateValue).value_or(0);
                    row.bottom = I32(*dll, DisplayKindValue).value_or(0) & 0xFF;
                }
                entries.push_back(row);
            }
        }
        dll->RemoveBookMark(bookmark);
    }
    // Nothing else reads this session: it goes now rather than with the object.
    dll->CloseSession(handle);
    session = -1;
    return true;
}

void ZelkTemplate::RemapEntries(const Ini<Stdcom>* source, const Ini<Stdcom>* target)
{
    // The number of the first item of target with exactly the name of item n of source;
    // -1 when source has no item n or target no such name.
    auto renumber = [&](TemplateType& e, auto get, auto find) {
        // The result says whether the entry may stay, and the entry changes only on success. If
        // item 5 of source has the name of item 9 of target, index goes from 5 to 9 and name is
        // set to that name.
        const auto* item = source ? get(*source, e.index) : nullptr;
        if (!item || !target)
            return false;
        const int found = find(*target, item->Name());
        if (found < 0)
            return false;
        e.name = item->Name();
        e.index = found;
        return true;
    };
    auto table = [](const Ini<Stdcom>& d, int n) { return d.GetTable(n); };
    auto param = [](const Ini<Stdcom>& d, int n) { return d.GetParam(n); };
    auto option = [](const Ini<Stdcom>& d, int n) { return d.GetOption(n); };
    auto map = [](const Ini<Stdcom>& d, int n) { return d.GetMap(n); };
    auto log = [](const Ini<Stdcom>& d, int n) { return d.GetLog(n); };
    auto tableByName = [](const Ini<Stdcom>& d, const std::string& n) {
        return model::TableIndexByName(d, n, false);
    };
    auto paramByName = [](const Ini<Stdcom>& d, const std::string& n) {
        return model::ParamIndexByName(d, n, false);
    };
    auto optionByName = [](const Ini<Stdcom>& d, const std::string& n) {
        return model::OptionIndexByName(d, n, false);
    };
    auto mapByName = [](const Ini<Stdcom>& d, const std::string& n) {
        return model::MapIndexByName(d, n, false);
    };
    auto logByName = [](const Ini<Stdcom>& d, const std::string& n) {
        return model::LogIndexByName(d, n, false);
    };
    // These windows carry no item number to translate, so they stay only if the target has
    // something for them to show: options for 'L' and 'O', parameters for 'P'.
    const bool hasOptions = target && target->OptionCount() > 0;
    const bool hasParams = target && target->ParamCount() > 0;
    bool trimsAMap = false;
    // A 'V' window is kept only when at least one parameter of the target is linked to a map.
    for (int i = 0; target && i < target->ParamCount(); ++i) {
        if (const auto* p = target->GetParam(i); p && p->LinkedMap() != 0)
            trimsAMap = true;
    }

    // Kept entries are moved over in their old order, so rows still stand behind their window.
    std::vector<TemplateType> kept;
    kept.reserve(entries.size());
    std::size_t i = 0;
    for (; i < entries.size(); ++i) {
        TemplateType& e = entries[i];
        bool keep = false;
        switch (e.kind) {
        case 'C':
        case 'T':
            keep = renumber(e, table, tableByName);
            break;
        case 'E':
            keep = renumber(e, param, paramByName);
            break;
        case 'R':
            keep = renumber(e, option, optionByName);
            break;
        case 'G':
        case 'I':
        case 'M':
            keep = renumber(e, map, mapByName);
            break;
        case 'X':
        case 'Y':
        case 'Z':
            keep = renumber(e, log, logByName);
            break;
        case 'D':
        case 'e':
            keep = false;
            break;
        case 'A':
            keep = target && target->HasDataStream();
            break;
        case 'L':
        case 'O':
            keep = hasOptions;
            break;
        case 'P':
            keep = hasParams;
            break;
        case 'V':
            keep = trimsAMap;
            break;
        // These kinds refer to no numbered item of a definition, so they survive any change of
        // definition with their index untouched.
        case 'N':
        case 'S':
        case 'a':
        case 'b':
            keep = true;
            break;
        default:
            // A kind this program does not know: it and all after it stay as they are.
            kept.insert(kept.end(), std::make_move_iterator(entries.begin() + long(i)),
                        std::make_move_iterator(entries.end()));
            entries = std::move(kept);
            return;
        }
        if (keep)
            kept.push_back(std::move(e));
    }
    entries = std::move(kept);
}

// --------------------------------------------------------------------------------------------
// Saving

std::string ZelkTemplate::NameOf(const TemplateType& e) const
{
    std::string name;
    // The index decides first, so the name saved is the one the current definition gives. The
    // stored name serves when there is no definition, no such item, or no item number for this
    // kind.
    if (definition) {
        switch (e.kind) {
        case 'C':
        case 'T':
            name = ItemName(definition->GetTable(e.index));
            break;
        case 'G':
        case 'I':
        case 'M':
            name = ItemName(definition->GetMap(e.index));
            break;
        case 'X':
        case 'Y':
            name = ItemName(definition->GetLog(e.index));
            break;
        case 'E':
            name = ItemName(definition->GetParam(e.index));
            break;
        case 'R':
            name = ItemName(definition->GetOption(e.index));
            break;
        default:
            break;
        }
    }
    return name.empty() ? e.name : name;
}

bool ZelkTemplate::WriteWindowEntry(const TemplateType& window, std::span<const TemplateType> rows)
{
    // The binding must exist and its session must be the default one, as SaveTemplate arranges
    // before the first call.
    model::DLLInterface& d = *dll;
    auto value = [&](uint16_t id, const void* data) {
        return d.InsertValue(id, data, DefaultSession);
    };
    // Only a pointer is passed, so a text ends at its first zero byte.
    auto text = [&](uint16_t id, const std::string& s) { return value(id, s.c_str()); };
    auto i32 = [&](uint16_t id, int32_t v) {
        const auto bytes = LittleEndianBytes<4>(static_cast<uint32_t>(v));
        return value(id, bytes.data());
    };
    auto f64 = [&](uint16_t id, double v) {
        const auto bytes = LittleEndianBytes<8>(std::bit_cast<uint64_t>(v));
        return value(id, bytes.data());
    };

    // Each window is inserted at the root, because the window before it left the session inside
    // itself. The insert and the open belong together: the values below go into the item opened
    // here.
    if (!d.GotoRoot(DefaultSession) || !d.InsertItemBlocks(WindowItem, 1, DefaultSession) ||
        !d.OpenItem(WindowItem, 65535, DefaultSession))
        return false;
    if (!i32(KindValue, static_cast<uint8_t>(window.kind)) ||
        !i32(StateValue, window.windowState) || !f64(LeftValue, window.left) ||
        !f64(RightValue, window.right) || !f64(TopValue, window.top) ||
        !f64(BottomValue, window.bottom))
        return false;

    // Most kinds finish inside this switch. 'L' and 'P' alone leave it by break and go on to write
    // rows, while kinds in the default branch have nothing beyond the common values.
    switch (window.kind) {
    case 'T': {
        const uint8_t narrow = static_cast<uint8_t>(window.viewOption & 0xFF);
        return value(NarrowValue, &narrow) && text(NameValue, NameOf(window));
    }
    case 'C':
    case 'M':
    case 'G':
    case 'I':
    case 'X':
    case 'Y':
        return text(NameValue, NameOf(window));
    case 'D':
        return text(NameValue, window.dashName);
    case 'O':
        return i32(OptionGroupValue, window.index);
    case 'a': {
        const auto bytes = LittleEndianBytes<2>(static_cast<uint16_t>(window.index));
        return value(WindowNumberValue, bytes.data());
    }
    case 'b':
        return text(KeyPathValue, window.keyPath);
    case 'L':
    case 'P':
        break;
    default:
        return true;
    }

    int32_t bookmark = -1;
    if (!d.AddBookMark(&bookmark, DefaultSession))
        return false;
    bool ok = true;
    // Each row starts from the bookmark on the window; otherwise the second row would be inserted
    // inside the first. The reader looks for rows there as well.
    for (const TemplateType& row : rows) {
        ok = d.GotoBookMark(bookmark) && d.InsertItemBlocks(RowItem, 1, DefaultSession) &&
             d.OpenItem(RowItem, 65535, DefaultSession) && text(NameValue, NameOf(row));
        if (ok && window.kind == 'P') {
            // The limits and display kind are written back from the position fields they were read
            // into. The rate is stored in one byte, so only its low 8 bits survive: 258 would be
            // written as 2.
            const uint8_t rate = static_cast<uint8_t>(model::TruncToInt(row.top));
            ok = f64(LowLimitValue, row.left) && f64(HighLimitValue, row.right) &&
                 value(RateValue, &rate) && i32(DisplayKindValue, model::TruncToInt(row.bottom));
        }
        if (!ok)
            break;
    }
    // RemoveBookMark stands first so that it runs even after a failed row; with ok in front, the
    // short circuit would skip it.
    return d.RemoveBookMark(bookmark) && ok;
}

bool ZelkTemplate::SaveTemplate(const std::string& path, const std::vector<TemplateType>& list)
{
    // Each window with the rows that follow it; rows of another window's kind, or with no
    // window before them, belong to nothing and are left out.
    struct Window
    {
        SaveOrder order;
        const TemplateType* window;
        std::span<const TemplateType> rows;
    };
    // The entries point into list and copy nothing, so list must stay unchanged until the last
    // window is written.
    std::vector<Window> windows;
    for (std::size_t i = 0; i < list.size();) {
        const TemplateType& e = list[i++];
        if (IsRow(e.kind))
            continue;
        const std::size_t first = i;
        const char rowKind = RowKindOf(e.kind);
        // For P E E L R T E this gives P with two rows, L with one and T with none, and the last E
        // is skipped by the test above. A row kind of 0 stops the loop at once.
        while (rowKind && i < list.size() && list[i].kind == rowKind)
            ++i;
        const SaveOrder order = SaveOrderOf(e);
        if (order.group >= 0)
            windows.push_back({order, &e, std::span(list).subspan(first, i - first)});
    }
    // Rows travel with their window and keep their order. The sort is stable, so windows with
    // equal keys, such as two 'S' windows, stay in the order of the list.
    std::stable_sort(windows.begin(), windows.end(),
                     [](const Window& a, const Window& b) { return a.order < b.order; });

    MakeBinding();
    int32_t handle = -1;
    if (!dll->NewSession(&handle) || handle < 0)
        return false;
    session = handle;

    // The extra byte keeps the type terminated even when all 8 characters are used. Without a
    // definition the type is written as an empty text and the version as five zero bytes.
    std::array<char, TypeSize + 1> type{};
    std::array<uint8_t, VersionSize> version{};
    if (definition) {
        const std::string_view text(definition->EcuType());
        std::copy_n(text.begin(), std::min(text.size(), TypeSize), type.begin());
        std::memcpy(version.data(), definition->EcuVersion(), VersionSize);
    }
    // The calls build on each other: the header values go into the item opened just before them.
    // The first failure stops the chain, and then no window is written and no file saved.
    bool ok = dll->SetDefaultSession(handle) && dll->GotoRoot(DefaultSession) &&
              dll->InsertItemBlocks(HeaderItem, 1, DefaultSession) &&
              dll->OpenItem(HeaderItem, 0, DefaultSession) &&
              dll->InsertValue(NameValue, type.data(), DefaultSession) &&
              dll->InsertValue(VersionValue, version.data(), DefaultSession);
    for (const Window& w : windows) {
        if (!ok)
            break;
        ok = WriteWindowEntry(*w.window, w.rows);
    }
    // The library writes beside the target and renames, so a failed save leaves the old file.
    ok = ok && dll->SaveSession(path, handle);
    // The session is closed after success and failure alike, and session is reset so that neither
    // MakeBinding nor the destructor closes it again.
    dll->CloseSession(handle);
    session = -1;
    return ok;
}

} // namespace qyr::files
