/*
 * Carries out window templates for the shell: it closes, opens, places and fills windows, and in
 * the other direction describes the open ones as template entries. Open stores each window it
 * returns in a list and hands out its position as an id; Place, SetWindowState and the two row
 * methods find the window again by that id until EndRun empties the list. Positions are measured
 * against the work area's viewport in both directions. The list holds guarded pointers, so a
 * window destroyed during a run is simply no longer found.
 */
#include "calprog/setup/TParamForm.h"
#include "calprog/shell/NotesWnd.h"
#include "calprog/shell/ProgramState.h"
#include "calprog/shell/SetupWindows.h"
#include "calprog/shell/TMainForm.h"
#include "calprog/shell/TemplateWindows.h"
#include "calprog/shell/ViewWindows.h"

#include "calprog/editors/TMapForm.h"
#include "calprog/editors/TMapGraphForm.h"
#include "calprog/editors/TMapSliceForm.h"
#include "calprog/editors/TTableForm.h"
#include "calprog/editors/TTableGraphForm.h"
#include "calprog/link/BkgndForm.h"
#include "calprog/link/DashForm.h"
#include "calprog/link/StatusWnd.h"
#include "calprog/link/VirtualPot.h"
#include "calprog/logging/TLogForm.h"
#include "calprog/logging/TTargetForm.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/ExtraCalibration.h"
#include "calprog/model/Views.h"
#include "calprog/model/detail/RealToInt.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/services/WindowContexts.h"
#include "calprog/setup/TOptionForm.h"
#include "calprog/setup/TScalarForm.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>

#include <limits>
#include <stdexcept>

namespace qyr::shell {

namespace {

// The window classes derive from QWidget and from the model's view interface; an editor in the
// work area is moved, sized and closed through its frame.
template <class View> QWidget* WindowOf(View* view)
{
    // The cast goes sideways from the view interface to the widget base of the same object. A null
    // view gives null, so callers may pass an empty slot straight in.
    auto* widget = dynamic_cast<QWidget*>(view);
    if (!widget)
        return nullptr;
    if (auto* frame = qobject_cast<QMdiSubWindow*>(widget->parentWidget()))
        return frame;
    return widget;
}

// An index outside the table or an empty slot is ignored, so a template made for more slots does
// no harm.
template <class View, std::size_t N> void CloseSlot(std::array<View*, N>& table, int index)
{
    if (index >= 0 && std::size_t(index) < N)
        if (QWidget* window = WindowOf(table[std::size_t(index)]))
            window->close();
}

// Closing takes a window out of its list, so the walk goes over a copy.
template <class View> void CloseAll(const std::vector<View*>& list)
{
    const std::vector<View*> copy = list;
    for (View* view : copy)
        if (QWidget* window = WindowOf(view))
            window->close();
}

// The codes are the ones SetWindowState takes back. Minimised is tested first, so a window that is
// both minimised and maximised is recorded as 1.
uint8_t StateOf(const QWidget* window)
{
    if (window->windowState() & Qt::WindowMinimized)
        return 1;
    if (window->windowState() & Qt::WindowMaximized)
        return 2;
    return 0;
}

// One object serves a run at a time, since ids are positions in its handed_ list. It does not own
// the windows it makes; they get the main window as parent or live in a work area frame.
class ShellTemplateWindows : public TemplateWindows
{
public:
    ShellTemplateWindows(QWidget* mainWindow, ProgramState& state)
        : main_(mainWindow), state_(state)
    {}

    // Without a client widget both sizes are -1, the value of an empty QSize, so a caller must
    // check for a positive size before dividing by it.
    int ClientWidth() const override { return Client().width(); }
    int ClientHeight() const override { return Client().height(); }

    // What index means depends on the kind: the table, map, log and target kinds use it as a slot,
    // while 'O', 'L' and 'P' ignore it and close every window in their list. Only dashes are
    // picked by definition.
    void Close(char kind, int index, const model::Ini<model::Stdcom>* definition) override
    {
        using namespace qyr::model;
        switch (kind) {
        case 'O':
            CloseAll(OptionForms());
            break;
        case 'L':
            CloseAll(ScalarForms());
            break;
        case 'P':
            CloseAll(ParamForms());
            break;
        case 'N':
            // The window goes with the next pass of the event loop; closed, it no longer
            // counts as open, so a template run may make the next one before that.
            if (QWidget* notes = WindowOf(NotesForm()))
                notes->close();
            break;
        case 'T':
            CloseSlot(TableForm(), index);
            break;
        case 'C':
            CloseSlot(TableGraphForm(), index);
            break;
        case 'M':
            CloseSlot(MapForm(), index);
            break;
        case 'G':
            CloseSlot(MapGraphForm(), index);
            break;
        case 'I':
            CloseSlot(MapSliceForm(), index);
            break;
        case 'X':
            CloseSlot(LogForms(), index);
            break;
        case 'Y':
            CloseSlot(logging::TargetForms(), index);
            break;
        case 'D': {
            // The loop walks a copy because closing a dash may change the list it came from.
            const std::vector<DashWindow*> dashes = DashForms();
            for (DashWindow* dash : dashes)
                if (dash->Definition() == definition)
                    dash->Close();
            break;
        }
        case 'b':
            for (OptionGroupView* group : CustGenOPWnd())
                if (QWidget* window = WindowOf(group))
                    window->close();
            break;
        case 'a':
            // Index 0 is the fuel window and 3 the ignition window; other numbers close nothing.
            if (index == 0 || index == 3) {
                // Freed with the next pass of the event loop; closed, it no longer counts as
                // open, so the run may make the next first.
                if (QWidget* window = index == 0 ? FuelOpWnd() : IgnOpWnd())
                    window->close();
            }
            break;
        case 'V':
            if (QWidget* trim = WindowOf(link::VirtualPotForm()))
                trim->close();
            break;
        default:
            // The target grids are not part of the program yet.
            break;
        }
    }

    // Returns the id for the later calls of the run, or NoTemplateWindow when nothing could be
    // shown. Most editors start minimised through HandMinimised, and their real edges and state
    // come from Place and SetWindowState afterwards.
    TemplateWindowId Open(const TemplateType& entry,
                          const model::Ini<model::Stdcom>* definition) override
    {
        switch (entry.kind) {
        case 'N':
            // There is one notes window, and an open one is used again. The new object is not kept
            // here: the next line fetches it through NotesForm().
            if (!NotesForm())
                new TNotesForm(main_, state_.Current, Qt::WindowMinimized);
            return Hand(WindowOf(NotesForm()));
        // The status window is never made here. If it is not open, the null pointer turns into
        // NoTemplateWindow in Hand.
        case 'S':
            return Hand(link::StatusWnd());
        case 'a':
            if (auto* main = qobject_cast<TMainForm*>(main_.data()))
                return Hand(main->ShowInjectorOrCoilOptions(entry.index));
            return NoTemplateWindow;
        case 'T':
            // Only the low byte of the view option reaches the table, so 0x101 arrives as 1.
            return HandMinimised(new editors::TTableForm(
                entry.index, main_.data(), entry.viewOption & 0xFF,
                model::CalibrationOf(definition), services::EditorContextOf(*state_.Hosts),
                Qt::WindowNoState));
        case 'C':
            return HandMinimised(new editors::TTableGraphForm(
                entry.index, main_.data(), model::CalibrationOf(definition),
                services::EditorContextOf(*state_.Hosts), Qt::WindowNoState));
        case 'M':
            // The structured form keeps no zoom: such a view opens at its own default.
            return HandMinimised(
                entry.viewOption > 0
                    ? new editors::TMapForm(entry.index, main_.data(), entry.viewOption,
                                            model::CalibrationOf(definition),
                                            services::EditorContextOf(*state_.Hosts),
                                            Qt::WindowNoState)
                    : new editors::TMapForm(entry.index, main_.data(),
                                            model::CalibrationOf(definition),
                                            services::EditorContextOf(*state_.Hosts)));
        case 'G':
            return HandMinimised(new editors::TMapGraphForm(
                entry.index, main_.data(), model::CalibrationOf(definition),
                services::EditorContextOf(*state_.Hosts), Qt::WindowNoState));
        case 'I':
            return HandMinimised(new editors::TMapSliceForm(
                entry.index, main_.data(), true, model::CalibrationOf(definition),
                services::EditorContextOf(*state_.Hosts)));
        case 'D': {
            auto* dash = new link::TDashForm(
                entry.dashName, main_.data(), definition,
                {.host = state_.Hosts->linkHost, .server = state_.Hosts->dataServer});
            // A dash that failed to load still exists as a widget, so it is closed before the
            // entry is given up.
            if (!dash->Loaded()) { // its box said why
                dash->close();
                return NoTemplateWindow;
            }
            return HandMinimised(dash);
        }
        case 'O':
            // A region the definition lacks opens the empty list.
            return HandMinimised(new setup::TOptionForm(
                main_.data(), model::CalibrationOf(definition),
                services::SetupContextOf(*state_.Hosts), entry.index, Qt::WindowNoState));
        case 'b':
            return Hand(OptionGroupWindow(entry.keyPath));
        case 'L':
            // Its rows follow as the template's 'R' entries.
            return HandMinimised(new setup::TScalarForm(Qt::WindowNoState, main_.data(), {},
                                                        model::CalibrationOf(definition),
                                                        services::SetupContextOf(*state_.Hosts)));
        case 'P':
            // Its rows follow as the template's 'E' entries.
            return HandMinimised(new setup::TParamForm(Qt::WindowNoState, main_.data(), {},
                                                       definition, state_.Current,
                                                       services::SetupContextOf(*state_.Hosts)));
        case 'X':
        // Both kinds open the same log form. Offered is asked before the form is built, so a
        // refusal leaves nothing to clean up.
        case 'Z':
            // A log whose map cannot be shown makes no window.
            if (!logging::TLogForm::Offered(definition, entry.index))
                return NoTemplateWindow;
            return HandMinimised(new logging::TLogForm(
                entry.index, main_.data(), entry.viewOption, model::CalibrationOf(definition),
                services::LoggingContextOf(*state_.Hosts), Qt::WindowMinimized));
        case 'Y': {
            if (!logging::TTargetForm::Offered(definition, entry.index))
                return NoTemplateWindow;
            auto* target = new logging::TTargetForm(
                entry.index, main_.data(), entry.viewOption, model::CalibrationOf(definition),
                services::LoggingContextOf(*state_.Hosts), Qt::WindowNoState);
            // The frame is null when the form was not put in the work area; the form then stands
            // for itself. The frame goes through WithoutMaximise before it is minimised, which is
            // why this case does not use HandMinimised.
            QMdiSubWindow* frame = WithoutMaximise(ShowInWorkArea(target));
            QWidget* window = frame ? static_cast<QWidget*>(frame) : target;
            window->setWindowState(Qt::WindowMinimized);
            return Hand(window);
        }
        case 'V':
            // An open trim control is handed over as it is and keeps its place in the program; a
            // second one is not made.
            if (link::VirtualPotForm())
                return Hand(WindowOf(link::VirtualPotForm()));
            // Trimming is live: the calibration the program is online with.
            return HandTrimControl(new link::TVirtualPotForm(
                Qt::WindowNoState, state_.Current,
                {.host = state_.Hosts->linkHost, .server = state_.Hosts->dataServer},
                main_.data()));
        default:
            // The other windows are not part of the program yet.
            return NoTemplateWindow;
        }
    }

    // Returns false when the id is unknown or its window has been destroyed since Open.
    bool Place(TemplateWindowId id, const PixelBounds& b) override
    {
        QWidget* window = Handed(id);
        if (!window)
            return false;
        // A frame made minimised would take back its own normal edges when set to normal.
        if (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
            window->showNormal();
        // The right and bottom bounds lie just outside the window, while QRect's corners lie
        // inside it, hence the - 1. Bounds 10 to 110 give pixels 10 to 109, a width of 100.
        QRect rect(QPoint(b.left, b.top), QPoint(b.right - 1, b.bottom - 1));
        // A window of its own is placed over the work area.
        if (window->isWindow())
            if (QWidget* client = ClientWidget())
                rect.translate(client->mapToGlobal(QPoint(0, 0)));
        window->setGeometry(rect);
        return true;
    }

    void SetWindowState(TemplateWindowId id, uint8_t state) override
    {
        QWidget* window = Handed(id);
        if (!window)
            return;
        // Any code other than 1 and 2 means a normal window.
        const Qt::WindowStates wanted = state == 1   ? Qt::WindowMinimized
                                        : state == 2 ? Qt::WindowMaximized
                                                     : Qt::WindowNoState;
        // Setting the state a frame has would bring back its edges from before the placing.
        const Qt::WindowStates active = window->windowState() & Qt::WindowActive;
        // The active flag is left out of the comparison, or an active window would always seem to
        // differ. It is put back in the new state so that the window stays active.
        if ((window->windowState() & ~Qt::WindowActive) != wanted)
            window->setWindowState(wanted | active);
    }

    // An 'E' row keeps its low limit, high limit, update rate and display kind in the edges.
    bool AddParameterRow(TemplateWindowId id, const TemplateType& row) override
    {
        QWidget* window = Handed(id);
        // The id may stand for the form itself or for the frame around it, so the form is looked
        // for in both places.
        auto* form = qobject_cast<setup::TParamForm*>(window);
        if (!form && window)
            form = window->findChild<setup::TParamForm*>();
        if (!form)
            return false;
        // AddRow wants high limit, display, rate, low limit. A row with left 0, right 100, top 5
        // and bottom 1 therefore becomes AddRow(index, 100, 1, 5, 0). OpenEntries packs the edges
        // the same way, and the two must change together.
        return form->AddRow(row.index, model::TruncToInt(row.right), model::TruncToInt(row.bottom),
                            model::TruncToInt(row.top), model::TruncToInt(row.left));
    }
    // Finds the list as AddParameterRow does, in the form or inside its frame, and gives false
    // when the id leads to no scalar list.
    bool AddScalarRow(TemplateWindowId id, int option) override
    {
        QWidget* window = Handed(id);
        auto* list = qobject_cast<setup::TScalarForm*>(window);
        if (!list && window)
            list = window->findChild<setup::TScalarForm*>();
        return list && list->AddRow(option);
    }

    // Only the list is emptied; the windows stay open. The next run counts from 0 again, so an id
    // kept from this one would point at a different window.
    void EndRun() override { handed_.clear(); }

    bool StatusWindowOpen() const override { return link::StatusWnd() != nullptr; }
    BackgroundLoad BackgroundLoadState() const override
    {
        // No load form counts as None, which callers can tell apart from a load that has finished
        // while its form is still there.
        const link::TBkgndForm* load = link::BkgndForm();
        if (!load)
            return BackgroundLoad::None;
        return load->Finished ? BackgroundLoad::Finished : BackgroundLoad::Running;
    }

    // The order of the entries matters: each scalar or parameter list is followed at once by its
    // rows, because rows carry no reference to their list. Dashes and those lists are included
    // only when they belong to the given definition.
    std::vector<TemplateType>
    OpenEntries(const model::Ini<model::Stdcom>* definition) const override
    {
        std::vector<TemplateType> entries;
        auto add = [&](char kind, QWidget* window, std::string dashName = {}, int index = 0,
                       int viewOption = 0) {
            // Every caller may pass null for a window that is not open, which keeps the loops
            // below free of tests.
            if (!window)
                return;
            TemplateType e;
            e.kind = kind;
            e.index = index;
            e.viewOption = viewOption;
            e.windowState = StateOf(window);
            // Not a number marks edges that are not known. They stay that way when the work area
            // has no size or the rectangle is not valid.
            e.left = e.right = e.top = e.bottom = std::numeric_limits<double>::quiet_NaN();
            const QSize client = Client();
            // A frame in the work area knows only its current edges.
            QRect rect = window->isWindow() && window->windowState() != Qt::WindowNoState
                             ? window->normalGeometry()
                             : window->geometry();
            // The reverse of the shift in Place: a window of its own reports screen coordinates,
            // and these are brought back to the work area's corner.
            if (window->isWindow())
                if (QWidget* area = ClientWidget())
                    rect.translate(-area->mapToGlobal(QPoint(0, 0)));
            // Edges are stored as fractions of the work area, so they fit another size later.
            // QRect's right() is the last pixel inside, hence the + 1: in an area 1000 wide,
            // pixels 100 to 299 become 0.1 and 0.3.
            if (client.width() > 0 && client.height() > 0 && rect.isValid()) {
                e.left = double(rect.left()) / client.width();
                e.right = double(rect.right() + 1) / client.width();
                e.top = double(rect.top()) / client.height();
                e.bottom = double(rect.bottom() + 1) / client.height();
            }
            e.dashName = std::move(dashName);
            entries.push_back(std::move(e));
        };
        add('S', link::StatusWnd());
        add('N', WindowOf(NotesForm()));
        for (int i = 0; i < int(model::TableViewSlots); ++i) {
            // The cast gives null for an empty slot as well as for a view of another class, and
            // both are skipped. The view option is 1 for narrow columns, the value Open passes
            // back to the form.
            if (auto* table =
                    dynamic_cast<editors::TTableForm*>(model::TableForm()[std::size_t(i)]))
                add('T', WindowOf(table), {}, i, table->GetNarrowColumns() ? 1 : 0);
            add('C', WindowOf(model::TableGraphForm()[std::size_t(i)]), {}, i);
        }
        for (int i = 0; i < int(model::MapViewSlots); ++i) {
            add('M', WindowOf(model::MapForm()[std::size_t(i)]), {}, i);
            add('G', WindowOf(model::MapGraphForm()[std::size_t(i)]), {}, i);
            add('I', WindowOf(model::MapSliceForm()[std::size_t(i)]), {}, i);
        }
        // For logs and targets the view option holds the zoom level, which Open hands to the new
        // form.
        for (int i = 0; i < int(model::LogViewSlots); ++i)
            if (auto* log = dynamic_cast<logging::TLogForm*>(model::LogForms()[std::size_t(i)]))
                add('X', WindowOf(log), {}, i, log->ZoomLevel());
        for (int i = 0; i < int(model::LogViewSlots); ++i)
            if (auto* target = logging::TTargetForm::Of(i))
                add('Y', WindowOf(target), {}, i, target->ZoomLevel());
        // A dash is identified by its name, so its index stays 0.
        for (model::DashWindow* dash : model::DashForms())
            if (dash->Definition() == definition)
                add('D', WindowOf(dash), dash->DashName());
        for (model::OptionView* form : model::OptionForms())
            add('O', WindowOf(form), {}, form->RegionIndex());
        // The lists of the definition, each with its rows after it.
        for (model::ScalarView* view : model::ScalarForms()) {
            auto* list = dynamic_cast<setup::TScalarForm*>(view);
            if (!list || list->ListDefinition() != definition)
                continue;
            add('L', WindowOf(list));
            int option = 0;
            // The call returns false once r is past the last row, which ends the loop; an empty
            // list adds its 'L' entry and no rows.
            for (int r = 0; setup::GetScalarRowItem(*list, r, option); ++r) {
                TemplateType row;
                row.kind = 'R';
                row.index = option;
                entries.push_back(row);
            }
        }
        for (model::ParamView* view : model::ParamForms()) {
            auto* form = dynamic_cast<setup::TParamForm*>(view);
            if (!form || form->Definition() != definition)
                continue;
            add('P', WindowOf(form));
            int parameter = 0, display = 0, rate = 0, high = 0, low = 0;
            // GetRow fills its results in the order parameter, display, rate, high, low. They go
            // into the edges by meaning, not in that order: low left, high right, rate top,
            // display bottom.
            for (int r = 0; form->GetRow(r, parameter, display, rate, high, low); ++r) {
                TemplateType row;
                row.kind = 'E';
                row.index = parameter;
                row.left = low;
                row.right = high;
                row.top = rate;
                row.bottom = display;
                entries.push_back(row);
            }
        }
        add('V', WindowOf(link::VirtualPotForm()));
        return entries;
    }

private:
    // The option-group window the entry opens; none when the key's window was open already,
    // when the group shows nothing, or when every slot is taken.
    QWidget* OptionGroupWindow(const std::string& keyPath)
    {
        auto* form = qobject_cast<TMainForm*>(main_.data());
        if (!form)
            return nullptr;
        int slot = -1;
        // A runtime error from opening the group is treated as no window, so one bad entry does
        // not end the whole template run.
        try {
            slot = form->OpenOptionGroupWindow(keyPath);
        } catch (const std::runtime_error&) {
            return nullptr;
        }
        return slot < 0 ? nullptr : WindowOf(model::CustGenOPWnd()[std::size_t(slot)]);
    }

    // The viewport is the origin for all placing, so menus and toolbars around it do not shift the
    // saved edges. Without a work area the main window takes its place, and null comes back when
    // that is gone too.
    QWidget* ClientWidget() const
    {
        if (auto* form = qobject_cast<TMainForm*>(main_.data()))
            if (form->MdiArea())
                return form->MdiArea()->viewport();
        return main_.data();
    }
    QSize Client() const
    {
        const QWidget* client = ClientWidget();
        return client ? client->size() : QSize();
    }
    // A window a template makes is created minimised in the work area; placing it and giving
    // it its saved state come next.
    TemplateWindowId HandMinimised(QWidget* form)
    {
        // When no frame comes back the form itself is minimised and handed out, so the caller gets
        // an id either way.
        QMdiSubWindow* frame = ShowInWorkArea(form);
        QWidget* window = frame ? static_cast<QWidget*>(frame) : form;
        window->setWindowState(Qt::WindowMinimized);
        return Hand(window);
    }
    // The trim control's frame has a fixed border with a system menu and minimise only.
    TemplateWindowId HandTrimControl(QWidget* form)
    {
        QMdiSubWindow* frame = ShowInWorkArea(form);
        if (!frame)
            return Hand(form);
        // Changing window flags hides a widget, so show() must come after this. The set leaves out
        // the maximise and close buttons.
        frame->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
        frame->setWindowState(Qt::WindowMinimized);
        frame->show();
        return Hand(frame);
    }
    // The id is the window's position in the list, so the first window of a run gets 0. A null
    // window takes no position and does not disturb the ids after it.
    TemplateWindowId Hand(QWidget* window)
    {
        if (!window)
            return NoTemplateWindow;
        handed_.emplace_back(window);
        return TemplateWindowId(handed_.size() - 1);
    }
    // A negative id such as a failed Open may give, one beyond the list and one whose window has
    // been destroyed all come back as null, so each caller needs just one test.
    QWidget* Handed(TemplateWindowId id) const
    {
        return id >= 0 && std::size_t(id) < handed_.size() ? handed_[std::size_t(id)].data()
                                                           : nullptr;
    }

    // Guarded, because this object is not a child of the main window and may outlast it.
    QPointer<QWidget> main_;
    // Held by reference and read when windows are made, so the program state must live longer than
    // this object.
    ProgramState& state_;
    std::vector<QPointer<QWidget>> handed_;
};

} // namespace

// The caller owns the result. The main window is only watched, but state must outlive it.
std::unique_ptr<TemplateWindows> MakeShellTemplateWindows(QWidget* mainWindow, ProgramState& state)
{
    return std::make_unique<ShellTemplateWindows>(mainWindow, state);
}

} // namespace qyr::shell
