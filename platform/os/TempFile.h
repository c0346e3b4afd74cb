#pragma once

#include <string>
#include <string_view>

namespace qyr::os {

// The temp folder: $TMPDIR when set, else /tmp.
std::string TempFolder();

// Creates a new, empty file in the temp folder whose name starts with prefix and returns its
// path; the caller removes it. Returns an empty text when no file could be made.
std::string MakeTempFile(std::string_view prefix);

} // namespace qyr::os
