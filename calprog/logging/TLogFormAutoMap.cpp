// The log map window's auto-mapping: its popup commands, the baseline and the live correction
// inside the sampling. The corrections themselves are plain code (AutoMap.h).
#include "calprog/logging/TLogForm.h"

#include "calprog/logging/LoggingHost.h"
#include "calprog/logging/TAutoMapForm.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/ViewRefresh.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"

#include <QPointer>

namespace qyr::logging {

// Auto-mapping corrects map cells from logged values, working against a baseline copied from the
// image. While it runs, SampleLogged passes each weighed sample to the live correction, and the
// sample is stored the ordinary way only if the correction declines it. ProgramChangesClick
// applies the correction to the selected cells on demand. Both ways use the settings held in
// autoMap, so the commands read those first and give up if that fails.
void TLogForm::TakeBaseline()
{
    const Definition* d = calibration.Definition();
    const Image* image = calibration.Image();
    if (!d || !image)
        return;
    autoMap.Baseline() =
        logging::TakeBaseline(*d, *image, setup.mapIndex, setup.columns, setup.rows);
}

bool TLogForm::ReadAutoMapSettings()
{
    const Definition* d = calibration.Definition();
    const model::Log* log = d ? d->GetLog(setup.logIndex) : nullptr;
    if (!log)
        return false;
    model::RegFunc registry(model::BaseKey);
    // A missing log fails silently above; missing settings are told to the user.
    if (!logging::ReadAutoMapSettings(registry, AutoMapKeyOf(*d, setup.logIndex),
                                      autoMap.Settings())) {
        os::ShowMessage(InitialiseFirstText, model::MessageCaption(), os::MsgIcon::Warning);
        return false;
    }
    TakeLimits(autoMap.Settings(), *log);
    return true;
}

void TLogForm::StopAutoMapping()
{
    // The window's flag, the live correction, the menu text and the host change together here, as
    // they do in AutoMapClick.
    autoMapping = false;
    autoMap.SetRunning(false);
    AutoMap->setText("Start auto mapping");
    SetAutoMapping(context.loggingHost, false);
}

LogSampler::Sample TLogForm::SampleLogged(int32_t raw, uint32_t time)
{
    Image* image = calibration.Image();
    const Definition* d = calibration.Definition();
    if (!autoMapping || !d)
        return sampler->Take(*image, raw, time);
    // Weighing comes apart from storing so that the correction can take the sample first; Store
    // follows only on NotMine.
    const std::optional<LogSampler::Pending> pending = sampler->Weigh(*image, raw, time);
    if (!pending)
        return {};
    const QPointer<TLogForm> alive(this);
    switch (autoMap.Step(calibration, context.editorHost, *sampler, *pending, time,
                         [&] { return !alive.isNull(); })) {
    case LiveOutcome::NotMine:
        return sampler->Store(*image, *pending);
    case LiveOutcome::NoImage:
    // After Gone the window no longer exists, so no member may be touched.
    case LiveOutcome::Gone:
        return {};
    case LiveOutcome::Stored:
    case LiveOutcome::Corrected:
        break;
    }
    // The cell shows the new average, or "-" after a correction.
    LogSampler::Sample s;
    s.stored = true;
    s.redraw = true;
    s.x = pending->x;
    s.y = pending->y;
    s.weight = pending->sample;
    return s;
}

void TLogForm::AutoMapClick()
{
    // Failing here leaves the running state and the old baseline as they were.
    if (!ReadAutoMapSettings())
        return;
    TakeBaseline();
    autoMapping = !autoMapping;
    autoMap.SetRunning(autoMapping);
    AutoMap->setText(autoMapping ? "Stop auto mapping" : "Start auto mapping");
    SetAutoMapping(context.loggingHost, autoMapping);
}

void TLogForm::InitMapClick()
{
    // Stopped before the modal form opens, so no live correction runs from this window behind it.
    if (autoMapping)
        StopAutoMapping();
    TAutoMapForm form(setup.logIndex, calibration, this);
    ui::ExecModal(form);
}

void TLogForm::ProgramCell(int x, int y)
{
    ProgramSite(calibration, context.editorHost, setup.logIndex, autoMap.Settings(),
                autoMap.Baseline(), x, y);
}

void TLogForm::ProgramChangesClick()
{
    EndEditing();
    if (subscribed)
        UntickFollow();
    if (activePart == LogMapGrid::XAxis || activePart == LogMapGrid::YAxis || setup.rows <= 0)
        return;
    if (!ReadAutoMapSettings())
        return;
    const QPointer<TLogForm> alive(this);
    // A copy: moving the selection during the writes does not change which cells are done.
    const auto selection = MapGrid->Selection();
    // Top row first, each row left to right; every write waits for the ECU.
    for (int row = selection.Top; row <= selection.Bottom; ++row)
        for (int col = selection.Left; col <= selection.Right; ++col) {
            // Grid rows count down from the highest y site: with 16 rows, grid row 0 is site 15
            // and row 15 is site 0.
            ProgramCell(col, setup.rows - row - 1);
            // The window can be closed during the wait, which ends the loop before any member is
            // read again.
            if (!alive)
                return;
        }
    editors::CalibrationChanged(context.editorHost);
    if (!alive)
        return;
    // Offline the writes went straight into the image; online the link window refreshes the
    // map's views as the ECU answers.
    if (!Online())
        model::RefreshMapViews(setup.mapIndex);
    MapGrid->viewport()->update();
}

} // namespace qyr::logging
