#include "tools/ecusim/EcuImage.h"

#include "platform/os/WholeFile.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace qyr::ecusim {
namespace {

// An image a little larger than the memory's text is not one; this bounds the read.
constexpr size_t kMaxImageFile = 4u << 20;
// The reads of the control byte that a programming code keeps busy.
constexpr int kProgrammingPolls = 2;

// The raw value as the cell holds it: its bits, sign-extended when signed; a bit field's
// masked bits.
int Effective(const ImageCell& cell, int raw)
{
    if (cell.scaling.kind == ImageScaling::Kind::Bits)
        return raw & cell.scaling.mask & 0xFF;
    const int bits = cell.word ? 16 : 8;
    raw &= (1 << bits) - 1;
    if (cell.isSigned && raw >= (1 << (bits - 1)))
        raw -= 1 << bits;
    return raw;
}

// A lookup's value at a raw value: straight lines between the points, held beyond the ends.
// The points keep the calibration program's float precision.
struct Lookup
{
    std::vector<int> raws;
    std::vector<float> values;

    float ToValue(int raw) const
    {
        if (raw <= raws.front() || raws.size() == 1)
            return raw <= raws.front() ? values.front() : values.back();
        for (size_t i = 1; i < raws.size(); ++i) {
            if (raw <= raws[i]) {
                const double r0 = raws[i - 1], r1 = raws[i];
                if (r0 == r1)
                    return values[i];
                return float(values[i - 1] * (r1 - raw) / (r1 - r0) +
                             values[i] * (raw - r0) / (r1 - r0));
            }
        }
        return values.back();
    }

    // The raw value whose own value lies nearest, as the program turns a value into a raw one
    // through a table: a truncated position would fall a step short of a value read from a cell.
    int ToRaw(float value) const
    {
        const std::optional<double> x = Position(value);
        if (!x)
            return PositionlessRaw(value);
        const int low = int(std::floor(*x));
        const int high = low + 1;
        const double lowValue = ToValue(low), highValue = ToValue(high);
        const double toLow = std::fabs(lowValue - value), toHigh = std::fabs(highValue - value);
        const double noise = 1e-4 * std::fabs(highValue - lowValue);
        if (toLow < toHigh - noise)
            return low;
        if (toHigh < toLow - noise)
            return high;
        return int(*x >= 0 ? std::floor(*x + 0.5) : std::ceil(*x - 0.5));
    }

    int PositionlessRaw(float value) const
    {
        const bool rising = values.back() >= values.front();
        const auto before = [&](double a, double b) { return rising ? a <= b : a >= b; };
        if (before(value, values.front()) || values.size() == 1)
            return before(value, values.front()) ? raws.front() : raws.back();
        for (size_t i = 1; i < values.size(); ++i)
            if (before(value, values[i]) && values[i - 1] == values[i])
                return raws[i];
        return raws.back();
    }

    // Where value falls between the raw values, or none where it is held at an end or a flat.
    std::optional<double> Position(float value) const
    {
        const bool rising = values.back() >= values.front();
        const auto before = [&](double a, double b) { return rising ? a <= b : a >= b; };
        if (values.size() == 1 || before(value, values.front()))
            return std::nullopt;
        for (size_t i = 1; i < values.size(); ++i) {
            if (before(value, values[i])) {
                const double v0 = values[i - 1], v1 = values[i];
                if (v0 == v1)
                    return std::nullopt;
                const double d = v1 - v0, y = value;
                return raws[i - 1] * (v1 - y) / d + raws[i] * (y - v0) / d;
            }
        }
        return std::nullopt;
    }
};

std::shared_ptr<const Lookup> LookupOf(const ImageScaling& scaling)
{
    auto points = scaling.points;
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto lookup = std::make_shared<Lookup>();
    for (const auto& [raw, value] : points) {
        lookup->raws.push_back(raw);
        lookup->values.push_back(float(value));
    }
    return lookup;
}

EngineAxis AxisOf(const EcuImage& image, const ImageAxis& form, int count)
{
    EngineAxis axis;
    axis.count = count;
    axis.start = form.start;
    axis.step = form.step == 0 ? 1.0 : form.step;
    if (!form.table.empty()) {
        if (const ImageItem* table = image.Find(ImageItem::Kind::Table, form.table)) {
            axis.table = EngineCellOf(table->cell);
            axis.count = std::min(count, table->count);
        }
    }
    return axis;
}

std::optional<EngineMap> MapOf(const EcuImage& image, const char* name)
{
    const ImageItem* map = image.Find(ImageItem::Kind::Map, name);
    if (!map || map->xCount <= 0 || map->yCount <= 0)
        return std::nullopt;
    EngineMap result;
    result.cells = EngineCellOf(map->cell);
    result.x = AxisOf(image, map->x, map->xCount);
    result.y = AxisOf(image, map->y, map->yCount);
    // An axis table shorter than the map leaves the map unused rather than read past its sites.
    if (result.x.count != map->xCount || result.y.count != map->yCount)
        return std::nullopt;
    return result;
}

std::optional<LogOptionCell> LogCellOf(const EcuImage& image, const std::string& name)
{
    const ImageItem* option = image.Find(ImageItem::Kind::Option, name);
    if (!option)
        return std::nullopt;
    LogOptionCell cell;
    cell.address = option->cell.address;
    cell.word = option->cell.word;
    cell.mask = option->cell.scaling.kind == ImageScaling::Kind::Bits ? option->cell.scaling.mask
                                                                      : uint16_t(0);
    return cell;
}

} // namespace

std::optional<EcuImage> ReadEcuImageFile(const std::string& path, std::string& error)
{
    const os::FileBytes file = os::ReadWholeFile(path, kMaxImageFile);
    if (!file.Ok()) {
        error = "cannot read " + path + ": " + file.Reason();
        return std::nullopt;
    }
    std::string why;
    auto image = ParseEcuImage(file.Text(), why);
    if (!image)
        error = path + " " + why;
    return image;
}

void LoadEcuImage(EcuSimulator& ecu, const EcuImage& image)
{
    for (const auto& [address, bytes] : image.blocks)
        ecu.PokeBytes(address, bytes);
    for (const ImageRegion& region : image.regions)
        ecu.AddRegion({region.start, region.size, region.checksum});
    if (image.logTable && image.logTable->second > 0)
        ecu.SetLogTable(image.logTable->first, image.logTable->second);
    // Programming takes the ECU a few of the program's polls, and it always succeeds.
    if (image.programControl)
        ecu.SetProgramControl(image.programControl->first, image.programControl->second,
                              kProgrammingPolls, 1);
    ecu.SetIdentity(ImageIdentity(image));
}

std::vector<uint8_t> ImageIdentity(const EcuImage& image)
{
    std::vector<uint8_t> bytes(kIdentitySize, 0);
    for (size_t i = 0; i < 8 && i < image.type.size(); ++i)
        bytes[i] = uint8_t(image.type[i]);
    for (size_t i = 0; i < 5 && i < image.version.size(); ++i)
        bytes[8 + i] = uint8_t(image.version[i]);
    return bytes;
}

EngineCell EngineCellOf(const ImageCell& cell)
{
    EngineCell result;
    result.address = cell.address;
    result.word = cell.word;
    const ImageScaling& s = cell.scaling;
    std::function<float(int)> value;
    std::function<int(float)> raw;
    if (s.kind == ImageScaling::Kind::Lookup) {
        auto lookup = LookupOf(s);
        value = [lookup](int r) { return lookup->ToValue(r); };
        raw = [lookup](float v) { return lookup->ToRaw(v); };
    } else {
        // Kept in float as the calibration program keeps a scaling, so both round alike.
        const float scale = s.kind == ImageScaling::Kind::Bits ? 1.0f : float(s.scale);
        const float offset = s.kind == ImageScaling::Kind::Bits ? 0.0f : float(s.offset);
        value = [scale, offset](int r) { return float(r * double(scale) + offset); };
        raw = [scale, offset](float v) {
            const double e = (double(v) - offset) / scale;
            return int(std::trunc(e >= 0 ? e + 0.5 : e - 0.5));
        };
    }
    // A value beyond what the raw range shows is held at its end.
    const int bits = cell.word ? 16 : 8;
    const int low = cell.isSigned ? -(1 << (bits - 1)) : 0;
    const int high = cell.isSigned ? (1 << (bits - 1)) - 1 : (1 << bits) - 1;
    const double a = value(low), b = value(high);
    const double lowest = std::min(a, b), highest = std::max(a, b);
    result.toValue = [cell, value](int r) { return double(value(Effective(cell, r))); };
    result.toRaw = [raw, lowest, highest](double v) {
        if (v > highest)
            v = highest;
        if (v < lowest || std::isnan(v))
            v = lowest;
        return raw(float(v));
    };
    return result;
}

EngineLayout EngineLayoutOfImage(const EcuImage& image, std::vector<std::string>& missing)
{
    EngineLayout layout;
    layout.bigEndian = image.bigEndian;
    for (size_t i = 0; i < kLiveCount; ++i) {
        const char* name = LiveName(static_cast<Live>(i));
        if (const ImageItem* param = image.Find(ImageItem::Kind::Param, name))
            layout.live[i] = EngineCellOf(param->cell);
        else if (i == size_t(Live::EngineSpeed) || i == size_t(Live::ManifoldPressure))
            missing.push_back(name);
    }
    layout.fuel = MapOf(image, "Fuel");
    layout.lambdaTarget = MapOf(image, "Lambda Target");
    layout.ignition = MapOf(image, "Ignition");
    return layout;
}

std::optional<InternalLogLayout> InternalLogLayoutOfImage(const EcuImage& image)
{
    InternalLogLayout layout;
    layout.rate = LogCellOf(image, "Log Rate");
    if (!layout.rate)
        return std::nullopt;
    for (int n = 1; n <= kInternalLogChannels; ++n)
        layout.codes[size_t(n - 1)] = LogCellOf(image, "Log Code " + std::to_string(n));
    layout.always = LogCellOf(image, "Log Always");
    layout.running = LogCellOf(image, "Log Running");
    layout.wrap = LogCellOf(image, "Log Wrap");
    layout.reset = LogCellOf(image, "Log Reset");
    layout.bigEndian = image.bigEndian;
    return layout;
}

} // namespace qyr::ecusim
