/*
 * Encodes values as bytes, edits trees of nodes in memory and writes a tree through the
 * structured-file library. Writing takes two passes over the tree in one session: Build creates
 * the items and notes where each labelled node ended up, then Link adds the references, which need
 * those positions. The file is saved only after both passes succeed. The root's own type is not
 * written, since its values and children go straight into the file's root.
 */
#include "tools/samples/VelmoraTree.h"

#include "calprog/model/DLLInterface.h"
#include "common/core/LittleEndian.h"

#include <algorithm>
#include <bit>
#include <map>
#include <utility>

using namespace qyr::model;

namespace qyr::samples {

namespace {

// Makes the library calls act on the session that SetDefaultSession chose, so that call has to
// come before Build and Link.
constexpr int32_t DefaultSession = -1;

std::vector<uint8_t> LittleEndian(uint64_t value, int size)
{
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    core::StoreLE(bytes.data(), bytes.size(), value);
    return bytes;
}

// The position of a node: the (type, index among its type) steps from the root.
using Path = std::vector<std::pair<uint16_t, int>>;

// Child types in order of first appearance, each with its children in order.
std::vector<std::pair<uint16_t, std::vector<const VlmNode*>>> GroupChildren(const VlmNode& node)
{
    // Children of types 128, 110, 128 give the groups 128 (first and third child) and 110
    // (second). The pointers lead into node.children, so the groups last only while that vector is
    // unchanged.
    std::vector<std::pair<uint16_t, std::vector<const VlmNode*>>> groups;
    for (const VlmNode& child : node.children) {
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const auto& g) { return g.first == child.type; });
        if (it == groups.end())
            groups.push_back({child.type, {&child}});
        else
            it->second.push_back(&child);
    }
    return groups;
}

// Writes one tree into the default session. The paths that Build collects are what Link looks
// targets up in, so both must run on the same writer and the same unchanged tree.
class TreeWriter
{
public:
    explicit TreeWriter(DLLInterface& dll) : dll(dll) {}

    // Expects the library to stand on the item for node, and on success leaves it there again, as
    // each OpenItem is paired with a CloseItem. After a failure the position is undefined, so the
    // caller must give up the session. All child items are created before the first is opened, in
    // blocks by type, so one type may have at most 65535 children here.
    bool Build(const VlmNode& node, const Path& path)
    {
        for (const auto& [type, children] : GroupChildren(node)) {
            if (!dll.InsertItemBlocks(type, static_cast<uint16_t>(children.size()), DefaultSession))
                return false;
        }
        for (const VlmValue& value : node.values) {
            if (!dll.InsertValue(value.id, value.bytes.data(), DefaultSession))
                return false;
        }
        if (node.data) {
            // An empty vector may have a null data(), so a block that is set but empty passes this
            // byte's address with length 0.
            static const uint8_t none = 0;
            const auto& bytes = *node.data;
            if (!dll.InsertData(int32_t(bytes.size()), bytes.empty() ? &none : bytes.data(),
                                DefaultSession))
                return false;
        }
        // With a label used twice, the node visited last wins, and references lead to it.
        if (!node.label.empty())
            paths[node.label] = path;
        for (const auto& [type, children] : GroupChildren(node)) {
            for (std::size_t i = 0; i < children.size(); ++i) {
                // The index counts within the type: the second child of type 110 is step (110, 1),
                // whatever other types stand between.
                Path childPath = path;
                childPath.push_back({type, int(i)});
                if (!dll.OpenItem(type, int32_t(i), DefaultSession) ||
                    !Build(*children[i], childPath) || !dll.CloseItem(DefaultSession))
                    return false;
            }
        }
        return true;
    }

    // References go in once every node exists; they add children of their own type only, so
    // the paths stay valid.
    bool Link(const VlmNode& node, const Path& path)
    {
        // A target may come later in the tree than the node that refers to it, because Build has
        // already recorded every label.
        for (const VlmRef& ref : node.refs) {
            auto target = paths.find(ref.target);
            if (target == paths.end() || !LinkOne(ref, target->second, path))
                return false;
        }
        for (const auto& [type, children] : GroupChildren(node)) {
            for (std::size_t i = 0; i < children.size(); ++i) {
                Path childPath = path;
                childPath.push_back({type, int(i)});
                if (!Link(*children[i], childPath))
                    return false;
            }
        }
        return true;
    }

private:
    // Walks down from the root, so the result does not depend on the current position; an empty
    // path is the root itself. It stops at the first step that fails.
    bool GoTo(const Path& path)
    {
        if (!dll.GotoRoot(DefaultSession))
            return false;
        return std::all_of(path.begin(), path.end(), [&](const auto& step) {
            return dll.OpenItem(step.first, step.second, DefaultSession);
        });
    }

    bool LinkOne(const VlmRef& ref, const Path& target, const Path& from)
    {
        // The bookmark holds the target while the position moves to the referring node, where the
        // reference is created.
        int32_t mark = -1;
        if (!GoTo(target) || !dll.AddBookMark(&mark, DefaultSession))
            return false;
        const bool ok =
            GoTo(from) && dll.CreateReference(mark, ref.number, ref.keyId, DefaultSession);
        // Done after a failed link too, so no bookmark is left behind.
        dll.RemoveBookMark(mark);
        return ok;
    }

    DLLInterface& dll;
    std::map<std::string, Path> paths;
};

} // namespace

VlmValue Text(uint16_t id, std::string_view text)
{
    // "ab" becomes 61 62 00, and an empty text is a single zero byte.
    VlmValue value{id, std::vector<uint8_t>(text.begin(), text.end())};
    value.bytes.push_back(0);
    return value;
}

VlmValue U8(uint16_t id, uint8_t value)
{
    return {id, {value}};
}

VlmValue U16(uint16_t id, uint16_t value)
{
    return {id, LittleEndian(value, 2)};
}

VlmValue I32(uint16_t id, int32_t value)
{
    return {id, LittleEndian(static_cast<uint32_t>(value), 4)};
}

VlmValue F64(uint16_t id, double value)
{
    return {id, LittleEndian(std::bit_cast<uint64_t>(value), 8)};
}

VlmValue Bytes(uint16_t id, std::vector<uint8_t> bytes)
{
    return {id, std::move(bytes)};
}

VlmValue Address(uint16_t id, const Stdcom& address)
{
    return {id, {address.Low(), address.FlagByte()}};
}

VlmNode Node(uint16_t type, std::string label)
{
    VlmNode node;
    node.type = type;
    node.label = std::move(label);
    return node;
}

// The returned reference points into children, so a further Add to the same node may invalidate
// it.
VlmNode& VlmNode::Add(VlmNode child)
{
    children.push_back(std::move(child));
    return children.back();
}

// A replaced value keeps its place in the order. Returning the node itself lets Add(...).Set(...)
// yield the stored child.
VlmNode& VlmNode::Set(VlmValue value)
{
    auto it = std::find_if(values.begin(), values.end(),
                           [&](const VlmValue& v) { return v.id == value.id; });
    if (it != values.end())
        *it = std::move(value);
    else
        values.push_back(std::move(value));
    return *this;
}

bool VlmNode::Has(uint16_t id) const
{
    return std::any_of(values.begin(), values.end(), [&](const VlmValue& v) { return v.id == id; });
}

bool VlmNode::DropValue(uint16_t id)
{
    return std::erase_if(values, [&](const VlmValue& v) { return v.id == id; }) > 0;
}

bool VlmNode::DropRef(uint16_t number)
{
    return std::erase_if(refs, [&](const VlmRef& r) { return r.number == number; }) > 0;
}

VlmRef* VlmNode::Ref(uint16_t number)
{
    auto it =
        std::find_if(refs.begin(), refs.end(), [&](const VlmRef& r) { return r.number == number; });
    return it == refs.end() ? nullptr : &*it;
}

// Searches depth first, parents before their children, and returns the first match; an empty label
// finds the first unlabelled node.
VlmNode* FindNode(VlmNode& root, std::string_view label)
{
    if (root.label == label)
        return &root;
    for (VlmNode& child : root.children) {
        if (VlmNode* found = FindNode(child, label))
            return found;
    }
    return nullptr;
}

bool RemoveNode(VlmNode& root, std::string_view label)
{
    for (auto it = root.children.begin(); it != root.children.end(); ++it) {
        if (it->label == label) {
            // The erase invalidates the iterator, so the loop must be left at once. The root
            // itself is not a candidate for removal.
            root.children.erase(it);
            return true;
        }
        if (RemoveNode(*it, label))
            return true;
    }
    return false;
}

bool WriteVelmoraTree(const VlmNode& root, const std::string& fileName)
{
    // The library object is created inside the try block, so a DLLErr from loading it also ends as
    // false.
    try {
        DLLInterface dll;
        int32_t session = -1;
        if (!dll.NewSession(&session))
            return false;
        TreeWriter writer(dll);
        // Each step runs only if the one before it succeeded, so an incomplete tree is not saved.
        const bool ok = dll.SetDefaultSession(session) && writer.Build(root, {}) &&
                        writer.Link(root, {}) && dll.SaveSession(fileName, session);
        dll.CloseSession(session);
        return ok;
    } catch (const DLLErr&) {
        return false;
    }
}

} // namespace qyr::samples
