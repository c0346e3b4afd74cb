#pragma once

#include "common/core/VelmoraBinding.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace qyr::model {

// Thrown when the structured-file library cannot be loaded. It carries nothing: the user has
// already been told.
class DLLErr
{
};

// The calibration program's binding to the structured-file library. One object serves one
// file operation: it holds the library (the table both programs share) while it lives, and
// checks each export at every call, so a library without an export still serves the
// operations that do not need it. Every wrapper shows failures to the user in the program's
// style and returns false; outcomes a reader expects (no such type, value or reference, the
// end of an item block) stay silent.
//
// Sessions are 32-bit handles (-1: the default session); item types and value identifiers
// are 16-bit; bookmarks are 32-bit ids.
class DLLInterface
{
public:
    // Shows "Cannot open the file 'Velmora.DLL'" and throws DLLErr when the library is missing.
    DLLInterface();
    DLLInterface(const DLLInterface&) = delete;
    DLLInterface& operator=(const DLLInterface&) = delete;

    bool OpenSession(const std::string& fileName, int32_t* session);
    bool NewSession(int32_t* session);
    bool CloseSession(int32_t session);
    bool SaveSession(const std::string& fileName, int32_t session);
    bool SetDefaultSession(int32_t session);
    bool GotoRoot(int32_t session);
    // True with found = false when no child item of the type holds the value.
    bool FindLocalType(bool& found, uint16_t itemType, uint16_t valueId, const void* data,
                       int32_t session);
    bool GetItemCount(uint16_t itemType, uint16_t* count, int32_t session);
    bool OpenItem(uint16_t itemType, int32_t index, int32_t session);
    bool NextItem(int32_t session);
    bool CloseItem(int32_t session);
    bool GetValueCount(uint16_t* count, int32_t session);
    bool GetValueList(uint16_t* valueIds, int32_t session);
    bool GetValSize(uint16_t valueId, int32_t* size, int32_t session);
    bool GetValue(uint16_t valueId, void* buffer, int32_t session);
    bool InsertItemBlocks(uint16_t itemType, uint16_t count, int32_t session);
    bool InsertValue(uint16_t valueId, const void* data, int32_t session);
    bool InsertData(int32_t size, const void* data, int32_t session);
    // A data block of size bytes that the caller writes through *data afterwards, instead of
    // making the bytes elsewhere for InsertData to copy; *data holds until the block is replaced
    // or its item or session goes.
    bool InsertDataSpace(int32_t size, uint8_t** data, int32_t session);
    // Whether the loaded library exports the call (a library of an older version lacks the
    // newer ones); says nothing when it does not.
    bool Provides(const char* name) const;
    // True with found = false when the item has no such reference or its target is missing.
    bool GotoReference(bool& found, uint16_t referenceNo, int32_t session);
    bool AddBookMark(int32_t* bookmark, int32_t session);
    bool GotoBookMark(int32_t bookmark);
    bool RemoveBookMark(int32_t bookmark);
    bool CreateReference(int32_t bookmark, int32_t referenceNo, int32_t valueId, int32_t session);
    bool GetParentTID(uint16_t* itemType, int32_t* index, int32_t session);
    // The library's error code; 0 when it cannot be asked.
    int32_t GetLastVE();
    // Shows the library's text for its error code, unless the code is 0.
    void GetLastVEStr();
    // The library's text for its error code (with the file and the reason where it knows
    // them), without showing it; empty when the code is 0.
    std::string LastErrorText();

    // While one lives (on the UI thread), the wrappers show nothing: a caller that reports a
    // failure itself, once and naming the file, reads LastErrorText instead.
    class QuietScope
    {
    public:
        QuietScope();
        ~QuietScope();
        QuietScope(const QuietScope&) = delete;
        QuietScope& operator=(const QuietScope&) = delete;
    };

    // A text value of the current item; the string is left alone on failure.
    bool GetText(uint16_t valueId, std::string& text, int32_t session);
    // The library's version "1.75" as 1 and 75.
    bool GetVVersion(uint16_t& major, uint16_t& minor);

protected:
    // Binds a library with the same exports under another name (tests use stand-ins).
    explicit DLLInterface(std::string_view libraryName);

private:
    template <typename Fn> Fn Find(Fn core::VelmoraProcs::*slot, const char* name);
    bool Reported(bool ok);
    bool Silent(bool ok, std::initializer_list<int32_t> codes);
    bool Found(bool ok, bool& found, std::initializer_list<int32_t> codes);
    bool Fixed(bool ok, const char* text);

    std::shared_ptr<const core::VelmoraLibrary> library;
};

} // namespace qyr::model
