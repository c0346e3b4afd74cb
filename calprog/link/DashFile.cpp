#include "calprog/link/DashFile.h"

#include "calprog/model/RegFunc.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/WholeFile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qyr::link {

namespace {

class Writer
{
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    void I32(int32_t v)
    {
        const auto u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            out_.push_back(static_cast<uint8_t>(u >> (8 * i)));
    }
    void F32(float v) { I32(static_cast<int32_t>(std::bit_cast<uint32_t>(v))); }
    // The text cut to leave room for its NUL, the rest of the field zero.
    void Text(const std::string& text, size_t field)
    {
        const size_t n = std::min(text.size(), field - 1);
        out_.insert(out_.end(), text.begin(), text.begin() + static_cast<ptrdiff_t>(n));
        out_.insert(out_.end(), field - n, 0);
    }

private:
    std::vector<uint8_t>& out_;
};

class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t Left() const { return size_ - pos_; }
    void Seek(size_t pos) { pos_ = pos; }
    int32_t I32()
    {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= uint32_t(data_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return static_cast<int32_t>(u);
    }
    float F32() { return std::bit_cast<float>(static_cast<uint32_t>(I32())); }
    // Up to the first NUL within the field; a field without one keeps field - 1 bytes.
    std::string Text(size_t field)
    {
        const char* p = reinterpret_cast<const char*>(data_ + pos_);
        const size_t n = strnlen(p, field - 1);
        pos_ += field;
        return std::string(p, n);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

struct TypeDefaults
{
    const char* title;
    int width, height;
    int32_t background, fill, line;
};

TypeDefaults DefaultsOf(DashElementType type)
{
    switch (type) {
    case BarTacho:
        return {"Tacho", 250, 150, DashGreen, DashRed, DashBlue};
    case TriangularBarVertical:
    case SquareBarVertical:
        return {"Bar", 70, 100, DashRed, DashAqua, DashBlue};
    case TriangularBarHorizontal:
    case SquareBarHorizontal:
        return {"Bar", 100, 70, DashRed, DashAqua, DashBlue};
    case Label:
        return {"Text", 100, 25, DashRed, DashAqua, DashBlue};
    case Value:
        return {"Value", 100, 25, DashRed, DashAqua, DashBlue};
    case LimitMarks:
        return {"Limit", 120, 20, DashRed, DashAqua, DashBlue};
    case Messages:
        return {"Message", 300, 30, DashGreen, DashRed, DashBlue};
    case Warning:
        return {"", 100, 30, DashGreen, DashRed, DashBlue};
    case OutOfRange:
        return {"", 100, 30, DashGreen, DashRed, DashBlue};
    case CircularTacho:
        return {"Tacho", 200, 200, DashGreen, DashRed, DashBlue};
    }
    return {"", 100, 25, DashRed, DashAqua, DashBlue};
}

bool Printable(const std::string& text)
{
    if (text.empty())
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u != 0x7F && c != '\\' && c != '/' && c != ':';
    });
}

} // namespace

DashElementRecord DefaultDashElement(DashElementType type)
{
    const TypeDefaults d = DefaultsOf(type);
    DashElementRecord e;
    e.type = type;
    e.title = d.title;
    e.width = d.width;
    e.height = d.height;
    e.background = d.background;
    e.fill = d.fill;
    e.line = d.line;
    if (type == LimitMarks) {
        e.blockMin = 5.0f;
        e.blockSize = 5.0f;
    }
    return e;
}

std::vector<uint8_t> EncodeDash(const DashFile& dash)
{
    std::vector<uint8_t> out;
    out.reserve(DashHeaderSize + dash.elements.size() * DashRecordSize);
    // The signature and its NUL over a field of spaces.
    out.insert(out.end(), DashSignatureField, ' ');
    std::memcpy(out.data(), DashSignature, DashSignatureLength + 1);
    Writer w(out);
    w.I32(dash.header.width);
    w.I32(dash.header.height);
    w.I32(static_cast<int32_t>(dash.elements.size()));
    w.I32(dash.header.background);
    w.I32(dash.header.warning);
    for (const DashElementRecord& e : dash.elements) {
        w.I32(e.background);
        w.I32(e.fill);
        w.I32(e.line);
        w.F32(e.blockMax);
        w.F32(e.blockMin);
        w.F32(e.upperLimit);
        w.F32(e.lowerLimit);
        w.F32(e.tickSize);
        w.F32(e.blockSize);
        w.Text(e.title, DashTitleSize);
        w.I32(e.param);
        w.Text(e.fontName, DashFontNameSize);
        w.I32(e.fontSize);
        w.I32(e.rateClass);
        w.I32(e.type);
        w.I32(e.x);
        w.I32(e.y);
        w.I32(e.width);
        w.I32(e.height);
    }
    return out;
}

bool DecodeDash(const uint8_t* data, size_t size, int paramCount, DashFile& dash, std::string* why)
{
    auto refuse = [&](const std::string& text) {
        if (why)
            *why = text;
        dash = DashFile{};
        return false;
    };
    dash = DashFile{};
    Reader r(data, size);
    DashFileHeader& h = dash.header;
    // Only the signature text decides; bytes 20 to 31 play no part.
    h.hasSignature =
        size >= DashSignatureLength && std::memcmp(data, DashSignature, DashSignatureLength) == 0;
    if (h.hasSignature) {
        if (size < DashSignatureField + 8)
            return false;
        r.Seek(DashSignatureField);
        h.width = r.I32();
        h.height = r.I32();
        if (h.width <= 0 || h.height <= 0) {
            h.hasSignature = false;
            h.width = OldDashWidth;
            h.height = OldDashHeight;
        } else if (h.width > MaxDashSide || h.height > MaxDashSide) {
            return refuse("its design size of " + std::to_string(h.width) + " x " +
                          std::to_string(h.height) + " is larger than a screen (at most " +
                          std::to_string(MaxDashSide) + " x " + std::to_string(MaxDashSide) + ")");
        }
    } else {
        h.width = OldDashWidth;
        h.height = OldDashHeight;
    }
    if (r.Left() < 12)
        return false;
    h.count = r.I32();
    h.background = r.I32();
    h.warning = r.I32();
    const int32_t count = std::max<int32_t>(h.count, 0);
    for (int32_t i = 0; i < count && r.Left() >= DashRecordSize; ++i) {
        DashElementRecord e;
        e.background = r.I32();
        e.fill = r.I32();
        e.line = r.I32();
        e.blockMax = r.F32();
        e.blockMin = r.F32();
        e.upperLimit = r.F32();
        e.lowerLimit = r.F32();
        e.tickSize = r.F32();
        e.blockSize = r.F32();
        e.title = r.Text(DashTitleSize);
        e.param = r.I32();
        e.fontName = r.Text(DashFontNameSize);
        e.fontSize = r.I32();
        e.rateClass = r.I32();
        e.type = r.I32();
        e.x = r.I32();
        e.y = r.I32();
        e.width = r.I32();
        e.height = r.I32();
        if (!IsDashElementType(e.type))
            continue;
        if (e.param < -1 || e.param >= paramCount)
            e.param = -1;
        if (dash.elements.size() < MaxDashElements)
            dash.elements.push_back(std::move(e));
    }
    // Each element is drawn into an image of its own size within the window: the area of
    // them all, in design units, is what the file makes the program hold.
    double cover = 0;
    for (const DashElementRecord& e : dash.elements) {
        const double w = std::clamp<double>(e.width, 0, DesignWidth);
        const double hgt = std::clamp<double>(e.height, 0, DesignHeight);
        cover += w * hgt;
    }
    if (cover > double(MaxDashCover) * DesignWidth * DesignHeight)
        return refuse("its elements together cover more than " + std::to_string(MaxDashCover) +
                      " windows");
    return true;
}

bool ReadDashFile(const std::string& path, int paramCount, DashFile& dash, std::string* error)
{
    const qyr::os::FileBytes file = qyr::os::ReadWholeFile(path);
    if (!file.Ok()) {
        if (error)
            *error = "Cannot open file " + path;
        return false;
    }
    const std::vector<uint8_t>& bytes = file.bytes;
    if (std::string why; !DecodeDash(bytes.data(), bytes.size(), paramCount, dash, &why)) {
        if (error)
            *error = "Bad dashboard file " + path + (why.empty() ? "" : ": " + why);
        return false;
    }
    return true;
}

bool WriteDashFile(const std::string& path, const DashFile& dash, std::string* error)
{
    const std::vector<uint8_t> bytes = EncodeDash(dash);
    return qyr::os::AtomicWriteFile(path, bytes.data(), bytes.size(), error);
}

std::string DashFileName(const std::string& path, const std::string& ecuType,
                         const std::string& ecuVersion)
{
    if (!Printable(ecuType) || !Printable(ecuVersion))
        return {};
    // Extensions come off the last component only: a dotted folder keeps its name.
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find('.', nameStart);
    const std::string base = dot == std::string::npos ? path : path.substr(0, dot);
    return base + "." + ecuType + "." + ecuVersion + ".dsh";
}

std::string DashCaption(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.substr(0, name.find('.'));
}

std::string DashKey(const std::string& ecuType, const std::string& ecuVersion)
{
    return std::string(qyr::model::RegLayout::Ecu) + "\\" + ecuType + "\\" + ecuVersion + "\\" +
           qyr::model::RegLayout::EcuDash;
}

std::optional<DashLocation> FindDash(const std::string& name, const std::string& ecuType,
                                     const std::string& ecuVersion, qyr::model::RegFunc& reg,
                                     const std::string& programFolder)
{
    std::error_code ec;
    if (!name.empty() && std::filesystem::is_regular_file(name, ec))
        return DashLocation{name, DashCaption(name)};
    std::string file;
    if (!reg.ReadWriteString(DashKey(ecuType, ecuVersion), name, false, &file))
        return std::nullopt;
    return DashLocation{programFolder + file, name};
}

} // namespace qyr::link
