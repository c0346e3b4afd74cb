#include "platform/ui/UserInputHold.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <algorithm>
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

struct HoldState
{
    const UserInputHold* hold;
    QPointer<QWidget> owner;
    QPointer<QWidget> modalAtStart;
    bool keepKeys;
};

struct KeptKey
{
    QPointer<QObject> target;
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    bool autoRepeat;
    int count;
};

class InputFilter : public QObject
{
public:
    std::vector<HoldState> states;
    // Keys kept for after the holds, and whether their delivery is still to come: keys typed
    // before it are kept behind them, so that the order stays the typist's.
    std::vector<KeptKey> kept;
    bool deliveryDue = false;
    const QEvent* passing = nullptr; // a kept key being delivered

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
        if (!IsUserInput(type) || !watched->isWidgetType())
            return false;
        // A box or form raised during the hold answers the waiting command: it takes input.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && std::none_of(states.begin(), states.end(),
                                  [&](const HoldState& s) { return s.modalAtStart == modal; })) {
            const auto* widget = static_cast<QWidget*>(watched);
            if (widget->window() == modal || modal->isAncestorOf(widget))
                return false;
        }
        const bool keep = deliveryDue || std::any_of(states.begin(), states.end(),
                                                     [](const HoldState& s) { return s.keepKeys; });
        if (keep && (type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
            const auto* key = static_cast<QKeyEvent*>(event);
            kept.push_back({watched, type, key->key(), key->modifiers(), key->text(),
                            key->isAutoRepeat(), key->count()});
            return true;
        }
        // Between the holds' end and the kept keys' delivery only keys wait; a click goes.
        return !states.empty();
    }
};

InputFilter* filter = nullptr;

void DeliverKeptKeys();

// Once no hold is alive: the kept keys are delivered from the event loop (the command that
// waited has returned by then, and a key does not re-enter it); with none, the filter goes.
void AfterTheHolds()
{
    if (!filter || !filter->states.empty() || filter->deliveryDue)
        return;
    if (!filter->kept.empty()) {
        filter->deliveryDue = true;
        QMetaObject::invokeMethod(
            filter, [] { DeliverKeptKeys(); }, Qt::QueuedConnection);
        return;
    }
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(filter);
    delete filter;
    filter = nullptr;
}

void DeliverKeptKeys()
{
    if (!filter)
        return;
    if (filter->states.empty()) {
        // Keys typed while one of these starts a wait of its own are kept behind the rest.
        std::vector<KeptKey> keys = std::exchange(filter->kept, {});
        for (size_t i = 0; i < keys.size(); ++i) {
            if (!filter->states.empty()) {
                filter->kept.insert(filter->kept.begin(), keys.begin() + long(i), keys.end());
                break;
            }
            const KeptKey& k = keys[i];
            if (!k.target)
                continue;
            QKeyEvent event(k.type, k.key, k.modifiers, k.text, k.autoRepeat, ushort(k.count));
            filter->passing = &event;
            QCoreApplication::sendEvent(k.target, &event);
            filter->passing = nullptr;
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

} // namespace qyr::ui
