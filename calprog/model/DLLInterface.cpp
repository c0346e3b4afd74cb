/*
 * Puts one thin wrapper around each call into the structured-file library. A wrapper asks Find for
 * the function pointer, makes the call and hands the result to a helper that decides what the user
 * sees: Reported, Silent and Found go by the library's error code, Fixed shows a text of the
 * wrapper's own. The code is read after the failed call, so no other library call may come between
 * the two. Apart from the constructor's warning, messages pass through ShowError, which a
 * file-wide counter can mute for a QuietScope.
 */
#include "calprog/model/DLLInterface.h"

#include "platform/os/MessageBox.h"

#include <algorithm>
#include <vector>

namespace qyr::model {

namespace {

using Procs = core::VelmoraProcs;

// Error codes of the library that a reader expects and that are never shown.
constexpr int32_t errTypeNotFound = 5;
constexpr int32_t errPastEnd = 6;
constexpr int32_t errValueNotFound = 7;
constexpr int32_t errTargetNotFound = 10;
constexpr int32_t errNoReference = 11;

// Number of QuietScope objects alive, shared by every DLLInterface. A count rather than a flag
// keeps nested scopes quiet until the outermost one ends. It has no lock, so scopes and wrappers
// must stay on one thread.
int quietDepth = 0;

void ShowError(std::string_view text)
{
    if (quietDepth > 0)
        return;
    qyr::os::ShowMessage(text, "Error", qyr::os::MsgIcon::Warning, qyr::os::MsgButtons::Ok);
}

// Accepts ASCII digits whatever the locale and, unlike std::isdigit, is well defined for a
// negative char.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

DLLInterface::DLLInterface() : DLLInterface("velmora")
{}

// Either binds a library or throws, so the other methods use the library pointer without testing
// it.
DLLInterface::DLLInterface(std::string_view libraryName)
    : library(core::VelmoraLibrary::Load(libraryName))
{
    if (library)
        return;
    // Goes straight to ShowMessage, so a living QuietScope does not mute it.
    qyr::os::ShowMessage("Cannot open the file 'Velmora.DLL'", "Warning", qyr::os::MsgIcon::Warning,
                         qyr::os::MsgButtons::Ok);
    throw DLLErr();
}

// The exports take item types, value identifiers and reference numbers as signed 16-bit
// numbers and compare them unsigned; the casts below only match the library's own types.
template <typename Fn> Fn DLLInterface::Find(Fn core::VelmoraProcs::*slot, const char* name)
{
    // The member pointer picks one entry of the function table, and Fn takes that entry's exact
    // signature. A null entry is reported by name and returned, and the wrappers' "fn &&" then
    // gives false without calling through it.
    Fn function = library->Procs().*slot;
    if (!function)
        ShowError(std::string("Cannot find DLL function call '") + name + "'");
    return function;
}

// For calls whose failures are all unexpected. GetLastVEStr shows nothing for code 0, so false can
// come back without a message.
bool DLLInterface::Reported(bool ok)
{
    if (!ok)
        GetLastVEStr();
    return ok;
}

// Drops only the message for the listed codes; the result is still false. A caller that must tell
// an expected outcome from a real failure has to ask GetLastVE before its next library call.
bool DLLInterface::Silent(bool ok, std::initializer_list<int32_t> codes)
{
    if (ok)
        return true;
    if (std::find(codes.begin(), codes.end(), GetLastVE()) == codes.end())
        GetLastVEStr();
    return false;
}

// Keeps "the call worked" apart from "the thing was there". Success gives true with found true, a
// listed code gives true with found false, and another code gives false with found false and a
// message.
bool DLLInterface::Found(bool ok, bool& found, std::initializer_list<int32_t> codes)
{
    found = ok;
    if (ok)
        return true;
    if (std::find(codes.begin(), codes.end(), GetLastVE()) != codes.end())
        return true;
    GetLastVEStr();
    return false;
}

// Does not ask for the library's error code, so the user sees the given text even when that code
// is 0.
bool DLLInterface::Fixed(bool ok, const char* text)
{
    if (!ok)
        ShowError(text);
    return ok;
}

bool DLLInterface::OpenSession(const std::string& fileName, int32_t* session)
{
    auto fn = Find(&Procs::OpenSession, "OpenSession");
    return fn && Reported(fn(fileName.c_str(), session));
}

bool DLLInterface::NewSession(int32_t* session)
{
    auto fn = Find(&Procs::NewSession, "NewSession");
    return fn && Reported(fn(session));
}

bool DLLInterface::CloseSession(int32_t session)
{
    auto fn = Find(&Procs::CloseSession, "CloseSession");
    return fn && Reported(fn(session));
}

bool DLLInterface::SaveSession(const std::string& fileName, int32_t session)
{
    auto fn = Find(&Procs::SaveSession, "SaveSession");
    return fn && Reported(fn(fileName.c_str(), session));
}

bool DLLInterface::SetDefaultSession(int32_t session)
{
    auto fn = Find(&Procs::SetDefaultSession, "SetDefaultSession");
    return fn && Reported(fn(session));
}

bool DLLInterface::GotoRoot(int32_t session)
{
    auto fn = Find(&Procs::GotoRoot, "GotoRoot");
    return fn && Reported(fn(session));
}

bool DLLInterface::FindLocalType(bool& found, uint16_t itemType, uint16_t valueId, const void* data,
                                 int32_t session)
{
    // Cleared before Find, because a missing export skips Found and would leave the caller's
    // variable unset.
    found = false;
    auto fn = Find(&Procs::FindLocalType, "FindLocalType");
    return fn && Found(fn(int16_t(itemType), int16_t(valueId), data, session), found,
                       {errTypeNotFound, errValueNotFound});
}

bool DLLInterface::GetItemCount(uint16_t itemType, uint16_t* count, int32_t session)
{
    auto fn = Find(&Procs::GetItemCount, "GetItemCount");
    return fn && Reported(fn(int16_t(itemType), count, session));
}

bool DLLInterface::OpenItem(uint16_t itemType, int32_t index, int32_t session)
{
    auto fn = Find(&Procs::OpenItem, "OpenItem");
    return fn && Silent(fn(int16_t(itemType), index, session), {errTypeNotFound});
}

bool DLLInterface::NextItem(int32_t session)
{
    auto fn = Find(&Procs::NextItem, "NextItem");
    // Stepping past the last item gives code 6, which is in the list, so a loop can run until
    // false. A real failure ends the same loop, but with a message.
    return fn && Silent(fn(session), {errPastEnd});
}

bool DLLInterface::CloseItem(int32_t session)
{
    auto fn = Find(&Procs::CloseItem, "CloseItem");
    return fn && Reported(fn(session));
}

bool DLLInterface::GetValueCount(uint16_t* count, int32_t session)
{
    auto fn = Find(&Procs::GetValueCount, "GetValueCount");
    return fn && Reported(fn(count, session));
}

bool DLLInterface::GetValueList(uint16_t* valueIds, int32_t session)
{
    auto fn = Find(&Procs::GetValueList, "GetValueList");
    // No length goes along, so the array must already have room for all identifiers of the current
    // item. Reading uint16_t storage as int16_t is allowed, as the two differ only in sign.
    return fn && Reported(fn(reinterpret_cast<int16_t*>(valueIds), session));
}

bool DLLInterface::GetValSize(uint16_t valueId, int32_t* size, int32_t session)
{
    auto fn = Find(&Procs::GetValSize, "GetValSize");
    return fn && Silent(fn(int16_t(valueId), size, session), {errValueNotFound});
}

bool DLLInterface::GetValue(uint16_t valueId, void* buffer, int32_t session)
{
    auto fn = Find(&Procs::GetValue, "GetValue");
    // The buffer's size is not passed either; GetText shows the order to follow, GetValSize first
    // and then a buffer of at least that size.
    return fn && Silent(fn(int16_t(valueId), buffer, session), {errValueNotFound});
}

bool DLLInterface::InsertItemBlocks(uint16_t itemType, uint16_t count, int32_t session)
{
    auto fn = Find(&Procs::InsertItemBlocks, "InsertItemBlocks");
    return fn && Reported(fn(int16_t(itemType), int16_t(count), session));
}

bool DLLInterface::InsertValue(uint16_t valueId, const void* data, int32_t session)
{
    auto fn = Find(&Procs::InsertValue, "InsertValue");
    return fn && Reported(fn(int16_t(valueId), data, session));
}

bool DLLInterface::InsertData(int32_t size, const void* data, int32_t session)
{
    auto fn = Find(&Procs::InsertData, "InsertData");
    return fn && Fixed(fn(size, data, session), "Error inserting data block");
}

bool DLLInterface::InsertDataSpace(int32_t size, uint8_t** data, int32_t session)
{
    auto fn = Find(&Procs::InsertDataSpace, "InsertDataSpace");
    // The export writes a void pointer, so a local takes it and is cast afterwards. The caller's
    // pointer becomes null on every failure, a missing export included.
    void* space = nullptr;
    const bool ok = fn && Fixed(fn(size, &space, session), "Error inserting data block");
    *data = ok ? static_cast<uint8_t*>(space) : nullptr;
    return ok;
}

bool DLLInterface::Provides(const char* name) const
{
    return library->Export(name) != nullptr;
}

bool DLLInterface::GotoReference(bool& found, uint16_t referenceNo, int32_t session)
{
    // Cleared first for the same reason as in FindLocalType.
    found = false;
    auto fn = Find(&Procs::GotoReference, "GotoReference");
    return fn &&
           Found(fn(int16_t(referenceNo), session), found, {errTargetNotFound, errNoReference});
}

bool DLLInterface::AddBookMark(int32_t* bookmark, int32_t session)
{
    auto fn = Find(&Procs::AddBookMark, "AddBookMark");
    return fn && Fixed(fn(bookmark, session), "Error adding bookmark");
}

bool DLLInterface::GotoBookMark(int32_t bookmark)
{
    auto fn = Find(&Procs::GotoBookMark, "GotoBookMark");
    return fn && Fixed(fn(bookmark), "Error finding bookmark");
}

bool DLLInterface::RemoveBookMark(int32_t bookmark)
{
    auto fn = Find(&Procs::RemoveBookMark, "RemoveBookMark");
    return fn && Fixed(fn(bookmark), "Error removing bookmark");
}

bool DLLInterface::CreateReference(int32_t bookmark, int32_t referenceNo, int32_t valueId,
                                   int32_t session)
{
    auto fn = Find(&Procs::CreateReference, "CreateReference");
    return fn && Fixed(fn(bookmark, referenceNo, valueId, session), "Error creating reference");
}

bool DLLInterface::GetParentTID(uint16_t* itemType, int32_t* index, int32_t session)
{
    auto fn = Find(&Procs::GetParentTID, "GetParentTID");
    return fn && Fixed(fn(itemType, index, session), "Error obtaining parent TID");
}

int32_t DLLInterface::GetLastVE()
{
    auto fn = Find(&Procs::GetLastVE, "GetLastVE");
    // Without the export Find shows its own message, and the 0 makes GetLastVEStr and
    // LastErrorText act as if there were no error.
    return fn ? fn() : 0;
}

DLLInterface::QuietScope::QuietScope()
{
    ++quietDepth;
}

DLLInterface::QuietScope::~QuietScope()
{
    --quietDepth;
}

std::string DLLInterface::LastErrorText()
{
    if (GetLastVE() == 0)
        return {};
    // Read from the table without Find, so a missing text export gives an empty string instead of
    // a message.
    auto fn = library->Procs().GetLastVEStr;
    const char* text = fn ? fn() : nullptr;
    return text ? text : "";
}

void DLLInterface::GetLastVEStr()
{
    if (GetLastVE() == 0)
        return;
    auto fn = Find(&Procs::GetLastVEStr, "GetLastVEStr");
    if (!fn)
        return;
    const char* text = fn();
    // A null pointer must not reach the string_view parameter. A nonzero code without a text still
    // brings up a box, with an empty text.
    ShowError(text ? text : "");
}

bool DLLInterface::GetText(uint16_t valueId, std::string& text, int32_t session)
{
    int32_t size = 0;
    // A negative size is refused here because the cast to size_t below would turn it into a huge
    // allocation.
    if (!GetValSize(valueId, &size, session) || size < 0)
        return false;
    // One spare byte so that even an empty value has a buffer to be copied into.
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    if (!GetValue(valueId, buffer.data(), session))
        return false;
    // A text stored without its terminating zero ends at the value's size.
    auto end = buffer.begin() + size;
    // Stops at the first zero or at the size: the four bytes "AB" and two zeros give "AB", while
    // the three bytes "ABC" without a zero give all three.
    text.assign(buffer.begin(), std::find(buffer.begin(), end, '\0'));
    return true;
}

// Expects a one-digit major number, a separator and then the minor digits. The outputs are written
// only after every check has passed, so a failure leaves them as they were.
bool DLLInterface::GetVVersion(uint16_t& major, uint16_t& minor)
{
    auto fn = Find(&Procs::GetVVersion, "GetVVersion");
    if (!fn)
        return false;
    const char* text = fn();
    std::string_view version = text ? text : "";
    if (version.size() < 3 || !IsDigit(version[0]))
        return false;
    // At most four characters are taken, so the minor number is at most 9999 and fits 16 bits. The
    // length check above ensures at least one. "1.75" gives 75 and "1.7" gives 7, not 70; a letter
    // among the four fails the call.
    std::string_view minorText = version.substr(2, 4);
    if (!std::all_of(minorText.begin(), minorText.end(), IsDigit))
        return false;
    uint16_t number = 0;
    for (char c : minorText)
        number = static_cast<uint16_t>(number * 10 + (c - '0'));
    major = static_cast<uint16_t>(version[0] - '0');
    minor = number;
    return true;
}

} // namespace qyr::model
