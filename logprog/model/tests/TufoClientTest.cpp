// The FTP client's hold on libcurl, seen in a process of its own that ends as the program does.
#include "logprog/model/TufoClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* Libcurl = "libcurl.so.4";

bool LibcurlLoaded()
{
    // A look that holds nothing: the handle it takes is given back at once.
    void* handle = ::dlopen(Libcurl, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

// Registered before the client is first made, so run after the destructors of what it made.
void ReportAtExit()
{
    ::_exit(LibcurlLoaded() ? 0 : 1);
}

} // namespace

// libcurl is never cleaned up globally, so it must not be closed under what it set up either.
TEST(TufoClient, LibcurlStaysLoadedToTheEndOfTheProcess)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atexit(ReportAtExit);
        {
            qyr::logmodel::TufoClient client(qyr::logmodel::TufoLogin{});
        }
        if (!LibcurlLoaded())
            ::_exit(2);
        std::exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << Libcurl << " cannot be loaded here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << Libcurl << " was closed before the process ended";
}
