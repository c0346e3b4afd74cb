#pragma once

// A fresh settings store in memory for one test, named through QYR_REGISTRY so that the code
// under test opens it as the user's store.
#include <cstdlib>
#include <string>

namespace qyr::logmodel::test {

class LogTestStore
{
public:
    LogTestStore()
    {
        static int count = 0;
        if (const char* old = std::getenv("QYR_REGISTRY"))
            previous_ = old;
        path_ = "memory:logmodel" + std::to_string(++count);
        ::setenv("QYR_REGISTRY", path_.c_str(), 1);
    }
    ~LogTestStore()
    {
        if (previous_.empty())
            ::unsetenv("QYR_REGISTRY");
        else
            ::setenv("QYR_REGISTRY", previous_.c_str(), 1);
    }
    LogTestStore(const LogTestStore&) = delete;
    LogTestStore& operator=(const LogTestStore&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

} // namespace qyr::logmodel::test
