#pragma once

// A structured file described as a tree of plain values, written through the structured-file
// library. The demo files are built as such trees, and tests take a demo tree, change one
// thing in it (drop a value, a child or a reference) and write it again, so each fixture shows
// exactly the fault it is about.
#include "calprog/model/Stdcom.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::samples {

// One value as the library stores it: a text with its terminating NUL, a fixed value as its
// bytes, least significant first.
struct VlmValue
{
    uint16_t id = 0;
    std::vector<uint8_t> bytes;
};

VlmValue Text(uint16_t id, std::string_view text);
VlmValue U8(uint16_t id, uint8_t value);
VlmValue U16(uint16_t id, uint16_t value);
VlmValue I32(uint16_t id, int32_t value);
VlmValue F64(uint16_t id, double value);
VlmValue Bytes(uint16_t id, std::vector<uint8_t> bytes);
// An ECU address as definitions hold it: low byte, then the flag byte.
VlmValue Address(uint16_t id, const model::Stdcom& address);

// A reference from a node to the node labelled target, keyed by the target's value keyId.
struct VlmRef
{
    uint16_t number = 0;
    std::string target;
    uint16_t keyId = 0;
};

struct VlmNode
{
    uint16_t type = 0;
    // Names the node for references and lookups; empty for nodes nobody refers to.
    std::string label;
    std::vector<VlmValue> values;
    // A data block (the library's InsertData) when set.
    std::optional<std::vector<uint8_t>> data;
    std::vector<VlmRef> refs;
    // Children of one type keep their order; the types follow in order of first appearance.
    std::vector<VlmNode> children;

    VlmNode& Add(VlmNode child);
    // Replaces the value with the same identifier, or appends it.
    VlmNode& Set(VlmValue value);
    bool Has(uint16_t id) const;
    // False when there was nothing to drop.
    bool DropValue(uint16_t id);
    bool DropRef(uint16_t number);
    // The reference numbered number, or null.
    VlmRef* Ref(uint16_t number);
};

VlmNode Node(uint16_t type, std::string label = {});

// The node with that label anywhere below root (root included); null when none.
VlmNode* FindNode(VlmNode& root, std::string_view label);
// Removes the node with that label and its subtree; false when none.
bool RemoveNode(VlmNode& root, std::string_view label);

// Writes the tree as a structured file: root's values and children become the file's root.
// False, with the file untouched, when the library refuses a step (a reference whose target
// is missing, for example) or cannot be loaded.
bool WriteVelmoraTree(const VlmNode& root, const std::string& fileName);

} // namespace qyr::samples
