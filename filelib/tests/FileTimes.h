#pragma once

// The times of files for the tests of the checks that compare them.
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace velmora::test {

// Returns once the coarse clock that file times are taken from has passed the file's change
// time, so that a change made now moves it (within one step of that clock it would not).
inline void PassChangeTime(const std::string& path)
{
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0)
        return;
    timespec now = {};
    while (clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
           (now.tv_sec < st.st_ctim.tv_sec ||
            (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec <= st.st_ctim.tv_nsec)))
        ;
}

} // namespace velmora::test
