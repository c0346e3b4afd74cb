#pragma once

#include "Session.h"

#include <string>

// Reference items (type 112) and the integrity check. Each sets the library's error code.
namespace velmora {

constexpr ItemType kReferenceItem = 112;

bool GotoReference(TSession& session, uint16_t refNo);
bool CreateReference(TSession& session, BookmarkId bookmark, int32_t refNo, int32_t keyID);
bool CheckRefdValue(TSession& session, ValueID keyID, uint16_t& count, const char* newData);
bool GetRefdValue(TSession& session, ValueID keyID, BookmarkId* bookmarks);
bool CheckIntegrity(TSession& session);
bool SaveWithAbsRefs(TSession& session, const std::string& fileName);

} // namespace velmora
