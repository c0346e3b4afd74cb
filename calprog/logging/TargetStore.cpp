#include "calprog/logging/TargetStore.h"

#include <algorithm>

namespace qyr::logging {

bool TargetOffered(const Definition& definition, int logIndex)
{
    const model::Log* log = definition.GetLog(logIndex);
    return log && log->Extended() && LogMapOffered(definition, logIndex);
}

std::optional<int> ReadTarget(const Image& image, const LogMapSetup& setup, int x, int y)
{
    int raw = 0;
    if (x < 0 || y < 0 || x >= setup.columns || y >= setup.rows ||
        !image.GetLogTarget(setup.logIndex, unsigned(x), unsigned(y), raw))
        return std::nullopt;
    return raw;
}

LogCell TargetCell(const Definition& definition, const Image& image, const LogMapSetup& setup,
                   int column, int gridRow)
{
    LogCell cell;
    cell.text = "-";
    const std::optional<int> raw = ReadTarget(image, setup, column, setup.rows - 1 - gridRow);
    const auto* item = definition.GetParam(setup.loggedParam);
    if (!raw || !item)
        return cell;
    cell.text = item->ValueText(*raw);
    cell.value = float(item->RawToDisplayValue(*raw));
    return cell;
}

std::optional<int> TargetStore::ReadRaw(int x, int y) const
{
    const Image* image = calibration.Image();
    if (!image || x < 0 || y < 0 || x >= setup.columns || y >= setup.rows)
        return std::nullopt;
    return ReadTarget(*image, setup, x, y).value_or(0);
}

bool TargetStore::Write(int x, int y, int raw, int)
{
    Image* image = calibration.Image();
    if (!image || x < 0 || y < 0 || x >= setup.columns || y >= setup.rows)
        return false;
    // A site without a target block takes nothing, and the operation goes on.
    // Raw values are the logged parameter's 16-bit patterns (stepping below the least signed
    // value gives 0x8000), so the value is cut, not limited.
    if (image->SetLogTarget(setup.logIndex, unsigned(x), unsigned(y), int16_t(uint16_t(raw))))
        ++written;
    return true;
}

} // namespace qyr::logging
