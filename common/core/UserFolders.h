#pragma once

// Where a program keeps the files it makes: its own folder when it may write there, else a
// folder of the user's. Both programs follow the same rule, each under its own name.
#include <string>
#include <string_view>

namespace qyr::core {

// Whether a file can be made in the folder: the test that counts, whatever the permission bits
// say (a read-only mount, a folder that is not there).
bool CanWriteIn(const std::string& folder);

// $XDG_DATA_HOME/qyr/<program>, else ~/.local/share/qyr/<program>; empty when neither is known.
// A relative XDG_DATA_HOME is ignored, as the base-directory rules say.
std::string UserDataFolder(std::string_view program);

// The folder the program's default folders go below: programDir when a file can be made there,
// else the user's data folder for the program (made when missing), else programDir.
std::string WritableBase(const std::string& programDir, std::string_view program);

} // namespace qyr::core
