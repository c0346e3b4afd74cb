#pragma once

#include "filelib/Session.h"

#include <utility>
#include <vector>

// A tree built in memory and laid into a session in one go: the logger import knows the whole
// tree before it has a single block, and building it by cursor would shift blocks for nothing.
namespace velmora::logger {

struct TreeNode
{
    std::vector<TValues> values;
    // Type entries in order, each with its children; an entry may stay empty.
    std::vector<std::pair<ItemType, std::vector<TreeNode>>> entries;

    TreeNode& Add(TValues value)
    {
        // Most items hold a handful of values: one allocation instead of four growths.
        if (values.empty())
            values.reserve(8);
        values.push_back(std::move(value));
        return *this;
    }
    // The children of a type entry, the entry appended when new.
    std::vector<TreeNode>& Entry(ItemType type);
    // A new last child of the type.
    TreeNode& Child(ItemType type);
};

// Replaces the session's blocks by the tree (the node being the root) in pre-order, and puts
// the cursor on the root. False, with the session untouched, when the tree does not fit the
// format's 16-bit counts and indices.
bool InstallTree(TSession& session, TreeNode root);

} // namespace velmora::logger
