// A stand-in for the structured-file library that holds one item with lookup-table points
// (children of type 108 with a raw value 1025 and an engineering value 1031), for reading a
// lookup table through the binding. Only the exports that reading needs are here.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Point
{
    int16_t raw;
    double value;
};

struct State
{
    std::vector<Point> points;
    int missingAt = -1; // the point whose engineering value is missing
    int cursor = -1;    // -1: the item itself, else the open point
    int32_t lastError = 0;
    std::string log;
};

State& S()
{
    static State state;
    return state;
}

bool Result(int32_t error)
{
    S().lastError = error;
    return error == 0;
}

} // namespace

extern "C" {

void StubSetPoints(const int16_t* raws, const double* values, int32_t count, int32_t missingAt)
{
    S() = State();
    for (int32_t i = 0; i < count; ++i)
        S().points.push_back({raws[i], values[i]});
    S().missingAt = missingAt;
}

const char* StubLog()
{
    return S().log.c_str();
}

bool GetItemCount(uint16_t type, uint16_t* count, int32_t /*session*/)
{
    S().log += "GetItemCount " + std::to_string(type) + "\n";
    *count = type == 108 && S().cursor < 0 ? static_cast<uint16_t>(S().points.size()) : 0;
    return Result(0);
}

bool OpenItem(uint16_t type, int32_t index, int32_t /*session*/)
{
    S().log += "OpenItem " + std::to_string(type) + " " + std::to_string(index) + "\n";
    if (type != 108 || S().cursor >= 0 || S().points.empty())
        return Result(5);
    S().cursor = 0;
    return Result(0);
}

bool NextItem(int32_t /*session*/)
{
    S().log += "NextItem\n";
    if (S().cursor < 0 || S().cursor + 1 >= static_cast<int>(S().points.size()))
        return Result(6);
    ++S().cursor;
    return Result(0);
}

bool GetValue(uint16_t id, void* buffer, int32_t /*session*/)
{
    const int at = S().cursor;
    if (at < 0 || (id == 1031 && at == S().missingAt))
        return Result(7);
    if (id == 1025) {
        std::memcpy(buffer, &S().points[at].raw, 2);
        return Result(0);
    }
    if (id == 1031) {
        std::memcpy(buffer, &S().points[at].value, 8);
        return Result(0);
    }
    return Result(7);
}

int32_t GetLastVE()
{
    return S().lastError;
}

} // extern "C"
