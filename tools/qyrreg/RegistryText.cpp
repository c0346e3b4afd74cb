/*
 * Turns a settings tree into lines of text, and such lines back into a list of changes. Dumping
 * finds the key name by name, then recurses through its sub keys. Parsing goes line by line and
 * carries one piece of state, the key that value lines belong to; it collects changes for the
 * caller and touches no store. The two directions have to stay in step: what Quote, KindName and
 * Hex write, Unquote, KindNamed and ParseHex must read back as the same bytes.
 */
#include "tools/qyrreg/RegistryText.h"

#include "platform/os/RegistryTreeFile.h"

#include <cstdio>

namespace qyr::qyrreg {

using os::Registry;
using os::RegistryChange;
using os::RegistryKind;
using os::RegistryValue;

namespace {

// KindNamed searches through these names too, so a kind added here must also join the list there,
// or its dumps could not be imported.
const char* KindName(RegistryKind kind)
{
    switch (kind) {
    case RegistryKind::Text:
        return "text";
    case RegistryKind::ExpandText:
        return "expand";
    case RegistryKind::Integer:
        return "int";
    case RegistryKind::Binary:
        return "bin";
    }
    return "bin";
}

// The bounds are written out so that the locale has no say. DEL (0x7F) and the bytes from 0x80 up
// fall outside.
bool Printable(unsigned char c)
{
    return c >= 0x20 && c < 0x7F;
}

std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Inside quotes "\" and '"' are the only printable bytes that need an escape.
std::string Quote(std::string_view bytes)
{
    std::string out = "\"";
    // Unsigned, or a byte such as 0xe9 could reach snprintf as a negative number and print as
    // ffffffe9, cut short by the buffer.
    for (unsigned char c : bytes) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (!Printable(c) || c == '"') {
            // Backslash, x, two digits and the ending NUL make five bytes. A quote becomes \x22,
            // so the first '"' that Unquote meets is the end of the text.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// A key name goes bare unless a reader could take it for something else.
std::string KeyName(std::string_view name)
{
    // A quote matters just at the front, where ParseKeyPath looks for one; a"b may stay bare. So
    // may a "]", since a key line ends at its last character.
    bool bare = !name.empty() && name.front() != '"';
    for (unsigned char c : name)
        bare = bare && Printable(c);
    return bare ? std::string(name) : Quote(name);
}

std::string KeyLine(const std::vector<std::string>& names)
{
    std::string line = "[";
    for (const auto& name : names)
        line += "\\" + KeyName(name);
    return line + (names.empty() ? "\\]\n" : "]\n");
}

// The path as the store takes it: names as they are, without the quoting KeyLine adds. No names
// give the empty path, the root.
std::string JoinPath(const std::vector<std::string>& names)
{
    std::string path;
    for (const auto& name : names)
        path += "\\" + name;
    return path;
}

// names is the path to the key being written, shared by the whole recursion: a sub key is pushed
// before its call and popped after it. A key without values still gets its key line, which brings
// it back on import.
void DumpTree(Registry& store, std::vector<std::string>& names, std::string& out)
{
    const std::string path = JoinPath(names);
    out += KeyLine(names);
    // Values come before the sub keys, because a value line belongs to the key line last read.
    for (const auto& name : store.ValueNames(path)) {
        // Another program may delete it between the listing and the read.
        auto value = store.ReadValue(path, name);
        if (!value)
            continue;
        out += Quote(name) + "=" + KindName(value->kind) + ":" + FormatData(*value) + "\n";
    }
    for (const auto& sub : store.SubKeyNames(path)) {
        names.push_back(sub);
        DumpTree(store, names, out);
        names.pop_back();
    }
}

// Reads a quoted text starting at text[pos] == '"'; pos ends after the closing quote.
bool Unquote(std::string_view text, size_t& pos, std::string& out, std::string& reason)
{
    out.clear();
    for (++pos; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character leaves the loop and counts as a missing closing quote.
        if (++pos == text.size())
            break;
        switch (text[pos]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            int high = pos + 1 < text.size() ? HexDigit(text[pos + 1]) : -1;
            int low = pos + 2 < text.size() ? HexDigit(text[pos + 2]) : -1;
            if (high < 0 || low < 0) {
                reason = "bad escape: \\x needs two hex digits";
                return false;
            }
            out += char(high * 16 + low);
            // Stops on the second digit; the loop's own step goes past it.
            pos += 2;
            break;
        }
        // A backslash before a quote lands here as well, as Quote writes \x22 instead.
        default:
            reason = std::string("bad escape: \\") + text[pos];
            return false;
        }
    }
    reason = "no closing quote";
    return false;
}

bool CheckName(std::string_view name, std::string& reason)
{
    if (name.find('\0') == std::string_view::npos)
        return true;
    reason = "a name may not hold a NUL byte";
    return false;
}

// The path inside a key line: names after "\", each bare up to the next "\" or quoted.
bool ParseKeyPath(std::string_view text, std::string& path, std::string& reason)
{
    path.clear();
    int depth = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '\\') {
            ++pos; // repeated separators are ignored, as the store ignores them
            continue;
        }
        std::string name;
        if (text[pos] == '"') {
            if (!Unquote(text, pos, name, reason))
                return false;
            // Otherwise the rest would be read as another name: "a"b would turn into the two names
            // a and b.
            if (pos < text.size() && text[pos] != '\\') {
                reason = "a quoted key name must end at a \\";
                return false;
            }
            // Joined into path, a "\" within a name would look like a further level. Bare names
            // need no such check, as they end at the next one.
            if (name.empty() || name.find('\\') != std::string::npos) {
                reason = "a key name may not be empty or hold \\";
                return false;
            }
        } else {
            size_t end = text.find('\\', pos);
            if (end == std::string_view::npos)
                end = text.size();
            name = text.substr(pos, end - pos);
            pos = end;
        }
        if (!CheckName(name, reason))
            return false;
        if (++depth > Registry::MaxDepth) {
            reason = "keys nest deeper than " + std::to_string(Registry::MaxDepth);
            return false;
        }
        path += "\\" + name;
    }
    return true;
}

bool ParseValueData(std::string_view text, RegistryValue& value, std::string& reason)
{
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        reason = "a value needs kind:data or -";
        return false;
    }
    auto kind = KindNamed(text.substr(0, colon));
    if (!kind) {
        reason = "unknown kind '" + std::string(text.substr(0, colon)) + "'";
        return false;
    }
    std::string_view data = text.substr(colon + 1);
    value.kind = *kind;
    if (*kind == RegistryKind::Integer) {
        int32_t number = 0;
        if (!ParseInteger(data, number, reason))
            return false;
        value = RegistryValue::Integer(number);
        return true;
    }
    if (*kind == RegistryKind::Binary)
        return ParseHex(data, value.data, reason);
    if (data.empty() || data.front() != '"') {
        reason = "a text must be in quotes";
        return false;
    }
    size_t pos = 0;
    std::string bytes;
    if (!Unquote(data, pos, bytes, reason))
        return false;
    if (pos != data.size()) {
        reason = "text after the closing quote";
        return false;
    }
    value.data.assign(bytes.begin(), bytes.end());
    return true;
}

// Handles one line that is not blank; front() and back() rely on that. key is the state between
// lines: a key line sets it, a value line needs it, a deletion empties it. A change is added once
// the line has passed its checks, so a bad line adds none.
bool ParseLine(std::string_view line, std::optional<std::string>& key,
               std::vector<RegistryChange>& changes, std::string& reason)
{
    using Action = RegistryChange::Action;
    bool deletes = line.substr(0, 2) == "-[";
    if (deletes || line.front() == '[') {
        if (line.back() != ']') {
            reason = "a key line must end with ]";
            return false;
        }
        size_t start = deletes ? 2 : 1;
        std::string path;
        // For "-[\Old]", seven characters, this takes 7 - 1 - 2 = 4 from position 2: "\Old". The
        // check for ] above keeps the length from going below zero, as "[" alone does not pass it.
        if (!ParseKeyPath(line.substr(start, line.size() - 1 - start), path, reason))
            return false;
        if (deletes && path.empty()) {
            reason = "the root cannot be deleted";
            return false;
        }
        changes.push_back({deletes ? Action::DeleteKey : Action::MakeKey, path, "", {}});
        // A deleted key takes no values.
        key = deletes ? std::nullopt : std::optional(path);
        return true;
    }
    if (line.front() != '"') {
        reason = "not a key line or a value line";
        return false;
    }
    if (!key) {
        reason = "a value line needs a key line before it";
        return false;
    }
    size_t pos = 0;
    std::string name;
    if (!Unquote(line, pos, name, reason) || !CheckName(name, reason))
        return false;
    if (pos == line.size() || line[pos] != '=') {
        reason = "a value name must be followed by =";
        return false;
    }
    std::string_view rest = line.substr(pos + 1);
    if (rest == "-") {
        changes.push_back({Action::DeleteValue, *key, name, {}});
        return true;
    }
    RegistryValue value;
    if (!ParseValueData(rest, value, reason))
        return false;
    changes.push_back({Action::WriteValue, *key, name, std::move(value)});
    return true;
}

bool Blank(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

} // namespace

// path holds plain names between backslashes, with no quotes or escapes. The walk goes down from
// the root one name at a time; a name without a match ends it with nothing.
std::optional<std::string> DumpKey(Registry& store, std::string_view path)
{
    // The key line shows the names in the case the store keeps.
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        // Empty pieces are skipped, so both "" and "\" give the root.
        if (end > start) {
            std::string_view wanted = path.substr(start, end - start);
            std::optional<std::string> found;
            for (const auto& sub : store.SubKeyNames(JoinPath(names))) {
                if (os::RegistryNamesEqual(sub, wanted))
                    found = sub;
            }
            if (!found)
                return std::nullopt;
            names.push_back(*found);
        }
        start = end + 1;
    }
    std::string out;
    DumpTree(store, names, out);
    return out;
}

std::string FormatData(const RegistryValue& value)
{
    switch (value.kind) {
    case RegistryKind::Text:
    case RegistryKind::ExpandText:
        return Quote(value.AsText());
    case RegistryKind::Integer:
        return std::to_string(value.AsInteger());
    case RegistryKind::Binary:
        break;
    }
    return Hex(value.data);
}

// Stops at the first bad line. changes then still holds what the lines before it asked for, so a
// caller must not apply it after a failure.
bool ParseRegistryText(std::string_view text, std::vector<RegistryChange>& changes, int& errorLine,
                       std::string& reason)
{
    changes.clear();
    std::optional<std::string> key;
    int number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Blank lines count too, so the number matches the one an editor shows.
        ++number;
        // A file edited on Windows; a CR of the data itself is always written as \r.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (Blank(line))
            continue;
        if (!ParseLine(line, key, changes, reason)) {
            errorLine = number;
            return false;
        }
    }
    return true;
}

std::optional<RegistryKind> KindNamed(std::string_view name)
{
    for (auto kind : {RegistryKind::Text, RegistryKind::ExpandText, RegistryKind::Integer,
                      RegistryKind::Binary}) {
        if (name == KindName(kind))
            return kind;
    }
    return std::nullopt;
}

bool ParseInteger(std::string_view text, int32_t& number, std::string& reason)
{
    bool negative = !text.empty() && text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    int base = 10;
    // "0x" with nothing after it stays decimal, where the x is refused as a digit. The sign comes
    // before the prefix: -0x10 is -16.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty()) {
        reason = "not an integer: '" + std::string(text) + "'";
        return false;
    }
    // Beyond 32 bits either way: -2^31 and 2^32 - 1 are the ends.
    const uint64_t limit = negative ? 0x80000000u : 0xFFFFFFFFu;
    uint64_t magnitude = 0;
    for (char c : digits) {
        int digit = HexDigit(c);
        if (digit < 0 || digit >= base) {
            reason = "not an integer: '" + std::string(text) + "'";
            return false;
        }
        magnitude = magnitude * base + digit;
        // Checked after each digit: magnitude is at most 2^32 - 1 before the next step, so times
        // 16 plus 15 stays far inside 64 bits, however long the text is.
        if (magnitude > limit) {
            reason = "the integer does not fit 32 bits: " + std::string(text);
            return false;
        }
    }
    // The low 32 bits of the negated number are its two's complement: -2147483648 gives
    // 0x80000000. Without a sign, 4294967295 has all 32 bits set and becomes -1.
    auto bits = static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
    number = static_cast<int32_t>(bits);
    return true;
}

// No digits at all are fine and give no bytes, as in "bin:". On a bad pair, bytes keeps those
// before it.
bool ParseHex(std::string_view text, std::vector<uint8_t>& bytes, std::string& reason)
{
    bytes.clear();
    // Has to come first: the loop reads text[i + 1] without a check.
    if (text.size() % 2 != 0) {
        reason = "an odd number of hex digits";
        return false;
    }
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            reason = "not hex digits: '" + std::string(text.substr(i, 2)) + "'";
            return false;
        }
        bytes.push_back(uint8_t(high * 16 + low));
    }
    return true;
}

} // namespace qyr::qyrreg
