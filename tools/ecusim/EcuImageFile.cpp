/*
 * Turns an EcuImage into line-based text and back. Reading goes line by line: ParseEcuImage splits
 * a line into words, a LineReader hands them out in order, and ReadRecord picks the fields by the
 * line's keyword, leaving param, option, table and map lines to ReadItem. The steps share one
 * error string: the step that fails puts its reason there and returns false, and ParseEcuImage
 * adds the line number. The header must come before the records. Axis names are matched to tables
 * after the last line, so a map may stand above the table it names. FormatEcuImage writes the same
 * records, so a change to a record's form has to be made on both sides.
 */
#include "tools/ecusim/EcuImageFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace qyr::ecusim {
namespace {

constexpr char kMagic[] = "qyr-ecu-image";
constexpr int kVersion = 1;
// Shapes the output; the reader takes a bytes record of any length that fits the memory.
constexpr size_t kBytesPerLine = 32;

std::string Hex(unsigned value)
{
    // The 0x prefix matters: LineReader::Integer finds the base from it, and without it 0100 would
    // be read back as octal 64.
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Shortest text that reads back as the same double.
std::string Real(double value)
{
    char text[40];
    // %g drops trailing zeros, so 0.1 ends on the first pass, while 1/3 goes on until 16 digits.
    // 17 significant digits bring back any finite double, so the loop needs no further case.
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

std::string SizeWord(const ImageCell& cell)
{
    // Gives byte, word, sbyte or sword, the four words LineReader::Size accepts.
    return std::string(cell.isSigned ? "s" : "") + (cell.word ? "word" : "byte");
}

std::string ScalingText(const ImageScaling& s)
{
    switch (s.kind) {
    case ImageScaling::Kind::Lookup: {
        std::string text = "lookup";
        // The points run to the end of the line, as in "lookup 0:-10 255:120", so a scaling has to
        // be the last part of its record.
        for (const auto& [raw, value] : s.points)
            text += " " + std::to_string(raw) + ":" + Real(value);
        return text;
    }
    case ImageScaling::Kind::Bits:
        return "bits " + Hex(s.mask);
    case ImageScaling::Kind::Linear:
        break;
    }
    return "linear " + Real(s.scale) + " " + Real(s.offset);
}

std::string AxisText(const ImageAxis& axis)
{
    // A table's name wins over start and step. The quotes tell LineReader::Axis which of the two
    // forms it has.
    if (!axis.table.empty())
        return "\"" + axis.table + "\"";
    return Real(axis.start) + ":" + Real(axis.step);
}

// The words of a line; a word in double quotes keeps its spaces (quoted: it was quoted).
struct Word
{
    std::string text;
    bool quoted = false;
};

// A quote opens a name only at the start of a word: ab"c d" gives the two words ab"c and d". An
// unquoted word has at least one character, but "" gives an empty quoted one. A carriage return
// counts as a blank, so files with CRLF line ends read the same.
bool SplitWords(std::string_view line, std::vector<Word>& words, std::string& error)
{
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) {
                error = "a name lacks its closing quote";
                return false;
            }
            words.push_back({std::string(line.substr(i + 1, end - i - 1)), true});
            i = end + 1;
            continue;
        }
        const size_t end = line.find_first_of(" \t\r", i);
        words.push_back({std::string(line.substr(i, end - i)), false});
        i = end == std::string_view::npos ? line.size() : end;
    }
    return true;
}

// Hands out the words of one line from left to right. Each reading method returns false once it
// has set the reason, so calls can be chained with || and stop at the first failure. The words and
// the error string are held by reference and must outlive the reader.
class LineReader
{
public:
    LineReader(const std::vector<Word>& words, std::string& error) : words_(words), error_(error) {}

    bool More() const { return next_ < words_.size(); }

    bool Text(std::string& out, const char* what)
    {
        if (!More())
            return Fail(std::string("lacks ") + what);
        out = words_[next_++].text;
        return true;
    }

    // Insists on the quotes, where Text takes a word either way. A word that is refused is not
    // consumed.
    bool Name(std::string& out)
    {
        if (!More() || !words_[next_].quoted)
            return Fail("needs a name in double quotes");
        out = words_[next_++].text;
        return true;
    }

    // Low and high are both allowed values. On failure out may already hold the refused number, so
    // callers must not use it after false.
    bool Integer(long& out, long low, long high, const char* what)
    {
        std::string text;
        if (!Text(text, what))
            return false;
        // strtol sets errno on overflow but does not clear it, so an older error would make a good
        // number fail.
        errno = 0;
        char* end = nullptr;
        // Base 0 takes the base from the prefix: 0x10 is 16, 10 is ten and 010 is 8.
        out = std::strtol(text.c_str(), &end, 0);
        // The second test catches a word with no digits at all, such as "", the third one with
        // something left over, such as 12x.
        if (errno != 0 || end == text.c_str() || *end != '\0')
            return Fail(std::string(what) + " is not a number: " + text);
        if (out < low || out > high)
            return Fail(std::string(what) + " " + text + " is outside " + std::to_string(low) +
                        ".." + std::to_string(high));
        return true;
    }

    bool Address(uint16_t& out, const char* what)
    {
        long value = 0;
        if (!Integer(value, 0, long(kImageMemorySize) - 1, what))
            return false;
        out = uint16_t(value);
        return true;
    }

    static bool ParseReal(const std::string& text, double& out)
    {
        errno = 0;
        char* end = nullptr;
        out = std::strtod(text.c_str(), &end);
        // strtod also accepts inf and nan, which isfinite turns away, so the scales, offsets and
        // lookup values read here are finite.
        return errno == 0 && end != text.c_str() && *end == '\0' && std::isfinite(out);
    }

    bool Real(double& out, const char* what)
    {
        std::string text;
        if (!Text(text, what))
            return false;
        if (!ParseReal(text, out))
            return Fail(std::string(what) + " is not a number: " + text);
        return true;
    }

    bool Size(ImageCell& cell)
    {
        std::string text;
        if (!Text(text, "a size"))
            return false;
        // Neither byte nor word begins with s, so a leading s can only be the sign mark: sword
        // becomes signed and word.
        cell.isSigned = !text.empty() && text[0] == 's';
        const std::string bare = cell.isSigned ? text.substr(1) : text;
        if (bare != "byte" && bare != "word")
            return Fail("the size is byte, word, sbyte or sword, not " + text);
        cell.word = bare == "word";
        return true;
    }

    bool Scaling(ImageCell& cell)
    {
        std::string kind;
        if (!Text(kind, "a scaling"))
            return false;
        ImageScaling& s = cell.scaling;
        if (kind == "linear") {
            s.kind = ImageScaling::Kind::Linear;
            if (!Real(s.scale, "the scale") || !Real(s.offset, "the offset"))
                return false;
            // EngineCellOf divides by the scale to turn a value into a raw one, so zero has to
            // stop here.
            if (s.scale == 0)
                return Fail("the scale is 0");
        } else if (kind == "bits") {
            s.kind = ImageScaling::Kind::Bits;
            long mask = 0;
            // Starting at 1 refuses a mask that selects no bit.
            if (!Integer(mask, 1, 0xFFFF, "the mask"))
                return false;
            s.mask = uint16_t(mask);
        } else if (kind == "lookup") {
            s.kind = ImageScaling::Kind::Lookup;
            // Takes all the words that are left. The points keep the file's order; LookupOf sorts
            // them by raw value before use.
            while (More()) {
                const std::string point = words_[next_++].text;
                const size_t colon = point.find(':');
                double raw = 0, value = 0;
                // The raw part is read as a real and must be whole: -5 and 1e3 pass, 2.5 does not.
                // The limit of 65535 either way keeps the conversion to int in range.
                if (colon == std::string::npos || !ParseReal(point.substr(0, colon), raw) ||
                    raw != std::trunc(raw) || std::fabs(raw) > 65535 ||
                    !ParseReal(point.substr(colon + 1), value))
                    return Fail("a lookup point is RAW:VALUE, not " + point);
                s.points.emplace_back(int(raw), value);
            }
            // Lookup::ToValue reads the first point without asking whether there is one.
            if (s.points.empty())
                return Fail("a lookup needs at least one point");
        } else {
            return Fail("the scaling is linear, lookup or bits, not " + kind);
        }
        return true;
    }

    bool Axis(ImageAxis& axis, const char* letter)
    {
        std::string text;
        // A missing word and a wrong letter end in the same message, as the second Fail replaces
        // the reason Text has set.
        if (!Text(text, "an axis") || text != letter)
            return Fail(std::string("needs its ") + letter + " axis");
        // The quotes decide, not the content, so a table may be called "1:2".
        if (More() && words_[next_].quoted)
            return Name(axis.table);
        if (!Text(text, "an axis"))
            return false;
        // Split at the first colon: 500:250 starts at 500 and steps by 250. A step of 0 is let
        // through, and AxisOf then uses 1.
        const size_t colon = text.find(':');
        if (colon == std::string::npos || !ParseReal(text.substr(0, colon), axis.start) ||
            !ParseReal(text.substr(colon + 1), axis.step))
            return Fail("an axis is a table's \"NAME\" or START:STEP, not " + text);
        return true;
    }

    // Called last for a record, so that a surplus word is reported rather than ignored. A # after
    // the fields is such a word, not a comment.
    bool End()
    {
        if (More())
            return Fail("has more than it needs: " + words_[next_].text);
        return true;
    }

    // Returns false so that a caller can set the reason and leave in one statement. A later call
    // replaces an earlier reason.
    bool Fail(const std::string& why)
    {
        error_ = why;
        return false;
    }

private:
    const std::vector<Word>& words_;
    std::string& error_;
    size_t next_ = 1; // past the keyword
};

bool Fits(uint16_t address, bool word, size_t count = 1)
{
    // The sum is the address just past the last cell, so a cell ending on the memory's last byte
    // fits. It is formed in size_t because it would wrap in 16 bits.
    return size_t(address) + count * (word ? 2 : 1) <= kImageMemorySize;
}

// Reads name, address, size, then the counts and axes a table or map has, then the scaling. The
// item joins the image only once the whole line has passed.
bool ReadItem(const std::string& keyword, LineReader& in, EcuImage& image)
{
    ImageItem item;
    // Whatever is not one of the first three becomes a map; ReadRecord calls this for the four
    // item keywords alone.
    item.kind = keyword == "param"    ? ImageItem::Kind::Param
                : keyword == "option" ? ImageItem::Kind::Option
                : keyword == "table"  ? ImageItem::Kind::Table
                                      : ImageItem::Kind::Map;
    if (!in.Name(item.name) || !in.Address(item.cell.address, "the address") || !in.Size(item.cell))
        return false;
    size_t cells = 1;
    long count = 0;
    if (item.kind == ImageItem::Kind::Table) {
        if (!in.Integer(count, 1, long(kImageMemorySize), "the count"))
            return false;
        item.count = int(count);
        cells = size_t(count);
    } else if (item.kind == ImageItem::Kind::Map) {
        // The counts are not compared with the length of a named axis table here; MapOf leaves a
        // map unused when its table is shorter.
        long y = 0;
        if (!in.Integer(count, 1, long(kImageMemorySize), "the x count") ||
            !in.Integer(y, 1, long(kImageMemorySize), "the y count") || !in.Axis(item.x, "x") ||
            !in.Axis(item.y, "y"))
            return false;
        item.xCount = int(count);
        item.yCount = int(y);
        cells = size_t(count) * size_t(y);
    }
    if (!in.Scaling(item.cell) || !in.End())
        return false;
    if (!Fits(item.cell.address, item.cell.word, cells))
        return in.Fail("\"" + item.name + "\" passes the end of the memory");
    image.items.push_back(std::move(item));
    return true;
}

// Region, bytes and item records add up over the file. For the others a later record replaces an
// earlier one.
bool ReadRecord(const std::string& keyword, LineReader& in, EcuImage& image)
{
    if (keyword == "identity") {
        if (!in.Text(image.type, "the type") || !in.Text(image.version, "the version") || !in.End())
            return false;
        // ImageIdentity gives the type bytes 0 to 7 and the version bytes 8 to 12, and would cut
        // longer texts.
        if (image.type.size() > 8 || image.version.size() > 5)
            return in.Fail("the type has at most 8 characters and the version 5");
        return true;
    }
    if (keyword == "byte-order") {
        std::string order;
        if (!in.Text(order, "the order") || !in.End())
            return false;
        if (order != "big" && order != "little")
            return in.Fail("the byte order is big or little, not " + order);
        image.bigEndian = order == "big";
        return true;
    }
    if (keyword == "region") {
        ImageRegion region;
        long size = 0;
        if (!in.Address(region.start, "the start") ||
            !in.Integer(size, 1, long(kImageMemorySize), "the size") ||
            !in.Address(region.checksum, "the checksum address") || !in.End())
            return false;
        if (!Fits(region.start, false, size_t(size)))
            return in.Fail("the region passes the end of the memory");
        region.size = uint16_t(size);
        image.regions.push_back(region);
        return true;
    }
    if (keyword == "log-table") {
        uint16_t address = 0;
        long slots = 0;
        // A slot is a word of two bytes, hence half the memory as the upper limit. A count of 0 is
        // accepted, and LoadEcuImage then sets no log table.
        if (!in.Address(address, "the address") ||
            !in.Integer(slots, 0, long(kImageMemorySize) / 2, "the slot count") || !in.End())
            return false;
        if (!Fits(address, true, size_t(slots)))
            return in.Fail("the log table passes the end of the memory");
        image.logTable = std::make_pair(address, int(slots));
        return true;
    }
    if (keyword == "passwords") {
        // Exactly six addresses are needed: a fifth alone fails in Address and a seventh in End.
        // They are gathered apart, so the image never holds a partly read set.
        std::array<uint16_t, 6> addresses{};
        for (uint16_t& address : addresses)
            if (!in.Address(address, "a password address"))
                return false;
        if (!in.End())
            return false;
        image.passwords = addresses;
        return true;
    }
    if (keyword == "program-control") {
        uint16_t pctl = 0, pack = 0;
        if (!in.Address(pctl, "the control address") ||
            !in.Address(pack, "the acknowledge address") || !in.End())
            return false;
        image.programControl = std::make_pair(pctl, pack);
        return true;
    }
    if (keyword == "bytes") {
        uint16_t address = 0;
        if (!in.Address(address, "the address"))
            return false;
        std::vector<uint8_t> bytes;
        std::string text;
        while (in.More()) {
            in.Text(text, "a byte");
            unsigned value = 0;
            const auto [end, ec] =
                std::from_chars(text.data(), text.data() + text.size(), value, 16);
            // Each test catches something else: the length refuses F and 0FF, the error code G1,
            // and the end position 1G, where reading stops after the 1.
            if (text.size() != 2 || ec != std::errc() || end != text.data() + text.size())
                return in.Fail("a byte is two hex digits, not " + text);
            bytes.push_back(uint8_t(value));
        }
        if (!Fits(address, false, bytes.size()))
            return in.Fail("the bytes pass the end of the memory");
        image.blocks.emplace_back(address, std::move(bytes));
        return true;
    }
    if (keyword == "param" || keyword == "option" || keyword == "table" || keyword == "map")
        return ReadItem(keyword, in, image);
    return in.Fail("unknown record " + keyword);
}

} // namespace

// The first match wins when a name occurs twice within a kind; the same name under another kind is
// a different item. The pointer leads into items and is void once that vector grows or the image
// goes away.
const ImageItem* EcuImage::Find(ImageItem::Kind kind, std::string_view name) const
{
    for (const ImageItem& item : items)
        if (item.kind == kind && item.name == name)
            return &item;
    return nullptr;
}

std::string FormatEcuImage(const EcuImage& image)
{
    std::ostringstream out;
    out << kMagic << " " << kVersion << "\n";
    out << "identity " << image.type << " " << image.version << "\n";
    out << "byte-order " << (image.bigEndian ? "big" : "little") << "\n";
    for (const ImageRegion& r : image.regions)
        out << "region " << Hex(r.start) << " " << Hex(r.size) << " " << Hex(r.checksum) << "\n";
    if (image.logTable)
        out << "log-table " << Hex(image.logTable->first) << " " << image.logTable->second << "\n";
    if (image.passwords) {
        out << "passwords";
        for (uint16_t address : *image.passwords)
            out << " " << Hex(address);
        out << "\n";
    }
    if (image.programControl)
        out << "program-control " << Hex(image.programControl->first) << " "
            << Hex(image.programControl->second) << "\n";
    for (const auto& [address, bytes] : image.blocks) {
        // A block longer than a line becomes several records: 40 bytes at 0x0100 give one line at
        // 0x0100 and one at 0x0120. Read back, these are two blocks with the same memory content.
        // An empty block writes nothing.
        for (size_t from = 0; from < bytes.size(); from += kBytesPerLine) {
            out << "bytes " << Hex(unsigned(address + from));
            for (size_t i = from; i < bytes.size() && i < from + kBytesPerLine; ++i) {
                // Holds the space, two digits and the closing zero.
                char digits[4];
                std::snprintf(digits, sizeof digits, " %02X", bytes[i]);
                out << digits;
            }
            out << "\n";
        }
    }
    for (const ImageItem& item : image.items) {
        // Indexed by the kind's number, so the order must follow ImageItem::Kind.
        static constexpr const char* kinds[] = {"param", "option", "table", "map"};
        out << kinds[int(item.kind)] << " \"" << item.name << "\" " << Hex(item.cell.address) << " "
            << SizeWord(item.cell);
        if (item.kind == ImageItem::Kind::Table)
            out << " " << item.count;
        if (item.kind == ImageItem::Kind::Map)
            out << " " << item.xCount << " " << item.yCount << " x " << AxisText(item.x) << " y "
                << AxisText(item.y);
        out << " " << ScalingText(item.cell.scaling) << "\n";
    }
    return out.str();
}

std::optional<EcuImage> ParseEcuImage(std::string_view text, std::string& error)
{
    EcuImage image;
    size_t number = 0;
    bool headed = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Blank and comment lines count too, so the number matches what an editor shows.
        ++number;
        std::vector<Word> words;
        std::string why;
        const auto fail = [&](const std::string& reason) {
            error = "line " + std::to_string(number) + ": " + reason;
            return std::nullopt;
        };
        if (!SplitWords(line, words, why))
            return fail(why);
        // Looking at the first character needs no length check, because an unquoted word is never
        // empty.
        if (words.empty() || (!words[0].quoted && words[0].text[0] == '#'))
            continue;
        // Comments may stand above the header. The version is compared as text, so 01 is refused.
        if (!headed) {
            if (words.size() != 2 || words[0].text != kMagic ||
                words[1].text != std::to_string(kVersion))
                return fail(std::string("not an ECU image (it starts \"") + kMagic + " " +
                            std::to_string(kVersion) + "\")");
            headed = true;
            continue;
        }
        LineReader in(words, why);
        // A quoted first word stops before ReadRecord and leaves no reason behind, which is when
        // the general message is used.
        if (words[0].quoted || !ReadRecord(words[0].text, in, image))
            return fail(why.empty() ? "a record starts with its keyword" : why);
    }
    // Reached with no header when the text holds nothing but blank and comment lines.
    if (!headed) {
        error = "empty: not an ECU image";
        return std::nullopt;
    }
    // Waits until all the tables are known. The error names the map instead of a line, and the
    // first missing table ends the check.
    for (const ImageItem& item : image.items) {
        if (item.kind != ImageItem::Kind::Map)
            continue;
        for (const ImageAxis* axis : {&item.x, &item.y}) {
            if (!axis->table.empty() && !image.Find(ImageItem::Kind::Table, axis->table)) {
                error = "the map \"" + item.name + "\" names no table of the image: \"" +
                        axis->table + "\"";
                return std::nullopt;
            }
        }
    }
    return image;
}

} // namespace qyr::ecusim
