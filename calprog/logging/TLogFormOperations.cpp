// The log map window's popup operations on the selection of its active grid: the map grid
// edits the logged values of its sites, an axis grid the cells of its axis table.
#include "calprog/logging/LogCellStores.h"
#include "calprog/logging/TLogForm.h"

#include "calprog/editors/EditorPrompts.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/editors/ZelkClipbrd.h"
#include "calprog/model/MessageCaption.h"
#include "platform/os/MessageBox.h"

#include <QPointer>

namespace qyr::logging {

namespace {

// Which grid is active.
constexpr int XPart = 0;
constexpr int YPart = 1;
constexpr int MapPart = 2;

} // namespace

std::unique_ptr<CellStore> TLogForm::ActiveStore()
{
    switch (activePart) {
    case XPart:
        return std::make_unique<AxisTableStore>(calibration, setup, context.editorHost, true);
    case YPart:
        return std::make_unique<AxisTableStore>(calibration, setup, context.editorHost, false);
    case MapPart: {
        // The operation may wait for the link, during which the window may close.
        const QPointer<TLogForm> alive(this);
        return MapStore([alive] {
            if (alive)
                alive->MapGrid->viewport()->update();
        });
    }
    default:
        return nullptr;
    }
}

std::unique_ptr<CellStore> TLogForm::MapStore(std::function<void()> repaint)
{
    return std::make_unique<LogSiteStore>(calibration, setup, context.editorHost,
                                          std::move(repaint));
}

GridSelection TLogForm::ActiveSelection() const
{
    const LogMapGrid* grid = activePart == XPart ? XGrid : activePart == YPart ? YGrid : MapGrid;
    const auto s = grid->Selection();
    return {s.Left, s.Top, s.Right, s.Bottom};
}

void TLogForm::BeginOperation(bool keepEditing, bool keepFollow)
{
    EndCopyRun();
    if (!keepEditing)
        EndEditing();
    if (subscribed && !keepFollow)
        UntickFollow();
}

void TLogForm::CopyClick()
{
    BeginOperation();
    if (const auto store = ActiveStore())
        SelectionOps(*store).Copy(ActiveSelection(), context.clipboard);
}

void TLogForm::PasteClick()
{
    BeginOperation();
    if (const auto store = ActiveStore()) {
        SelectionOps(*store).Paste(ActiveSelection(), context.clipboard);
        return;
    }
    // With the check box or the zoom button active the clipboard is only checked.
    editors::ZelkClipbrd* clipboard = context.clipboard;
    if (!clipboard || !clipboard->ReadClipboard())
        os::ShowMessage(NothingToPasteText, model::MessageCaption(), os::MsgIcon::None);
}

void TLogForm::Calculate1Click()
{
    BeginOperation();
    if (const auto store = ActiveStore())
        SelectionOps(*store).Calculate(ActiveSelection());
}

void TLogForm::CalculateRowsClick()
{
    BeginOperation(true, true);
    if (const auto store = ActiveStore()) {
        // Handed to Calculate on the x-axis grid, which runs its own prelude.
        if (store->GetShape() == CellStore::Shape::XLine) {
            Calculate1Click();
            return;
        }
        SelectionOps(*store).CalculateRows(ActiveSelection());
    }
}

void TLogForm::CalculateColumnsClick()
{
    BeginOperation(true);
    if (const auto store = ActiveStore()) {
        if (store->GetShape() == CellStore::Shape::YLine) {
            Calculate1Click();
            return;
        }
        SelectionOps(*store).CalculateColumns(ActiveSelection());
    }
}

namespace {

// With the check box or the zoom button active a prompted operation asks and changes nothing.
void AskOnly(const char* prompt, const std::optional<std::string>& preset = {})
{
    editors::AskSelectionValue(prompt, preset);
}

} // namespace

void TLogForm::Change1Click()
{
    BeginOperation();
    if (const auto store = ActiveStore())
        SelectionOps(*store).Change(ActiveSelection());
    else
        AskOnly("Change selection by value");
}

void TLogForm::Function1Click()
{
    BeginOperation();
    if (const auto store = ActiveStore())
        SelectionOps(*store).Function(ActiveSelection());
    else
        AskOnly("Function on selection");
}

void TLogForm::Setvalue1Click()
{
    BeginOperation();
    if (const auto store = ActiveStore())
        SelectionOps(*store).SetValue(ActiveSelection());
    else
        AskOnly("Set selection to");
}

void TLogForm::Percentchange1Click()
{
    BeginOperation();
    if (const auto store = ActiveStore())
        SelectionOps(*store).PercentChange(ActiveSelection());
    else
        AskOnly(editors::PercentPrompt, std::string(editors::PercentKeeps));
}

void TLogForm::Resetstates1Click()
{
    BeginOperation(false, true);
    const auto store = ActiveStore();
    if (!store || !store->Item())
        return;
    if (subscribed)
        UntickFollow();
    SelectionOps(*store).ResetStates(ActiveSelection());
}

} // namespace qyr::logging
