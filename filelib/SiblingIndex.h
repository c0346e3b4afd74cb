#pragma once

#include "filelib/ValueId.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Tables that answer, in constant time, what would otherwise walk a block's children: where
// a child of a type entry stands, and which child first holds a value. A run of thousands of
// channels asks both for every link it follows, and a walk each time made its open grow with
// the square of the channels. The tables are built on first use, per block, and dropped by
// every change of the tree or of the values they hold; where they cannot know (few children,
// an untidy session, values still in the file, a value whose bytes a caller may write
// through a pointer) they do not answer and the caller walks.
namespace velmora {

struct TSession;

class SiblingIndex
{
public:
    static constexpr int32_t kNoAnswer = -2;

    // Block index of child index (0 .. count; count: just after the last) of type entry
    // entry of block; kNoAnswer where the tables do not answer.
    int32_t ChildPosition(const TSession& session, int32_t block, int entry, uint32_t index);
    // The index among the entry's children of the first child of type entry entry of block
    // whose value id equals data (caller form, as StoredValueEquals compares); -1 for none;
    // kNoAnswer where the tables do not answer.
    int32_t FindChild(const TSession& session, int32_t block, int entry, ValueID id,
                      const void* data);

    // Any change of the tree (blocks, type entries, counts): every table goes.
    void Drop();
    // n children without children of their own were added to type entry entry of block
    // parent (its count already counts them; an entry just appended at the end of the parent's
    // entries holds only them) at block index position, the later blocks moved up by n: the
    // tables are brought along rather than dropped, so that a writer adding items between
    // lookups (a reference below each of thousands of channels) does not walk after each.
    // Costs the places kept after the position: a block list's own insert moves as many.
    void Inserted(const TSession& session, int32_t parent, int entry, int32_t position, uint32_t n)
    {
        // A writer that never looks anything up keeps no tables: its inserts pay nothing here.
        if (!places_.empty() || !walked_.empty() || !values_.empty())
            BringAlong(session, parent, entry, position, n);
    }
    // A change of values of one identifier: its tables go.
    void DropValues(ValueID id)
    {
        // Even an erase from an empty map hashes the key: a writer's every value would pay it.
        if (!values_.empty())
            values_.erase(id);
    }
    // A caller holds a pointer to the bytes of a value of this identifier and may write
    // through it unseen: its values are never looked up in a table again in this session.
    void Expose(ValueID id);

    // Blocks with fewer children are walked: a table would cost more than it saves.
    static constexpr uint32_t kLeastChildren = 16;
    static constexpr uint64_t kShortWalk = 8;
    // Tables built so far (tests).
    size_t Tables() const;

private:
    void BringAlong(const TSession& session, int32_t parent, int entry, int32_t position,
                    uint32_t n);

    struct Places
    {
        std::vector<uint32_t> firstOfEntry; // into at, per type entry
        std::vector<int32_t> at;            // per entry: its children's places, then the end
        // Places from this index on lie shift further than at says: additions inside the
        // children move every later place, and a writer filling the children in turn would
        // otherwise move all the later ones each time. Only what lies between two additions
        // is moved, when the next comes.
        size_t shiftFrom = SIZE_MAX;
        int32_t shift = 0;

        int32_t Place(size_t k) const { return at[k] + (k >= shiftFrom ? shift : 0); }
        // Every place from index from on moves by delta.
        void MoveFrom(size_t from, int32_t delta);
        // The pending move applied to every place.
        void Settle();
    };
    struct Values
    {
        bool usable = true;
        bool built = false;
        uint64_t walked = 0; // children walked over by asks before it was built
        std::unordered_map<std::string, uint32_t> first; // key bytes -> first child's index
    };

    // The block's table; built once the walks it would have saved since the last change add up
    // to its size (walk: the children this ask would step over), so that a session changed
    // between asks, a writer's, never pays more than twice what it walked.
    const Places* PlacesOf(const TSession& session, int32_t block, uint64_t walk);

    std::unordered_map<int32_t, Places> places_;
    std::unordered_map<int32_t, uint64_t> walked_; // per block, before its places were kept
    // Per value identifier, per (block, type entry).
    std::unordered_map<ValueID, std::unordered_map<uint64_t, Values>> values_;
    std::unordered_set<ValueID> exposed_;
};

} // namespace velmora
