#pragma once

// The files a target feeds its reader live in memory, and the structured-file library stays
// loaded for the whole run so its coverage counters stay with it.
#include "logprog/model/VelmoraImport.h"
#include "platform/os/TempFile.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qyr::fuzz {

// A file name in /dev/shm where there is one (else the temp folder), unique to this process.
inline std::string MemoryFileName(const std::string& stem, const std::string& extension)
{
    const std::string shm = "/dev/shm";
    const std::string base = std::filesystem::is_directory(shm) ? shm : qyr::os::TempFolder();
    return base + "/" + stem + std::to_string(getpid()) + extension;
}

// Loads the structured-file library, or ends the run naming the target.
inline void KeepVelmoraLoaded(const char* target)
{
    if (!qyr::logmodel::LoadVelmora()) {
        std::fprintf(stderr, "%s: cannot load the structured-file library\n", target);
        std::abort();
    }
}

} // namespace qyr::fuzz
