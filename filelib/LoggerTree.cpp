/*
 * Turns a nested tree of items into the session's flat block list, where each item is followed by
 * its whole subtree and names its parent by position. A tree is grown through Child and Entry,
 * then given to InstallTree, which checks the limits before it moves any values and replaces the
 * session's blocks only once the new list is complete.
 */
#include "filelib/detail/LoggerTree.h"

namespace velmora::logger {
namespace {

size_t CountBlocks(const TreeNode& node)
{
    size_t n = 1;
    for (const auto& entry : node.entries) {
        for (const auto& child : entry.second)
            n += CountBlocks(child);
    }
    return n;
}

bool CountsFit(const TreeNode& node)
{
    for (const auto& entry : node.entries) {
        if (entry.second.size() > kMaxChildCount)
            return false;
        for (const auto& child : entry.second) {
            if (!CountsFit(child))
                return false;
        }
    }
    return true;
}

void Emit(std::vector<std::unique_ptr<TItemBlock>>& blocks, TreeNode& node, uint16_t parent)
{
    auto block = std::make_unique<TItemBlock>();
    block->parent = parent;
    block->values = std::move(node.values);
    for (const auto& entry : node.entries)
        block->types.push_back({entry.first, static_cast<uint16_t>(entry.second.size())});
    // Taken before the push, so it is this block's own position. A root with children A and B,
    // where A has one child, gives positions 0 to 3 with parents kRootParent, 0, 1, 0.
    const auto self = static_cast<uint16_t>(blocks.size());
    blocks.push_back(std::move(block));
    for (auto& entry : node.entries) {
        for (auto& child : entry.second)
            Emit(blocks, child, self);
    }
}

} // namespace

std::vector<TreeNode>& TreeNode::Entry(ItemType type)
{
    for (auto& entry : entries) {
        if (entry.first == type)
            return entry.second;
    }
    entries.emplace_back(type, std::vector<TreeNode>());
    return entries.back().second;
}

// The reference holds only until the next Child call for the same type on this node, which may
// reallocate the vector: finish one child before adding its sibling.
TreeNode& TreeNode::Child(ItemType type)
{
    auto& children = Entry(type);
    children.emplace_back();
    return children.back();
}

bool InstallTree(TSession& session, TreeNode root)
{
    // Emit narrows counts and positions to 16 bits without checking, so both tests must come
    // first; on failure the session is unchanged.
    if (CountBlocks(root) > kMaxBlocks || !CountsFit(root))
        return false;
    std::vector<std::unique_ptr<TItemBlock>> blocks;
    Emit(blocks, root, kRootParent);
    session.blocks = std::move(blocks);
    session.cursor = Cursor();
    RecountBlocks(session);
    return true;
}

} // namespace velmora::logger
