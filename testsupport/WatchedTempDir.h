#pragma once

// The folder for the files of a test that expects the library to watch them: a file rewritten
// in place is then told as "rewritten" whatever its times say. Where the test temp folder is on
// a file system not known to be local (the /tmp of a plain container is an overlay; a FUSE
// mount), the program rightly checks such a file by its times alone, and says so; those tests
// then run on a local file system of this machine instead.
#include "platform/os/LocalFileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace qyr::tests {

// The test temp folder where it is on a local file system, else the first one of the user's
// run-time folder, /dev/shm and /var/tmp that is and can be written; the test temp folder where
// none is. Ends with "/", as ::testing::TempDir() does.
inline std::string WatchedTempDir()
{
    static const std::string folder = [] {
        std::vector<std::string> candidates = {::testing::TempDir()};
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
            candidates.push_back(std::string(runtime) + "/");
        candidates.push_back("/dev/shm/");
        candidates.push_back("/var/tmp/");
        for (const std::string& candidate : candidates)
            if (qyr::os::KnownLocalFileSystem(candidate) &&
                ::access(candidate.c_str(), W_OK | X_OK) == 0)
                return candidate;
        return candidates.front();
    }();
    return folder;
}

} // namespace qyr::tests
