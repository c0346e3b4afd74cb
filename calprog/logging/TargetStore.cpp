#include "calprog/logging/TargetStore.h"

#include "calprog/editors/EditorHost.h"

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

TargetStore::TargetStore(model::CalibrationRef calibration, const LogMapSetup& setup,
                         std::function<void()> repaint)
    : calibration(calibration), setup(setup), repaint(std::move(repaint))
{}

const model::ComType<model::Stdcom>* TargetStore::Item() const
{
    const Definition* d = calibration.Definition();
    if (!d || !calibration.Image() || setup.columns <= 0 || setup.rows <= 0)
        return nullptr;
    return d->GetParam(setup.loggedParam);
}

CellBlock TargetStore::BlockOf(const GridSelection& s) const
{
    CellBlock b;
    b.left = std::max(std::min(s.left, s.right), 0);
    b.right = std::min(std::max(s.left, s.right), setup.columns - 1);
    b.low = std::max(setup.rows - 1 - std::max(s.top, s.bottom), 0);
    b.high = std::min(setup.rows - 1 - std::min(s.top, s.bottom), setup.rows - 1);
    return b;
}

std::optional<int> TargetStore::ReadRaw(int x, int y) const
{
    const Image* image = calibration.Image();
    if (!image || x < 0 || y < 0 || x >= setup.columns || y >= setup.rows)
        return std::nullopt;
    return ReadTarget(*image, setup, x, y).value_or(0);
}

void TargetStore::Begin(int)
{
    written = 0;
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

void TargetStore::End()
{
    if (written > 0)
        editors::CalibrationChanged(model::Services().editorHost);
    if (repaint)
        repaint();
}

} // namespace qyr::logging
