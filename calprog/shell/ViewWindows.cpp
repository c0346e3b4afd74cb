/*
 * Finds, opens, restores and closes the windows behind the View menu. Window turns a kind and an
 * index into the window now registered for it, and IsOpen, Restore and Close rest on that lookup.
 * Open creates the form and, for the editors, hands it to ShowInWorkArea to be framed and sized.
 * Modal dialogs and the lists that may be opened several times have no lookup case and so never
 * count as open. A logging host that shares the same program state passes the logging windows'
 * requests to the main window.
 */
#include "calprog/shell/ViewWindows.h"
#include "calprog/shell/ProgramState.h"

#include "calprog/shell/General.h"
#include "calprog/shell/Loggersoftware.h"

#include "calprog/setup/TParamForm.h"
#include "calprog/shell/NotesWnd.h"
#include "calprog/shell/SetupWindows.h"
#include "calprog/shell/TMainForm.h"

#include "calprog/editors/TMapForm.h"
#include "calprog/editors/TMapGraphForm.h"
#include "calprog/editors/TMapSliceForm.h"
#include "calprog/editors/TTableForm.h"
#include "calprog/editors/TTableGraphForm.h"
#include "calprog/link/DashForm.h"
#include "calprog/link/KeyEventWnd.h"
#include "calprog/logging/LoggingHost.h"
#include "calprog/logging/TLogForm.h"
#include "calprog/logging/TQyrIntLog.h"
#include "calprog/logging/TTargetForm.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/services/WindowContexts.h"
#include "calprog/setup/TOptionForm.h"
#include "calprog/setup/TScalarForm.h"
#include "calprog/setup/TTelemetryForm.h"
#include "calprog/setup/TWizardForm.h"
#include "calprog/setup/Telemetry.h"
#include "platform/ui/Dialogs.h"

#include <QMdiArea>

#include <QMdiSubWindow>
#include <QWidget>

namespace qyr::shell {

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// without a name. A value outside the enum ends at the question mark.
const char* ViewWindowName(ViewWindow kind)
{
    switch (kind) {
    case ViewWindow::AllOptions:
        return "AllOptions";
    case ViewWindow::RegionOptions:
        return "RegionOptions";
    case ViewWindow::ScalarList:
        return "ScalarList";
    case ViewWindow::Parameters:
        return "Parameters";
    case ViewWindow::InjectorOrCoil:
        return "InjectorOrCoil";
    case ViewWindow::Table:
        return "Table";
    case ViewWindow::TableGraph:
        return "TableGraph";
    case ViewWindow::MapTable:
        return "MapTable";
    case ViewWindow::MapGraph:
        return "MapGraph";
    case ViewWindow::YSlice:
        return "YSlice";
    case ViewWindow::XSlice:
        return "XSlice";
    case ViewWindow::Log:
        return "Log";
    case ViewWindow::Target:
        return "Target";
    case ViewWindow::KeyEvents:
        return "KeyEvents";
    case ViewWindow::Notes:
        return "Notes";
    case ViewWindow::InternalLogging:
        return "InternalLogging";
    case ViewWindow::Telemetry:
        return "Telemetry";
    case ViewWindow::Wizard:
        return "Wizard";
    case ViewWindow::Dashboard:
        return "Dashboard";
    }
    return "?";
}

namespace {

template <class View, std::size_t N> View* Slot(std::array<View*, N>& table, int index)
{
    // An index outside the table gives null, which Entry turns into not open.
    return index >= 0 && std::size_t(index) < N ? table[std::size_t(index)] : nullptr;
}

// An entry of a window table: whether it is taken, and the window behind it.
struct Found
{
    // Kept apart from widget because a view that is no QWidget still takes its entry: IsOpen then
    // says yes, while Restore and Close find nothing to act on.
    bool open = false;
    QWidget* widget = nullptr;
};

// The window classes derive from QWidget and from the model's view interface, so the table
// entry leads to the widget.
template <class View> Found Entry(View* view)
{
    return {view != nullptr, dynamic_cast<QWidget*>(view)};
}

// Kinds that reach default are not looked up, so IsOpen is false for them and Restore and Close do
// nothing. These are ScalarList, Parameters, InternalLogging, Telemetry, Wizard and Dashboard.
Found Window(ViewWindow kind, int index)
{
    using namespace qyr::model;
    switch (kind) {
    case ViewWindow::AllOptions:
        // The index plays no part: the first option window in the list is taken, whatever its
        // region.
        return OptionForms().empty() ? Found{} : Entry(OptionForms().front());
    case ViewWindow::RegionOptions:
        for (OptionView* form : OptionForms())
            if (form->RegionIndex() == index)
                return Entry(form);
        return {};
    case ViewWindow::Table:
        return Entry(Slot(TableForm(), index));
    case ViewWindow::TableGraph:
        return Entry(Slot(TableGraphForm(), index));
    case ViewWindow::MapTable:
        return Entry(Slot(MapForm(), index));
    case ViewWindow::MapGraph:
        return Entry(Slot(MapGraphForm(), index));
    // Both directions share one slot per map, so with the Y slice open the X slice counts as open
    // too, and Restore switches the direction.
    case ViewWindow::YSlice:
    case ViewWindow::XSlice:
        return Entry(Slot(MapSliceForm(), index));
    case ViewWindow::Log:
        return Entry(Slot(LogForms(), index));
    case ViewWindow::Target:
        return Entry(Slot(qyr::logging::TargetForms(), index));
    case ViewWindow::InjectorOrCoil: {
        // Only 0 and 3 lead to a window; another index counts as not open.
        QWidget* window = index == 0 ? FuelOpWnd() : index == 3 ? IgnOpWnd() : nullptr;
        return {window != nullptr, window};
    }
    case ViewWindow::KeyEvents: {
        QWidget* window = qyr::link::KeyEventForm();
        return {window != nullptr, window};
    }
    case ViewWindow::Notes: {
        QWidget* window = NotesForm();
        return {window != nullptr, window};
    }
    default:
        return {};
    }
}

} // namespace

// An editor lives in the main window's work area; its frame goes when the editor closes
// itself (a window whose map cannot be drawn closes at once).
QMdiSubWindow* ShowInWorkArea(QWidget* form)
{
    TMainForm* main = MainForm();
    // Without a work area the form becomes a window of its own and there is no frame to return, so
    // callers must accept null.
    if (!main || !main->MdiArea()) {
        form->setParent(nullptr, Qt::Window);
        form->show();
        return nullptr;
    }
    // The size the form gave itself is its client size; the frame adds its edges around it.
    const QSize client = form->testAttribute(Qt::WA_Resized) ? form->size() : QSize();
    QMdiArea* area = main->MdiArea();
    // Adding the form makes the frame its parent and may change its size, which is why the client
    // size was read beforehand.
    QMdiSubWindow* frame = area->addSubWindow(form);
    // Without this an empty frame would stay behind once the form is gone. deleteLater leaves the
    // delete to the event loop, so code still running with the frame can finish.
    QObject::connect(form, &QObject::destroyed, frame, &QObject::deleteLater);
    frame->show();
    // The area shows a new frame maximised while the one before it was: it is sized all the
    // same, or its Restore would bring it back as narrow as its title bar.
    const Qt::WindowStates shownAs =
        frame->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized);
    // The size must be set in the normal state, so the frame leaves the maximised or minimised one
    // first; shownAs brings that back at the end.
    if (client.isValid() && shownAs)
        frame->showNormal();
    if (client.isValid() && !(frame->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
        // Frame size less form size is what the edges add. A frame of 316 by 239 round a form of
        // 300 by 200 adds 16 by 39, so a client of 500 by 400 needs 516 by 439.
        const QSize wanted = frame->size() - form->size() + client;
        // Within the work area while it is shown (a window wider than it scrolls its cells).
        const bool shown = area->isVisible() && !area->viewport()->size().isEmpty();
        // boundedTo takes the smaller value in each direction: 516 by 439 in a viewport of 480 by
        // 600 becomes 480 by 439. A hidden or empty area sets no bound.
        frame->resize(shown ? wanted.boundedTo(area->viewport()->size()) : wanted);
        // The area placed the frame at the size it had before its client's: one that now
        // sticks out of the work area (under the side bar) is placed again at its own size.
        if (shown && !area->viewport()->rect().contains(frame->geometry())) {
            // The area places a frame when it is added, so this one is taken out and put back.
            // WA_Moved marks a position as set explicitly and is cleared to leave the choice to
            // the area. Taking the frame out hides it, hence the second show.
            area->removeSubWindow(frame);
            frame->setAttribute(Qt::WA_Moved, false);
            area->addSubWindow(frame);
            frame->show();
        }
        // Put back last, so that Restore returns the frame to the size just given.
        if (shownAs)
            frame->setWindowState(frame->windowState() | shownAs);
    }
    return frame;
}

QMdiSubWindow* WithoutMaximise(QMdiSubWindow* frame)
{
    if (!frame)
        return nullptr;
    // Read before the flags change and set again after, so a frame that came up maximised stays
    // so. setWindowFlags hides the widget, which is why show follows.
    const Qt::WindowStates state = frame->windowState();
    // CustomizeWindowHint drops the default hints, so the frame has just the buttons named here.
    frame->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint);
    frame->setWindowState(state);
    frame->show();
    return frame;
}

namespace {

// The main window's side of the logging windows, for as long as the main window's view
// windows exist.
class ShellLoggingHost final : public qyr::logging::LoggingHost
{
public:
    explicit ShellLoggingHost(ProgramState& state) : state_(state) {}

    void SetAutoMapping(bool mapping) override
    {
        if (TMainForm* main = MainForm())
            main->SetAutoMapping(mapping);
    }
    // While a PC log runs only its stop, cancel and marker commands apply.
    void SetPcLogging(bool logging) override
    {
        TMainForm* main = MainForm();
        if (!main)
            return;
        // While logging, StartLog is off and the other three are on; when logging stops they swap
        // over. A name the main window has no item for is skipped.
        const std::pair<const char*, bool> items[] = {{"StartLog", !logging},
                                                      {"CancelLog", logging},
                                                      {"SaveLog", logging},
                                                      {"InsertMarker1", logging}};
        for (const auto& [name, enabled] : items)
            if (QAction* item = main->Item(name))
                item->setEnabled(enabled);
        main->SetPcLogging(logging);
    }
    void PcLogEnded() override
    {
        if (TMainForm* main = MainForm())
            main->SetPcLogEnded();
    }
    void OpenInLogProgram(const std::string& fileName) override
    {
        // The full name is needed: the bare one would find this method again and recurse without
        // end.
        qyr::shell::OpenInLogProgram(fileName);
    }
    std::string CalibrationsFolder() override
    {
        // The registered general host answers first. Without one, a temporary General is built on
        // the program directory; with no main window either, the result is an empty string.
        if (state_.Hosts->general)
            return state_.Hosts->general->GetFolder(FolderKind::Calibrations);
        TMainForm* main = MainForm();
        return main ? General(main->State().ProgramDirectory).GetFolder(FolderKind::Calibrations)
                    : std::string();
    }

private:
    ProgramState& state_;
    // Built from state_, so it must stay declared after it: members are initialised in the order
    // of declaration. Hosts has to be set before this object is made.
    qyr::model::ViewRegistration<qyr::logging::LoggingHost> registration_{state_.Hosts->loggingHost,
                                                                          this};
};

class ShellViewWindows : public ViewWindows
{
public:
    explicit ShellViewWindows(ProgramState& state) : state_(state), loggingHost_(state) {}

    bool IsOpen(ViewWindow kind, int index) const override { return Window(kind, index).open; }

    void Restore(ViewWindow kind, int index) override
    {
        QWidget* window = Window(kind, index).widget;
        if (!window)
            return;
        // The map's one slice window shows the direction the entry names.
        if (kind == ViewWindow::YSlice || kind == ViewWindow::XSlice)
            if (auto* slice = qobject_cast<qyr::editors::TMapSliceForm*>(window))
                slice->SetSliceAxis(kind == ViewWindow::YSlice);
        // An editor shows inside the main window's work area: its frame is what restores.
        auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget());
        // A form whose parent is no QMdiSubWindow is restored itself, which covers windows shown
        // outside the work area.
        if (frame)
            window = frame;
        // Clears just these two bits, so the window comes back at its normal size and other state
        // bits are kept.
        window->setWindowState(window->windowState() &
                               ~(Qt::WindowMinimized | Qt::WindowMaximized));
        window->show();
        window->raise();
        // In front, it also takes the keys, as a window just opened does.
        if (frame && frame->mdiArea())
            frame->mdiArea()->setActiveSubWindow(frame);
    }

    // The editors that are part of the program open here; the others come with their windows.
    void Open(ViewWindow kind, int index, const std::string& name,
              qyr::model::Ini<qyr::model::Stdcom>* definition) override
    {
        // Applies to each kind, even those that work from state_.Current or use no definition.
        if (!definition)
            return;
        QWidget* owner = MainForm();
        switch (kind) {
        case ViewWindow::AllOptions:
            ShowInWorkArea(new qyr::setup::TOptionForm(owner, model::CalibrationOf(definition),
                                                       services::SetupContextOf(*state_.Hosts),
                                                       -1));
            return;
        case ViewWindow::RegionOptions:
            ShowInWorkArea(new qyr::setup::TOptionForm(owner, model::CalibrationOf(definition),
                                                       services::SetupContextOf(*state_.Hosts),
                                                       index));
            return;
        case ViewWindow::Table:
            ShowInWorkArea(new qyr::editors::TTableForm(index, owner,
                                                        model::CalibrationOf(definition),
                                                        services::EditorContextOf(*state_.Hosts)));
            return;
        case ViewWindow::TableGraph:
            ShowInWorkArea(
                new qyr::editors::TTableGraphForm(index, owner, model::CalibrationOf(definition),
                                                  services::EditorContextOf(*state_.Hosts)));
            return;
        case ViewWindow::MapTable:
            ShowInWorkArea(new qyr::editors::TMapForm(index, owner,
                                                      model::CalibrationOf(definition),
                                                      services::EditorContextOf(*state_.Hosts)));
            return;
        case ViewWindow::MapGraph:
            ShowInWorkArea(
                new qyr::editors::TMapGraphForm(index, owner, model::CalibrationOf(definition),
                                                services::EditorContextOf(*state_.Hosts)));
            return;
        case ViewWindow::YSlice:
        case ViewWindow::XSlice:
            ShowInWorkArea(new qyr::editors::TMapSliceForm(
                index, owner, kind == ViewWindow::YSlice, model::CalibrationOf(definition),
                services::EditorContextOf(*state_.Hosts)));
            return;
        case ViewWindow::Log:
            // Checked at opening too, so an index that is not offered creates no form.
            if (qyr::logging::TLogForm::Offered(definition, index)) {
                auto* form =
                    new qyr::logging::TLogForm(index, owner, model::CalibrationOf(definition),
                                               services::LoggingContextOf(*state_.Hosts));
                ShowInWorkArea(form);
                form->GrowToShowEveryRow();
            }
            return;
        case ViewWindow::InternalLogging: {
            // A local object: the dialog is destroyed when the case ends, so nothing is left to
            // look up or restore. The braces end its scope before the next case label, which may
            // not jump past its construction.
            qyr::logging::TQyrIntLog setup(owner, model::CalibrationOf(definition),
                                           services::LoggingContextOf(*state_.Hosts));
            qyr::ui::ExecModal(setup);
            return;
        }
        case ViewWindow::Target:
            if (qyr::logging::TTargetForm::Offered(definition, index))
                WithoutMaximise(ShowInWorkArea(
                    new qyr::logging::TTargetForm(index, owner, model::CalibrationOf(definition),
                                                  services::LoggingContextOf(*state_.Hosts))));
            return;
        case ViewWindow::InjectorOrCoil:
            if (TMainForm* main = MainForm())
                main->ShowInjectorOrCoilOptions(index);
            return;
        case ViewWindow::ScalarList:
            // A new list every time: each holds the options its user picked.
            ShowInWorkArea(new qyr::setup::TScalarForm(owner, model::CalibrationOf(definition),
                                                       services::SetupContextOf(*state_.Hosts)));
            return;
        case ViewWindow::Parameters:
            // A new list every time: each holds the rows its user put in.
            ShowInWorkArea(new setup::TParamForm(owner, definition, state_.Current,
                                                 services::SetupContextOf(*state_.Hosts)));
            return;
        // An existing notes window is left as it is. The new pointer is not kept here; the lookup
        // goes through NotesForm.
        case ViewWindow::Notes:
            // It places itself in the main window's frame.
            if (!NotesForm())
                new TNotesForm(owner, state_.Current);
            return;
        case ViewWindow::KeyEvents:
            // Key mode sits in the main window, invisible, holding the keyboard.
            (new qyr::link::TKeyEventForm(
                 owner, qyr::model::CalibrationOf(definition),
                 {.host = state_.Hosts->linkHost, .server = state_.Hosts->dataServer}))
                ->show();
            return;
        case ViewWindow::Telemetry: {
            qyr::setup::TTelemetryForm telemetry(owner, state_.Current,
                                                 services::SetupContextOf(*state_.Hosts));
            qyr::ui::ExecModal(telemetry);
            return;
        }
        case ViewWindow::Wizard: {
            qyr::setup::TWizardForm wizard(owner, name, state_.Current,
                                           services::SetupContextOf(*state_.Hosts));
            qyr::ui::ExecModal(wizard);
            return;
        }
        case ViewWindow::Dashboard: {
            auto* dash = new qyr::link::TDashForm(
                name, owner, definition,
                {.host = state_.Hosts->linkHost, .server = state_.Hosts->dataServer});
            // Checked before the form gets a frame, so a dashboard that failed to load never
            // appears in the work area.
            if (!dash->Loaded()) { // its box said why
                dash->close();
                return;
            }
            ShowInWorkArea(dash);
            return;
        }
        default:
            return;
        }
    }

    void Close(ViewWindow kind, int index) override
    {
        // The form is closed, not its frame; the frame follows through the destroyed connection
        // made in ShowInWorkArea. close sends a close event, which a form may refuse.
        if (QWidget* window = Window(kind, index).widget)
            window->close();
    }

    bool HasTelemetrySetup() const override
    {
        return qyr::setup::HasTelemetrySetup(state_.Current);
    }
    std::vector<std::string> WizardNames() const override
    {
        if (const auto* definition = state_.Current.Definition())
            return qyr::setup::MenuWizardNames(
                qyr::setup::SetupProgramFolder(state_.Hosts->linkHost) + qyr::setup::WizardFileName,
                definition->EcuType(), reportedWizardFile_);
        return {};
    }

private:
    // Lives from call to call, and is mutable because the const WizardNames hands it to
    // MenuWizardNames.
    mutable std::string reportedWizardFile_;
    ProgramState& state_;
    ShellLoggingHost loggingHost_;
};

} // namespace

// The state is kept by reference here and in the logging host, so it must outlive the returned
// object.
std::unique_ptr<ViewWindows> MakeShellViewWindows(ProgramState& state)
{
    return std::make_unique<ShellViewWindows>(state);
}

} // namespace qyr::shell
