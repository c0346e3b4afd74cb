#pragma once

// What the dump and programming jobs share with the core: the kinds of query they put in the
// core's query table, what the core makes of their replies and failures, and the bytes their
// transfers speak.

#include "seriallink/SerialLink.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qyr::link {

using os::LParam;
using os::WParam;

class LinkHost;

enum class QueryKind : uint8_t
{
    UserQuery,
    DumpSize,
    DumpBlock,
    DumpAbort,
    DumpExit,
    DumpListen, // nothing sent: a block that may still be on its way is waited for
    IspHandshake,
    IspGo,
    IspBlock,
};

constexpr bool IsDumpQuery(QueryKind kind)
{
    return kind == QueryKind::DumpSize || kind == QueryKind::DumpBlock ||
           kind == QueryKind::DumpAbort || kind == QueryKind::DumpExit ||
           kind == QueryKind::DumpListen;
}

// The core's query table as a job sees it. A job's queries are sent in turn with the user's.
class BulkQueries
{
public:
    virtual ~BulkQueries() = default;
    virtual bool Full() const = 0;
    virtual void Queue(std::vector<uint8_t> bytes, size_t replyLength, QueryKind kind) = 0;
};

// What a job made of a reply to one of its queries. Good: the core counts a good reply and
// schedules on. Bad: a bad reply. Refused: a bad reply that the core also reports to the
// status windows (an error reply if it is one, and a verify failure).
enum class ReplyVerdict : uint8_t
{
    Good,
    Bad,
    Refused,
};

// What happens to a job's query that timed out or met a line event.
enum class FailedQuery : uint8_t
{
    Drop,      // removed; the job has queued or will queue what comes next
    SendAgain, // stays queued and goes again as it is
    WaitAgain, // stays queued, but nothing is sent: only the answer is waited for again
};

namespace bulk {

constexpr size_t kDumpBlock = 256;
constexpr uint8_t kGo = 'G';
constexpr uint8_t kResend = 'f';
constexpr uint8_t kAbort = 'Z';
constexpr uint8_t kExit = 'X';

inline uint8_t Sum8(const uint8_t* bytes, size_t count)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    return sum;
}

// The rate and parity the port had before a transfer switched it.
void RestorePort(LinkHost& host, uint32_t savedBaud, char savedParity);

} // namespace bulk
} // namespace qyr::link
