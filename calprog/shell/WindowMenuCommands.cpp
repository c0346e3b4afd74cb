#include "calprog/shell/WindowMenuCommands.h"

#include "calprog/compare/CompareWindows.h"
#include "calprog/link/BkgndForm.h"
#include "calprog/link/StatusWnd.h"
#include "calprog/shell/CommandFrame.h"
#include "calprog/shell/NotesWnd.h"
#include "calprog/shell/ProgramState.h"

#include "calprog/link/VirtualPot.h"
#include "calprog/model/ExtraCalibration.h"
#include "calprog/model/Ini.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "platform/os/MessageBox.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <algorithm>
#include <array>
#include <vector>

namespace qyr::shell {

using Definition = qyr::model::Ini<qyr::model::Stdcom>;

void WindowMenuCommands::TileItemClick()
{
    // Top to bottom over the full width, in the order the windows were made.
    std::vector<QMdiSubWindow*> shown;
    for (QMdiSubWindow* window : frame_.WorkArea()->subWindowList(QMdiArea::CreationOrder))
        if (window->isVisible() && !window->isMinimized())
            shown.push_back(window);
    if (shown.empty())
        return;
    const QRect area = frame_.WorkArea()->viewport()->rect();
    const int height = std::max(1, area.height() / int(shown.size()));
    for (size_t i = 0; i < shown.size(); ++i) {
        shown[i]->showNormal();
        shown[i]->setGeometry(0, int(i) * height, area.width(), height);
    }
}

void WindowMenuCommands::CascadeItemClick()
{
    frame_.WorkArea()->cascadeSubWindows();
}

void WindowMenuCommands::ArrangeAllItemClick()
{
    // The minimised windows in a row along the bottom.
    const QRect area = frame_.WorkArea()->viewport()->rect();
    int x = 0;
    for (QMdiSubWindow* window : frame_.WorkArea()->subWindowList(QMdiArea::CreationOrder)) {
        if (!window->isVisible() || !window->isMinimized())
            continue;
        window->move(x, area.height() - window->height());
        x += window->width();
    }
}

void WindowMenuCommands::MinimiseItemClick()
{
    if (QMdiSubWindow* active = frame_.WorkArea()->activeSubWindow())
        active->showMinimized();
}

void WindowMenuCommands::CloseItemClick()
{
    if (QMdiSubWindow* active = frame_.WorkArea()->activeSubWindow())
        active->close();
}

namespace {

// Closes the window of a table entry (through its frame in the work area); true when it went.
template <class View> bool CloseView(View* view)
{
    auto* widget = dynamic_cast<QWidget*>(view);
    if (!widget)
        return false;
    if (auto* frame = qobject_cast<QMdiSubWindow*>(widget->parentWidget()))
        return frame->close();
    return widget->close();
}

// Each window that went leaves its slot at once, so a new one can be opened before the old
// one is freed.
template <class View, std::size_t N> void CloseSlots(std::array<View*, N>& table)
{
    for (View*& slot : table)
        if (slot && CloseView(slot))
            slot = nullptr;
}

// Closing takes a window out of its list, so the walk goes over a copy.
template <class View> void CloseListed(const std::vector<View*>& list)
{
    const std::vector<View*> copy = list;
    for (View* view : copy)
        CloseView(view);
}

} // namespace

const char CloseAllEndsLinkQuestion[] =
    "Close All also closes the ECU Status window, which ends the connection to the ECU and "
    "closes the calibration (the work map keeps the ECU's calibration). End the connection "
    "too?\n\nNo closes the other windows and keeps the connection.";

void WindowMenuCommands::CloseAll1Click()
{
    // A user tidying windows does not expect the link and the calibration to go with them.
    qyr::link::TStatusWnd* status = qyr::link::StatusWnd();
    if (!status || !status->LinkWindow()) {
        CloseAllWindows(true);
        return;
    }
    QPointer<QWidget> self(frame_.Window());
    const auto answer =
        qyr::os::ShowMessage(CloseAllEndsLinkQuestion, qyr::model::MessageCaption(),
                             qyr::os::MsgIcon::Question, qyr::os::MsgButtons::YesNoCancel);
    if (!self || answer == qyr::os::MsgAnswer::Cancel)
        return;
    CloseAllWindows(answer == qyr::os::MsgAnswer::Yes);
}

void WindowMenuCommands::CloseAllWindows(bool withLink)
{
    using namespace qyr::model;
    // Asked already, or the calibration closes anyway: the status window does not ask again.
    QPointer<qyr::link::TStatusWnd> status = qyr::link::StatusWnd().get();
    if (status && withLink)
        status->AgreeToClose();
    if (const Definition* definition = state_.Current.Definition()) {
        CloseListed(OptionForms());
        CloseListed(ScalarForms());
        CloseListed(ParamForms());
        if (TNotesForm* notes = NotesForm())
            CloseView(notes);
        if (QWidget* trimBox = qyr::link::VirtualPotForm())
            trimBox->close();
        CloseSlots(TableForm());
        CloseSlots(TableGraphForm());
        CloseSlots(MapForm());
        CloseSlots(MapGraphForm());
        CloseSlots(MapSliceForm());
        CloseSlots(LogForms());
        const std::vector<DashWindow*> dashes = DashForms();
        for (DashWindow* dash : dashes)
            if (dash->Definition() == definition)
                dash->Close();
    }
    // Option groups may show several calibrations' options: they all go. (The injector and
    // coil windows are not part of the program yet.)
    CloseSlots(CustGenOPWnd());

    // The editor windows of the calibration live in the frame. Each goes now, so none outlives
    // the definition it shows.
    for (QMdiSubWindow* window : frame_.WorkArea()->subWindowList()) {
        if (!withLink && status && window->widget() == status.data())
            continue;
        QPointer<QMdiSubWindow> frame(window);
        window->close();
        if (frame && frame->isHidden())
            delete frame.data();
    }
}

} // namespace qyr::shell
