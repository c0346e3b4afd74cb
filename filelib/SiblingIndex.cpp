#include "filelib/SiblingIndex.h"

#include "filelib/Session.h"

#include <algorithm>
#include <cstring>

namespace velmora {
namespace {

uint64_t TableKey(int32_t block, int entry)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(block)) << 32) |
           static_cast<uint32_t>(entry);
}

// The bytes of a stored value that StoredValueEquals compares; false where a value of the
// identifier is compared some other way (never equal, or equal whatever its bytes).
bool StoredKey(const TValues& value, std::string& key)
{
    if (IsText(value.id)) {
        const uint8_t* text = value.CallerData();
        const size_t limit = value.CallerSize();
        const void* zero = limit ? std::memchr(text, 0, limit) : nullptr;
        const size_t length =
            zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - text) : limit;
        key.assign(reinterpret_cast<const char*>(text), length);
        return true;
    }
    const uint32_t size = FixedSize(value.id);
    if (size == 0 || size > value.Size())
        return false;
    key.assign(reinterpret_cast<const char*>(value.Data()), size);
    return true;
}

bool Indexable(ValueID id)
{
    return IsText(id) || FixedSize(id) > 0;
}

} // namespace

void SiblingIndex::Places::MoveFrom(size_t from, int32_t delta)
{
    if (shiftFrom == SIZE_MAX) {
        shiftFrom = from;
        shift = delta;
        return;
    }
    if (from >= shiftFrom) {
        for (size_t k = shiftFrom; k < from && k < at.size(); ++k)
            at[k] += shift;
        shiftFrom = from;
    } else {
        for (size_t k = from; k < shiftFrom && k < at.size(); ++k)
            at[k] += delta;
    }
    shift += delta;
}

void SiblingIndex::Places::Settle()
{
    for (size_t k = shiftFrom; k < at.size(); ++k)
        at[k] += shift;
    shiftFrom = SIZE_MAX;
    shift = 0;
}

const SiblingIndex::Places* SiblingIndex::PlacesOf(const TSession& session, int32_t block,
                                                   uint64_t walk)
{
    if (session.untidy || block < 0 || block >= session.BlockCount())
        return nullptr;
    const TItemBlock& parent = session.Block(block);
    if (parent.ChildCount() < kLeastChildren)
        return nullptr;
    if (auto found = places_.find(block); found != places_.end())
        return &found->second;
    // A short walk costs less than keeping count of it.
    if (walk < kShortWalk)
        return nullptr;
    uint64_t& walked = walked_[block];
    walked += walk;
    if (walked < parent.ChildCount())
        return nullptr;
    Places places;
    places.at.reserve(parent.ChildCount() + parent.types.size());
    int32_t pos = block + 1;
    const int32_t end = block + static_cast<int32_t>(parent.blockCount);
    for (const TypeEntry& entry : parent.types) {
        places.firstOfEntry.push_back(static_cast<uint32_t>(places.at.size()));
        for (uint32_t i = 0; i < entry.count; ++i) {
            // Counts that do not fit the list: the walk decides what that means.
            if (pos >= end || pos >= session.BlockCount())
                return nullptr;
            places.at.push_back(pos);
            pos += static_cast<int32_t>(session.Block(pos).blockCount);
        }
        places.at.push_back(pos);
    }
    return &places_.emplace(block, std::move(places)).first->second;
}

int32_t SiblingIndex::ChildPosition(const TSession& session, int32_t block, int entry,
                                    uint32_t index)
{
    if (block < 0 || block >= session.BlockCount())
        return kNoAnswer;
    const auto& types = session.Block(block).types;
    if (entry < 0 || static_cast<size_t>(entry) >= types.size())
        return kNoAnswer;
    const uint32_t count = types[static_cast<size_t>(entry)].count;
    if (index > count)
        return kNoAnswer;
    // What the walk steps over: from the front or the back of the block's children.
    uint64_t earlier = 0, later = 0;
    for (size_t e = 0; e < types.size(); ++e)
        if (e != static_cast<size_t>(entry))
            (e < static_cast<size_t>(entry) ? earlier : later) += types[e].count;
    // A short walk (a writer opening the child it just added, next to the end) costs less than
    // any look-up, and answers the same.
    const uint64_t walk = std::min(earlier + index, later + (count - index));
    if (walk < kShortWalk)
        return kNoAnswer;
    const Places* places = PlacesOf(session, block, walk);
    if (!places || static_cast<size_t>(entry) >= places->firstOfEntry.size())
        return kNoAnswer;
    return places->Place(places->firstOfEntry[static_cast<size_t>(entry)] + index);
}

int32_t SiblingIndex::FindChild(const TSession& session, int32_t block, int entry, ValueID id,
                                const void* data)
{
    if (!Indexable(id) || exposed_.contains(id))
        return kNoAnswer;
    if (session.untidy || block < 0 || block >= session.BlockCount() || entry < 0 ||
        static_cast<size_t>(entry) >= session.Block(block).types.size())
        return kNoAnswer;
    const uint32_t count = session.Block(block).types[static_cast<size_t>(entry)].count;
    if (count < kLeastChildren)
        return kNoAnswer;
    Values& table = values_[id][TableKey(block, entry)];
    if (!table.built) {
        // The first ask since a change walks; a second one builds the table.
        table.walked += count;
        if (table.walked < 2 * uint64_t(count))
            return kNoAnswer;
        const Places* places = PlacesOf(session, block, count);
        if (!places)
            return kNoAnswer;
        table.built = true;
        const size_t first = places->firstOfEntry[static_cast<size_t>(entry)];
        std::string key;
        for (uint32_t i = 0; i < count && table.usable; ++i) {
            const TValues* value = session.Block(places->Place(first + i)).Value(id);
            if (!value)
                continue;
            // Bytes still in the file, or mapped from it, are looked at only when used, as a
            // walk would (each look checks the file); never for a table.
            if (value->File())
                table.usable = false;
            else if (StoredKey(*value, key))
                table.first.try_emplace(key, i);
        }
        if (!table.usable)
            table.first.clear();
    }
    if (!table.usable)
        return kNoAnswer;
    const size_t length = IsText(id) ? std::strlen(static_cast<const char*>(data)) : FixedSize(id);
    const auto hit = table.first.find(std::string(static_cast<const char*>(data), length));
    return hit == table.first.end() ? -1 : static_cast<int32_t>(hit->second);
}

void SiblingIndex::Drop()
{
    // Every change of a tree drops: clearing maps that hold nothing would still sweep their
    // buckets.
    if (!places_.empty())
        places_.clear();
    if (!values_.empty())
        values_.clear();
    if (!walked_.empty())
        walked_.clear();
}

void SiblingIndex::BringAlong(const TSession& session, int32_t parent, int entry, int32_t position,
                              uint32_t n)
{
    if (session.untidy || parent < 0 || parent >= position || entry < 0 || n == 0) {
        Drop();
        return;
    }
    const auto shift = static_cast<int32_t>(n);
    // The blocks whose subtrees grew: the parent and its ancestors.
    std::vector<int32_t> grown;
    for (int32_t b = parent;; b = session.Block(b).parent) {
        grown.push_back(b);
        if (b == 0 || session.Block(b).parent == kRootParent)
            break;
    }
    const auto moved = [&](int32_t block) { return block >= position ? block + shift : block; };

    bool later = false; // a table of a block after the position, to move with it
    for (auto it = places_.begin(); it != places_.end();) {
        const int32_t block = it->first;
        Places& table = it->second;
        if (block >= position) {
            // Wholly after the new children: every place moves with the block.
            for (int32_t& at : table.at)
                at += shift;
            later = true;
        } else if (block == parent) {
            table.Settle();
            const auto e = static_cast<size_t>(entry);
            if (e == table.firstOfEntry.size()) {
                // A new entry, after every other: nothing before it moves.
                table.firstOfEntry.push_back(static_cast<uint32_t>(table.at.size()));
                for (uint32_t j = 0; j < n; ++j)
                    table.at.push_back(position + static_cast<int32_t>(j));
                table.at.push_back(position + shift);
            } else {
                // Appended to the entry: its end and every later entry's places move, by their
                // index (an entry of no children ends where the next begins).
                const size_t end =
                    e < table.firstOfEntry.size()
                        ? table.firstOfEntry[e] + (session.Block(parent).types[e].count - n)
                        : table.at.size();
                if (end >= table.at.size() || table.at[end] != position) {
                    // Not where the table says the entry ends: built again on use.
                    it = places_.erase(it);
                    continue;
                }
                for (size_t k = end; k < table.at.size(); ++k)
                    table.at[k] += shift;
                for (size_t after = e + 1; after < table.firstOfEntry.size(); ++after)
                    table.firstOfEntry[after] += n;
                std::vector<int32_t> added(n);
                for (uint32_t j = 0; j < n; ++j)
                    added[j] = position + static_cast<int32_t>(j);
                table.at.insert(table.at.begin() + static_cast<std::ptrdiff_t>(end), added.begin(),
                                added.end());
            }
        } else if (std::find(grown.begin(), grown.end(), block) != grown.end()) {
            // An ancestor: the new blocks lie inside one child's subtree, so every place from
            // the position on (the next sibling, the ends after it) moves. Places rise along
            // the table, so those are its tail.
            size_t low = 0, high = table.at.size();
            while (low < high) {
                const size_t mid = low + (high - low) / 2;
                if (table.Place(mid) < position)
                    low = mid + 1;
                else
                    high = mid;
            }
            table.MoveFrom(low, shift);
        }
        // Any other block before the position lies wholly before the new children.
        ++it;
    }
    if (later) {
        std::unordered_map<int32_t, Places> places;
        for (auto& [block, table] : places_)
            places.emplace(moved(block), std::move(table));
        places_ = std::move(places);
    }

    if (std::any_of(walked_.begin(), walked_.end(),
                    [&](const auto& w) { return w.first >= position; })) {
        std::unordered_map<int32_t, uint64_t> walked;
        for (const auto& [block, count] : walked_)
            walked.emplace(moved(block), count);
        walked_ = std::move(walked);
    }

    // Which child first holds a value stays: the new children hold none, and no child changed
    // its index. The tables of the blocks that moved follow them.
    const auto blockOf = [](uint64_t key) { return static_cast<int32_t>(key >> 32); };
    for (auto& [id, tables] : values_) {
        if (std::none_of(tables.begin(), tables.end(),
                         [&](const auto& t) { return blockOf(t.first) >= position; }))
            continue;
        std::unordered_map<uint64_t, Values> kept;
        for (auto& [key, table] : tables)
            kept.emplace(TableKey(moved(blockOf(key)), static_cast<int>(key & 0xFFFFFFFFu)),
                         std::move(table));
        tables = std::move(kept);
    }
}

size_t SiblingIndex::Tables() const
{
    size_t n = places_.size();
    for (const auto& [id, tables] : values_)
        for (const auto& [key, table] : tables)
            n += table.built && table.usable ? 1 : 0;
    return n;
}

void SiblingIndex::Expose(ValueID id)
{
    exposed_.insert(id);
    values_.erase(id);
}

} // namespace velmora
