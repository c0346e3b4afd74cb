#include "calprog/link/KeyEventWnd.h"

#include "calprog/link/CommsForm.h"
#include "calprog/link/DataServer.h"
#include "calprog/link/LinkServices.h"

#include "calprog/model/LiveValues.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/WriteServices.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/WindowSlot.h"
#include "seriallink/SerialLink.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

namespace qyr::link {

namespace {

ui::WindowSlot<TKeyEventForm>& KeyEventSlot()
{
    static ui::WindowSlot<TKeyEventForm> form;
    return form;
}

} // namespace

TKeyEventForm* KeyEventForm()
{
    TKeyEventForm* form = KeyEventSlot();
    return form && !form->closed ? form : nullptr;
}

namespace {

// Key mode reads as fast as the link allows.
constexpr int kRateClass = 0;

bool Add(const LinkContext& context, const model::Ini<model::Stdcom>* d, os::WindowHandle window,
         int parameter, int key)
{
    if (KeyModeReaders* readers = context.keyModeReaders)
        return readers->AddReader(d, window, parameter, kRateClass, key);
    DataServer* server = context.server;
    return server && server->AddReader(d, window, parameter, kRateClass, key);
}

void Remove(const LinkContext& context, const model::Ini<model::Stdcom>* d, os::WindowHandle window,
            int parameter, int key)
{
    if (KeyModeReaders* readers = context.keyModeReaders)
        readers->RemoveReader(d, window, parameter, kRateClass, key);
    else if (DataServer* server = context.server)
        server->RemoveReader(d, window, parameter, kRateClass, key);
}

} // namespace

TKeyEventForm::TKeyEventForm(QWidget* owner, model::CalibrationRef calibration, LinkContext context)
    : QWidget(owner), calibration_(calibration), context_(context)
{
    setObjectName("KeyEventForm");
    setWindowTitle("Keyboard Events");
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    KeyEventSlot() = this;
    this->owner = std::make_unique<ui::WindowOwner>(
        [this](const os::WindowMessage& message) { Dispatch(message); });
    if (MainWindowServices* main = context_.host)
        main->SetKeyMode(true);
    LoadKeyEvents();
}

TKeyEventForm::~TKeyEventForm()
{
    FormClose();
}

os::WindowHandle TKeyEventForm::Handle() const
{
    return owner ? owner->Handle() : 0;
}

void TKeyEventForm::LoadKeyEvents()
{
    ClearKeyEvents();
    definition = calibration_.Definition();
    if (!definition || closed)
        return;
    model::RegFunc registry(model::BaseKey);
    entries = UsableKeyEvents(
        *definition, ReadKeySelections(registry, CurrentKeyEventsKey(context_.host, calibration_)));
    for (int n = 0; n < int(entries.size()); ++n)
        for (const auto& [parameter, key] :
             KeyEventSubscriptions(calibration_, n, entries[std::size_t(n)]))
            if (Add(context_, definition, Handle(), parameter, key))
                subscribed.emplace_back(parameter, key);
}

void TKeyEventForm::ClearKeyEvents()
{
    for (const auto& [parameter, key] : subscribed)
        Remove(context_, definition, Handle(), parameter, key);
    subscribed.clear();
    entries.clear();
}

void TKeyEventForm::Dispatch(const os::WindowMessage& message)
{
    if (message.message == WM_LIVEVALUE)
        OnLiveValue(message);
}

void TKeyEventForm::OnLiveValue(const os::WindowMessage& message)
{
    if (!owner)
        return;
    for (const model::LiveValue& v : model::DrainLiveValues(owner->Handle(), message))
        TakeKeyEventValue(entries, v.key, v.value);
}

void TKeyEventForm::FormKeyDown(int code, int state)
{
    if (code == 0)
        return;
    QPointer<TKeyEventForm> self(this);
    // Applying may wait for the link and run a nested event loop, in which the entries can be
    // reloaded or the window closed: the list is walked by position and checked each time.
    for (std::size_t n = 0; self && n < entries.size(); ++n) {
        const KeySelection& s = entries[n].selection;
        if (s.key == code && s.state == state)
            ApplyKeyEvent(int(n));
    }
}

void TKeyEventForm::ApplyKeyEvent(int n)
{
    if (n < 0 || std::size_t(n) >= entries.size())
        return;
    // The ECU is the one to change: without the link window nothing is written, so the image
    // never holds a value the ECU does not.
    auto* comms = dynamic_cast<TCommsForm*>(model::CommsForm());
    if (!comms)
        return;
    const KeyChange change = KeyEventChange(calibration_, entries[std::size_t(n)]);
    bool written = false;
    switch (change.kind) {
    case KeyChange::None:
        return;
    case KeyChange::Parameter:
        // A live parameter is not part of the calibration: nothing is marked changed.
        comms->SendParameter(change.index, change.raw);
        return;
    case KeyChange::Option:
        written = model::WriteOptionValue(change.index, change.raw);
        break;
    case KeyChange::TableCell:
        written = model::WriteTableCell(change.index, change.x, change.raw, 100);
        break;
    case KeyChange::MapCell:
        written = model::WriteMapCell(change.index, change.x, change.y, change.raw, 100);
        break;
    }
    if (written)
        if (MainWindowServices* main = context_.host)
            main->CalibrationChanged();
}

bool TKeyEventForm::event(QEvent* event)
{
    // The offered keys belong to key mode even where the main window has a shortcut on them.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape ||
            KeyModeCode(key->key(), key->modifiers() & Qt::KeypadModifier) != 0) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void TKeyEventForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormActivate();
}

void TKeyEventForm::FormActivate()
{
    // No size: nothing shows, yet the window keeps the keyboard.
    setGeometry(0, 0, 0, 0);
    setFocus(Qt::OtherFocusReason);
}

void TKeyEventForm::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // Another widget of the main window took the keys: take them back. Another window or a
    // menu keeps them while it is in front.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    QPointer<TKeyEventForm> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && !self->closed && self->isVisible())
            self->setFocus(Qt::OtherFocusReason);
    });
}

void TKeyEventForm::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    const Qt::KeyboardModifiers m = event->modifiers();
    FormKeyDown(KeyModeCode(event->key(), m & Qt::KeypadModifier),
                KeyShiftState(m & Qt::ShiftModifier, m & Qt::ControlModifier));
}

void TKeyEventForm::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
}

void TKeyEventForm::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    close();
}

void TKeyEventForm::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TKeyEventForm::FormClose()
{
    if (closed)
        return;
    closed = true;
    ClearKeyEvents();
    if (MainWindowServices* main = context_.host)
        main->SetKeyMode(false);
}

} // namespace qyr::link
