/*
 * Loads the structured-file library at run time and wraps its exports in typed calls. LoadVelmora
 * checks the list of used exports, copies the library's table into the shared procs and pushes the
 * library onto loads; FreeVelmora pops one load and copies the table again or clears it. The vlm
 * wrappers mostly go through Call, which answers false while a variable is empty, and the Get and
 * Put helpers for numbers and text build on GetValSize, GetValue and InsertValue. Opening,
 * creating, closing and saving a session also update the record of which file it belongs to. The
 * shared state has no locking, so the calls must stay on one thread.
 */
#include "logprog/model/VelmoraImport.h"

#include "common/core/LittleEndian.h"
#include "logprog/model/FileIdentity.h"
#include "platform/os/MessageBox.h"
#include "platform/os/WholeFile.h"

#include <bit>
#include <memory>
#include <vector>

namespace qyr::logmodel {

namespace {

// Kept as a copy of the table of the newest entry in loads, and empty while loads is empty. Only
// LoadVelmora and FreeVelmora assign it.
VelmoraProcs procs;
// One entry per load still held; loads of one library share it.
std::vector<std::shared_ptr<const core::VelmoraLibrary>> loads;

// The exports the program calls, in the order they are checked. The table binds the others
// to nothing.
constexpr const char* usedExports[] = {
    "OpenSession",
    "NewSession",
    "CloseSession",
    "SaveSession",
    "SaveSessionOver", // replaces only the file looked at
    "ExportSession",
    "SetDefaultSession",
    "GetFileType",
    "CheckRefdValue",
    "GetRefdValue",
    "GetParentTID",
    "GotoRoot",
    "GetTypeCount",
    "GetTypeList",
    "GetItemCount",
    "OpenItem",
    "NextItem",
    "PreviousItem",
    "CloseItem",
    "FindLocalType",
    "CopyBlocks",
    "CreateReference",
    "GotoReference",
    "GetValue",
    "GetValSize",
    "GetValuePtr",
    "InsertItemBlocks",
    "InsertValue",
    "InsertData",
    "DeleteItem",
    "DeleteCurrentItem",
    "DeleteValue",
    "AddBookMark",
    "GotoBookMark",
    "RemoveBookMark",
    "BuildFexxRecordTable",
    "GetCheckSum",
    "GetVVersion",
    "GetLastVE",
    "GetLastVEStr",
};

} // namespace

// The reference stays valid across loads and frees, but the variables behind it change with them.
// A caller that copies a pointer out must not use it after the load has been released.
const VelmoraProcs& Velmora()
{
    return procs;
}

bool LoadVelmora()
{
    return LoadVelmora("Velmora");
}

bool LoadVelmora(std::string_view name)
{
    auto library = core::VelmoraLibrary::Load(name);
    if (!library)
        return false;
    // Every used export is checked here once, so no caller meets an empty variable later.
    for (const char* used : usedExports) {
        // The check runs before procs and loads are touched, so a refused library leaves an
        // earlier load bound as it was. The local pointer gives the refused one up on return.
        if (!library->Export(used)) {
            os::ShowMessage(std::string("Cannot find ") + used + " function in VELMORA library.",
                            "Error", os::MsgIcon::Error, os::MsgButtons::Ok);
            return false;
        }
    }
    // The newest load is the one in use: after loading A and then B, the wrappers call B. The
    // table is copied before the move, which leaves library null.
    procs = library->Procs();
    loads.push_back(std::move(library));
    return true;
}

bool FreeVelmora()
{
    // A free without a matching load is accepted and answers true, so this result does not show a
    // miscounted owner.
    if (loads.empty())
        return true;
    // Loads form a stack, and the newest goes whichever owner calls. With A and then B held, the
    // first free leaves A bound.
    loads.pop_back();
    // The variables follow the load still held, or empty with the last.
    procs = loads.empty() ? VelmoraProcs{} : loads.back()->Procs();
    return true;
}

bool VelmoraLoaded()
{
    return !loads.empty();
}

namespace vlm {

namespace {

// Calls a bound export, or answers false while the library is not loaded.
template <typename Fn, typename... Args> bool Call(Fn fn, Args... args)
{
    // Arguments are taken by value, which is why the wrappers pass the addresses of variables that
    // receive a result.
    return fn ? fn(args...) : false;
}

// Reads a value of exactly size bytes, at most 8. The stored size is asked first because GetValue
// is given no buffer length and a longer value would run past the array. A 4-byte value asked for
// as 2 bytes answers false, and value is assigned last, so a failure leaves it as it was.
bool GetFixed(uint16_t valueId, int size, uint64_t& value, SessionHandle session)
{
    int32_t stored = 0;
    if (!GetValSize(valueId, stored, session) || stored != size)
        return false;
    uint8_t bytes[8] = {};
    if (!GetValue(valueId, bytes, session))
        return false;
    // Assembled from single bytes, so the result does not depend on the machine's byte order: 34
    // 12 with size 2 gives 0x1234.
    value = core::LoadLE(bytes, size_t(size));
    return true;
}

// InsertValue is told no length, so size only decides how many bytes are filled and the rest stay
// zero. The caller has to choose the width that belongs to valueId.
bool PutFixed(uint16_t valueId, int size, uint64_t value, SessionHandle session)
{
    uint8_t bytes[8] = {};
    core::StoreLE(bytes, size_t(size), value);
    return InsertValue(valueId, bytes, session);
}

} // namespace

bool OpenSession(const std::string& fileName, SessionHandle& session)
{
    // Which file the name stood for, so that a save under it can tell another file put there.
    const OpenedFileIdentity identity(fileName);
    if (!Call(procs.OpenSession, fileName.c_str(), &session))
        return false;
    // The identity was taken before the library opened the file, but it can be tied to the session
    // only now that the handle is known.
    identity.Opened(session);
    return true;
}

bool NewSession(SessionHandle& session)
{
    if (!Call(procs.NewSession, &session))
        return false;
    // Drops whatever was recorded under this handle number, so a session that came from no file
    // does not inherit the identity of an earlier one.
    ForgetSessionFiles(session);
    return true;
}

bool CloseSession(SessionHandle session)
{
    // The record goes first and regardless of the result, so after a failed close the session has
    // no remembered file either.
    ForgetSessionFiles(session);
    return Call(procs.CloseSession, session);
}

bool SaveSession(const std::string& fileName, SessionHandle session)
{
    if (!Call(procs.SaveSession, fileName.c_str(), session))
        return false;
    // Done only after a successful save; a failed one leaves the earlier record standing.
    RememberSavedFile(session, fileName);
    return true;
}

bool SaveSessionOver(const std::string& fileName, int replaced, SessionHandle session)
{
    if (!Call(procs.SaveSessionOver, fileName.c_str(), replaced, session))
        return false;
    RememberSavedFile(session, fileName);
    return true;
}

bool ExportSession(const std::string& fileName, int16_t format, SessionHandle session)
{
    return Call(procs.ExportSession, fileName.c_str(), format, session);
}

bool SetDefaultSession(SessionHandle session)
{
    return Call(procs.SetDefaultSession, session);
}

bool GetFileType(int16_t& fileType, SessionHandle session)
{
    return Call(procs.GetFileType, &fileType, session);
}

// The exports take identifiers as signed 16-bit numbers. The cast keeps the bits, so 40000 is
// passed as -25536; the other wrappers with such casts do the same.
bool CheckRefdValue(uint16_t valueId, uint16_t& count, const char* newData, SessionHandle session)
{
    return Call(procs.CheckRefdValue, static_cast<int16_t>(valueId), &count, newData, session);
}

// The library is not told how long bookmarks is, so the caller must size it first; CheckRefdValue
// gives a count.
bool GetRefdValue(uint16_t valueId, int32_t* bookmarks, SessionHandle session)
{
    return Call(procs.GetRefdValue, static_cast<int16_t>(valueId), bookmarks, session);
}

bool GetParentTID(uint16_t& itemType, int32_t& index, SessionHandle session)
{
    return Call(procs.GetParentTID, &itemType, &index, session);
}

bool GotoRoot(SessionHandle session)
{
    return Call(procs.GotoRoot, session);
}

bool GetTypeCount(uint16_t& count, SessionHandle session)
{
    return Call(procs.GetTypeCount, &count, session);
}

// No length goes along here either: types has to be sized beforehand, for which GetTypeCount gives
// the number.
bool GetTypeList(int16_t* types, SessionHandle session)
{
    return Call(procs.GetTypeList, types, session);
}

// A failed call also gives 0, so a loop over the count simply does not run, but a caller cannot
// tell a failure from an absence.
uint16_t GetItemCount(uint16_t itemType, SessionHandle session)
{
    uint16_t count = 0;
    if (!Call(procs.GetItemCount, static_cast<int16_t>(itemType), &count, session))
        return 0;
    return count;
}

bool OpenItem(uint16_t itemType, int32_t index, SessionHandle session)
{
    return Call(procs.OpenItem, static_cast<int16_t>(itemType), index, session);
}

bool NextItem(SessionHandle session)
{
    return Call(procs.NextItem, session);
}

bool PreviousItem(SessionHandle session)
{
    return Call(procs.PreviousItem, session);
}

bool CloseItem(SessionHandle session)
{
    return Call(procs.CloseItem, session);
}

bool FindLocalType(uint16_t itemType, uint16_t valueId, const void* data, SessionHandle session)
{
    return Call(procs.FindLocalType, static_cast<int16_t>(itemType), static_cast<int16_t>(valueId),
                data, session);
}

bool CopyBlocks(SessionHandle source, SessionHandle destination)
{
    return Call(procs.CopyBlocks, source, destination);
}

bool CreateReference(int32_t bookmark, int32_t referenceNo, int32_t valueId, SessionHandle session)
{
    return Call(procs.CreateReference, bookmark, referenceNo, valueId, session);
}

bool GotoReference(uint16_t referenceNo, SessionHandle session)
{
    return Call(procs.GotoReference, static_cast<int16_t>(referenceNo), session);
}

// Nothing limits how much is written to buffer. Ask GetValSize first, as GetFixed and GetText do.
bool GetValue(uint16_t valueId, void* buffer, SessionHandle session)
{
    return Call(procs.GetValue, static_cast<int16_t>(valueId), buffer, session);
}

bool GetValSize(uint16_t valueId, int32_t& size, SessionHandle session)
{
    return Call(procs.GetValSize, static_cast<int16_t>(valueId), &size, session);
}

// Hands out a pointer instead of filling a buffer; the length has to come from GetValSize.
bool GetValuePtr(uint16_t valueId, void*& data, SessionHandle session)
{
    return Call(procs.GetValuePtr, static_cast<int16_t>(valueId), &data, session);
}

bool InsertItemBlocks(uint16_t itemType, uint16_t count, SessionHandle session)
{
    return Call(procs.InsertItemBlocks, static_cast<int16_t>(itemType), static_cast<int16_t>(count),
                session);
}

bool InsertValue(uint16_t valueId, const void* data, SessionHandle session)
{
    return Call(procs.InsertValue, static_cast<int16_t>(valueId), data, session);
}

bool InsertData(int32_t size, const void* data, SessionHandle session)
{
    return Call(procs.InsertData, size, data, session);
}

bool DeleteItem(uint16_t itemType, int32_t index, SessionHandle session)
{
    return Call(procs.DeleteItem, static_cast<int16_t>(itemType), index, session);
}

bool DeleteCurrentItem(SessionHandle session)
{
    return Call(procs.DeleteCurrentItem, session);
}

bool DeleteValue(uint16_t valueId, SessionHandle session)
{
    return Call(procs.DeleteValue, static_cast<int16_t>(valueId), session);
}

bool AddBookMark(int32_t& bookmark, SessionHandle session)
{
    return Call(procs.AddBookMark, &bookmark, session);
}

bool GotoBookMark(int32_t bookmark)
{
    return Call(procs.GotoBookMark, bookmark);
}

bool RemoveBookMark(int32_t bookmark)
{
    return Call(procs.RemoveBookMark, bookmark);
}

bool BuildFexxRecordTable(uint16_t loggerType, int64_t* result, SessionHandle session)
{
    return Call(procs.BuildFexxRecordTable, static_cast<int16_t>(loggerType), result, session);
}

bool GetCheckSum(uint8_t* sum, SessionHandle session)
{
    return Call(procs.GetCheckSum, sum, session);
}

std::string GetVVersion()
{
    // Both an unbound export and a null answer end as empty text, since building a std::string
    // from null is not allowed. The result is a copy, so it does not depend on the library's
    // memory.
    const char* text = procs.GetVVersion ? procs.GetVVersion() : nullptr;
    return text ? text : "";
}

// 0 also stands for a library that is not loaded; VelmoraLoaded tells the two apart.
int32_t GetLastVE()
{
    return procs.GetLastVE ? procs.GetLastVE() : 0;
}

std::string GetLastVEStr()
{
    const char* text = procs.GetLastVEStr ? procs.GetLastVEStr() : nullptr;
    return text ? text : "";
}

// Call it straight after the failed open, because another library call in between may replace the
// last error text. The reasons are tried in order: the system's, the library's, then a fixed
// sentence, so the message always carries one.
std::string OpenFailure(const std::string& fileName)
{
    std::string reason = os::ReadProblem(fileName);
    if (reason.empty())
        reason = GetLastVEStr();
    if (reason.empty())
        reason = "The file could not be opened";
    return os::FileAndReason(fileName, reason);
}

bool GetU8(uint16_t valueId, uint8_t& value, SessionHandle session)
{
    uint64_t v = 0;
    if (!GetFixed(valueId, 1, v, session))
        return false;
    value = static_cast<uint8_t>(v);
    return true;
}

bool GetU16(uint16_t valueId, uint16_t& value, SessionHandle session)
{
    uint64_t v = 0;
    if (!GetFixed(valueId, 2, v, session))
        return false;
    value = static_cast<uint16_t>(v);
    return true;
}

bool GetI32(uint16_t valueId, int32_t& value, SessionHandle session)
{
    uint64_t v = 0;
    if (!GetFixed(valueId, 4, v, session))
        return false;
    // Narrowed to 32 bits before it becomes signed, so the bytes FF FF FF FF give -1 and not
    // 4294967295.
    value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

bool GetF64(uint16_t valueId, double& value, SessionHandle session)
{
    uint64_t v = 0;
    if (!GetFixed(valueId, 8, v, session))
        return false;
    // The bits are reinterpreted, not converted: 0x3FF0000000000000 becomes 1.0.
    value = std::bit_cast<double>(v);
    return true;
}

bool GetText(uint16_t valueId, std::string& value, SessionHandle session)
{
    int32_t size = 0;
    // A negative size is refused because the cast to size_t below would turn it into a huge
    // length. Size 0 is valid and gives an empty text.
    if (!GetValSize(valueId, size, session) || size < 0)
        return false;
    std::string text(static_cast<size_t>(size), '\0');
    if (size > 0 && !GetValue(valueId, text.data(), session))
        return false;
    // The stored text carries its terminating zero.
    if (auto end = text.find('\0'); end != std::string::npos)
        text.resize(end);
    // Assigned last, so a failed read leaves the caller's text alone. A stored "run" with its zero
    // has size 4 and arrives with length 3; a text without a zero is kept whole.
    value = std::move(text);
    return true;
}

bool PutU8(uint16_t valueId, uint8_t value, SessionHandle session)
{
    return PutFixed(valueId, 1, value, session);
}

bool PutU16(uint16_t valueId, uint16_t value, SessionHandle session)
{
    return PutFixed(valueId, 2, value, session);
}

bool PutI32(uint16_t valueId, int32_t value, SessionHandle session)
{
    // The cast to unsigned keeps -1 at 0xFFFFFFFF; widening it directly would set the upper 32
    // bits as well.
    return PutFixed(valueId, 4, static_cast<uint32_t>(value), session);
}

bool PutF64(uint16_t valueId, double value, SessionHandle session)
{
    return PutFixed(valueId, 8, std::bit_cast<uint64_t>(value), session);
}

bool PutText(uint16_t valueId, const std::string& value, SessionHandle session)
{
    // No length is passed, so only the terminating zero from c_str marks the end. GetText cuts at
    // the first zero in the same way.
    return InsertValue(valueId, value.c_str(), session);
}

} // namespace vlm

} // namespace qyr::logmodel
