#pragma once

// The cell stores of the log map window's grids: the logged values of the map's sites, kept in
// the image and written straight into it (never to the ECU, no undo), and an axis table, written
// through the write services (the ECU online, undo offline).
#include "calprog/logging/LogMapCells.h"
#include "calprog/logging/SelectionOps.h"

#include "calprog/editors/EditBatch.h"
#include "calprog/model/CalibrationRef.h"

#include <functional>
#include <optional>

namespace qyr::editors {
class EditorHost;
}

namespace qyr::logging {

// The logged value of a site read as the raw value it stands for: truncated toward zero,
// held within an int.
int LoggedRaw(float value);

// A store of one value per site of the log's map (the logged values, the targets): the log's
// sites as the map grid shows them (the highest y site in the top row), read through the
// logged parameter; an operation that wrote marks the calibration changed once, then repaints.
class SiteStore : public CellStore
{
public:
    // host closes an operation that wrote (none: the undo step is ended); repaint: the one
    // redraw of the grid once an operation has written.
    SiteStore(model::CalibrationRef calibration, const LogMapSetup& setup,
              editors::EditorHost* host, std::function<void()> repaint);

    Shape GetShape() const override { return Shape::Sites; }
    // The logged parameter, which converts every site's value.
    const model::ComType<model::Stdcom>* Item() const override;
    CellBlock BlockOf(const GridSelection& selection) const override;
    void Begin(int writes) override;
    void End() override;
    // The sites' states are not the operations' to reset.
    void ResetStates(const CellBlock&) override {}

protected:
    model::CalibrationRef calibration;
    LogMapSetup setup;
    int written = 0;

private:
    editors::EditorHost* host;
    std::function<void()> repaint;
};

class LogSiteStore : public SiteStore
{
public:
    using SiteStore::SiteStore;

    std::optional<int> ReadRaw(int x, int y) const override;
    // The raw value as a float, weight 1.0: a site that showed "-" shows its value.
    bool Write(int x, int y, int raw, int state) override;
    std::optional<float> ReadExact(int x, int y) const override;
    bool WriteExact(int x, int y, float value, int state, bool keepWeight) override;
};

class AxisTableStore : public CellStore
{
public:
    // xAxis: the map's x axis, else its y axis. An axis that is not a table edits nothing.
    // host closes an operation that wrote (none: the undo step is ended).
    AxisTableStore(model::CalibrationRef calibration, const LogMapSetup& setup,
                   editors::EditorHost* host, bool xAxis);

    Shape GetShape() const override { return xAxis ? Shape::XLine : Shape::YLine; }
    const model::ComType<model::Stdcom>* Item() const override;
    // A table the definition marks read-only, with the map editors' message.
    bool Refuses() const override;
    CellBlock BlockOf(const GridSelection& selection) const override;
    std::optional<int> ReadRaw(int x, int y) const override;
    void Begin(int writes) override;
    bool Write(int x, int y, int raw, int state) override;
    void End() override;
    void ResetStates(const CellBlock& block) override;

    // The table's index; -1 when the axis is not a table.
    int TableIndex() const { return tableIndex; }
    // The cells of the table the grid shows.
    int Count() const { return count; }

private:
    const model::Table<model::Stdcom>* Table() const;

    model::CalibrationRef calibration;
    editors::EditorHost* host;
    bool xAxis;
    int rows;
    int tableIndex = -1;
    int count = 0;
    std::optional<editors::EditBatch> batch;
};

} // namespace qyr::logging
