/*
 * Moves a calibration image between memory and two file forms. A structured file is a tree of
 * typed items in a library session: the readers and the writer steer the library's current item
 * through it, opening a child, copying its block and closing it again. Reading gives up by
 * exception, which the public function turns into false, while writing passes false up a chain of
 * calls. A legacy file has no such tree and is read front to back, with region and log block
 * lengths coming from the image.
 */
#include "calprog/model/CalibrationImageFile.h"

#include "calprog/model/DLLInterface.h"
#include "calprog/model/SameText.h"
#include "calprog/model/detail/VelmoraValues.h"
#include "common/core/LittleEndian.h"
#include "filelib/VelmoraIds.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

namespace qyr::model {

namespace {

using namespace velmoravalues;

using namespace velmora::ids;
using namespace velmora::ids::ecu;

constexpr std::streamoff LegacyHeaderSize = 256;
// Six bytes of units, two flag bytes and two 4-byte floats fill offsets 0 to 15, which leaves 128
// for the spare bytes; the record's spare array must not be larger.
constexpr std::size_t LegacyUserRecordSize = 144;

// --------------------------------------------------------------------------------------------
// Reading

// Ends the read of a calibration that does not fit its definition.
struct BadCalibration
{
};

// Lets the read helpers go without a status of their own: a false library result unwinds to
// ReadVelmoraCal, and the Session closes on the way.
void Need(bool ok)
{
    if (!ok)
        throw BadCalibration();
}

// Bytes of the current item's data block as the library hands them over: the data's own
// length, which a block can give differently in an earlier size value.
std::optional<int32_t> DataLength(DLLInterface& dll)
{
    int32_t length = 0;
    // A negative length counts as unknown, since ReadNotes converts the result to an unsigned
    // size.
    if (!dll.GetValSize(BlockBytesId, &length, DefaultSession) || length < 0)
        return std::nullopt;
    return length;
}

// The data block of the current item into bytes, which must be exactly its size.
void ReadBlock(DLLInterface& dll, std::span<uint8_t> bytes)
{
    // GetValue gets an address and no capacity, so both sizes have to match before it is called.
    // For a 4096-byte span, a block stating 4096 but delivering 5000 is refused here instead of
    // running past the end.
    const auto size = I32(dll, BlockSizeId);
    Need(size && *size == static_cast<int32_t>(bytes.size()));
    const auto length = DataLength(dll);
    Need(length && *length == static_cast<int32_t>(bytes.size()));
    uint8_t none = 0;
    Need(dll.GetValue(BlockBytesId, bytes.empty() ? &none : bytes.data(), DefaultSession));
}

// Opens child `index` of the type of the current item; the library would clamp an index past
// the last child to the last one, so the count is checked first.
void OpenChild(DLLInterface& dll, uint16_t type, int index)
{
    uint16_t count = 0;
    Need(dll.GetItemCount(type, &count, DefaultSession) && index < count);
    Need(dll.OpenItem(type, index, DefaultSession));
}

int RootCount(DLLInterface& dll, uint16_t type)
{
    uint16_t count = 0;
    Need(dll.GotoRoot(DefaultSession) && dll.GetItemCount(type, &count, DefaultSession));
    return count;
}

// Starting at the root makes the open independent of where the last step stopped, which is why the
// loops below may leave their last item open.
void OpenFromRoot(DLLInterface& dll, uint16_t type, int index)
{
    Need(dll.GotoRoot(DefaultSession));
    OpenChild(dll, type, index);
}

void ReadRegions(DLLInterface& dll, IniMap<Stdcom>& image)
{
    const int regions = image.RegionBlockCount();
    for (int i = 0; i < regions; ++i) {
        OpenFromRoot(dll, RegionType, i);
        OpenChild(dll, DataBlockType, 0);
        ReadBlock(dll, image.RegionData(i));
        std::ranges::copy(image.RegionData(i), image.RegionReference(i).begin());
        // The states block is a sibling of the data block. Without this close it would be looked
        // for among the data block's children.
        Need(dll.CloseItem(DefaultSession));
        OpenChild(dll, StatesBlockType, 0);
        ReadBlock(dll, image.RegionStates(i));
    }
}

User* FindUser(const Ini<Stdcom>& definition, const std::string& name)
{
    for (int i = 0; i < definition.UserCount(); ++i) {
        User* user = definition.GetUser(i);
        if (user && SameText(user->Name(), name))
            return user;
    }
    return nullptr;
}

// Matches by name, so the file may list the scalars in another order or hold fewer or more than
// the definition. Names without a match are skipped, and a value the item lacks leaves the user's
// present setting.
void ReadUserScalars(DLLInterface& dll, const Ini<Stdcom>& definition)
{
    const int count = RootCount(dll, UserScalarType);
    for (int k = 0; k < count; ++k) {
        OpenFromRoot(dll, UserScalarType, k);
        const auto name = Text(dll, NameId);
        User* user = name ? FindUser(definition, *name) : nullptr;
        if (!user || user->IsVariable())
            continue;
        if (auto fp = U8(dll, DecimalsId))
            user->SetShowDecimals(*fp);
        if (auto units = Text(dll, UnitsId))
            user->SetUnits(*units);
        // A multiplier of 0 would turn every typed value into raw 0.
        if (auto multiplier = F64(dll, MultiplierId); multiplier && float(*multiplier) != 0.0f)
            user->SetMultiplier(static_cast<float>(*multiplier));
        if (auto offset = F64(dll, OffsetId))
            user->SetOffset(static_cast<float>(*offset));
        user->SetEnabled(1);
    }
}

void ReadLogs(DLLInterface& dll, IniMap<Stdcom>& image)
{
    const Ini<Stdcom>& definition = *image.Definition();
    const int present = RootCount(dll, LogType);
    // The smaller count decides. With 8 channels defined and 5 in the file, channels 0 to 4 are
    // read and 5 to 7 keep what the image held.
    for (int j = 0; j < definition.LogCount() && j < present; ++j) {
        OpenFromRoot(dll, LogType, j);
        OpenChild(dll, DataBlockType, 0);
        ReadBlock(dll, image.LogValues(j));
        Need(dll.CloseItem(DefaultSession));
        OpenChild(dll, StatesBlockType, 0);
        ReadBlock(dll, image.LogStates(j));
        // Back to the channel item, because an extended channel's targets item is its child, next
        // to the two blocks just read.
        Need(dll.CloseItem(DefaultSession));
        if (!definition.GetLog(j)->Extended())
            continue;
        OpenChild(dll, LogTargetsType, 0);
        OpenChild(dll, DataBlockType, 0);
        ReadBlock(dll, image.LogTargets(j));
        Need(dll.CloseItem(DefaultSession));
        OpenChild(dll, StatesBlockType, 0);
        ReadBlock(dll, image.LogExtra(j));
    }
}

// The notes are the block of the notes item's 135 child when it has one, else its own.
void ReadNotes(DLLInterface& dll, IniMap<Stdcom>& image)
{
    // Without a notes item the image's notes are left alone; an item without bytes, by contrast,
    // sets empty notes.
    if (RootCount(dll, NotesType) == 0)
        return;
    OpenFromRoot(dll, NotesType, 0);
    uint16_t children = 0;
    Need(dll.GetItemCount(DataBlockType, &children, DefaultSession));
    if (children > 0)
        OpenChild(dll, DataBlockType, 0);
    // Notes without their bytes are empty notes, not a calibration that does not fit.
    std::vector<char> bytes;
    const auto size = I32(dll, BlockSizeId);
    const auto length = size && *size > 0 ? DataLength(dll) : std::nullopt;
    if (length && *length > 0) {
        bytes.resize(std::size_t(*length));
        if (!dll.GetValue(BlockBytesId, bytes.data(), DefaultSession))
            bytes.clear();
    }
    image.SetNotes(std::string_view(bytes.data(), bytes.size()));
}

void ReadStrings(DLLInterface& dll, IniMap<Stdcom>& image)
{
    const int count = RootCount(dll, StringType);
    for (int i = 0; i < count; ++i) {
        OpenFromRoot(dll, StringType, i);
        image.SetString(Text(dll, NameId).value_or(""), Text(dll, TextId).value_or(""));
    }
}

// Closes the session however the operation ends.
class Session
{
public:
    explicit Session(DLLInterface& dll) : dll(dll) {}
    ~Session()
    {
        // The handle is still -1 when no session was obtained, and then there is nothing to close.
        if (handle >= 0)
            dll.CloseSession(handle);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Open(const std::string& fileName)
    {
        // Success is judged by the handle, which starts at -1, and not by the call's result. If
        // making the session the default fails, the handle is kept and the destructor still closes
        // it.
        dll.OpenSession(fileName, &handle);
        return handle >= 0 && dll.SetDefaultSession(handle);
    }
    bool New() { return dll.NewSession(&handle) && dll.SetDefaultSession(handle); }
    int32_t Handle() const { return handle; }

private:
    DLLInterface& dll;
    int32_t handle = -1;
};

// --------------------------------------------------------------------------------------------
// Writing

// Builds the session of one calibration; every step reports whether the library took it.
class Writer
{
public:
    Writer(DLLInterface& dll, const IniMap<Stdcom>& image) : dll(dll), image(image) {}

    bool Build()
    {
        // Stops at the first false, so no further item is added after a failed call and the
        // library's error can still be fetched. Header goes first because it relies on a new
        // session standing at its root; the other steps go there themselves.
        return Header() && Regions() && UserScalars() && Logs() && Notes() && Strings();
    }

private:
    bool Root() { return dll.GotoRoot(DefaultSession); }
    bool Open(uint16_t type, int index) { return dll.OpenItem(type, index, DefaultSession); }
    bool Close() { return dll.CloseItem(DefaultSession); }
    bool Insert(uint16_t type, int count)
    {
        return dll.InsertItemBlocks(type, static_cast<uint16_t>(count), DefaultSession);
    }
    bool Value(uint16_t id, const void* data) { return dll.InsertValue(id, data, DefaultSession); }
    bool Double(uint16_t id, double value)
    {
        std::array<uint8_t, 8> bytes{};
        core::StoreF64LE(bytes.data(), value);
        return Value(id, bytes.data());
    }
    bool Data(std::span<const uint8_t> bytes)
    {
        static const uint8_t none = 0;
        return dll.InsertData(static_cast<int32_t>(bytes.size()),
                              bytes.empty() ? &none : bytes.data(), DefaultSession);
    }
    // A child block of the current item holding one data block.
    bool Block(uint16_t type, std::span<const uint8_t> bytes)
    {
        // Index 65535 lies past the last child, and the library clamps such an index to the last
        // one, here the block just inserted. The close makes the parent current again, so two
        // calls in a row produce siblings.
        return Insert(type, 1) && Open(type, 65535) && Data(bytes) && Close();
    }

    bool Header()
    {
        const Ini<Stdcom>& definition = *image.Definition();
        // Six zeroed bytes for five copied ones keep the text terminated even when the version
        // uses all five.
        std::array<char, 6> version{};
        std::memcpy(version.data(), definition.EcuVersion(), 5);
        return Insert(HeaderType, 1) && Open(HeaderType, 0) &&
               Value(NameId, definition.EcuType()) && Value(VersionId, version.data()) && Close();
    }

    bool Regions()
    {
        const int regions = image.RegionBlockCount();
        if (regions == 0)
            return true;
        if (!Root() || !Insert(RegionType, regions))
            return false;
        for (int i = 0; i < regions; ++i) {
            if (!Root() || !Open(RegionType, i) || !Block(DataBlockType, image.RegionData(i)) ||
                !Block(StatesBlockType, image.RegionStates(i)))
                return false;
        }
        return true;
    }

    // Variable scalars take their values from options of the calibration and are not saved.
    bool UserScalars()
    {
        const Ini<Stdcom>& definition = *image.Definition();
        for (int i = 0; i < definition.UserCount(); ++i) {
            const User* user = definition.GetUser(i);
            if (!user || user->IsVariable())
                continue;
            const uint8_t fp = user->ShowsDecimals() ? 1 : 0;
            // Inserted one at a time and opened as the last, because skipped scalars make i differ
            // from the item's index: with user 1 variable, users 0 and 2 become items 0 and 1.
            if (!Root() || !Insert(UserScalarType, 1) || !Open(UserScalarType, 65535) ||
                !Value(DecimalsId, &fp) || !Value(NameId, user->Name().c_str()) ||
                !Value(UnitsId, user->Units().c_str()) ||
                !Double(MultiplierId, user->Multiplier()) || !Double(OffsetId, user->Offset()))
                return false;
        }
        return true;
    }

    bool Logs()
    {
        const Ini<Stdcom>& definition = *image.Definition();
        const int logs = image.LogBlockCount();
        if (logs == 0)
            return true;
        if (!Root() || !Insert(LogType, logs))
            return false;
        for (int j = 0; j < logs; ++j) {
            if (!Root() || !Open(LogType, j) || !Block(DataBlockType, image.LogValues(j)) ||
                !Block(StatesBlockType, image.LogStates(j)))
                return false;
            const Log* log = definition.GetLog(j);
            if (!log || !log->Extended())
                continue;
            if (!Insert(LogTargetsType, 1) || !Open(LogTargetsType, 0) ||
                !Block(DataBlockType, image.LogTargets(j)) ||
                !Block(StatesBlockType, image.LogExtra(j)))
                return false;
        }
        return true;
    }

    bool Notes()
    {
        const std::string notes = image.Notes();
        if (notes.empty())
            return true;
        const auto* bytes = reinterpret_cast<const uint8_t*>(notes.data());
        // Written straight into the notes item; ReadNotes finds no child there and reads the
        // item's own block.
        return Root() && Insert(NotesType, 1) && Open(NotesType, 0) &&
               Data(std::span(bytes, notes.size()));
    }

    bool Strings()
    {
        const int count = image.StringCount();
        if (count == 0)
            return true;
        if (!Root() || !Insert(StringType, count))
            return false;
        for (int i = 0; i < count; ++i) {
            if (!Root() || !Open(StringType, i) || !Value(NameId, image.StringKey(i).c_str()) ||
                !Value(TextId, image.StringValue(i).c_str()))
                return false;
        }
        return true;
    }

    DLLInterface& dll;
    const IniMap<Stdcom>& image;
};

// --------------------------------------------------------------------------------------------
// Legacy records

// A short read overwrites only the bytes it delivered, so the record goes through its bytes.
void ReadUserRecord(std::istream& in, UserScalarRecord& record)
{
    std::array<uint8_t, LegacyUserRecordSize> bytes{};
    // Filled from the record first, so bytes the file lacks return unchanged. If only 10 bytes are
    // left, units, enabled and fp are new, while multiplier takes its two low bytes from the file
    // and keeps its two high ones.
    std::memcpy(bytes.data(), record.units.data(), 6);
    bytes[6] = record.enabled;
    bytes[7] = record.fp;
    core::StoreF32LE(&bytes[8], record.multiplier);
    core::StoreF32LE(&bytes[12], record.offset);
    std::memcpy(&bytes[16], record.spare.data(), record.spare.size());
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    std::memcpy(record.units.data(), bytes.data(), 6);
    record.enabled = bytes[6];
    record.fp = bytes[7];
    record.multiplier = core::LoadF32LE(&bytes[8]);
    record.offset = core::LoadF32LE(&bytes[12]);
    std::memcpy(record.spare.data(), &bytes[16], record.spare.size());
}

bool ReadBytes(std::istream& in, std::span<uint8_t> bytes)
{
    if (bytes.empty())
        return true;
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return in.gcount() == std::streamsize(bytes.size());
}

// No lengths are read from the file, so the order values, states, targets, extra and the image's
// sizes alone decide which bytes belong where.
bool ReadLegacyLog(std::istream& in, IniMap<Stdcom>& image, int j)
{
    const Log* log = image.Definition()->GetLog(j);
    if (!ReadBytes(in, image.LogValues(j)) || !ReadBytes(in, image.LogStates(j)))
        return false;
    if (!log || !log->Extended())
        return true;
    return ReadBytes(in, image.LogTargets(j)) && ReadBytes(in, image.LogExtra(j));
}

} // namespace

bool ReadVelmoraCal(IniMap<Stdcom>& image, const std::string& fileName)
{
    try {
        DLLInterface dll;
        // Declared after the library object, so it is destroyed first and can still close its
        // handle through it.
        Session session(dll);
        if (!session.Open(fileName))
            return false;
        ReadRegions(dll, image);
        ReadUserScalars(dll, *image.Definition());
        ReadLogs(dll, image);
        ReadNotes(dll, image);
        ReadStrings(dll, image);
        return true;
    } catch (const BadCalibration&) {
        return false;
    } catch (const DLLErr&) {
        return false;
    }
}

bool ReadLegacyCal(IniMap<Stdcom>& image, std::istream& in)
{
    // An earlier read may have left the stream failed, and seeking would then do nothing.
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    if (!in || length < LegacyHeaderSize)
        return false;
    in.seekg(LegacyHeaderSize);
    for (int i = 0; i < image.RegionBlockCount(); ++i) {
        if (!ReadBytes(in, image.RegionData(i)))
            return false;
        std::ranges::copy(image.RegionData(i), image.RegionReference(i).begin());
        if (!ReadBytes(in, image.RegionStates(i)))
            return false;
    }
    const Ini<Stdcom>& definition = *image.Definition();
    // A file ending among these records is not refused here; the next non-empty log block then
    // comes up short and the loop below accepts the file.
    for (int i = 0; i < definition.UserCount() && i < IniMap<Stdcom>::UserScalarRecords; ++i)
        ReadUserRecord(in, image.UserScalarRecordAt(i));
    for (int j = 0; j < image.LogBlockCount(); ++j) {
        // A file cut short among the log blocks was written by an older program: take it.
        if (!ReadLegacyLog(in, image, j))
            return true;
    }
    return ReadLegacyNotes(image, in);
}

bool ReadLegacyNotes(IniMap<Stdcom>& image, std::istream& in)
{
    // The extra parentheses keep this from being parsed as a function declaration. The buffer
    // iterators skip no whitespace, so the bytes arrive as stored.
    std::string notes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    image.SetNotesBlock(notes);
    return true;
}

bool WriteVelmoraCal(const IniMap<Stdcom>& image, const std::string& fileName,
                     std::string* libraryError)
{
    try {
        DLLInterface dll;
        Session session(dll);
        if (!session.New())
            return false;
        Writer writer(dll, image);
        // The file name is first used here, after the whole session has been built, so a failed
        // build does not touch an existing file.
        if (writer.Build() && dll.SaveSession(fileName, session.Handle()))
            return true;
        // Read before the session closes: closing it clears the library's error.
        if (libraryError)
            *libraryError = dll.LastErrorText();
        return false;
    } catch (const DLLErr&) {
        return false;
    }
}

} // namespace qyr::model
