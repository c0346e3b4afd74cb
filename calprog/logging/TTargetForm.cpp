/*
 * Shows and edits one log's targets in the log map window's grid. Both constructors build the bare
 * base and then run Init(), which adapts the caption and commands and, if the log offers targets,
 * enters the window in its TargetForms() slot and subscribes while online. The cell methods look
 * up the definition and image afresh at each call and give a placeholder when either is gone.
 * Edits take the other path, through the TargetStore that MapStore() makes. The slot is released
 * on close, and the live inputs are given up in the destructor.
 */
#include "calprog/logging/TTargetForm.h"

#include "calprog/logging/TargetStore.h"

#include "platform/ui/Text.h"

#include <QCloseEvent>

namespace qyr::logging {

TTargetForm::TTargetForm(int logIndex, QWidget* owner, model::CalibrationRef calibration,
                         const LoggingContext& context)
    : TLogForm(Bare{}, logIndex, owner, calibration, context)
{
    // Init() runs after the base is built, because a virtual call made from the base constructor
    // would not reach the overrides of this class.
    Init();
}

TTargetForm::TTargetForm(int logIndex, QWidget* owner, int zoomLevel,
                         model::CalibrationRef calibration, const LoggingContext& context,
                         Qt::WindowStates state)
    : TLogForm(Bare{}, logIndex, owner, calibration, context)
{
    Init();
    ApplyZoom(zoomLevel);
    setWindowState(state);
}

// Once the base destructor runs, LiveInputs() no longer resolves to the override here, so the
// unsubscribing has to be done at this level.
TTargetForm::~TTargetForm()
{
    // The base's own unsubscribing would name its own live keys.
    Unsubscribe(Online());
}

bool TTargetForm::Offered(const Definition* definition, int logIndex)
{
    return definition && logIndex >= 0 && logIndex < model::LogViewSlots &&
           TargetOffered(*definition, logIndex);
}

TTargetForm* TTargetForm::Of(int logIndex)
{
    // Checked before the cast below: -1 as a size_t would be a huge subscript.
    if (logIndex < 0 || logIndex >= model::LogViewSlots)
        return nullptr;
    return dynamic_cast<TTargetForm*>(TargetForms()[std::size_t(logIndex)]);
}

void TTargetForm::Init()
{
    rowsFitMargin = 66;
    columnsFitMargin = 0;
    resizeOnActivate = false;
    // Targets are edited by hand: the auto-mapping commands belong to the log map window.
    setup.autoMapping = false;
    if (const Definition* d = calibration.Definition())
        if (const auto* map = d->GetMap(setup.mapIndex))
            setup.caption = map->Name() + " target";
    setWindowTitle(ui::ToQString(setup.caption));
    for (QAction* a : {Weighting, M2, Resetstates1})
        a->setVisible(false);
    if (setup.columns <= 0 || setup.rows <= 0 || !Offered(calibration.Definition(), setup.logIndex))
        return; // a log that is not offered gets no slot, no live values
    targetEntry = model::ViewRegistration<model::LogMapView>(TargetForms(), setup.logIndex, this);
    if (Online())
        Subscribe();
}

bool TTargetForm::Registered() const
{
    // Compares the slot with this window, so a window that never got the slot, or has lost it,
    // does not count as registered.
    return setup.logIndex >= 0 && setup.logIndex < model::LogViewSlots &&
           TargetForms()[std::size_t(setup.logIndex)] == this;
}

std::vector<LiveInput> TTargetForm::LiveInputs() const
{
    // The position indicator only: no logged value, no gate.
    std::vector<LiveInput> inputs;
    for (const LiveInput& input : LiveInputsOf(setup))
        if (input.key == XAxisKey || input.key == YAxisKey)
            inputs.push_back(input);
    return inputs;
}

std::unique_ptr<CellStore> TTargetForm::MapStore(std::function<void()> repaint)
{
    return std::make_unique<TargetStore>(calibration, setup, context.editorHost,
                                         std::move(repaint));
}

LogCell TTargetForm::MapCellAt(int col, int row) const
{
    const Definition* d = calibration.Definition();
    const Image* image = calibration.Image();
    if (!d || !image || setup.columns <= 0)
        return {"-", 0, 0};
    return TargetCell(*d, *image, setup, col, row);
}

LogCell TTargetForm::YCellAt(int row) const
{
    const Definition* d = calibration.Definition();
    const Image* image = calibration.Image();
    if (!d || !image || setup.rows <= 0)
        return {};
    return TargetYAxisCell(*d, *image, setup, row);
}

AxisStyle TTargetForm::AxisCellStyle(bool xAxis, int) const
{
    const Definition* d = calibration.Definition();
    return d ? TargetAxisStyle(*d, setup, xAxis) : AxisStyle::Blank;
}

void TTargetForm::closeEvent(QCloseEvent* event)
{
    TLogForm::closeEvent(event);
    // Given up on close, so Of() stops finding the window even if the object lives longer.
    targetEntry.Release();
}

} // namespace qyr::logging
