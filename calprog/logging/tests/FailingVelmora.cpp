// A stand-in of the structured-file library for the log writer's tests: it passes every call on
// to the real library beside it and fails the call numbered by FailAtCall, with the error code
// given, so a test can stop the writer at any step and see what it does next.
#include <dlfcn.h>

#include <cstdint>
#include <string>

namespace {

struct State
{
    void* real = nullptr;
    int calls = 0;
    int failAt = 0;
    int32_t code = 0;
    bool failed = false;
    int32_t lastCode = 0; // the code of the last call, while it is ours
    std::string after;    // the calls made after the failure
    std::string text;
};

State& S()
{
    static State state;
    return state;
}

template <typename Fn> Fn Real(const char* name)
{
    State& s = S();
    if (!s.real) {
        Dl_info info{};
        dladdr(reinterpret_cast<void*>(&S), &info);
        std::string path = info.dli_fname ? info.dli_fname : "";
        path = path.substr(0, path.rfind('/') + 1) + "libvelmora.so";
        s.real = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    return s.real ? reinterpret_cast<Fn>(dlsym(s.real, name)) : nullptr;
}

// Counts the call; false when it is the one to fail.
bool Pass(const char* name)
{
    State& s = S();
    ++s.calls;
    if (s.failed)
        s.after += std::string(name) + " ";
    s.lastCode = 0;
    if (s.calls != s.failAt)
        return true;
    s.failed = true;
    s.lastCode = s.code;
    return false;
}

#define FORWARD(name, params, args)                                                                \
    extern "C" bool name params                                                                    \
    {                                                                                              \
        if (!Pass(#name))                                                                          \
            return false;                                                                          \
        auto fn = Real<bool(*) params>(#name);                                                     \
        return fn && fn args;                                                                      \
    }

} // namespace

extern "C" {

void FailAtCall(int call, int32_t code)
{
    S().calls = 0;
    S().failAt = call;
    S().code = code;
    S().failed = false;
    S().after.clear();
}

int CallCount()
{
    return S().calls;
}

const char* CallsAfterFailure()
{
    return S().after.c_str();
}

int32_t GetLastVE()
{
    if (S().lastCode != 0)
        return S().lastCode;
    auto fn = Real<int32_t (*)()>("GetLastVE");
    return fn ? fn() : 0;
}

const char* GetLastVEStr()
{
    if (S().lastCode != 0) {
        S().text = "Stand-in failure " + std::to_string(S().lastCode);
        return S().text.c_str();
    }
    auto fn = Real<const char* (*)()>("GetLastVEStr");
    return fn ? fn() : "";
}

} // extern "C"

FORWARD(NewSession, (int32_t * handle), (handle))
FORWARD(CloseSession, (int32_t handle), (handle))
FORWARD(SaveSession, (const char* fileName, int32_t handle), (fileName, handle))
FORWARD(SetDefaultSession, (int32_t handle), (handle))
FORWARD(GotoRoot, (int32_t handle), (handle))
FORWARD(GetItemCount, (int16_t type, uint16_t* count, int32_t handle), (type, count, handle))
FORWARD(OpenItem, (int16_t type, int32_t index, int32_t handle), (type, index, handle))
FORWARD(CloseItem, (int32_t handle), (handle))
FORWARD(InsertItemBlocks, (int16_t type, int16_t count, int32_t handle), (type, count, handle))
FORWARD(InsertValue, (int16_t id, const void* data, int32_t handle), (id, data, handle))
FORWARD(InsertData, (int32_t size, const void* data, int32_t handle), (size, data, handle))
FORWARD(InsertDataSpace, (int32_t size, void** data, int32_t handle), (size, data, handle))
FORWARD(AddBookMark, (int32_t * bookmark, int32_t handle), (bookmark, handle))
FORWARD(RemoveBookMark, (int32_t bookmark), (bookmark))
FORWARD(CreateReference, (int32_t bookmark, int32_t refNo, int32_t keyId, int32_t handle),
        (bookmark, refNo, keyId, handle))
