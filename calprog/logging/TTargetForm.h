#pragma once

// The target grid window: the targets of one log map's sites, which auto-mapping drives the
// map toward, edited in a map-shaped grid. It is the log map window (its layout, scrolling,
// zoom, keys, selection operations and position indicator) over a target store instead of
// the logged values: no sampling, no weights or states, no auto-mapping commands, and online
// only the two axes' live values for the indicator. One window per log, entered in
// TargetForms() while it is open.
#include "calprog/logging/TLogForm.h"

#include "calprog/model/TargetViews.h"

#include <array>

namespace qyr::logging {

// Per log, as the log map windows; the table lives beside theirs so that a change of an axis
// made elsewhere repaints these windows' axis grids too.
using model::TargetForms;

class TTargetForm : public TLogForm
{
    Q_OBJECT

public:
    // The View menu's "Target" of a log.
    TTargetForm(int logIndex, QWidget* owner, model::CalibrationRef calibration,
                const LoggingContext& context);
    // A window template's: the zoom level given, and the window state set here.
    TTargetForm(int logIndex, QWidget* owner, int zoomLevel, model::CalibrationRef calibration,
                const LoggingContext& context, Qt::WindowStates state);
    ~TTargetForm() override;

    // Whether the definition's log offers a target grid; a window is made only for one that does.
    static bool Offered(const Definition* definition, int logIndex);
    // The open window of the log, or null.
    static TTargetForm* Of(int logIndex);

    LogCell MapCellAt(int col, int row) const override;
    LogCell YCellAt(int row) const override;
    AxisStyle AxisCellStyle(bool xAxis, int index) const override;

protected:
    bool Registered() const override;
    std::vector<LiveInput> LiveInputs() const override;
    std::unique_ptr<CellStore> MapStore(std::function<void()> repaint) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Init();

    model::ViewRegistration<model::LogMapView> targetEntry;
};

} // namespace qyr::logging
