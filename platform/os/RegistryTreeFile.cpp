/*
 * Turns a tree of registry keys into one run of bytes and back. Encoding appends a signature, a
 * format number and then the root key to a single vector, with each key followed by its values and
 * its sub keys in turn. Decoding walks the same layout through one Reader whose position only
 * moves forward, so the Put functions and the Read functions must change together. A failed step
 * returns false with the reason in error, and the caller's tree is replaced only once the whole
 * input has passed.
 */
#include "platform/os/RegistryTreeFile.h"

#include <algorithm>
#include <cstring>

namespace qyr::os {
namespace {

// A list of characters rather than a string literal, so sizeof counts no terminator and exactly
// these 8 bytes are written and compared.
constexpr char kSignature[8] = {'Q', 'Y', 'R', 'T', 'R', 'E', 'E', 0x1A};
// Decoding accepts this number alone, so a changed layout needs a new one.
constexpr uint32_t kFormat = 1;
// The least a value or a sub key takes in a file, to refuse counts the file cannot hold
// before anything is reserved for them.
constexpr size_t kMinValueBytes = 12;
// Both minimums are three 4-byte fields: name size, kind and data size for a value; name size,
// value count and sub key count for a key.
constexpr size_t kMinKeyBytes = 12;

// Shifting fixes the byte order whatever the machine's own: 0x0102 is written as 02 01 00 00.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 24));
}

void PutBytes(std::vector<uint8_t>& out, const void* bytes, size_t size)
{
    PutU32(out, static_cast<uint32_t>(size));
    auto* p = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), p, p + size);
}

// A key named "A" with no values and no sub keys takes 13 bytes: 4 for the name's size, 1 for the
// name and 4 for each count.
void PutKey(std::vector<uint8_t>& out, const RegistryTree& key)
{
    PutBytes(out, key.name.data(), key.name.size());
    PutU32(out, static_cast<uint32_t>(key.values.size()));
    for (const auto& [name, value] : key.values) {
        PutBytes(out, name.data(), name.size());
        PutU32(out, static_cast<uint32_t>(value.kind));
        PutBytes(out, value.data.data(), value.data.size());
    }
    PutU32(out, static_cast<uint32_t>(key.subKeys.size()));
    for (const auto& sub : key.subKeys)
        PutKey(out, sub);
}

// Only A to Z change, whatever the locale, so the length stays the same and non-ASCII letters that
// differ in case stay different.
std::string Folded(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

    size_t Left() const { return static_cast<size_t>(end_ - p_); }

    bool U32(uint32_t& v)
    {
        if (Left() < 4)
            return false;
        // Each byte is widened before the shift; as a promoted int, a top byte of 0x80 or more
        // would be shifted into the sign bit.
        v = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
        p_ += 4;
        return true;
    }
    // Hands out a pointer into the input, not a copy, so it is valid only as long as the caller's
    // buffer. The size is compared with what is left before the pointer moves, so p_ never passes
    // end_.
    bool Bytes(size_t size, const uint8_t*& bytes)
    {
        if (Left() < size)
            return false;
        bytes = p_;
        p_ += size;
        return true;
    }
    bool Text(std::string& text)
    {
        uint32_t size;
        const uint8_t* bytes;
        if (!U32(size) || !Bytes(size, bytes))
            return false;
        text.assign(reinterpret_cast<const char*>(bytes), size);
        return true;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// Takes its own copy because folding and sorting alter it; sorting brings equal names side by
// side, where adjacent_find sees them.
bool HasDuplicateNames(std::vector<std::string> names)
{
    for (auto& name : names)
        name = Folded(name);
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) != names.end();
}

bool ReadValue(Reader& in, std::pair<std::string, RegistryValue>& value, std::string& error)
{
    uint32_t kind, size;
    const uint8_t* bytes;
    if (!in.Text(value.first) || !in.U32(kind) || !in.U32(size) || !in.Bytes(size, bytes)) {
        error = "the file ends inside a value";
        return false;
    }
    if (value.first.find('\0') != std::string::npos) {
        error = "a value name holds a NUL";
        return false;
    }
    // Relies on the kinds being numbered without gaps: 0 and 5 are refused. A kind added after
    // Integer needs this upper bound moved.
    if (kind < uint32_t(RegistryKind::Text) || kind > uint32_t(RegistryKind::Integer)) {
        error = "value \"" + value.first + "\" has the unknown kind " + std::to_string(kind);
        return false;
    }
    if (kind == uint32_t(RegistryKind::Integer) && size != 4) {
        error = "integer value \"" + value.first + "\" is not 4 bytes";
        return false;
    }
    value.second.kind = static_cast<RegistryKind>(kind);
    value.second.data.assign(bytes, bytes + size);
    return true;
}

bool ReadKey(Reader& in, RegistryTree& key, int depth, std::string& error)
{
    // The root is depth 0, so a key 512 levels below it passes and one at 513 is refused. This
    // also bounds the recursion.
    if (depth > Registry::MaxDepth) {
        error = "keys nest deeper than " + std::to_string(Registry::MaxDepth);
        return false;
    }
    uint32_t count;
    if (!in.Text(key.name) || !in.U32(count)) {
        error = "the file ends inside a key";
        return false;
    }
    // Only the root may have an empty name. A "\" separates names in a path, so a key whose name
    // held one could not be addressed.
    if (key.name.find('\0') != std::string::npos || key.name.find('\\') != std::string::npos ||
        (depth > 0 && key.name.empty())) {
        error = "a key name is empty or holds \"\\\" or a NUL";
        return false;
    }
    // Dividing what is left avoids a product that could overflow: with 30 bytes left, a count of 2
    // passes and 3 is refused before resize allocates anything.
    if (count > in.Left() / kMinValueBytes) {
        error = "key \"" + key.name + "\" claims more values than the file holds";
        return false;
    }
    key.values.resize(count);
    for (auto& value : key.values) {
        if (!ReadValue(in, value, error))
            return false;
    }
    if (!in.U32(count)) {
        error = "the file ends inside a key";
        return false;
    }
    if (count > in.Left() / kMinKeyBytes) {
        error = "key \"" + key.name + "\" claims more sub keys than the file holds";
        return false;
    }
    key.subKeys.resize(count);
    for (auto& sub : key.subKeys) {
        if (!ReadKey(in, sub, depth + 1, error))
            return false;
    }
    // Values and sub keys are checked as separate lists, so a value may share its name with a sub
    // key.
    std::vector<std::string> names;
    for (const auto& value : key.values)
        names.push_back(value.first);
    if (HasDuplicateNames(std::move(names))) {
        error = "key \"" + key.name + "\" holds two values of one name";
        return false;
    }
    // The vector was moved from, which leaves its contents unspecified; clear makes it empty for
    // reuse.
    names.clear();
    for (const auto& sub : key.subKeys)
        names.push_back(sub.name);
    if (HasDuplicateNames(std::move(names))) {
        error = "key \"" + key.name + "\" holds two sub keys of one name";
        return false;
    }
    return true;
}

} // namespace

bool RegistryNamesEqual(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && Folded(a) == Folded(b);
}

std::vector<uint8_t> EncodeRegistryTree(const RegistryTree& tree)
{
    std::vector<uint8_t> out(kSignature, kSignature + sizeof kSignature);
    PutU32(out, kFormat);
    PutKey(out, tree);
    return out;
}

bool DecodeRegistryTree(const uint8_t* data, size_t size, RegistryTree& tree, std::string& error)
{
    Reader in(data, size);
    const uint8_t* signature;
    uint32_t format;
    if (!in.Bytes(sizeof kSignature, signature) ||
        std::memcmp(signature, kSignature, sizeof kSignature) != 0) {
        error = "it is not a saved settings file";
        return false;
    }
    if (!in.U32(format) || format != kFormat) {
        error = "it is a saved settings file of an unknown format";
        return false;
    }
    // Filled apart from tree, so a failure halfway leaves the caller's tree as it was.
    RegistryTree read;
    if (!ReadKey(in, read, 0, error))
        return false;
    if (in.Left() != 0) {
        error = "bytes follow the saved settings";
        return false;
    }
    tree = std::move(read);
    return true;
}

} // namespace qyr::os
