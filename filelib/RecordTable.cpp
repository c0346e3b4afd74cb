/*
 * Works out how long a logger can record before its memory is full, and stores the result in the
 * session. The channels under the logger item are gathered into groups that share one sample size
 * and one rate, and the span follows from what all groups take up together. Two methods differ in
 * how they key and merge groups and in what they write back. Both compute groups and span first
 * and replace the old child items afterwards, with the cursor put back on the logger item between
 * steps.
 */
#include "filelib/RecordTable.h"

#include "filelib/Bookmarks.h"
#include "filelib/Editing.h"
#include "filelib/Navigation.h"
#include "filelib/References.h"
#include "filelib/SetupImage.h"
#include "filelib/VelmoraError.h"
#include "filelib/detail/LoggerValues.h"
#include "filelib/detail/LoggerWalk.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

using namespace ids;
using namespace ids::loggerfiles;

namespace {

using namespace logger;

enum class Family
{
    A,
    B,
    None
};

Family FamilyOf(uint16_t type)
{
    switch (type) {
    case 1:
    case 2:
    case 7:
    case 14:
    case 15:
        return Family::A;
    case 3:
    case 12:
    case 16:
        return Family::B;
    default:
        return Family::None;
    }
}

// One set of channels recorded together. The rate is an index into kRatePeriods, so codes are
// checked against kRateCodeCount before a group takes them. Method A tells groups apart by key;
// method B does so by name and merely carries the key along.
struct Group
{
    uint8_t key = 0;
    uint8_t sampleSize = 0; // 0: 2-byte samples
    uint8_t rate = 0;
    std::string name; // family B
};

// Sample size through reference 65: a channel whose sensor cannot be reached counts as one of
// 2-byte samples, which can only shorten the span.
uint8_t SampleSize(TSession& session)
{
    const int32_t target = ReferenceTarget(session, SampleRef);
    if (target < 0)
        return 0;
    const TValues* size = session.Block(target).Value(SampleSizeId);
    return size ? static_cast<uint8_t>(NumberOf(*size)) : 0;
}

// Keeps the higher code, with some pairs raised by one: 4 and then 2 gives 5, 3 and then 5 gives
// 6, 1 and then 3 gives 3. The order counts, as 2 and then 4 gives 4, so channels have to be
// merged in their stored order.
uint8_t MergeA(uint8_t r, uint8_t c)
{
    if (r > c)
        return ((r == 1 || r == 4) && (c == 2 || c == 5)) ? r + 1 : r;
    if (r < c)
        return (c == 1 || c == 5) ? c + 1 : c;
    return r;
}

// Keeps the lower code, with some pairs shifted by one: 1 and then 2 gives 2, 2 and then 1 gives
// 0, 5 and then 4 gives 3. Here too the order of the channels decides.
uint8_t MergeB(uint8_t r, uint8_t c)
{
    if (r < c)
        return ((r == 1 || r == 4) && (c == 2 || c == 5)) ? r + 1 : r;
    if (r > c)
        return ((c == 1 || c == 4) && (r == 2 || r == 5)) ? c - 1 : c;
    return r;
}

// The span whose samples of all groups fill the record memory; nothing when no group formed.
std::optional<int64_t> TimeSpan(const std::vector<Group>& groups)
{
    int64_t longest = 0;
    for (const Group& g : groups)
        longest = std::max<int64_t>(longest, kRatePeriods[g.rate]);
    int64_t memory = kRecordMemory;
    int64_t total = 0;
    // Adds up what the groups write during the longest period, rounding samples up, and sets one
    // sample per group aside. Take periods 10 and 4 with widths 2 and 1, and a memory of 1003: the
    // total is 2 * 1 + 1 * 3 = 5, 1000 remain, and the span is 1000 * 10 / 5 = 2000.
    for (const Group& g : groups) {
        const int64_t period = kRatePeriods[g.rate];
        const int64_t q = longest / period;
        const bool rest = longest % period > 0;
        const int64_t width = g.sampleSize == 0 ? 2 : 1;
        total += width * (q + (rest ? 1 : 0));
        memory -= width;
    }
    if (total == 0)
        return std::nullopt;
    return memory * longest / total;
}

// Replaces every child of the type under the item by count fresh ones; the cursor is back on
// the item afterwards.
void ReplaceChildren(TSession& session, const Cursor& item, ItemType type, size_t count)
{
    // The count and the deletion work on the block under the cursor, so the caller must already
    // stand on the item.
    if (GetItemCount(session, type) > 0)
        DeleteItemBlocks(session, type);
    session.cursor = item;
    if (count > 0)
        InsertItemBlocks(session, type, static_cast<uint32_t>(count));
    session.cursor = item;
}

// The child must exist, which ReplaceChildren sees to beforehand. OpenItem clamps, so an index too
// large would overwrite the last child's values.
void StoreInChild(TSession& session, const Cursor& item, ItemType type, size_t index,
                  std::initializer_list<TValues> values)
{
    session.cursor = item;
    OpenItem(session, type, static_cast<int32_t>(index));
    for (const TValues& value : values)
        StoreValue(session, session.Block(session.cursor.block), value);
    session.cursor = item;
}

// Method A: groups keyed by the channel's source address, the span stored in the setup with
// where each group's records start.
int64_t MethodA(TSession& session)
{
    // This copy is restored after each visit to a child. It stays usable while children are
    // replaced because they stand behind their parent in the block list.
    const Cursor item = session.cursor;
    const uint16_t channels = GetItemCount(session, ChannelType);
    if (channels == 0)
        return 0;
    std::vector<Group> groups;
    for (uint16_t i = 0; i < channels; ++i) {
        session.cursor = item;
        OpenItem(session, ChannelType, i);
        const auto rate = CurrentNumber(session, RateCodeId);
        // If the very first channel has no rate, no group forms and the method returns -1.
        if (!rate)
            break; // the setup's grouped channels end here
        if (*rate >= kRateCodeCount)
            return -1;
        const int32_t input = ReferenceTarget(session, InputRef);
        const TValues* address = input < 0 ? nullptr : session.Block(input).Value(AddressId);
        if (!address)
            return -1;
        const uint8_t sampleSize = SampleSize(session);
        const int a = static_cast<int>(NumberOf(*address));
        // Addresses count in steps of two from 0xFC00: 0xFC00 gives key 1 and 0xFC06 gives key 4.
        // An odd address shares the key of the even one below it.
        const auto key = static_cast<uint8_t>((a - 0xFC00) / 2 + 1);
        const auto code = static_cast<uint8_t>(*rate);
        auto it = std::find_if(groups.begin(), groups.end(),
                               [key](const Group& g) { return g.key == key; });
        if (it == groups.end()) {
            groups.push_back({key, sampleSize, code, {}});
            continue;
        }
        // A group of two or more channels is recorded with 2-byte samples, whatever sizes its
        // channels have.
        it->sampleSize = 0;
        it->rate = MergeA(it->rate, code);
    }
    session.cursor = item;
    const auto span = TimeSpan(groups);
    if (!span)
        return -1;
    const int64_t r = *span;

    ReplaceChildren(session, item, RateGroupAType, groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        StoreInChild(session, item, RateGroupAType, g,
                     {FixedValue(GroupKeyId, groups[g].key),
                      FixedValue(SampleSizeId, groups[g].sampleSize),
                      FixedValue(RateCodeId, groups[g].rate)});
    }
    StoreValue(session, session.Block(item.block), FixedValue(TimeId, static_cast<uint32_t>(r)));

    // One entry more than there are groups: the last holds the offset at which the final group
    // ends.
    ReplaceChildren(session, item, RecordOffsetType, groups.size() + 1);
    int64_t offset = 0;
    for (size_t g = 0; g <= groups.size(); ++g) {
        // The lowest byte holds 8 bits and the middle one 7, so the first counts units of 32768.
        // An offset of 100000 is stored as 3, 6, 160.
        const uint8_t bytes[3] = {static_cast<uint8_t>(offset / 32768),
                                  static_cast<uint8_t>(offset % 32768 / 256),
                                  static_cast<uint8_t>(offset % 256)};
        StoreInChild(session, item, RecordOffsetType, g, {BytesValue(RecordOffsetId, bytes, 3)});
        if (g == groups.size())
            break;
        const int64_t samples = r / kRatePeriods[groups[g].rate];
        // The extra sample per group is the one TimeSpan set aside. A span of 2000 at period 10
        // makes 200 samples, thus 402 bytes at 2-byte width or 201 at one byte.
        offset += groups[g].sampleSize == 0 ? 2 * samples + 2 : samples + 1;
    }
    return r;
}

// Method B: groups named after the channel's input, each channel referring to its group.
int64_t MethodB(TSession& session)
{
    const Cursor item = session.cursor;
    const uint16_t channels = GetItemCount(session, ChannelType);
    if (channels == 0)
        return 0;
    std::vector<Group> groups;
    // Holds the group number per channel; -1 marks a channel left out, which gets no reference at
    // the end.
    std::vector<int> groupOf(channels, -1);
    for (uint16_t i = 0; i < channels; ++i) {
        session.cursor = item;
        OpenItem(session, ChannelType, i);
        // Channels without a usable rate or input are left out of the grouping.
        const auto rate = CurrentNumber(session, RateCodeId);
        if (!rate || *rate >= kRateCodeCount)
            continue;
        const int32_t input = ReferenceTarget(session, InputRef);
        const TValues* name = input < 0 ? nullptr : session.Block(input).Value(NameId);
        if (!name)
            continue;
        const TValues* word = session.Block(input).Value(ChannelWordId);
        const auto key = static_cast<uint8_t>(word ? NumberOf(*word) : 0);
        const std::string text = TextOf(*name);
        const uint8_t sampleSize = SampleSize(session);
        const auto code = static_cast<uint8_t>(*rate);
        // Channels with equal input names share a group even if their channel words differ; the
        // key of the first one stays.
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&text](const Group& g) { return g.name == text; });
        if (it == groups.end()) {
            groupOf[i] = static_cast<int>(groups.size());
            groups.push_back({key, sampleSize, code, text});
            continue;
        }
        it->sampleSize = 0;
        it->rate = MergeB(it->rate, code);
        groupOf[i] = static_cast<int>(it - groups.begin());
    }
    session.cursor = item;
    const auto span = TimeSpan(groups);
    if (!span)
        return -1;

    ReplaceChildren(session, item, RateGroupBType, groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        const uint8_t word[2] = {group.key, group.sampleSize};
        StoreInChild(session, item, RateGroupBType, g,
                     {BytesValue(ChannelWordId, word, 2),
                      FixedValue(SampleSizeId, group.sampleSize),
                      FixedValue(RateCodeId, group.rate), TextValue(NameId, group.name)});
    }
    // The references come last because their targets have to exist. Group and channel are opened
    // again by index, since replacing the groups can move blocks. The bookmark holds the group
    // while the cursor goes to the channel, and is removed in the same round so that none pile up.
    for (uint16_t i = 0; i < channels; ++i) {
        if (groupOf[i] < 0)
            continue;
        session.cursor = item;
        OpenItem(session, RateGroupBType, groupOf[i]);
        const BookmarkId group = AddBookMark(session);
        session.cursor = item;
        OpenItem(session, ChannelType, i);
        CreateReference(session, group, GroupRef, NameId);
        RemoveBookMark(group);
    }
    session.cursor = item;
    return *span;
}

} // namespace

// Types 8 and 10 are accepted without belonging to a family: for them the build succeeds with a
// span of 0 and changes no items.
bool IsLoggerType(uint16_t type)
{
    return FamilyOf(type) != Family::None || type == 8 || type == 10;
}

bool BuildFexxRecordTable(TSession& session, uint16_t loggerType, int64_t& result)
{
    result = 0;
    if (!IsLoggerType(loggerType)) {
        SetError(errNotALogger);
        return false;
    }
    int64_t span = 0;
    {
        // The guard lives in this inner block, so its destructor has run before the final error
        // code is set below.
        SavedCursor keep(session);
        GotoRoot(session);
        if (!FindFromRoot(session, loggerType)) {
            SetError(errTypeNotFound);
            return false;
        }
        const Family family = FamilyOf(loggerType);
        if (family == Family::A)
            span = MethodA(session);
        else if (family == Family::B)
            span = MethodB(session);
    }
    result = span;
    // A span of 0 is a success, as for a logger without channels. A negative one is reported as an
    // error but still handed out in result.
    if (span < 0) {
        SetError(errRecordTable);
        return false;
    }
    SetError(errNone);
    return true;
}

} // namespace velmora
