// A stand-in for the structured-file library with the same exports, for the binding's tests.
// It keeps no tree: each export logs its call and succeeds, unless the test made it fail
// with a chosen error code. Values live in one flat table, so text reads behave for real.
// Built several times with different export lists to test missing exports.

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Everything the tests can script or inspect. Failures are kept by export name. The ids have their
// own list because the map sorts them, while GetValueList must report them in the order they were
// first set. The error text is kept here so that the pointer handed out stays valid after the
// call.
struct State
{
    int32_t lastError = 0;
    std::map<std::string, int32_t> failures;
    std::map<uint16_t, std::vector<uint8_t>> values;
    std::vector<uint16_t> order;
    std::string log;
    std::string version = "1.75";
    bool versionIsNull = false;
    std::string errorText;
};

// Built on first use and shared by all exports, so a test that needs a fresh start calls
// StubReset.
State& S()
{
    static State state;
    return state;
}

// Logs the call and applies a scripted failure; true when the export goes on.
bool Enter(const std::string& call)
{
    // The call is logged before the failure is looked up, so refused calls show in the log too. A
    // scripted failure stays in force until StubReset.
    State& s = S();
    s.log += call + "\n";
    // The export's name ends at the first space. A call without arguments has none, and substr
    // then takes the whole text.
    auto name = call.substr(0, call.find(' '));
    auto failure = s.failures.find(name);
    if (failure != s.failures.end()) {
        s.lastError = failure->second;
        return false;
    }
    return true;
}

// Success clears the last error, so GetLastVE reflects the latest call that went through Enter.
bool Done()
{
    S().lastError = 0;
    return true;
}

bool Fail(int32_t code)
{
    S().lastError = code;
    return false;
}

// Puts a space before each number, which also separates the export's name from its arguments for
// Enter. The wide type takes the 16-bit and 32-bit arguments in one list without narrowing.
std::string Args(std::initializer_list<long long> numbers)
{
    std::string text;
    for (long long n : numbers)
        text += " " + std::to_string(n);
    return text;
}

} // namespace

extern "C" {

// Control of the stand-in.
void StubReset()
{
    // Replaces the whole state, so pointers returned earlier by StubLog or GetLastVEStr must not
    // be used afterwards.
    S() = State();
}

void StubFail(const char* name, int32_t code)
{
    // The name must match the export exactly. GetLastVE, GetLastVEStr and GetVVersion do not go
    // through Enter, so they cannot be made to fail this way.
    S().failures[name] = code;
}

void StubSetValue(uint16_t id, const void* data, int32_t size)
{
    auto bytes = static_cast<const uint8_t*>(data);
    // An id is listed only once, so setting a value again replaces its bytes but keeps its place
    // in the order.
    if (!S().values.count(id))
        S().order.push_back(id);
    S().values[id].assign(bytes, bytes + size);
}

void StubSetVersion(const char* text)
{
    // A string cannot hold null, so a flag remembers that the version should be reported as null.
    S().versionIsNull = text == nullptr;
    S().version = text ? text : "";
}

const char* StubLog()
{
    // The pointer is good only until the next logged call, which may move the text.
    return S().log.c_str();
}

// The library's exports.
bool OpenSession(const char* fileName, int32_t* session)
{
    // No file is opened. The handle is always 7 here and 8 in NewSession, so the log shows which
    // kind of session later calls used. On failure the caller's variable is left untouched.
    if (!Enter(std::string("OpenSession ") + fileName))
        return false;
    *session = 7;
    return Done();
}

bool NewSession(int32_t* session)
{
    if (!Enter("NewSession"))
        return false;
    *session = 8;
    return Done();
}

bool CloseSession(int32_t session)
{
    // Done runs only when Enter succeeds; otherwise it would overwrite the scripted error code
    // with 0. The other one-line exports rely on the same order.
    return Enter("CloseSession" + Args({session})) && Done();
}

bool SaveSession(const char* fileName, int32_t session)
{
    return Enter(std::string("SaveSession ") + fileName + Args({session})) && Done();
}

bool SetDefaultSession(int32_t session)
{
    return Enter("SetDefaultSession" + Args({session})) && Done();
}

bool GotoRoot(int32_t session)
{
    return Enter("GotoRoot" + Args({session})) && Done();
}

bool FindLocalType(int16_t type, int16_t id, const void* data, int32_t session)
{
    // The data goes into the log as text, so it must end with a zero byte.
    return Enter("FindLocalType" + Args({type, id}) + " " + static_cast<const char*>(data) +
                 Args({session})) &&
           Done();
}

bool GetItemCount(int16_t type, uint16_t* count, int32_t session)
{
    if (!Enter("GetItemCount" + Args({type, session})))
        return false;
    *count = 3;
    return Done();
}

bool OpenItem(int16_t type, int32_t index, int32_t session)
{
    return Enter("OpenItem" + Args({type, index, session})) && Done();
}

bool NextItem(int32_t session)
{
    return Enter("NextItem" + Args({session})) && Done();
}

bool CloseItem(int32_t session)
{
    return Enter("CloseItem" + Args({session})) && Done();
}

bool GetValueCount(uint16_t* count, int32_t session)
{
    // This is the number of ids GetValueList will write, so a caller uses it to size the array.
    if (!Enter("GetValueCount" + Args({session})))
        return false;
    *count = static_cast<uint16_t>(S().order.size());
    return Done();
}

bool GetValueList(int16_t* ids, int32_t session)
{
    if (!Enter("GetValueList" + Args({session})))
        return false;
    // Writes every id without knowing the array's size. Ids above 32767 come out negative, because
    // the interface uses signed 16-bit ids.
    for (size_t i = 0; i < S().order.size(); ++i)
        ids[i] = static_cast<int16_t>(S().order[i]);
    return Done();
}

bool GetValSize(int16_t id, int32_t* size, int32_t session)
{
    if (!Enter("GetValSize" + Args({id, session})))
        return false;
    // The signed id converts back to the unsigned key, so -1 finds the value stored under 65535.
    auto value = S().values.find(id);
    if (value == S().values.end())
        return Fail(7);
    *size = static_cast<int32_t>(value->second.size());
    return Done();
}

bool GetValue(int16_t id, void* buffer, int32_t session)
{
    if (!Enter("GetValue" + Args({id, session})))
        return false;
    auto value = S().values.find(id);
    if (value == S().values.end())
        return Fail(7);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!value->second.empty())
        std::memcpy(buffer, value->second.data(), value->second.size());
    return Done();
}

bool InsertItemBlocks(int16_t type, int16_t count, int32_t session)
{
    return Enter("InsertItemBlocks" + Args({type, count, session})) && Done();
}

// Every inserted value is taken as a text.
bool InsertValue(int16_t id, const void* data, int32_t session)
{
    if (!Enter("InsertValue" + Args({id, session})))
        return false;
    // The ending zero is stored with the text, so "abc" takes 4 bytes and GetValSize reports 4.
    StubSetValue(id, data, static_cast<int32_t>(std::strlen(static_cast<const char*>(data)) + 1));
    return Done();
}

bool InsertData(int32_t size, const void*, int32_t session)
{
    // Only the size is logged; the data is neither read nor stored.
    return Enter("InsertData" + Args({size, session})) && Done();
}

bool GotoReference(int16_t number, int32_t session)
{
    return Enter("GotoReference" + Args({number, session})) && Done();
}

bool AddBookMark(int32_t* bookmark, int32_t session)
{
    if (!Enter("AddBookMark" + Args({session})))
        return false;
    *bookmark = 42;
    return Done();
}

bool GotoBookMark(int32_t bookmark)
{
    return Enter("GotoBookMark" + Args({bookmark})) && Done();
}

bool RemoveBookMark(int32_t bookmark)
{
    return Enter("RemoveBookMark" + Args({bookmark})) && Done();
}

bool CreateReference(int32_t bookmark, int32_t number, int32_t key, int32_t session)
{
    return Enter("CreateReference" + Args({bookmark, number, key, session})) && Done();
}

bool GetParentTID(uint16_t* type, int32_t* index, int32_t session)
{
    if (!Enter("GetParentTID" + Args({session})))
        return false;
    *type = 9;
    *index = 4;
    return Done();
}

int32_t GetLastVE()
{
    // Asking for the error is logged but does not go through Enter, so it leaves the code
    // unchanged and can be repeated.
    S().log += "GetLastVE\n";
    return S().lastError;
}

const char* GetLastVEStr()
{
    S().log += "GetLastVEStr\n";
    // The text is rebuilt on each call, so an earlier pointer is valid only until the next one.
    S().errorText = "Error code " + std::to_string(S().lastError) + ": stub error";
    return S().errorText.c_str();
}

const char* GetVVersion()
{
    return S().versionIsNull ? nullptr : S().version.c_str();
}

} // extern "C"
