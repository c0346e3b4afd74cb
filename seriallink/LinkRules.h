#pragma once

#include <cstddef>
#include <cstdint>

namespace qyr::link {

// Everything in which the legacy build differs from the current one, in one place. The same
// source builds both libraries; the build option picks the rules (ComsLink, Exports.cpp).
struct LinkRules
{
    // Table sizes.
    size_t readParameters;
    size_t subscribersPerParameter;

    // Reply time-out until SetTimeOut, ms.
    int32_t defaultTimeOutMs;
    // Whether InitComs's last argument decides the automatic baud search (else it is always on).
    bool honourAutoBaudArgument;
    // 'M', 'N' and 'S' accepted by InitComs and the port's parity set from the letter (else
    // only 'E' and 'O').
    bool parityFromLetter;
    // SetBigEndian chooses the byte order of 16-bit values (else always high byte first).
    bool selectableByteOrder;
    // AddComOk/ClearComOk and the comms-OK poll.
    bool comOkPolling;
    // The newest queued command goes first (else the oldest).
    bool newestCommandFirst;
    // A command reply must echo address byte 1 as well as byte 0.
    bool commandReplyChecksAddressLow;
    // Time-outs in a row (while the link is up or unknown) that mark it down.
    int32_t timeOutsToOffline;
    // Baud search: toggle 38400 and 115200 (else step through the rate list).
    bool toggleBaudSearch;
    // ClearReadParameter also resets the bad-reply count.
    bool clearReadResetsBadReplies;

    // Dump and programming.
    bool dumpRetryOnFailure;
    bool dumpSizeRangeCheck;
    bool dumpEndsOnTwoBlankBlocks;
    bool exitDump;
    // Every copy of the last block stored is held until the line tells where it goes, by
    // counting the answers against the requests (DumpJob), not only after a give-up.
    bool dumpPlacesEveryCopy;
    bool ispHandshakeChecked;
    bool ispHandshakeFailureReported;
    bool ispTimeOutResendsQuery;
};

constexpr LinkRules kCurrentRules{
    .readParameters = 512,
    .subscribersPerParameter = 32,
    .defaultTimeOutMs = 100,
    .honourAutoBaudArgument = false,
    .parityFromLetter = true,
    .selectableByteOrder = true,
    .comOkPolling = true,
    .newestCommandFirst = false,
    .commandReplyChecksAddressLow = true,
    .timeOutsToOffline = 6,
    .toggleBaudSearch = true,
    .clearReadResetsBadReplies = true,
    .dumpRetryOnFailure = true,
    .dumpSizeRangeCheck = true,
    .dumpEndsOnTwoBlankBlocks = true,
    .exitDump = true,
    .dumpPlacesEveryCopy = true,
    .ispHandshakeChecked = true,
    .ispHandshakeFailureReported = false,
    .ispTimeOutResendsQuery = true,
};

constexpr LinkRules kLegacyRules{
    .readParameters = 50,
    .subscribersPerParameter = 8,
    .defaultTimeOutMs = 500,
    .honourAutoBaudArgument = true,
    .parityFromLetter = false,
    .selectableByteOrder = false,
    .comOkPolling = false,
    .newestCommandFirst = true,
    .commandReplyChecksAddressLow = false,
    .timeOutsToOffline = 1,
    .toggleBaudSearch = false,
    .clearReadResetsBadReplies = false,
    .dumpRetryOnFailure = false,
    .dumpSizeRangeCheck = false,
    .dumpEndsOnTwoBlankBlocks = false,
    .exitDump = false,
    .dumpPlacesEveryCopy = false,
    .ispHandshakeChecked = false,
    .ispHandshakeFailureReported = true,
    .ispTimeOutResendsQuery = false,
};

// Fixed sizes that both builds share.
constexpr size_t kCommands = 20;
constexpr size_t kQueries = 20;
constexpr size_t kStatusSubscribers = 100;
constexpr int32_t kMaxLogSlots = 16;
constexpr size_t kLogSlotWrites = 16;
constexpr size_t kMaxQueryLength = 512;
constexpr size_t kPotBoxes = 10;
constexpr int kRateClasses = 8;

} // namespace qyr::link
