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

namespace qyr::logging {

// The logged value of a site read as the raw value it stands for: truncated toward zero,
// held within an int.
int LoggedRaw(float value);

class LogSiteStore : public CellStore
{
public:
    // repaint: the one redraw of the map grid once an operation has written.
    LogSiteStore(model::CalibrationRef calibration, const LogMapSetup& setup,
                 std::function<void()> repaint);

    Shape GetShape() const override { return Shape::Sites; }
    const model::ComType<model::Stdcom>* Item() const override;
    CellBlock BlockOf(const GridSelection& selection) const override;
    std::optional<int> ReadRaw(int x, int y) const override;
    void Begin(int writes) override;
    // The raw value as a float, weight 1.0: a site that showed "-" shows its value.
    bool Write(int x, int y, int raw, int state) override;
    void End() override;
    std::optional<float> ReadExact(int x, int y) const override;
    bool WriteExact(int x, int y, float value, int state, bool keepWeight) override;
    // The sites' states are the sampling's: nothing to reset.
    void ResetStates(const CellBlock&) override {}

private:
    model::CalibrationRef calibration;
    LogMapSetup setup;
    std::function<void()> repaint;
    int written = 0;
};

class AxisTableStore : public CellStore
{
public:
    // xAxis: the map's x axis, else its y axis. An axis that is not a table edits nothing.
    AxisTableStore(model::CalibrationRef calibration, const LogMapSetup& setup, bool xAxis);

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
    bool xAxis;
    int rows;
    int tableIndex = -1;
    int count = 0;
    std::optional<editors::EditBatch> batch;
};

} // namespace qyr::logging
