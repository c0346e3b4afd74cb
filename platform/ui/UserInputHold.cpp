#include "platform/ui/UserInputHold.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace qyr::ui {
namespace {

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

bool IsKey(QEvent::Type type)
{
    return type == QEvent::KeyPress || type == QEvent::KeyRelease;
}

// The input a keeping hold keeps: keys and clicks.
bool IsKeyOrClick(QEvent::Type type)
{
    return IsKey(type) || type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick;
}

struct HoldState
{
    const UserInputHold* hold;
    QPointer<QWidget> owner;
    QPointer<QWidget> modalAtStart;
    bool keepKeys;
};

// A key or click as it was given: to a window (as the window system gives it, to be handed to
// the widget with the focus or under the pointer when it goes on) or to a widget directly.
struct KeptInput
{
    QPointer<QObject> target;
    QEvent::Type type;
    Qt::KeyboardModifiers modifiers;
    ulong timestamp;
    // A key's.
    int key = 0;
    QString text;
    int count = 1;
    quint32 scanCode = 0;
    quint32 virtualKey = 0;
    quint32 nativeModifiers = 0;
    // A click's.
    QPointF position;
    QPointF scenePosition;
    QPointF globalPosition;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons;
};

KeptInput Kept(QObject* target, const QEvent* event)
{
    const auto* input = static_cast<const QInputEvent*>(event);
    KeptInput kept{target, event->type(), input->modifiers(), input->timestamp()};
    if (IsKey(event->type())) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        kept.key = key->key();
        kept.text = key->text();
        kept.count = key->count();
        kept.scanCode = key->nativeScanCode();
        kept.virtualKey = key->nativeVirtualKey();
        kept.nativeModifiers = key->nativeModifiers();
    } else {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        kept.position = mouse->position();
        kept.scenePosition = mouse->scenePosition();
        kept.globalPosition = mouse->globalPosition();
        kept.button = mouse->button();
        kept.buttons = mouse->buttons();
    }
    return kept;
}

std::unique_ptr<QInputEvent> Rebuilt(const KeptInput& k)
{
    std::unique_ptr<QInputEvent> event;
    if (IsKey(k.type))
        event = std::make_unique<QKeyEvent>(k.type, k.key, k.modifiers, k.scanCode, k.virtualKey,
                                            k.nativeModifiers, k.text, false, ushort(k.count));
    else
        event = std::make_unique<QMouseEvent>(k.type, k.position, k.scenePosition, k.globalPosition,
                                              k.button, k.buttons, k.modifiers);
    event->setTimestamp(k.timestamp);
    return event;
}

// The widget an input event's receiver stands for: itself, or a window's top-level widget.
QWidget* WidgetOf(QObject* receiver)
{
    if (receiver->isWidgetType())
        return static_cast<QWidget*>(receiver);
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == receiver)
            return top;
    return nullptr;
}

// Whether the widget a click given to receiver lands on takes it: one disabled does not.
bool ClickTakenBy(QObject* receiver, const QMouseEvent* click)
{
    QWidget* widget = WidgetOf(receiver);
    if (widget && receiver->isWindowType())
        if (QWidget* under = widget->childAt(click->position().toPoint()))
            widget = under;
    return !widget || widget->isEnabled();
}

class InputFilter : public QObject
{
public:
    std::vector<HoldState> states;
    // Keys and clicks kept for after the holds, and whether their delivery is still to come:
    // those given before it are kept behind them, so that the order stays the user's.
    std::vector<KeptInput> kept;
    bool deliveryDue = false;
    // A kept one being handed on, and the copy its window makes for the widget under a click.
    const QEvent* passing = nullptr;
    bool replaying = false;
    // Past the bound every press is refused until the kept ones have gone on.
    bool refusing = false;
    int refused = 0;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event == passing)
            return false;
        const QEvent::Type type = event->type();
        if (type == QEvent::Close) {
            for (const HoldState& state : states) {
                if (state.owner && watched == state.owner && event->spontaneous()) {
                    event->ignore();
                    return true;
                }
            }
            return false;
        }
        // Keys and clicks are taken where the window system gives them, at the window, before
        // a click gives the focus to the widget under it; anything sent to a widget directly,
        // at the widget.
        const bool atWindow = watched->isWindowType() && IsKeyOrClick(type);
        if (!IsUserInput(type) || !(watched->isWidgetType() || atWindow))
            return false;
        if (replaying && states.empty())
            return false;
        // A box or form raised during the hold answers the waiting command: it takes input.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && std::none_of(states.begin(), states.end(),
                                  [&](const HoldState& s) { return s.modalAtStart == modal; })) {
            const QWidget* widget = WidgetOf(watched);
            if (widget && (widget->window() == modal || modal->isAncestorOf(widget)))
                return false;
        }
        const bool keep = deliveryDue || std::any_of(states.begin(), states.end(),
                                                     [](const HoldState& s) { return s.keepKeys; });
        if (keep && IsKeyOrClick(type)) {
            // A held key's repeats piled up in the wait would step on after the key was let go.
            if (IsKey(type) && static_cast<QKeyEvent*>(event)->isAutoRepeat())
                return true;
            // A click on what is disabled when it is given (the commands held during the wait)
            // does nothing then, and nothing later.
            if (!IsKey(type) && !ClickTakenBy(watched, static_cast<QMouseEvent*>(event)))
                return true;
            // Given before the first kept one and reaching its widget only now, once the waits
            // are over: it was on its way past the window when the wait began (a click's press
            // whose focus change, leaving a box, wrote its value). It goes on in its place,
            // ahead of them; kept, the press would follow its own release and click nothing.
            if (states.empty() && watched->isWidgetType() && !kept.empty()) {
                const ulong given = static_cast<QInputEvent*>(event)->timestamp();
                if (given != 0 && given <= kept.front().timestamp)
                    return false;
            }
            const bool press = type != QEvent::KeyRelease && type != QEvent::MouseButtonRelease;
            if (!refusing && kept.size() >= size_t(UserInputHold::kMaxKept)) {
                refusing = true;
                QApplication::beep();
            }
            if (refusing) {
                refused += press ? 1 : 0;
                return true;
            }
            kept.push_back(Kept(watched, event));
            return true;
        }
        // Between the holds' end and the kept ones' delivery only keys and clicks wait.
        return !states.empty();
    }
};

InputFilter* filter = nullptr;
std::function<void(int)> refusedNotice;

void DeliverKept();

// Once no hold is alive: the kept keys and clicks are handed on from the event loop (the
// command that waited has returned by then, and none re-enters it); with none, the filter goes.
void AfterTheHolds()
{
    if (!filter || !filter->states.empty() || filter->deliveryDue)
        return;
    if (!filter->kept.empty()) {
        filter->deliveryDue = true;
        QMetaObject::invokeMethod(
            filter, [] { DeliverKept(); }, Qt::QueuedConnection);
        return;
    }
    const int refused = filter->refused;
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(filter);
    delete filter;
    filter = nullptr;
    if (refused > 0 && refusedNotice)
        refusedNotice(refused);
}

void DeliverKept()
{
    if (!filter)
        return;
    if (filter->states.empty()) {
        // What is given while one of these starts a wait of its own is kept behind the rest.
        std::vector<KeptInput> inputs = std::exchange(filter->kept, {});
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (!filter->states.empty()) {
                filter->kept.insert(filter->kept.begin(), inputs.begin() + long(i), inputs.end());
                break;
            }
            const KeptInput& k = inputs[i];
            if (!k.target)
                continue;
            const std::unique_ptr<QInputEvent> event = Rebuilt(k);
            filter->passing = event.get();
            filter->replaying = true;
            QCoreApplication::sendEvent(k.target, event.get());
            if (!filter)
                return;
            filter->passing = nullptr;
            filter->replaying = false;
        }
    }
    filter->deliveryDue = false;
    AfterTheHolds();
}

} // namespace

UserInputHold::UserInputHold(QWidget* owner, Keys keys)
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    if (!filter) {
        filter = new InputFilter;
        app->installEventFilter(filter);
    }
    filter->states.push_back(
        {this, owner, QApplication::activeModalWidget(), keys == Keys::KeptForAfter});
}

UserInputHold::~UserInputHold()
{
    if (!filter)
        return;
    auto& states = filter->states;
    states.erase(std::remove_if(states.begin(), states.end(),
                                [this](const HoldState& s) { return s.hold == this; }),
                 states.end());
    AfterTheHolds();
}

bool UserInputHold::Active()
{
    return filter && !filter->states.empty();
}

void UserInputHold::SetRefusedNotice(std::function<void(int refused)> notice)
{
    refusedNotice = std::move(notice);
}

} // namespace qyr::ui
