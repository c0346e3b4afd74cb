#pragma once

// The log program's binding to the structured-file library: the library is loaded by name at
// run time and every export is looked up into one procedure variable named like it (the
// table both programs share). All other code reaches the library through these variables or
// the typed wrappers below.
//
// UI thread only: the library keeps one error code and one default session per process.
#include "common/core/VelmoraBinding.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qyr::logmodel {

using SessionHandle = int32_t;
// Handle -1 stands for the library's default session.
inline constexpr SessionHandle DefaultSession = -1;

// The procedure variables, one per export of the library (common/core/VelmoraBinding.h).
using VelmoraProcs = core::VelmoraProcs;

// The bound procedure variables; all empty while the library is not loaded.
const VelmoraProcs& Velmora();

// Loads the library ("Velmora", found beside the program first) and binds every export.
// Reference-counted: each owner calls LoadVelmora once and FreeVelmora once. False, with
// nothing changed, when the library cannot be loaded, or when it lacks an export the program
// calls (a message names the export).
bool LoadVelmora();
// The same for a library of that name or path (tests bind stand-ins).
bool LoadVelmora(std::string_view library);
// Releases one load; the last release unloads the library and empties every variable.
bool FreeVelmora();
// Whether at least one load is held.
bool VelmoraLoaded();

// Typed wrappers of the used exports. Item types and value identifiers are 16-bit; every one
// returns false (and does nothing) while the library is not loaded.
namespace vlm {

bool OpenSession(const std::string& fileName, SessionHandle& session);
bool NewSession(SessionHandle& session);
bool CloseSession(SessionHandle session);
bool SaveSession(const std::string& fileName, SessionHandle session);
// Replaces only the file held open as replaced (-1: only where the name names no file); see
// SaveOver (FileIdentity.h).
bool SaveSessionOver(const std::string& fileName, int replaced, SessionHandle session);
bool ExportSession(const std::string& fileName, int16_t format, SessionHandle session);
bool SetDefaultSession(SessionHandle session);
bool GetFileType(int16_t& fileType, SessionHandle session);
bool CheckRefdValue(uint16_t valueId, uint16_t& count, const char* newData, SessionHandle session);
bool GetRefdValue(uint16_t valueId, int32_t* bookmarks, SessionHandle session);
bool GetParentTID(uint16_t& itemType, int32_t& index, SessionHandle session);
bool GotoRoot(SessionHandle session);
bool GetTypeCount(uint16_t& count, SessionHandle session);
bool GetTypeList(int16_t* types, SessionHandle session);
// 0 when there is no child of the type.
uint16_t GetItemCount(uint16_t itemType, SessionHandle session);
// Index 65535 reaches the last child.
bool OpenItem(uint16_t itemType, int32_t index, SessionHandle session);
bool NextItem(SessionHandle session);
bool PreviousItem(SessionHandle session);
bool CloseItem(SessionHandle session);
// valueId 0: any child of the type.
bool FindLocalType(uint16_t itemType, uint16_t valueId, const void* data, SessionHandle session);
bool CopyBlocks(SessionHandle source, SessionHandle destination);
bool CreateReference(int32_t bookmark, int32_t referenceNo, int32_t valueId, SessionHandle session);
bool GotoReference(uint16_t referenceNo, SessionHandle session);
bool GetValue(uint16_t valueId, void* buffer, SessionHandle session);
bool GetValSize(uint16_t valueId, int32_t& size, SessionHandle session);
bool GetValuePtr(uint16_t valueId, void*& data, SessionHandle session);
bool InsertItemBlocks(uint16_t itemType, uint16_t count, SessionHandle session);
bool InsertValue(uint16_t valueId, const void* data, SessionHandle session);
bool InsertData(int32_t size, const void* data, SessionHandle session);
bool DeleteItem(uint16_t itemType, int32_t index, SessionHandle session);
bool DeleteCurrentItem(SessionHandle session);
bool DeleteValue(uint16_t valueId, SessionHandle session);
bool AddBookMark(int32_t& bookmark, SessionHandle session);
bool GotoBookMark(int32_t bookmark);
bool RemoveBookMark(int32_t bookmark);
bool BuildFexxRecordTable(uint16_t loggerType, int64_t* result, SessionHandle session);
bool GetCheckSum(uint8_t* sum, SessionHandle session);
// Empty when not loaded.
std::string GetVVersion();
int32_t GetLastVE();
std::string GetLastVEStr();
// After a failed open of fileName: "<file>: <reason>", the reason being the system's when the
// file cannot be read at all (a folder, no permission), else the library's text.
std::string OpenFailure(const std::string& fileName);

// Fixed values of the current block, read as the library stores them (least significant byte
// first). False, with the variable untouched, when the value is absent or of another size.
bool GetU8(uint16_t valueId, uint8_t& value, SessionHandle session);
bool GetU16(uint16_t valueId, uint16_t& value, SessionHandle session);
bool GetI32(uint16_t valueId, int32_t& value, SessionHandle session);
bool GetF64(uint16_t valueId, double& value, SessionHandle session);
bool GetText(uint16_t valueId, std::string& value, SessionHandle session);
bool PutU8(uint16_t valueId, uint8_t value, SessionHandle session);
bool PutU16(uint16_t valueId, uint16_t value, SessionHandle session);
bool PutI32(uint16_t valueId, int32_t value, SessionHandle session);
bool PutF64(uint16_t valueId, double value, SessionHandle session);
bool PutText(uint16_t valueId, const std::string& value, SessionHandle session);

} // namespace vlm

} // namespace qyr::logmodel
