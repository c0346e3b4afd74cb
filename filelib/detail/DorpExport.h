#pragma once

#include "filelib/Session.h"

#include <cstdint>
#include <string>

// Display files of the Dorp displays: the display setup's sources, pages and fields as they
// are, and one display item for every channel, standard channel, list or other item the setup
// reaches through its references, with references written as the target's name (and, in
// version 2.00, its display item number).
namespace velmora {

// ExportSession's formats 10 (v1.00) and 17 (v2.00). False with the search's error 5 when the
// session has no display setup item, with error 0 when the setup has no page (item 105), with
// error 1 when the file cannot be written (an earlier file then stays whole).
bool ExportDorpV1(const std::string& fileName, TSession& session);
bool ExportDorpV2(const std::string& fileName, TSession& session);

// The display item code (value 1040) of an item type.
uint16_t DorpItemCode(ItemType type, bool version2);

} // namespace velmora
