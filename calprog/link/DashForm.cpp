/*
 * Runs a dashboard window: it finds a dash by file path or registry name, loads its elements into
 * a display list and keeps them showing live ECU values. Each parameter-bound element is
 * subscribed under its index in the list, and that index comes back as the key of every live
 * value. Arriving values are parked in a pending table, drawn into the element images just before
 * the frame's repaint, and copied to the screen by the paint handler. Drawing may change the
 * number of elements in warning, which starts or stops the timer behind the message line.
 * Subscriptions depend on both the list and the message owner, so they are removed before either
 * is replaced or destroyed.
 */
#include "calprog/link/DashForm.h"

#include "calprog/link/DashDraw.h"
#include "calprog/link/DataServer.h"
#include "calprog/link/LinkServices.h"

#include "calprog/model/LiveValues.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/RegFunc.h"
#include "common/components/FrameRepaint.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Help.h"
#include "platform/ui/Text.h"
#include "seriallink/SerialLink.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace qyr::link {

const char* const DashDeletedText = "A dashboard contained in this template has been deleted -- "
                                    "save the template again to avoid further messages.";
const char* const DashDeletedShortText = "A dashboard contained in this template has been deleted.";

namespace {

// The element types that read a parameter.
bool ReadsParameter(int32_t type)
{
    // The range test leans on the enum's numbering: 1 to 5 are the bar types. Label (6), Messages
    // (9) and Warning (10) fall through to false, so they are never subscribed even if their
    // record carries a parameter index.
    return (type >= BarTacho && type <= SquareBarHorizontal) || type == Value ||
           type == LimitMarks || type == OutOfRange || type == CircularTacho;
}

std::string DashProgramFolder()
{
    const char* dir = std::getenv("QYR_PROGRAM_DIR");
    // An empty variable counts as unset. The slash is added so that a file name can be appended
    // directly; an empty folder stays empty, since a lone "/" would mean the root.
    std::string folder = dir && *dir ? dir : os::ProgramFolder();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// Dash readers take precedence over the data server, and with neither the result is false. Remove
// picks its target in the same order and passes the same rate class 0, so that a removal matches
// the subscription made here.
bool Add(const LinkContext& context, const model::Ini<model::Stdcom>* d, os::WindowHandle window,
         int parameter, int key)
{
    if (DashReaders* readers = context.dashReaders)
        return readers->AddReader(d, window, parameter, 0, key);
    DataServer* server = context.server;
    return server && server->AddReader(d, window, parameter, 0, key);
}

void Remove(const LinkContext& context, const model::Ini<model::Stdcom>* d, os::WindowHandle window,
            int parameter, int key)
{
    if (DashReaders* readers = context.dashReaders)
        readers->RemoveReader(d, window, parameter, 0, key);
    else if (DataServer* server = context.server)
        server->RemoveReader(d, window, parameter, 0, key);
}

} // namespace

TDashForm::TDashForm(const std::string& name, QWidget* owner, const DashIni* d, LinkContext context)
    : QWidget(owner), definition(d), context_(context)
{
    Init(name, false);
}

TDashForm::TDashForm(const std::string& name, QWidget* owner, const DashIni* d, LinkContext context,
                     Qt::WindowStates state)
    : QWidget(owner), definition(d), context_(context)
{
    setWindowState(state);
    Init(name, true);
}

TDashForm::~TDashForm()
{
    // Unsubscribing needs the owner's handle, so it comes before the reset. After a regular close
    // the owner is already null and the list of subscriptions empty, and these first two steps do
    // nothing.
    UnsubscribeAll();
    owner.reset();
    entry.Release();
}

void TDashForm::Init(const std::string& name, bool shortMessage)
{
    ui::SetHelpContext(*this, 1000);
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(MinWidth, MinHeight);
    setAutoFillBackground(false);
    // The paint covers every pixel it is given: the work-area frame behind is not repainted
    // (its title bar drawn again) at each frame of live values.
    setAttribute(Qt::WA_OpaquePaintEvent);
    PopupMenu = new QMenu(this);
    AAA = PopupMenu->addAction("Stay On Top");
    AAA->setObjectName("AAA");
    AAA->setCheckable(true);
    connect(AAA, &QAction::triggered, this, [this] { AAAClick(); });
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Frame = new components::FrameRepaint(this);
    Frame->SetBeforeRepaint([this] { DrawPendingValues(); });
    entry = model::ViewRegistration<model::DashWindow>(model::DashForms(), this);
    owner = std::make_unique<ui::WindowOwner>(
        [this](const os::WindowMessage& message) { Dispatch(message); });
    // Each element shows its newest value once a frame: its values need not wake us each.
    owner->PaceWakeUps(WM_LIVEVALUE);
    // The flag starts from the link's present state, so a dash opened while the ECU is lost is
    // veiled from its first paint; later changes come through the watch.
    linkLost = model::LiveLinkLost();
    linkWatch = std::make_unique<model::LiveLinkWatch>([this](bool lost) {
        linkLost = lost;
        update();
    });
    // ReadByName dereferences the list, so it must exist by now. SubscribeAll comes last because
    // it needs the loaded elements and the owner's handle.
    list = std::make_unique<TDashDispList>(definition);
    dashName = name;
    ReadByName(true, true, shortMessage);
    setWindowTitle(ui::ToQString(caption));
    SubscribeAll();
}

// False means either that no dash was found or that its file could not be read; in the second case
// the caption has already changed. Opening passes takeDesignSize, while Reload does not and so
// keeps the size the user gave the window.
bool TDashForm::ReadByName(bool takeDesignSize, bool showMissing, bool shortMessage)
{
    const std::string type = definition ? definition->EcuType() : std::string();
    const std::string version = definition ? definition->EcuVersion() : std::string();
    model::RegFunc registry(model::BaseKey);
    const auto found = FindDash(dashName, type, version, registry, DashProgramFolder());
    if (!found) {
        loaded = false;
        if (showMissing)
            os::ShowMessage(shortMessage ? DashDeletedShortText : DashDeletedText,
                            model::MessageCaption(), os::MsgIcon::Information);
        return false;
    }
    caption = found->caption;
    QSize client = size();
    std::string error;
    loaded = ReadDash(found->path, *list, definition, client, takeDesignSize, &error);
    // Said once, as the window opens; a reload keeps quiet.
    if (!loaded && !error.empty() && showMissing)
        os::ShowMessage(error, model::MessageCaption(), os::MsgIcon::Warning);
    // Each side is raised to its minimum separately: a client size of 80 x 300 opens as 100 x 300.
    if (loaded && takeDesignSize)
        resize(client.expandedTo(QSize(MinWidth, MinHeight)));
    // Scaled here explicitly because a reload does not resize the window, so no resize event would
    // fit the new elements to it.
    list->Rescale(width(), height());
    update();
    return loaded;
}

void TDashForm::SetCalibrationTitle(int slot, const std::string& calibrationName)
{
    if (slot != model::ExtraCalibrationIndex(definition))
        return;
    // Built from the stored caption and not from the current title, so repeated calls replace the
    // calibration name instead of appending another.
    setWindowTitle(ui::ToQString(caption + " - " + calibrationName));
}

// Adds to the recorded subscriptions without looking at those already there, so a caller that
// subscribes anew must call UnsubscribeAll first, as Reload does.
void TDashForm::SubscribeAll()
{
    if (!loaded || !owner)
        return;
    // Only the online calibration has live values: offline, or on an extra slot, nothing.
    const bool online = context_.host && context_.host->Online();
    if (!online || definition != OnlineDefinition(context_.host))
        return;
    for (int i = 0; i < list->Count(); ++i) {
        const TDashDisplay* e = list->Element(i);
        if (!ReadsParameter(e->Type()) || e->Param() == -1)
            continue;
        // A refusal leaves this element without values; the others go on.
        if (Add(context_, definition, owner->Handle(), e->Param(), i))
            subscribed.emplace_back(e->Param(), i);
    }
}

// Works from the recorded pairs and not from the list, so it undoes exactly the subscriptions that
// were accepted. Once the owner is gone it merely forgets them.
void TDashForm::UnsubscribeAll()
{
    if (owner)
        for (const auto& [parameter, key] : subscribed)
            Remove(context_, definition, owner->Handle(), parameter, key);
    subscribed.clear();
}

void TDashForm::Dispatch(const os::WindowMessage& message)
{
    if (message.message == WM_LIVEVALUE)
        OnLiveValue(message);
}

void TDashForm::OnLiveValue(const os::WindowMessage& message)
{
    if (closed || !owner || !list)
        return;
    int count = 0;
    const std::vector<model::LiveValue> values =
        model::DrainLiveValues(owner->Handle(), message, &count);
    taken += count;
    // Values come faster than a person sees them, and drawing one (a needle, a value's text)
    // costs far more than taking it: the newest of each element is drawn at the frame's end.
    pending.resize(size_t(list->Count()));
    for (const model::LiveValue& v : values) {
        // The key indexes both the list and the pending table, so one outside 0 to Count() - 1 is
        // dropped first.
        if (v.key < 0 || v.key >= list->Count())
            continue;
        TDashDisplay* e = list->Element(v.key);
        std::optional<int32_t>& slot = pending[size_t(v.key)];
        // Compares with the newest value known, pending or drawn. With 5 drawn and 7 pending,
        // another 7 is skipped but a 5 replaces the 7; DrawPendingValues then finds 5 equal to the
        // drawn value and draws nothing.
        if (v.value == (slot ? *slot : e->LastRaw()))
            continue;
        slot = v.value;
        Frame->Add(QRect(e->Position(), QSize(e->ScaledW() + 1, e->ScaledH() + 1)));
    }
}

void TDashForm::DrawPendingValues()
{
    if (closed || !list)
        return;
    std::vector<std::optional<int32_t>> values;
    // The swap empties the table, so the next OnLiveValue starts with blank slots and the loop
    // works on its own copy.
    values.swap(pending);
    for (size_t i = 0; i < values.size() && int(i) < list->Count(); ++i) {
        TDashDisplay* e = list->Element(int(i));
        if (!values[i] || *values[i] == e->LastRaw())
            continue;
        // Taken before each drawing, since DrawValue can move the element into or out of warning
        // and WarningChanged needs both counts to see the change.
        const int before = list->WarningCount();
        e->DrawValue(*values[i]);
        ++drawings;
        WarningChanged(before);
    }
}

// Acts only when the count leaves or reaches zero: 0 to 1 starts the message line and 1 to 0 stops
// it, while 1 to 2 changes nothing because the running timer picks up the new element on its
// round.
void TDashForm::WarningChanged(int before)
{
    const int now = list->WarningCount();
    if (before == 0 && now > 0) {
        if (list->MessagesIndex() >= 0) {
            // Shows the first message at once instead of after the timer's first second.
            Timer1Timer();
            Timer1->start();
        }
    } else if (before > 0 && now == 0) {
        Timer1Timer();
        Timer1->stop();
        messageLine.clear();
        update();
    }
}

void TDashForm::Timer1Timer()
{
    const int messages = list->MessagesIndex();
    if (list->WarningCount() <= 0 || messages < 0 || list->Count() == 0)
        return;
    // Searches round the list from the element after the last one shown. With 5 elements, 1 and 3
    // in warning and 3 shown last, it tries 4, 0 and 1 and shows 1; the next tick shows 3. A
    // single element in warning is reached again at the last step, so its text is refreshed with
    // the current value.
    const int n = list->Count();
    const int start = list->LastShown() + 1;
    for (int step = 0; step < n; ++step) {
        const int i = (start + step) % n;
        if (list->Element(i)->InWarning()) {
            DrawMessage(i);
            list->SetLastShown(i);
            return;
        }
    }
}

// Needs a messages element in the list, which Timer1Timer has checked. The text is stored before
// the image test, so MessageLine() is current even when there is no image to draw on.
void TDashForm::DrawMessage(int element)
{
    const TDashDisplay* e = list->Element(element);
    std::string value;
    if (const auto* param = e->Parameter())
        value = param->ValueText(e->LastRaw());
    messageLine = e->Title() + " " + value;
    TDashDisplay* m = list->Element(list->MessagesIndex());
    if (!m->HasImage() || m->Image().isNull())
        return;
    const DashFace face = m->Face();
    ClearMessageLine(m->Image(), face);
    QPainter painter(&m->Image());
    QFont font(ui::ToQString(face.fontName));
    font.setPixelSize(std::max(face.F, 1));
    painter.setFont(font);
    painter.setPen(DashColour(face.line));
    // drawText takes the baseline, hence the ascent. With H 30 and F 20 the text's top lies 5
    // pixels down and it starts 34 pixels from the left.
    painter.drawText(QPoint(face.H + 4, (face.H - face.F) / 2 + QFontMetrics(font).ascent()),
                     ui::ToQString(messageLine));
    update(QRect(m->Position(), QSize(m->ScaledW() + 1, m->ScaledH() + 1)));
}

void TDashForm::FormResize()
{
    if (list)
        list->Rescale(width(), height());
    update();
}

void TDashForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TDashForm::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    // Qt erases nothing under an opaque paint event, so without this fill old pixels would remain
    // between the elements.
    painter.fillRect(area, DashColour(list ? list->Background() : DashBlack));
    if (!list)
        return;
    // A value repaints its element's rectangle only: the others stay as they are. Each
    // rectangle of the region is drawn under its own clip: under a clip of several
    // rectangles Qt blends an image row by row over its thread pool.
    for (const QRect& part : event->region()) {
        painter.setClipRect(part);
        // Elements are painted in list order, so where two overlap the later one is on top.
        for (int i = 0; i < list->Count(); ++i) {
            const TDashDisplay* e = list->Element(i);
            if (e->HasImage() && !e->Image().isNull() &&
                part.intersects(QRect(e->Position(), e->Image().size())))
                painter.drawImage(e->Position(), e->Image());
        }
    }
    if (linkLost) {
        // Over the whole dash, so that no needle left where the ECU was lost passes for live;
        // within the repainted region, which was drawn afresh above, so the veil never thickens.
        painter.setClipRegion(event->region());
        painter.fillRect(rect(), QColor(96, 96, 96, 170));
        QFont font = painter.font();
        font.setBold(true);
        // A twelfth of the height within 10 to 48 pixels: 240 gives 20, and 600 would give 50 but
        // is held at 48.
        font.setPixelSize(std::clamp(height() / 12, 10, 48));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("ECU OFF LINE"));
    }
}

void TDashForm::Reload()
{
    // The keys, the queued rectangles and the pending values all refer to elements of the old
    // list, so they are dropped before it is replaced. If reading fails, the old title stays and
    // SubscribeAll does nothing.
    UnsubscribeAll();
    Timer1->stop();
    messageLine.clear();
    Frame->Drop();
    pending.clear();
    list = std::make_unique<TDashDispList>(definition);
    if (ReadByName(false, false, false))
        setWindowTitle(ui::ToQString(caption));
    SubscribeAll();
}

void TDashForm::AAAClick()
{
    const QRect bounds = geometry();
    // The action has already toggled when it reports the click, so this is the new state.
    const bool onTop = AAA->isChecked();
    if (onTop) {
        // Back to where it was, work-area frame or owner, when the mark is cleared.
        childParent = parentWidget();
        childFlags = windowFlags();
        setParent(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    } else {
        setParent(childParent, childFlags);
    }
    // setParent hides the widget and can move it, so the bounds saved beforehand are put back and
    // the window is shown again.
    setGeometry(bounds);
    show();
}

void TDashForm::contextMenuEvent(QContextMenuEvent* event)
{
    PopupMenu->popup(event->globalPos());
}

void TDashForm::Close()
{
    // Goes through closeEvent, where the cleanup is done. The window deletes itself on close, so
    // callers must not keep using it.
    close();
}

void TDashForm::closeEvent(QCloseEvent* event)
{
    if (!closed) {
        // Set first, so that a live value or a frame arriving during the teardown is ignored; it
        // also keeps a second close event from repeating the cleanup.
        closed = true;
        Timer1->stop();
        Frame->Drop();
        UnsubscribeAll();
        owner.reset(); // drops the values still queued for the window
        entry.Release();
    }
    event->accept();
}

} // namespace qyr::link
