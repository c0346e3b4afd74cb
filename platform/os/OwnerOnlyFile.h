#pragma once

// Small secrets kept out of the settings store: a file beside the store that only the user
// may read, so an exported settings subtree never carries it. It is trusted only when it is a
// plain file of the user's, not a symbolic link, and closed to everyone else; it is written
// through the atomic save with mode 0600 whatever the file mask.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qyr::os {

// name in the folder of Registry::DefaultPath().
std::string BesideSettingsStore(std::string_view name);

// The file's first maxBytes bytes; nothing when it is absent or not safe to trust.
std::optional<std::string> ReadOwnerOnlyFile(const std::string& path, size_t maxBytes);

// Replaces the file's content with bytes, mode 0600.
bool WriteOwnerOnlyFile(const std::string& path, std::string_view bytes,
                        std::string* error = nullptr);

} // namespace qyr::os
