#include "logprog/model/CsvImport.h"

#include "logprog/model/DataAccess.h"
#include "logprog/model/Vorn99Procs.h"
#include "platform/os/WholeFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace qyr::logmodel {

namespace {

namespace di = dataitems;

constexpr uint16_t SetupItem = 3;
constexpr uint16_t OutputKind = 1040;
constexpr char Raw16[] = "Raw 16";
// What a short text value of the library holds.
constexpr size_t NameLimit = 254;
// The samples of one channel are one data block, its size a 32-bit count of bytes.
constexpr int64_t SampleLimit = int64_t(1) << 30;

// The lines of a table one by one, CR LF or LF ended, with their 1-based numbers. A line is
// read through a buffer of a fixed size and held whole in at most CsvLineLimit characters, so
// memory does not follow the length of a line; a longer line stops the reading.
class Lines
{
public:
    enum class Stop
    {
        End,
        TooLong,
        Failed,
    };

    explicit Lines(std::istream& in) : in_(in), chunk_(ChunkSize) {}

    // False at the end or on a line too long or a failed read: Stopped() says which.
    bool Next(std::string_view& line)
    {
        held_.clear();
        for (;;) {
            if (begin_ == end_ && !Fill())
                break;
            const char* start = chunk_.data() + begin_;
            const size_t available = end_ - begin_;
            const void* found = std::memchr(start, '\n', available);
            const size_t length =
                found ? size_t(static_cast<const char*>(found) - start) : available;
            // One more for the CR of a CR LF end.
            if (held_.size() + length > CsvLineLimit + 1) {
                ++number_;
                return Halt(Stop::TooLong);
            }
            if (found && held_.empty()) {
                // Whole in the chunk: no copy.
                line = std::string_view(start, length);
                begin_ += length + 1;
                return Done(line);
            }
            held_.append(start, length);
            begin_ += found ? length + 1 : length;
            if (found) {
                line = held_;
                return Done(line);
            }
        }
        if (in_.bad())
            return Halt(Stop::Failed);
        if (held_.empty())
            return Halt(Stop::End);
        line = held_;
        return Done(line);
    }

    void Skip(int32_t count)
    {
        std::string_view line;
        for (int32_t i = 0; i < count && Next(line); ++i) {
        }
    }

    int64_t Number() const { return number_; }
    // The bytes of the lines handed out so far, their ends included.
    uint64_t Consumed() const { return read_ - (end_ - begin_); }
    Stop Stopped() const { return stopped_; }

private:
    static constexpr size_t ChunkSize = 65536;

    bool Fill()
    {
        if (!in_)
            return false;
        in_.read(chunk_.data(), std::streamsize(chunk_.size()));
        begin_ = 0;
        end_ = size_t(in_.gcount());
        read_ += end_;
        return end_ > 0;
    }

    bool Done(std::string_view& line)
    {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        ++number_;
        if (line.size() > CsvLineLimit)
            return Halt(Stop::TooLong);
        return true;
    }

    bool Halt(Stop why)
    {
        stopped_ = why;
        return false;
    }

    std::istream& in_;
    std::vector<char> chunk_;
    size_t begin_ = 0;
    size_t end_ = 0;
    uint64_t read_ = 0;
    std::string held_;
    int64_t number_ = 0;
    Stop stopped_ = Stop::End;
};

// A read that failed after the file was opened: the stream keeps no system reason.
std::string CannotRead(const std::string& file)
{
    return os::FileAndReason(file, "The file could not be read");
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// A leading "+" is taken as the old conversion took it.
std::string_view Unsigned(std::string_view s)
{
    if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+')
        s.remove_prefix(1);
    return s;
}

bool ReadReal(std::string_view field, double& value)
{
    const std::string_view s = Unsigned(Trim(field));
    if (s.empty())
        return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(value);
}

bool ReadInteger(std::string_view field, int64_t& value)
{
    const std::string_view s = Unsigned(Trim(field));
    if (s.empty())
        return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

// Why Integer Import cannot take a field: a number it does not read is named as one, with the
// choice that reads it.
std::string NotWholeNumber(std::string_view field)
{
    double real = 0;
    if (!ReadReal(field, real))
        return " is not a number";
    if (Trim(field).find_first_of(".eE") == std::string_view::npos)
        return " is a number too large for Integer Import: choose Float Import to import this "
               "table";
    return " is a number with a point or an exponent, and Integer Import reads whole numbers "
           "only: choose Float Import to import this table";
}

// Where the field that starts at `start` ends (its separator, or the row's end). A field whose
// first character past its blanks is a quote is quoted: separators up to its closing quote
// belong to it, a doubled quote being one quote, as the common writers of tables put them.
size_t FieldEnd(std::string_view row, size_t start, char separator)
{
    size_t at = start;
    while (at < row.size() && row[at] != separator && (row[at] == ' ' || row[at] == '\t'))
        ++at;
    if (at < row.size() && row[at] == '"') {
        for (++at; at < row.size(); ++at) {
            if (row[at] != '"')
                continue;
            if (at + 1 < row.size() && row[at + 1] == '"')
                ++at;
            else
                break;
        }
    }
    const size_t end = row.find(separator, std::min(at, row.size()));
    return end == std::string_view::npos ? row.size() : end;
}

// A field's text: a quoted field without its quotes, a doubled quote made one, blanks outside
// the quotes and text after the closing quote kept as written; any other field as it stands.
// The text is in out when the field was quoted, else a part of field.
std::string_view FieldText(std::string_view field, std::string& out)
{
    size_t at = 0;
    while (at < field.size() && (field[at] == ' ' || field[at] == '\t'))
        ++at;
    if (at == field.size() || field[at] != '"')
        return field;
    out.clear();
    for (++at; at < field.size(); ++at) {
        if (field[at] == '"') {
            if (at + 1 < field.size() && field[at + 1] == '"') {
                out.push_back('"');
                ++at;
                continue;
            }
            // Blanks after the closing quote go with the separator; other text is kept.
            std::string_view after = field.substr(at + 1);
            while (!after.empty() && (after.back() == ' ' || after.back() == '\t'))
                after.remove_suffix(1);
            out.append(after);
            return out;
        }
        out.push_back(field[at]);
    }
    // No closing quote: the rest of the row is the field.
    return out;
}

// The fields of one row in order; past its last field, none (Past).
class Fields
{
public:
    Fields(std::string_view row, char separator) : row_(row), separator_(separator) {}
    // True once every field of the row was taken: the row has no more.
    bool Past() const { return pos_ > row_.size(); }
    // How many fields on from the next one the first value past the fields taken lies (1: the
    // next), or 0 when only separators and blanks follow.
    size_t ValueFollows() const
    {
        size_t field = 1;
        for (size_t at = pos_; at <= row_.size(); ++field) {
            const size_t end = FieldEnd(row_, at, separator_);
            for (size_t i = at; i < end; ++i) {
                if (row_[i] != ' ' && row_[i] != '\t')
                    return field;
            }
            at = end + 1;
        }
        return 0;
    }
    // The next field's text (a quoted one without its quotes), valid until the next call.
    std::string_view Next()
    {
        if (Past())
            return {};
        const size_t start = pos_;
        const size_t end = FieldEnd(row_, start, separator_);
        pos_ = end + 1;
        return FieldText(row_.substr(start, end - start), unquoted_);
    }
    // The next field when it is a number alone, as most fields are: read where it stands,
    // without the general reading's search, trims and checks, and with the same result.
    // False, with nothing taken, for any other field (blanks, a "+", text, a quoted field, a
    // number of another kind, a field past the row's end): Next and the general reading take
    // it then.
    bool NextNumber(int64_t& value)
    {
        if (pos_ >= row_.size())
            return false;
        const char* const begin = row_.data() + pos_;
        const char* const end = row_.data() + row_.size();
        const bool negative = *begin == '-';
        const char* const digits = begin + (negative ? 1 : 0);
        const char* p = digits;
        uint64_t read = 0;
        for (; p != end && uint8_t(*p - '0') < 10; ++p)
            read = read * 10 + uint8_t(*p - '0');
        // At most 18 digits cannot overflow; longer numbers take the general reading.
        if (p == digits || p - digits > 18 || (p != end && *p != separator_))
            return false;
        value = negative ? -int64_t(read) : int64_t(read);
        pos_ = size_t(p - row_.data()) + 1;
        return true;
    }
    bool NextNumber(double& value)
    {
        if (pos_ >= row_.size())
            return false;
        const char* const begin = row_.data() + pos_;
        const char* const end = row_.data() + row_.size();
        double read = 0;
        const auto [stop, ec] = std::from_chars(begin, end, read);
        if (ec != std::errc() || (stop != end && *stop != separator_) || !std::isfinite(read))
            return false;
        value = read;
        pos_ = size_t(stop - row_.data()) + 1;
        return true;
    }

private:
    std::string_view row_;
    char separator_;
    size_t pos_ = 0;
    std::string unquoted_;
};

// Every row has one field more than separators outside quotes.
int64_t CountFields(std::string_view row, char separator)
{
    int64_t count = 1;
    for (size_t end = FieldEnd(row, 0, separator); end < row.size();
         end = FieldEnd(row, end + 1, separator))
        ++count;
    return count;
}

std::string LineText(int64_t line)
{
    return "Line " + std::to_string(line);
}

// A field as a message quotes it: its start, however long it is.
std::string Quote(std::string_view field)
{
    constexpr size_t Shown = 40;
    if (field.size() <= Shown)
        return "'" + std::string(field) + "'";
    return "'" + std::string(field.substr(0, Shown)) + "...' (" + std::to_string(field.size()) +
           " characters)";
}

constexpr char SaveWithLineEnds[] = "save the table with CR LF or LF line ends to import it";

// What the first bytes of a table say of its text as a whole: UTF-16, or lines that end in
// CR alone (one line to the line reader, its rows run together). Empty for neither.
std::string TextFault(std::string_view head)
{
    const auto at = [&](size_t i) { return uint8_t(head[i]); };
    const bool marked =
        head.size() >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF));
    // Without a byte order mark: the zero byte beside each letter of a Latin text.
    const bool zeros =
        head.size() >= 4 && ((at(0) != 0 && at(1) == 0 && at(2) != 0 && at(3) == 0) ||
                             (at(0) == 0 && at(1) != 0 && at(2) == 0 && at(3) != 0));
    if (marked || zeros)
        return "The table is UTF-16 text: save it as ANSI or UTF-8 text to import it";
    const size_t cr = head.find('\r');
    if (head.find('\n') == std::string_view::npos && cr != std::string_view::npos &&
        cr + 1 < head.size())
        return std::string("The table's lines end in CR alone: ") + SaveWithLineEnds;
    return {};
}

// A CR inside a line, not at its end: a line end of CR alone among lines ending in LF.
bool InnerCr(std::string_view row)
{
    while (!row.empty() && row.back() == '\r')
        row.remove_suffix(1);
    return row.find('\r') != std::string_view::npos;
}

std::string SemicolonFault(int64_t line)
{
    return LineText(line) +
           ": the fields are separated by ';': save the table with commas or TABs between its "
           "fields (and points in its numbers) to import it";
}

// Why a row that cannot be read is malformed where its fields would name a symptom (a field
// that is no number): rows run together by a line end of CR alone, or fields separated by
// ';'. Empty for neither.
std::string RowFault(std::string_view row, int64_t line)
{
    if (InnerCr(row))
        return LineText(line) + ": a line ending in CR alone runs into it, where the table's " +
               "other lines end in LF: " + SaveWithLineEnds;
    if (row.find(';') != std::string_view::npos)
        return SemicolonFault(line);
    return {};
}

template <typename T> void Append(std::vector<T>& column, T value, bool literalGrowth)
{
    if (literalGrowth && column.size() == column.capacity())
        column.reserve(column.capacity() + 1000);
    column.push_back(value);
}

uint16_t Round16(double x)
{
    if (!(x > 0))
        return 0;
    if (x >= 65535)
        return 65535;
    return static_cast<uint16_t>(std::lround(x));
}

// Removes the bookmarks it made when the build ends, however it ends.
class Bookmarks
{
public:
    ~Bookmarks() { Clear(); }
    // Newest first: the library keeps its bookmarks in the order they were made.
    void Clear()
    {
        while (!marks_.empty())
            Remove(marks_.back());
    }
    bool Add(int32_t& mark, SessionHandle session)
    {
        if (!vlm::AddBookMark(mark, session))
            return false;
        marks_.push_back(mark);
        return true;
    }
    void Remove(int32_t mark)
    {
        vlm::RemoveBookMark(mark);
        std::erase(marks_, mark);
    }

private:
    std::vector<int32_t> marks_;
};

} // namespace

bool ReadPreviewLines(const std::string& fileName, std::vector<std::string>& lines, size_t limit,
                      std::string* error)
{
    lines.clear();
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    const std::string unreadable = os::UnreadableFile(fileName);
    if (!unreadable.empty())
        return fail(unreadable);
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return fail(CannotRead(fileName));
    Lines text(in);
    std::string_view line;
    while (lines.size() < limit && text.Next(line))
        lines.emplace_back(line);
    // A line too long for a table ends the preview; the import names it.
    if (text.Stopped() == Lines::Stop::Failed)
        return fail(CannotRead(fileName));
    return true;
}

char SeparatorOf(std::string_view row)
{
    if (row.find(',') == std::string_view::npos)
        return '\t';
    // Commas only inside quoted fields between TABs ("Speed, front") separate nothing.
    if (CountFields(row, '\t') > 1) {
        bool commaOutside = false;
        for (size_t at = 0; at <= row.size() && !commaOutside;) {
            const size_t end = FieldEnd(row, at, '\t');
            std::string unquoted;
            const std::string_view raw = row.substr(at, end - at);
            commaOutside = FieldText(raw, unquoted).data() == raw.data() &&
                           raw.find(',') != std::string_view::npos;
            at = end + 1;
        }
        if (!commaOutside)
            return '\t';
    }
    return ',';
}

int32_t CountColumns(std::string_view row, char separator)
{
    int64_t fields = 0;
    bool textAfter = false;
    for (size_t at = 0; at <= row.size(); ++fields) {
        const size_t end = FieldEnd(row, at, separator);
        textAfter = end > at;
        at = end + 1;
    }
    return static_cast<int32_t>(
        std::min<int64_t>(fields - 1 + (textAfter ? 1 : 0), std::numeric_limits<int32_t>::max()));
}

std::optional<std::string> GetField(std::string_view row, char separator, int32_t n)
{
    if (n < 0 || n >= CountFields(row, separator))
        return std::nullopt;
    Fields fields(row, separator);
    std::string_view field = fields.Next();
    for (int32_t i = 0; i < n; ++i)
        field = fields.Next();
    return std::string(field);
}

bool CsvImport::Load(const std::string& fileName)
{
    error_.clear();
    const std::string unreadable = os::UnreadableFile(fileName);
    if (!unreadable.empty())
        return Fail(unreadable);
    fileName_ = fileName;
    fromFile_ = true;
    text_.clear();
    return true;
}

void CsvImport::SetText(std::string text)
{
    text_ = std::move(text);
    fileName_.clear();
    fromFile_ = false;
}

bool CsvImport::Fail(std::string message)
{
    error_ = std::move(message);
    return false;
}

void CsvImport::ReadNames(std::string_view labels)
{
    const size_t count = static_cast<size_t>(columnCount_ - 1);
    names_.clear();
    names_.reserve(count);
    Fields fields(labels, separator_);
    if (options_.labelRow)
        fields.Next();
    std::unordered_set<std::string> taken;
    taken.reserve(count);
    // Per name met again, the suffix to try next: every one before it is taken, and stays so.
    // A table whose columns share one label then costs a try per column, not one per column
    // before it.
    std::unordered_map<std::string, int> nextSuffix;
    for (size_t c = 0; c < count; ++c) {
        std::string name;
        if (options_.labelRow) {
            const std::string_view field = Trim(fields.Next());
            name.assign(field.substr(0, field.find('\0')).substr(0, NameLimit - 8));
        }
        if (name.empty())
            name = "Chan " + std::to_string(c + 1);
        // The channel items find their input, rate and data items by name: a repeated name
        // would read another column's samples.
        if (!taken.contains(name)) {
            taken.insert(name);
            names_.push_back(std::move(name));
            continue;
        }
        int& k = nextSuffix.try_emplace(name, 2).first->second;
        std::string unique = name + " (" + std::to_string(k) + ")";
        while (taken.contains(unique))
            unique = name + " (" + std::to_string(++k) + ")";
        ++k;
        taken.insert(unique);
        names_.push_back(std::move(unique));
    }
}

bool CsvImport::Parse(const CsvImportOptions& options)
{
    try {
        return ParseRows(options);
    } catch (const std::bad_alloc&) {
        // The rows of a table of many columns can outgrow the memory its text took.
        times_ = {};
        raw_.clear();
        return Fail("Not enough memory for " + std::to_string(columnCount_ - 1) +
                    " channels of this table");
    }
}

bool CsvImport::ParseRows(const CsvImportOptions& options)
{
    options_ = options;
    error_.clear();
    notice_.clear();
    names_.clear();
    times_ = {};
    raw_.clear();
    samples_.clear();
    scales_.clear();
    smallestStep_ = 300000000;
    runTime_ = 0;
    rateIndex_ = 0;
    sampleCount_ = 0;
    outsideCount_ = 0;
    outsideColumns_.clear();

    std::ifstream file;
    std::istringstream text;
    if (fromFile_)
        file.open(fileName_, std::ios::binary);
    else
        text.str(text_);
    std::istream& in = fromFile_ ? static_cast<std::istream&>(file) : text;
    // Every pass reads from the first line: a table is never held whole, only a line of it.
    const auto rewind = [&in] {
        in.clear();
        return bool(in.seekg(0));
    };
    const auto stopped = [&](const Lines& lines) {
        if (lines.Stopped() == Lines::Stop::TooLong)
            return Fail("Line " + std::to_string(lines.Number()) + ": longer than " +
                        std::to_string(CsvLineLimit) + " characters");
        return Fail(CannotRead(fileName_));
    };
    if (!rewind())
        return Fail(CannotRead(fileName_));

    // The table's size, for sizing the row buffers once its first rows were read.
    if (!in.seekg(0, std::ios::end))
        return Fail(CannotRead(fileName_));
    const auto size = uint64_t(std::max<std::streamoff>(0, std::streamoff(in.tellg())));
    if (!rewind())
        return Fail(CannotRead(fileName_));
    // A text this import cannot read is named as such, not by the rows it seems to hold.
    {
        std::string head(size_t(std::min<uint64_t>(size, 65536)), '\0');
        in.read(head.data(), std::streamsize(head.size()));
        head.resize(size_t(std::max<std::streamsize>(0, in.gcount())));
        if (std::string why = TextFault(head); !why.empty())
            return Fail(std::move(why));
        if (!rewind())
            return Fail(CannotRead(fileName_));
    }

    std::optional<Lines> lines(std::in_place, in);
    lines->Skip(options.startRow - 1);
    if (lines->Stopped() != Lines::Stop::End)
        return stopped(*lines);
    std::string_view start;
    const bool hasStart = lines->Next(start);
    if (!hasStart && lines->Stopped() != Lines::Stop::End)
        return stopped(*lines);
    if (InnerCr(start))
        return Fail(RowFault(start, lines->Number()));
    separator_ = SeparatorOf(start);
    columnCount_ = hasStart ? CountColumns(start, separator_) : 0;
    if (columnCount_ < 2) {
        if (start.find(';') != std::string_view::npos)
            return Fail(SemicolonFault(lines->Number()));
        return Fail("No channels to import");
    }
    // A label row ending in a separator may end in an empty label or only in the separator
    // some writers put after every field: the first data row tells which. A value under it
    // makes it a column like any other of an empty label. Where the first row has none, the
    // slot stays open: a later row with a value there makes it a column from then on (a sensor
    // that starts reporting late).
    std::string labels;
    bool slotOpen = false;
    bool slotColumn = false;
    if (options.labelRow && hasStart && CountFields(start, separator_) > columnCount_) {
        labels.assign(start);
        if (!rewind())
            return Fail(CannotRead(fileName_));
        lines.emplace(in);
        lines->Skip(options.startRow);
        std::string_view first;
        while (lines->Next(first) && first.empty()) {
        }
        // A first row that cannot be read leaves the label row as it reads; the rows are
        // read and named below. Blanks there are no value.
        if (const std::optional<std::string> under = GetField(first, separator_, columnCount_);
            under && !Trim(*under).empty()) {
            ++columnCount_;
            slotColumn = true;
        } else {
            slotOpen = true;
        }
        if (!rewind())
            return Fail(CannotRead(fileName_));
        lines.emplace(in);
        lines->Skip(options.startRow);
        if (lines->Stopped() != Lines::Stop::End)
            return stopped(*lines);
        ReadNames(labels);
    } else {
        ReadNames(start);
    }
    // Every column takes a few items of the data file, which holds at most 65535.
    if (columnCount_ > 10000)
        return Fail("Too many columns to import");
    size_t channels = names_.size();

    // Back to the start row when it holds data.
    if (!options.labelRow) {
        if (!rewind())
            return Fail(CannotRead(fileName_));
        lines.emplace(in);
        lines->Skip(options.startRow - 1);
    }
    const bool floats = options.kind == ImportKind::Float;
    std::vector<std::vector<double>> reals(floats ? channels : 0);
    raw_.assign(floats ? 0 : channels, {});
    // Once the first rows were read, every buffer is sized for the rows the rest of the table
    // would hold at their length, with room to spare: a large table's rows are then neither
    // copied while they grow nor held twice, and the table is read once. Room reserved and
    // never written takes no memory; rows shorter than the first ones grow the buffers as
    // they go.
    constexpr size_t SizingRows = 1024;
    const uint64_t firstRow = lines->Consumed();
    const auto sizeBuffers = [&] {
        const uint64_t used = lines->Consumed() - firstRow;
        const uint64_t left = size > lines->Consumed() ? size - lines->Consumed() : 0;
        const uint64_t more = used == 0 ? 0 : left / std::max<uint64_t>(1, used / times_.size());
        const size_t rows = size_t(std::min<uint64_t>(times_.size() + more + more / 4 + 64,
                                                      std::numeric_limits<int32_t>::max()));
        times_.reserve(rows);
        for (auto& column : reals)
            column.reserve(rows);
        for (auto& column : raw_)
            column.reserve(rows);
    };
    // The row each column first held a value outside 0 ... 65535 in, -1 while none.
    std::vector<int64_t> firstOutside(channels, -1);
    const bool literal = options.literalGrowth;
    std::vector<uint16_t>* rawColumns = raw_.data();
    std::vector<double>* realColumns = reals.data();
    // An empty field takes its column's value before it; where the column has held none yet,
    // the first one after it, filled in once the rows were read. Per column: the row its first
    // value is in (-1 while none), and the line and row of its first empty field while it has
    // none.
    std::vector<int64_t> firstValue(channels, -1);
    struct EmptyAt
    {
        int64_t line = 0;
        int64_t row = -1;
    };
    std::vector<EmptyAt> firstEmpty(channels);
    // The fields filled so, and the first of them (its line and column): in the named
    // columns, and in the unnamed one below, which may yet be left out.
    struct Filled
    {
        int64_t count = 0;
        int64_t line = 0;
        size_t column = 0;

        void Add(int64_t atLine, size_t atColumn, int64_t more = 1)
        {
            if (more > 0 &&
                (count == 0 || atLine < line || (atLine == line && atColumn < column))) {
                line = atLine;
                column = atColumn;
            }
            count += more;
        }
    };
    Filled filled;
    Filled slotFilled;
    // The values outside 0 ... 65535 in the unnamed column, which go if it goes.
    int64_t slotOutside = 0;
    // The column under the label row's last separator, which the label row leaves unnamed:
    // kept while its values are numbers. Its first value that is not one, which leaves it out:
    // the row it lies in (-1 while none) and what the user is told.
    std::optional<size_t> slot;
    if (slotColumn)
        slot = channels - 1;
    struct Refused
    {
        int64_t row = -1;
        std::string why;
    } slotRefused;
    // The column the open slot became, once a row put a value there: the row it starts at and
    // that row's line.
    size_t lateFrom = 0;
    int64_t lateLine = 0;
    const auto addLateColumn = [&](int64_t line) {
        ++columnCount_;
        ReadNames(labels);
        channels = names_.size();
        slot = channels - 1;
        lateFrom = times_.size();
        lateLine = line;
        // Filled once its first value is known.
        if (floats)
            reals.emplace_back(times_.size(), 0.0);
        else
            raw_.emplace_back(times_.size(), uint16_t(0));
        firstOutside.push_back(-1);
        firstValue.push_back(-1);
        firstEmpty.emplace_back();
        rawColumns = raw_.data();
        realColumns = reals.data();
    };
    // The first row with values past the table's columns, which are left out: its line and
    // the first such column.
    int64_t pastLine = 0;
    size_t pastColumn = 0;
    const auto valuesPast = [&](const Fields& fields, int64_t line) {
        if (pastLine > 0)
            return true;
        if (const size_t past = fields.ValueFollows(); past > 0) {
            pastLine = line;
            pastColumn = channels + 1 + past;
        }
        return true;
    };
    // Set by a row that ends before the unnamed column, or leaves it empty.
    bool rowLacksSlot = false;
    bool rowSlotEmpty = false;
    // One row into the columns; false with Error() saying why. A row with fewer fields than
    // columns fails when its fields run out; the caller names it.
    const auto readRow = [&](std::string_view row, int64_t line) {
        rowLacksSlot = false;
        rowSlotEmpty = false;
        Fields fields(row, separator_);
        double seconds = 0;
        if (!fields.NextNumber(seconds)) {
            const std::string_view timeField = fields.Next();
            if (!ReadReal(timeField, seconds))
                return Fail(LineText(line) + ", column 1: " + Quote(timeField) +
                            " is not a number");
        }
        // Times are kept in whole ms; the run time is a 32-bit count of them.
        if (std::abs(seconds) > std::numeric_limits<int32_t>::max() / 1000.0)
            return Fail(LineText(line) + ": time out of range");
        const int64_t time = std::llround(seconds * 1000.0);
        if (!times_.empty()) {
            const int64_t step = time - times_.back();
            if (step < 0)
                return Fail(LineText(line) + ": time goes backwards");
            smallestStep_ = std::min(smallestStep_, step);
        }
        Append(times_, time, literal);
        const auto row0 = int64_t(times_.size()) - 1;
        if (times_.size() == SizingRows && !literal)
            sizeBuffers();
        const auto notNumber = [&](size_t c, std::string_view field) {
            return Fail(LineText(line) + ", column " + std::to_string(c + 2) + ": " + Quote(field) +
                        (floats ? " is not a number" : NotWholeNumber(field)));
        };
        const auto tooFew = [&] { return Fail(LineText(line) + ": too few fields"); };
        // A field that is empty or blank, or the unnamed column's field that a row ends
        // before (a sensor that stops): the value before it stands for it.
        const auto emptyField = [&](size_t c, auto& column) {
            if (firstValue[c] < 0 && firstEmpty[c].row < 0)
                firstEmpty[c] = {line, row0};
            (slot && c == *slot ? slotFilled : filled).Add(line, c + 2);
            rowSlotEmpty = rowSlotEmpty || (slot && c == *slot);
            using T = typename std::remove_reference_t<decltype(column)>::value_type;
            Append(column, column.empty() ? T() : column.back(), literal);
        };
        // The unnamed column's field that is not a number: the column is left out.
        const auto slotText = [&](size_t c, std::string_view field, auto& column) {
            slotRefused = {row0, LineText(line) + ", column " + std::to_string(c + 2) + ": " +
                                     Quote(field) +
                                     (floats ? " is not a number" : NotWholeNumber(field))};
            using T = typename std::remove_reference_t<decltype(column)>::value_type;
            Append(column, T(), literal);
        };
        if (floats) {
            for (size_t c = 0; c < channels; ++c) {
                double value = 0;
                std::vector<double>& column = realColumns[c];
                if (slotRefused.row >= 0 && c == *slot) {
                    fields.Next();
                    Append(column, 0.0, literal);
                    continue;
                }
                if (!fields.NextNumber(value)) {
                    if (fields.Past()) {
                        if (slot && c == *slot) {
                            rowLacksSlot = true;
                            emptyField(c, column);
                            continue;
                        }
                        return tooFew();
                    }
                    const std::string_view field = fields.Next();
                    if (Trim(field).empty()) {
                        emptyField(c, column);
                        continue;
                    }
                    if (!ReadReal(field, value)) {
                        if (slot && c == *slot) {
                            slotText(c, field, column);
                            continue;
                        }
                        return notNumber(c, field);
                    }
                }
                if (firstValue[c] < 0)
                    firstValue[c] = row0;
                Append(column, value, literal);
            }
            return valuesPast(fields, line);
        }
        for (size_t c = 0; c < channels; ++c) {
            int64_t value = 0;
            std::vector<uint16_t>& column = rawColumns[c];
            if (slotRefused.row >= 0 && c == *slot) {
                fields.Next();
                Append(column, uint16_t(0), literal);
                continue;
            }
            if (!fields.NextNumber(value)) {
                if (fields.Past()) {
                    if (slot && c == *slot) {
                        rowLacksSlot = true;
                        emptyField(c, column);
                        continue;
                    }
                    return tooFew();
                }
                const std::string_view field = fields.Next();
                if (Trim(field).empty()) {
                    emptyField(c, column);
                    continue;
                }
                if (!ReadInteger(field, value)) {
                    if (slot && c == *slot) {
                        slotText(c, field, column);
                        continue;
                    }
                    return notNumber(c, field);
                }
            }
            if (value < 0 || value > 65535) {
                ++outsideCount_;
                if (slot && c == *slot)
                    ++slotOutside;
                if (firstOutside[c] < 0)
                    firstOutside[c] = row0;
                value = std::clamp<int64_t>(value, 0, 65535);
            }
            if (firstValue[c] < 0)
                firstValue[c] = row0;
            Append(column, static_cast<uint16_t>(value), literal);
        }
        return valuesPast(fields, line);
    };
    // Takes back what a row left in the columns before it failed.
    struct Counts
    {
        int64_t step;
        int64_t outside;
        int64_t slotOutside;
        Filled filled;
        Filled slotFilled;
    };
    const auto counts = [&] {
        return Counts{smallestStep_, outsideCount_, slotOutside, filled, slotFilled};
    };
    const auto takeBack = [&](size_t rows, const Counts& before) {
        times_.resize(std::min(times_.size(), rows));
        for (auto& column : reals)
            column.resize(std::min(column.size(), rows));
        for (auto& column : raw_)
            column.resize(std::min(column.size(), rows));
        smallestStep_ = before.step;
        outsideCount_ = before.outside;
        slotOutside = before.slotOutside;
        filled = before.filled;
        slotFilled = before.slotFilled;
        for (int64_t& first : firstOutside) {
            if (first >= int64_t(rows))
                first = -1;
        }
        for (int64_t& first : firstValue) {
            if (first >= int64_t(rows))
                first = -1;
        }
        for (EmptyAt& first : firstEmpty) {
            if (first.row >= int64_t(rows))
                first = {};
        }
        if (slotRefused.row >= int64_t(rows))
            slotRefused = {};
    };
    std::string cutShort;
    // A last line that ends before the unnamed column where the line before held a value in
    // it is cut short as any other (an interrupted copy), and left out; where the column had
    // ended before it, the line is whole. The last row read, when it may be one.
    struct Ending
    {
        size_t rows = 0;
        Counts before;
        std::string shortRow;
    };
    std::optional<Ending> lastLacking;
    bool slotBefore = false;
    std::string_view row;
    while (lines->Next(row)) {
        if (row.empty())
            continue;
        const int64_t line = lines->Number();
        const size_t rows = times_.size();
        const Counts before = counts();
        if (slotOpen) {
            const std::optional<std::string> field = GetField(row, separator_, columnCount_);
            if (field && !Trim(*field).empty()) {
                slotOpen = false;
                addLateColumn(line);
            }
        }
        if (readRow(row, line)) {
            lastLacking.reset();
            if (rowLacksSlot && slotBefore) {
                const int64_t fields = CountFields(row, separator_);
                lastLacking =
                    Ending{rows, before,
                           LineText(line) + ": " + std::to_string(fields) +
                               (fields == 1 ? " field" : " fields") + " where the table has " +
                               std::to_string(columnCount_) + " columns"};
            }
            slotBefore = slot && firstValue[*slot] >= 0 && slotRefused.row < 0 && !rowLacksSlot &&
                         !rowSlotEmpty;
            continue;
        }
        // The cause where the fields alone would name a symptom.
        if (std::string why = RowFault(row, line); !why.empty())
            return Fail(std::move(why));
        // A row may end before the unnamed column: its fields are short of the named ones only.
        const int64_t fields = CountFields(row, separator_);
        if (fields >= columnCount_ - (slot ? 1 : 0))
            return false;
        const std::string shortRow =
            LineText(line) + ": " + std::to_string(fields) + (fields == 1 ? " field" : " fields") +
            " where the table has " + std::to_string(columnCount_) + " columns";
        // A short row is refused, unless it is the table's last line: an interrupted copy or
        // export leaves that one cut short, and the rows before it whole.
        std::string_view next;
        bool last = true;
        while (last && lines->Next(next))
            last = next.empty();
        if (!last)
            return Fail(shortRow);
        if (lines->Stopped() != Lines::Stop::End)
            return stopped(*lines);
        takeBack(rows, before);
        error_.clear();
        cutShort = shortRow + ": the last line, cut short, is left out";
        lastLacking.reset();
        break;
    }
    if (lines->Stopped() != Lines::Stop::End)
        return stopped(*lines);
    if (lastLacking) {
        takeBack(lastLacking->rows, lastLacking->before);
        cutShort = lastLacking->shortRow + ": the last line, cut short, is left out";
    }
    if (times_.empty()) {
        notice_.clear();
        return Fail("No data rows to import");
    }
    const auto addNotice = [&](const std::string& text) {
        notice_ = notice_.empty() ? text : notice_ + "\n" + text;
    };
    // The unnamed column holding a value that is not a number is left out, as a table's
    // values past its named columns are; the rows are whole without it.
    if (slot && slotRefused.row >= 0) {
        const std::string name = names_.back();
        if (floats)
            reals.pop_back();
        else
            raw_.pop_back();
        firstOutside.pop_back();
        firstValue.pop_back();
        firstEmpty.pop_back();
        names_.pop_back();
        --columnCount_;
        channels = names_.size();
        outsideCount_ -= slotOutside;
        lateFrom = 0;
        addNotice(slotRefused.why + ": \"" + name +
                  "\", the column the label row leaves unnamed, is left out");
    } else {
        filled.Add(slotFilled.line, slotFilled.column, slotFilled.count);
    }
    // A named column without a number in any row has nothing to fill its fields from.
    for (size_t c = 0; c < channels; ++c) {
        if (firstValue[c] < 0)
            return Fail(LineText(firstEmpty[c].line) + ", column " + std::to_string(c + 2) +
                        ": '' is not a number, and no row holds a number in this column");
    }
    // The fields before a column's first value take that value.
    for (size_t c = 0; c < channels; ++c) {
        const auto from = size_t(firstValue[c]);
        if (floats)
            std::fill_n(reals[c].begin(), from, reals[c][from]);
        else
            std::fill_n(raw_[c].begin(), from, raw_[c][from]);
    }
    // A late column's first value stands for the rows before it, and the user is told.
    if (lateFrom > 0) {
        const size_t from = lateFrom;
        addNotice(LineText(lateLine) + ", column " + std::to_string(channels + 1) +
                  ": the first value of \"" + names_.back() +
                  "\", which the rows before leave empty; it stands for the " +
                  std::to_string(from) + (from == 1 ? " row" : " rows") + " before it");
    }
    if (filled.count > 0)
        addNotice(LineText(filled.line) + ", column " + std::to_string(filled.column) +
                  ": an empty field, which takes the value before it in its column (or the first "
                  "after it, where the column starts empty); " +
                  std::to_string(filled.count) +
                  (filled.count == 1 ? " field was filled so" : " fields were filled so"));
    if (!cutShort.empty())
        addNotice(cutShort);
    if (pastLine > 0)
        addNotice(LineText(pastLine) + ", column " + std::to_string(pastColumn) +
                  ": values past the table's " + std::to_string(columnCount_) +
                  " columns are left out");
    for (size_t c = 0; c < channels; ++c) {
        if (firstOutside[c] >= 0)
            outsideColumns_.push_back(names_[c]);
    }
    if (floats)
        ScaleFloatColumns(reals);
    runTime_ = static_cast<int32_t>(times_.back());
    return true;
}

void CsvImport::ScaleFloatColumns(std::vector<std::vector<double>>& values)
{
    scales_.assign(values.size(), {});
    raw_.assign(values.size(), {});
    for (size_t c = 0; c < values.size(); ++c) {
        std::vector<double>& column = values[c];
        const auto [lo, hi] = std::minmax_element(column.begin(), column.end());
        double minimum = *lo;
        double maximum = *hi;
        if (minimum == maximum) {
            minimum -= 1.0;
            maximum += 1.0;
            // Too large for 1.0 to tell: a range around the value still puts it mid-scale.
            if (minimum == maximum) {
                minimum = *lo - std::abs(*lo) * 0x1p-20;
                maximum = *hi + std::abs(*hi) * 0x1p-20;
            }
        }
        double span = maximum - minimum;
        const bool finite = std::isfinite(span);
        ColumnScale& scale = scales_[c];
        scale.minimum = minimum;
        scale.maximum = maximum;
        scale.gain = finite ? span / 65535.0 : maximum / 65535.0 - minimum / 65535.0;
        std::vector<uint16_t>& raw = raw_[c];
        raw.resize(column.size());
        for (size_t r = 0; r < column.size(); ++r) {
            const double v = column[r];
            raw[r] = Round16(finite ? (v - minimum) * 65535.0 / span
                                    : (v * 0.5 - minimum * 0.5) / (maximum * 0.5 - minimum * 0.5) *
                                          65535.0);
        }
        column = {};
    }
}

std::string CsvImport::OutsideQuestion() const
{
    std::string columns;
    for (const std::string& name : outsideColumns_)
        columns += (columns.empty() ? "" : ", ") + name;
    return std::to_string(outsideCount_) + " values in " + columns +
           " are outside 0 to 65535. Import them clamped, or cancel and use Float Import?";
}

bool CsvImport::Resample()
{
    error_.clear();
    rateIndex_ = 0;
    for (int32_t i = int32_t(RatePeriods.size()) - 1; i >= 0; --i) {
        if (RatePeriods[size_t(i)] < smallestStep_) {
            rateIndex_ = i;
            break;
        }
    }
    const int32_t period = RatePeriods[size_t(rateIndex_)];
    sampleCount_ = std::max<int64_t>(1, std::llround(double(runTime_) / period + 1));
    if (sampleCount_ > SampleLimit)
        return Fail("Too many samples for one data file (" + std::to_string(sampleCount_) +
                    " per channel)");
    // The row each sample takes, shared by every column.
    std::vector<uint32_t> rowOf(static_cast<size_t>(sampleCount_));
    size_t row = 0;
    const size_t last = times_.size() - 1;
    for (int64_t k = 0; k < sampleCount_; ++k) {
        const int64_t t = k * period;
        while (row < last && times_[row] < t)
            ++row;
        rowOf[size_t(k)] = static_cast<uint32_t>(row);
    }
    samples_.assign(raw_.size(), {});
    for (size_t c = 0; c < raw_.size(); ++c) {
        const std::vector<uint16_t>& raw = raw_[c];
        std::vector<uint16_t>& samples = samples_[c];
        samples.resize(rowOf.size());
        for (size_t k = 0; k < rowOf.size(); ++k)
            samples[k] = raw[rowOf[k]];
    }
    return true;
}

bool CsvImport::Build(SessionHandle& session)
{
    error_.clear();
    session = DefaultSession;
    SessionHandle s = DefaultSession;
    if (!vlm::NewSession(s))
        return Fail("The data file could not be made: " + vlm::GetLastVEStr());
    const size_t channels = names_.size();
    const bool floats = options_.kind == ImportKind::Float;
    const auto n = static_cast<uint16_t>(channels);
    Bookmarks marks;
    // Opens child i of a type of the setup item, fills it and returns to the setup item.
    const auto in = [s](uint16_t type, size_t i, auto&& fill) {
        return vlm::OpenItem(type, int32_t(i), s) && fill() && vlm::CloseItem(s);
    };
    // The items go in so that each item and link is added at the end of the session's list of
    // items: the library moves every item after one it adds, and every bookmark it holds is
    // looked at. Each channel item is added when it is filled and linked, the rate group and
    // data items after the last channel, and a link's targets are marked only while it is made.
    // The file is the same as when every item was added first.
    const auto build = [&]() -> bool {
        if (!vlm::InsertItemBlocks(SetupItem, 1, s) || !vlm::OpenItem(SetupItem, 0, s))
            return false;
        if (!vlm::InsertItemBlocks(di::Linear, static_cast<uint16_t>(floats ? n + 1 : 1), s) ||
            !vlm::InsertItemBlocks(di::Input, n, s))
            return false;
        const auto scaling = [&](size_t i, const std::string& name, double gain, double offset,
                                 double minimum, double maximum) {
            return in(di::Linear, i, [&] {
                return vlm::PutText(di::Name, name, s) && vlm::PutU8(di::ByteSelect, 0, s) &&
                       vlm::PutF64(di::Gain, gain, s) && vlm::PutF64(di::Offset, offset, s) &&
                       vlm::PutF64(di::Minimum, minimum, s) && vlm::PutF64(di::Maximum, maximum, s);
            });
        };
        if (!scaling(0, Raw16, 1.0, 0.0, 0.0, 65535.0))
            return false;
        if (floats) {
            for (size_t c = 0; c < channels; ++c) {
                const ColumnScale& sc = scales_[c];
                if (!scaling(c + 1, names_[c], sc.gain, sc.minimum, sc.minimum, sc.maximum))
                    return false;
            }
        }
        for (size_t c = 0; c < channels; ++c) {
            if (!in(di::Input, c, [&] { return vlm::PutText(di::Name, names_[c], s); }))
                return false;
        }
        // A bookmark on child i of a type of the setup item.
        const auto mark = [&](uint16_t type, size_t i, int32_t& m) {
            return in(type, i, [&] { return marks.Add(m, s); });
        };
        int32_t rawMark = 0;
        if (!floats && !mark(di::Linear, 0, rawMark))
            return false;
        for (size_t c = 0; c < channels; ++c) {
            int32_t inputMark = 0;
            int32_t scaleMark = rawMark;
            if (!vlm::InsertItemBlocks(di::Channel, 1, s) || !mark(di::Input, c, inputMark) ||
                (floats && !mark(di::Linear, c + 1, scaleMark)))
                return false;
            const bool channel = in(di::Channel, c, [&] {
                return vlm::PutText(di::Name, names_[c], s) && vlm::PutU16(OutputKind, 1, s) &&
                       vlm::PutU8(di::Rate, uint8_t(rateIndex_), s) &&
                       vlm::CreateReference(inputMark, di::SourceRef, di::Name, s) &&
                       vlm::CreateReference(scaleMark, di::ScalingRef, di::Name, s);
            });
            if (!channel)
                return false;
            if (floats)
                marks.Remove(scaleMark);
            marks.Remove(inputMark);
        }
        if (!vlm::InsertItemBlocks(di::RateGroup, n, s) || !vlm::InsertItemBlocks(di::Data, n, s))
            return false;
        std::vector<uint8_t> bytes;
        for (size_t c = 0; c < channels; ++c) {
            const std::string& name = names_[c];
            const bool rate = in(di::RateGroup, c, [&] {
                return vlm::PutText(di::Name, name, s) &&
                       vlm::PutU8(di::Rate, uint8_t(rateIndex_), s) &&
                       vlm::PutU8(di::ByteSelect, 0, s);
            });
            if (!rate)
                return false;
            const std::vector<uint16_t>& samples = samples_[c];
            bytes.resize(samples.size() * 2);
            for (size_t k = 0; k < samples.size(); ++k) {
                bytes[2 * k] = static_cast<uint8_t>(samples[k] >> 8);
                bytes[2 * k + 1] = static_cast<uint8_t>(samples[k]);
            }
            if (!in(di::Data, c, [&] {
                    return vlm::PutText(di::Name, name, s) &&
                           vlm::InsertData(int32_t(bytes.size()), bytes.data(), s);
                }))
                return false;
        }
        return vlm::PutI32(di::Time, runTime_, s);
    };
    const bool built = channels != 0 && samples_.size() == channels && build();
    marks.Clear();
    if (!built) {
        error_ = "The data file could not be made: " + vlm::GetLastVEStr();
        vlm::CloseSession(s);
        return false;
    }
    vlm::GotoRoot(s);
    session = s;
    return true;
}

} // namespace qyr::logmodel
