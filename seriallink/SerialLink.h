#pragma once

// The serial link library's interface as its callers see it: result codes, posted messages,
// link status codes and the exported functions (bound by name at run time).

#include "platform/os/WindowMessages.h"

#include <cstdint>

namespace qyr::link {

using os::WindowHandle;
using os::WM_USER;

// Results of the exported functions.
constexpr int32_t COMS_OK = 0;
constexpr int32_t COMS_BAD_READ_ADDRESS = 101;
constexpr int32_t COMS_SUBSCRIBERS_FULL = 102;
constexpr int32_t COMS_TABLE_FULL = 104;
constexpr int32_t COMS_READ_NOT_FOUND = 105;
constexpr int32_t COMS_BAD_PORT = 106; // callers test it; the library never returns it
constexpr int32_t COMS_BAD_PARITY = 107;
constexpr int32_t COMS_BAD_STOP_BITS = 108;
constexpr int32_t COMS_BAD_DATA_BITS = 109;
constexpr int32_t COMS_BAD_BAUD = 110;
constexpr int32_t COMS_OPEN_FAILED = 111;
constexpr int32_t COMS_ALREADY_OPEN = 112;
constexpr int32_t COMS_NOT_OPEN = 113;
constexpr int32_t COMS_COMMANDS_FULL = 114;
constexpr int32_t COMS_BAD_COMMAND = 115;
constexpr int32_t COMS_BAD_LOG = 116;
constexpr int32_t COMS_FLAGS_FULL = 117;
constexpr int32_t COMS_FLAG_NOT_FOUND = 118;
constexpr int32_t COMS_COMMAND_NOT_FOUND = 120;
constexpr int32_t COMS_GET_STATE_FAILED = 121;
constexpr int32_t COMS_SET_STATE_FAILED = 122;
constexpr int32_t COMS_QUERIES_FULL = 123;
constexpr int32_t COMS_BAD_QUERY_LENGTH = 124;
constexpr int32_t COMS_DUMP_RUNNING = 126;
constexpr int32_t COMS_BAD_DUMP_SELECTOR = 127;
constexpr int32_t COMS_POTBOXES_FULL = 128;
constexpr int32_t COMS_POTBOX_NOT_FOUND = 129;
constexpr int32_t COMS_ALREADY_PAUSED = 130;
constexpr int32_t COMS_NOT_PAUSED = 131;
constexpr int32_t COMS_NT_UNSUPPORTED = 132; // callers test it; the library never returns it
constexpr int32_t COMS_ISP_RUNNING = 133;
constexpr int32_t COMS_BAD_ISP_SELECTOR = 134;

// Messages the worker thread posts. wParam carries a 32-bit key zero-extended; receivers
// cast it back to int32_t.
constexpr uint32_t WM_LIVEVALUE = WM_USER + 101;
constexpr uint32_t WM_COMMANDDONE = WM_USER + 102;
constexpr uint32_t WM_LINKSTATUS = WM_USER + 103;
constexpr uint32_t WM_COMMANDFAILED = WM_USER + 104;
constexpr uint32_t WM_QUERYFAILED = WM_USER + 106;
constexpr uint32_t WM_QUERYDONE = WM_USER + 107;
constexpr uint32_t WM_DUMPPROGRESS = WM_USER + 108;
constexpr uint32_t WM_POTBOX = WM_USER + 109;
constexpr uint32_t WM_ISPPROGRESS = WM_USER + 110;

// wParam of WM_LINKSTATUS.
enum LinkStatus : int32_t
{
    LS_VERIFY_FAILURE = 500,
    LS_ONLINE = 501,
    LS_OFFLINE = 502,
    LS_ENGINE_RUNNING = 503,
    LS_ENGINE_STOPPED = 504,
    LS_COMMS_OK = 505,
    LS_LINE_ERROR = 506,
    LS_QUEUE_FAILURE = 508,
    LS_ERROR_REPLY = 510,
    LS_COMOK_STATUS = 511,
    LS_BAUD_CHANGED = 512,
};

// lParam of LS_VERIFY_FAILURE after more than ten bad replies in a row.
constexpr int32_t kManyBadReplies = 509;

// The AddFlagData mask bit that selects a status; 0 for codes without one.
constexpr uint16_t StatusMaskBit(int32_t status)
{
    switch (status) {
    case LS_VERIFY_FAILURE:
        return 1;
    case LS_ONLINE:
        return 2;
    case LS_OFFLINE:
        return 4;
    case LS_ENGINE_RUNNING:
        return 8;
    case LS_ENGINE_STOPPED:
        return 16;
    case LS_COMMS_OK:
        return 32;
    case LS_LINE_ERROR:
        return 64;
    case LS_QUEUE_FAILURE:
        return 128;
    case LS_ERROR_REPLY:
        return 256;
    case LS_BAUD_CHANGED:
        return 512;
    case LS_COMOK_STATUS:
        return 1024;
    default:
        return 0;
    }
}

// wParam of WM_DUMPPROGRESS.
enum DumpProgress : int32_t
{
    DP_ERROR = 1,
    DP_BLOCK_COUNT = 2,
    DP_BLOCK_RETRY = 3,
    DP_BLOCK_RECEIVED = 4,
    DP_DONE = 5,
    // lParam: the index of a block the line could not place (see DumpPlacer), a copy of
    // the block before it that was kept and may be a repeat; the dump goes on, and ends with
    // the abort request so the ECU keeps its data for a second dump.
    DP_BLOCK_UNCERTAIN = 6,
    // lParam: where a copy of the block before it was left out as a repeat that may have been
    // a block of its own (the blocks from there on may be one early); the dump goes on as
    // after DP_BLOCK_UNCERTAIN.
    DP_COPY_LEFT_OUT = 7,
};

// lParam of DP_ERROR: why the dump stopped or repeats a request.
enum DumpError : int32_t
{
    DE_QUERIES_FULL = 1,      // dump ended
    DE_BAUD_REFUSED = 2,      // dump ended
    DE_WRITE_FAILED = 3,      // dump ended
    DE_SIZE_FAILED = 4,       // repeated
    DE_BLOCK_FAILED = 6,      // repeated
    DE_ABORT_FAILED = 8,      // repeated
    DE_EXIT_FAILED = 9,       // repeated
    DE_BLOCK_NOT_STORED = 10, // dump ended: no memory for the block; the partial data is freed
};

// wParam of WM_ISPPROGRESS.
enum IspProgress : int32_t
{
    IP_OUTCOME = 1,
    IP_STARTED = 2,
    IP_BLOCK = 4,
};

// lParam of IP_OUTCOME.
enum IspOutcome : int32_t
{
    IO_QUERIES_FULL = 1, // at the handshake
    IO_COUNT_NOT_ECHOED = 2,
    IO_BAUD_REFUSED = 3,
    IO_BAD_RESPONSE = 4,     // the ECU refused or answered out of turn, or a write failed
    IO_HANDSHAKE_FAILED = 6, // legacy build: the handshake is repeated
    IO_GO_QUERIES_FULL = 7,
    IO_FINISHED = 10,
    IO_ECU_ABORTED = 11,
};

} // namespace qyr::link

// The exported functions. Frames and addresses are byte pointers; "key" is handed back
// unchanged in the messages.
extern "C" {
int32_t InitComs(qyr::os::WindowHandle owner, int32_t word, const char* port, int32_t baud,
                 int32_t parity, int32_t stopBits, int32_t dataBits, const uint8_t* logHeader,
                 int32_t slotCount, int32_t autoBaud);
void CloseComs(void);
int32_t PauseComs(void);
int32_t RestartComs(void);
void HaltRead(void);
void ContinueRead(void);
int32_t SetTimeOut(int32_t milliseconds);
int32_t SetBaudRate(int32_t baud);
int32_t GetBaudRate(void);
int32_t SetData(int32_t dataBits);
int32_t SetParity(int32_t parity);
int32_t SetStop(int32_t stopBits);
int32_t SetBigEndian(int32_t bigEndian);
int32_t GetCommandCount(void);
int32_t AddReadParameter(qyr::os::WindowHandle window, const uint8_t* frame, int32_t rateClass,
                         int32_t key);
int32_t ClearReadParameter(qyr::os::WindowHandle window, const uint8_t* frame, int32_t rateClass,
                           int32_t key);
int32_t AddCommandParameter(qyr::os::WindowHandle window, const uint8_t* frame, int32_t key);
int32_t ClearCommandParameter(const uint8_t* frame, int32_t key);
int32_t AddQuery(qyr::os::WindowHandle window, const uint8_t* data, int32_t key, int32_t sendLength,
                 int32_t replyLength);
int32_t AddFlagData(qyr::os::WindowHandle window, int32_t mask);
int32_t ClearFlagData(qyr::os::WindowHandle window, int32_t mask);
int32_t SetLog(const uint8_t* header, int32_t slotCount);
int32_t AddComOk(const uint8_t* frame);
void ClearComOk(void);
int32_t Dump(qyr::os::WindowHandle window, int32_t selector, int32_t baud, int32_t option1,
             int32_t option2);
int32_t DumpWithParity(qyr::os::WindowHandle window, int32_t selector, int32_t baud,
                       int32_t option1, int32_t option2);
void AbortDump(void);
void ExitDump(void);
int32_t ISP(qyr::os::WindowHandle window, int32_t selector, int32_t blockCount, int32_t baud,
            int32_t blockSize, const uint8_t* data);
int32_t AddPotBox(qyr::os::WindowHandle window);
int32_t DelPotBox(qyr::os::WindowHandle window);
}

namespace qyr::link {
// Pointer types for binding the exports by name.
using InitComsFn = decltype(&::InitComs);
using CloseComsFn = decltype(&::CloseComs);
using PauseComsFn = decltype(&::PauseComs);
using RestartComsFn = decltype(&::RestartComs);
using HaltReadFn = decltype(&::HaltRead);
using ContinueReadFn = decltype(&::ContinueRead);
using SetTimeOutFn = decltype(&::SetTimeOut);
using SetBaudRateFn = decltype(&::SetBaudRate);
using GetBaudRateFn = decltype(&::GetBaudRate);
using SetDataFn = decltype(&::SetData);
using SetParityFn = decltype(&::SetParity);
using SetStopFn = decltype(&::SetStop);
using SetBigEndianFn = decltype(&::SetBigEndian);
using GetCommandCountFn = decltype(&::GetCommandCount);
using AddReadParameterFn = decltype(&::AddReadParameter);
using ClearReadParameterFn = decltype(&::ClearReadParameter);
using AddCommandParameterFn = decltype(&::AddCommandParameter);
using ClearCommandParameterFn = decltype(&::ClearCommandParameter);
using AddQueryFn = decltype(&::AddQuery);
using AddFlagDataFn = decltype(&::AddFlagData);
using ClearFlagDataFn = decltype(&::ClearFlagData);
using SetLogFn = decltype(&::SetLog);
using AddComOkFn = decltype(&::AddComOk);
using ClearComOkFn = decltype(&::ClearComOk);
using DumpFn = decltype(&::Dump);
using DumpWithParityFn = decltype(&::DumpWithParity);
using AbortDumpFn = decltype(&::AbortDump);
using ExitDumpFn = decltype(&::ExitDump);
using ISPFn = decltype(&::ISP);
using AddPotBoxFn = decltype(&::AddPotBox);
using DelPotBoxFn = decltype(&::DelPotBox);
} // namespace qyr::link
