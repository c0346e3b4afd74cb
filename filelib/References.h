#pragma once

#include "filelib/Session.h"

#include <span>
#include <string>
#include <vector>

// Reference items (type 112) and the integrity check. Each sets the library's error code.
namespace velmora {

constexpr ItemType kReferenceItem = 112;

bool GotoReference(TSession& session, uint16_t refNo);
bool CreateReference(TSession& session, BookmarkId bookmark, int32_t refNo, int32_t keyID);
bool CheckRefdValue(TSession& session, ValueID keyID, uint16_t& count, const char* newData);
bool GetRefdValue(TSession& session, ValueID keyID, BookmarkId* bookmarks);

// A reference item and the block holding it.
struct ReferenceSite
{
    int32_t block;
    int32_t item;
};
// Every reference item of the session, in the order the reference scans visit them: for
// many lookups in a session that does not change meanwhile, instead of a scan each.
std::vector<ReferenceSite> ReferenceSites(const TSession& session);
// Of the sites, the first block holding a reference item whose key keyID equals the current
// block's value (the block GetRefdValue would mark first); -1 when none does or the cursor is
// on the root. Sets no error code.
int32_t FirstReferringBlock(const TSession& session, ValueID keyID,
                            std::span<const ReferenceSite> sites);
bool CheckIntegrity(TSession& session);
bool SaveWithAbsRefs(TSession& session, const std::string& fileName);

} // namespace velmora
