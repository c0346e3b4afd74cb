#pragma once

// The exported interface of libvelmora.so: 54 plain functions with C linkage. Every function
// that takes a session takes its handle last (a negative handle means the default session);
// results are Boolean unless stated, and the reason for a false result is GetLastVE().
#include <cstdint>

extern "C" {

// Sessions
bool OpenSession(const char* fileName, int32_t* handle);
bool NewSession(int32_t* handle);
bool CloseSession(int32_t handle);
int32_t CancelSession(int32_t handle);
bool SaveSession(const char* fileName, int32_t handle);
// As SaveSession, replacing only the file the caller holds open as the descriptor replaced
// (negative: only where fileName names no file). Another file found there at the end is left
// in place and the save fails.
bool SaveSessionOver(const char* fileName, int32_t replaced, int32_t handle);
bool SetDefaultSession(int32_t handle);
bool GetFileType(int16_t* fileType, int32_t handle);
bool GetCheckSum(uint8_t* sum, int32_t handle);
bool ExportSession(const char* fileName, int16_t format, int32_t handle);

// Cursor
bool GotoRoot(int32_t handle);
bool GetTypeCount(uint16_t* count, int32_t handle);
bool GetTypeList(int16_t* types, int32_t handle);
bool GetItemCount(int16_t itemType, uint16_t* count, int32_t handle);
bool OpenItem(int16_t itemType, int32_t index, int32_t handle);
bool GotoItem(int32_t index, int32_t handle);
bool NextItem(int32_t handle);
bool PreviousItem(int32_t handle);
bool CloseItem(int32_t handle);
bool GetParentTID(uint16_t* itemType, int32_t* index, int32_t handle);
bool FindType(int16_t itemType, int16_t valueID, const void* data, int32_t handle);
bool FindLocalType(int16_t itemType, int16_t valueID, const void* data, int32_t handle);

// Values
bool GetValueCount(uint16_t* count, int32_t handle);
bool GetValueList(int16_t* valueIDs, int32_t handle);
bool GetValue(int16_t valueID, void* buffer, int32_t handle);
bool GetValSize(int16_t valueID, int32_t* size, int32_t handle);
bool CompareValues(int16_t valueID, const void* a, const void* b);
bool GetValuePtr(int16_t valueID, void** data, int32_t handle);
bool InsertValue(int16_t valueID, const void* data, int32_t handle);
bool InsertData(int32_t size, const void* data, int32_t handle);
// A blob of size bytes as InsertData stores it, its bytes left for the caller to write through
// *data (valid until the blob is replaced or its item or session goes).
bool InsertDataSpace(int32_t size, void** data, int32_t handle);
bool DeleteValue(int16_t valueID, int32_t handle);

// Structure
bool InsertItemBlocks(int16_t itemType, int16_t count, int32_t handle);
bool DeleteItemBlocks(int16_t itemType, int32_t handle);
bool DeleteItem(int16_t itemType, int32_t index, int32_t handle);
bool DeleteCurrentItem(int32_t handle);
bool CopyBlocks(int32_t source, int32_t destination);
bool CopyContents(int32_t source, int32_t destination);

// References and integrity
bool CreateReference(int32_t bookmark, int32_t refNo, int32_t keyID, int32_t handle);
bool GotoReference(int16_t refNo, int32_t handle);
bool CheckRefdValue(int16_t keyID, uint16_t* count, const char* newData, int32_t handle);
bool GetRefdValue(int16_t keyID, int32_t* bookmarks, int32_t handle);
bool CheckIntegrity(int32_t ignored, int32_t handle);
bool SaveWithAbsRefs(const char* fileName, int32_t handle);

// Bookmarks
bool AddBookMark(int32_t* bookmark, int32_t handle);
bool GotoBookMark(int32_t bookmark);
bool RemoveBookMark(int32_t bookmark);

// Logger support
bool BuildFexxRecordTable(int16_t loggerType, int64_t* result, int32_t handle);
bool ExportZokiPSession(const char* fileName, int32_t flash, int32_t extraSession,
                        int32_t setupSession);

// Utilities
int32_t GetLastVE();
const char* GetLastVEStr();
const char* GetVVersion();
int32_t Compress(const void* source, void* destination, int32_t length);
int32_t DeCompress(const void* source, void* destination, int32_t length);
}
