#include "platform/ui/UserInputHold.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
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
};

class InputFilter : public QObject
{
public:
    std::vector<HoldState> states;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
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
        return true;
    }
};

InputFilter* filter = nullptr;

} // namespace

UserInputHold::UserInputHold(QWidget* owner)
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    if (!filter) {
        filter = new InputFilter;
        app->installEventFilter(filter);
    }
    filter->states.push_back({this, owner, QApplication::activeModalWidget()});
}

UserInputHold::~UserInputHold()
{
    if (!filter)
        return;
    auto& states = filter->states;
    states.erase(std::remove_if(states.begin(), states.end(),
                                [this](const HoldState& s) { return s.hold == this; }),
                 states.end());
    if (states.empty()) {
        if (auto* app = QCoreApplication::instance())
            app->removeEventFilter(filter);
        delete filter;
        filter = nullptr;
    }
}

bool UserInputHold::Active()
{
    return filter != nullptr;
}

} // namespace qyr::ui
