/*
 * Turns button presses, held arrow keys and typed numbers into raw parameter writes, and shows in
 * the entry what comes back. Live values reach each panel through its own message handle and set
 * trimRaw_, the base from which steps are counted. A step or entry changes trimRaw_ and goes
 * through Send to the link window, whose ParameterConfirmed signal then writes the entry's text.
 * typing_, stepping_ and the entry's focus keep incoming values from overwriting what the user is
 * doing. The form builds the panels and deletes them on closing, while their handles can still be
 * used to unsubscribe.
 */
#include "calprog/link/VirtualPot.h"

#include "calprog/link/CommsForm.h"
#include "calprog/link/DataServer.h"
#include "calprog/link/LinkServices.h"

#include "calprog/editors/SelectionEdits.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/MessageCaption.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowSlot.h"
#include "seriallink/SerialLink.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

#include <cctype>

namespace qyr::link {
namespace {

// The context window's shortcuts of this kind of window.
constexpr int kShortcutKind = 7;

// The link window that takes the trim's writes, while the program is online; null otherwise.
TCommsForm* OnlineLink(const MainWindowServices* main)
{
    if (!main || !main->Online())
        return nullptr;
    // The cast gives null when there is no link window or it is of another type, so callers treat
    // both cases as being offline.
    return dynamic_cast<TCommsForm*>(model::CommsForm());
}

// The step buttons' pictures: one or two arrow heads up or down.
QIcon ArrowIcon(bool up, int heads)
{
    QPixmap pixmap(17, 17);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // One head spans y 5 to 12; two heads span 2 to 8 and 9 to 15, so both pictures stay inside
    // the 17 pixel square.
    const int height = heads == 1 ? 7 : 6;
    const int top = heads == 1 ? 5 : 2;
    for (int i = 0; i < heads; ++i) {
        const double y = top + i * (height + 1);
        QPainterPath head;
        if (up) {
            head.moveTo(8.5, y);
            head.lineTo(15, y + height);
            head.lineTo(2, y + height);
        } else {
            head.moveTo(2, y);
            head.lineTo(15, y);
            head.lineTo(8.5, y + height);
        }
        head.closeSubpath();
        painter.drawPath(head);
    }
    return QIcon(pixmap);
}

// PROGRAM: a chip with a red mark, the trim going into the ECU's memory.
QIcon ProgramIcon()
{
    QPixmap pixmap(25, 25);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    for (int i = 0; i < 4; ++i) {
        const int x = 7 + i * 4;
        painter.drawLine(x, 2, x, 5);
        painter.drawLine(x, 20, x, 23);
    }
    painter.setBrush(QColor(40, 40, 40));
    painter.drawRect(QRectF(4.5, 5.5, 16, 14));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::red);
    painter.drawEllipse(QPointF(12.5, 12.5), 3.5, 3.5);
    return QIcon(pixmap);
}

QPushButton* StepButton(QWidget* owner, const char* name, QIcon icon, int top)
{
    auto* button = new QPushButton(owner);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setGeometry(24, top, 25, 25);
    // Without focus of its own, a button leaves the keyboard focus where it was when it is
    // clicked.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// Returns indexes into the definition, not panel positions: if only parameters 3 and 8 have a
// linked map, the result is {3, 8}. A null definition gives an empty list. The cap matters to
// Build, which copies the list into fixed arrays of kMaxVirtualPots.
std::vector<int> TrimParameters(const model::Ini<model::Stdcom>* definition)
{
    std::vector<int> parameters;
    if (!definition)
        return parameters;
    for (int i = 0; i < definition->ParamCount() && int(parameters.size()) < kMaxVirtualPots; ++i)
        if (const auto* param = definition->GetParam(i); param && param->LinkedMap() != 0)
            parameters.push_back(i);
    return parameters;
}

ClientSize VirtualPotClientSize(int panels)
{
    if (panels <= 0)
        return {kVirtualPotFormWidth, kVirtualPotFormHeight};
    // Each panel takes its width plus a gap of 5, with one more gap at the right: two panels give
    // 78 * 2 + 5 = 161 by 243. The second panel starts at 83 and ends at 156, which leaves that
    // last gap.
    return {(kVirtualPotWidth + 5) * panels + 5, kVirtualPotHeight + 10};
}

int VirtualPotLeft(int panel)
{
    return panel * (kVirtualPotWidth + 5) + 5;
}

// A mode outside 0 to 3 gives a step of 0 instead of reading past the table.
int StepOfMode(int mode)
{
    static constexpr int steps[] = {10, 1, -1, -10};
    return mode >= 0 && mode < 4 ? steps[mode] : 0;
}

// The order of the tests matters: "p" has to be caught before the letter test, which would drop
// it. Dropping the other letters also keeps out exponents such as "1e3". The casts are needed
// because the character tests are undefined for negative char values.
EntryChar ClassifyEntryChar(char c, bool typing)
{
    if (c == 'p' || c == 'P')
        return EntryChar::Program;
    if (std::isalpha(static_cast<unsigned char>(c)))
        return EntryChar::Drop;
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.')
        return EntryChar::Type;
    if (c == '+' || c == '=')
        return typing ? EntryChar::RemoveSign : EntryChar::StepUp;
    if (c == '-')
        return typing ? EntryChar::AddSign : EntryChar::StepDown;
    return EntryChar::Insert;
}

// Never doubles the sign: "5" and "-5" both become "-5" when negative is true and "5" when it is
// false. An empty text becomes "-", ready for the digits.
std::string EntryWithSign(const std::string& text, bool negative)
{
    const bool signed_ = !text.empty() && text.front() == '-';
    if (negative)
        return signed_ ? text : "-" + text;
    return signed_ ? text.substr(1) : text;
}

// ---- The panel ----

TVirtualPot::TVirtualPot(int parameter, model::CalibrationRef calibration, LinkContext context,
                         QWidget* owner)
    : QFrame(owner), parameter_(parameter), calibration_(calibration), context_(context)
{
    setObjectName(QString("VirtualPot%1").arg(parameter));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setFixedSize(kVirtualPotWidth, kVirtualPotHeight);
    setFocusPolicy(Qt::StrongFocus);

    Label = new QLabel(this);
    Label->setObjectName("Label");
    Label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label->setGeometry(2, 5, kVirtualPotWidth - 4, 20);
    if (const auto* item = Item())
        Label->setText(ui::ToQString(item->Name()));
    Edit = new QLineEdit(this);
    Edit->setObjectName("Edit");
    Edit->setGeometry(8, 96, 57, Edit->sizeHint().height());
    Edit->installEventFilter(this);
    FastInc = StepButton(this, "FastInc", ArrowIcon(true, 2), 32);
    SlowInc = StepButton(this, "SlowInc", ArrowIcon(true, 1), 64);
    SlowDec = StepButton(this, "SlowDec", ArrowIcon(false, 1), 128);
    FastDec = StepButton(this, "FastDec", ArrowIcon(false, 2), 160);
    Program = new QPushButton(this);
    Program->setObjectName("Program");
    Program->setIcon(ProgramIcon());
    Program->setIconSize(QSize(25, 25));
    Program->setGeometry(20, 192, 33, 33);
    Program->setFocusPolicy(Qt::NoFocus);
    Program->setToolTip("PROGRAM");
    Timer = new QTimer(this);
    Timer->setInterval(kStepMilliseconds);

    connect(FastInc, &QPushButton::pressed, this, [this] { FastIncMouseDown(); });
    connect(SlowInc, &QPushButton::pressed, this, [this] { SlowIncMouseDown(); });
    connect(SlowDec, &QPushButton::pressed, this, [this] { SlowDecMouseDown(); });
    connect(FastDec, &QPushButton::pressed, this, [this] { FastDecMouseDown(); });
    for (QPushButton* button : {FastInc, SlowInc, SlowDec, FastDec})
        connect(button, &QPushButton::released, this, [this] { StepButtonUp(); });
    connect(Program, &QPushButton::clicked, this, [this] { ProgramClick(); });
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });

    // The message handle has to exist before AddReader is called below, since Handle() gives 0
    // without it.
    messages_ = std::make_unique<ui::WindowOwner>(
        [this](const os::WindowMessage& message) { Dispatch(message); });
    linkWatch_ =
        std::make_unique<model::LiveLinkWatch>([this](bool lost) { LinkLostChanged(lost); });
    // Sets the entry to the link's present state at once instead of waiting for the watch to
    // report a change.
    LinkLostChanged(model::LiveLinkLost());
    // A panel built offline stays unsubscribed for its whole life, as this is the one place that
    // subscribes it.
    if (!OnlineLink(context_.host))
        return;
    if (DataServer* server = context_.server)
        subscribed_ =
            server->AddReader(calibration_.Definition(), Handle(), parameter_, 0, parameter_);
}

// Unsubscribes with the same arguments the constructor used, and only if that subscription
// succeeded and the link is still online. This has to come before messages_ is reset, because
// Handle() gives 0 afterwards.
TVirtualPot::~TVirtualPot()
{
    Timer->stop();
    if (subscribed_ && OnlineLink(context_.host))
        if (DataServer* server = context_.server)
            server->RemoveReader(calibration_.Definition(), Handle(), parameter_, 0, parameter_);
    // Values still queued for the panel go with its handle.
    messages_.reset();
}

os::WindowHandle TVirtualPot::Handle() const
{
    return messages_ ? messages_->Handle() : 0;
}

// Looks the parameter up on each call instead of keeping a pointer, so callers have to handle null
// when there is no definition.
const model::Param<model::Stdcom>* TVirtualPot::Item() const
{
    const model::Ini<model::Stdcom>* definition = calibration_.Definition();
    return definition ? definition->GetParam(parameter_) : nullptr;
}

void TVirtualPot::Dispatch(const os::WindowMessage& message)
{
    if (message.message == WM_LIVEVALUE)
        OnLiveValue(message);
}

// Drains the queue before deciding whether to show anything, so values that arrive during editing
// are used up rather than left to appear later. As trimRaw_ is not updated then either, steps go
// on from the user's own value. If several values match, the last one wins.
void TVirtualPot::OnLiveValue(const os::WindowMessage& message)
{
    const auto values = model::DrainLiveValues(Handle(), message);
    const auto* item = Item();
    // What the user is typing or stepping stays; the next value after it is shown.
    if (!item || Edit->hasFocus() || stepping_ || typing_ || model::LiveLinkLost())
        return;
    for (const model::LiveValue& live : values)
        if (live.key == parameter_) {
            trimRaw_ = live.value;
            Edit->setText(ui::ToQString(item->ValueText(live.value)));
        }
}

void TVirtualPot::LinkLostChanged(bool lost)
{
    // The placeholder is visible only in an empty entry, which is why the old value is cleared
    // below. Once the link is back the entry stays blank until a value arrives.
    Edit->setPlaceholderText(lost ? QStringLiteral("OFF LINE") : QString());
    if (lost && !Edit->hasFocus() && !stepping_ && !typing_)
        Edit->clear();
}

// Unlike OnLiveValue, this writes the entry even while it has the focus or a step is held, so the
// text follows the steps as they are confirmed. It leaves trimRaw_ alone, because a later step may
// already have moved it on.
void TVirtualPot::OnParameterConfirmed(int parameter, int raw)
{
    const auto* item = Item();
    if (parameter != parameter_ || !item || typing_)
        return;
    Edit->setText(ui::ToQString(item->ValueText(raw)));
}

void TVirtualPot::Send(int raw)
{
    TCommsForm* link = OnlineLink(context_.host);
    if (!link)
        return;
    // Connecting on each send covers a link window opened since the last one; UniqueConnection
    // keeps repeated sends from adding duplicates. The connection is made before the write so that
    // its confirmation cannot be missed.
    connect(link, &TCommsForm::ParameterConfirmed, this, &TVirtualPot::OnParameterConfirmed,
            Qt::UniqueConnection);
    link->SendParameter(parameter_, raw);
}

void TVirtualPot::StepButtonDown(int mode)
{
    if (!OnlineLink(context_.host))
        return;
    typing_ = false;
    stepping_ = true;
    Timer->setInterval(kStepMilliseconds);
    stepMode_ = mode;
    // Started before the direct call below, so that TimerTimer can stop it again if the panel
    // cannot step. That call makes the first step immediate: a button held for 600 ms steps at 0,
    // 250 and 500 ms, which in mode 0 makes three steps of 10.
    Timer->start();
    TimerTimer();
}

void TVirtualPot::StepButtonUp()
{
    typing_ = false;
    stepping_ = false;
    Timer->stop();
}

// Serves both the step buttons and the held arrow keys, reading the size from stepMode_. trimRaw_
// moves on without waiting for the ECU, so successive steps add up even when confirmations lag
// behind.
void TVirtualPot::TimerTimer()
{
    const auto* item = Item();
    if (!item || !OnlineLink(context_.host)) {
        Timer->stop();
        return;
    }
    trimRaw_ = item->StepRaw(trimRaw_, StepOfMode(stepMode_));
    Send(trimRaw_);
}

// Makes one step without the timer or stepping_, for "+" and "-" pressed in the entry.
void TVirtualPot::Step(int n)
{
    const auto* item = Item();
    if (!item || !OnlineLink(context_.host))
        return;
    trimRaw_ = item->StepRaw(trimRaw_, n);
    Send(trimRaw_);
}

void TVirtualPot::ProgramClick()
{
    const auto* item = Item();
    TCommsForm* link = OnlineLink(context_.host);
    if (!item || !link || item->LinkedMap() == 0)
        return;
    // Lets a later confirmation write to the entry again.
    typing_ = false;
    link->Program(parameter_);
}

// Runs when "p" is pressed in the entry. With trimRaw_ back at 0, the next step is counted from 0
// and not from the value just programmed.
void TVirtualPot::ProgramTrim()
{
    TCommsForm* link = OnlineLink(context_.host);
    if (!link)
        return;
    link->Program(parameter_);
    // Programming takes the trim into the map, so the trim starts again from nothing.
    trimRaw_ = 0;
    Edit->setText("0.00");
}

void TVirtualPot::EnterPressed()
{
    const auto* item = Item();
    if (!item || !OnlineLink(context_.host))
        return;
    std::string why;
    const std::optional<int> typed =
        editors::TypedTextRaw(*item, ui::FromQString(Edit->text()), &why);
    // Cleared on both outcomes, so that after a refused text "+" and "-" step again instead of
    // changing the sign.
    typing_ = false;
    // Text that holds no number, or a number the trim cannot be as typed, sends nothing: the
    // entry shows the trim again and a box says why.
    if (!typed) {
        // trimRaw_ has not been touched yet, so this restores the last value read, stepped or
        // entered.
        Edit->setText(ui::ToQString(item->ValueText(trimRaw_)));
        os::ShowMessage(why, model::MessageCaption(), os::MsgIcon::Warning);
        return;
    }
    const int raw = *typed;
    Edit->setText(ui::ToQString(item->ValueText(raw)));
    trimRaw_ = raw;
    Send(raw);
}

// Enter is handled here but still returns false, so the entry gets the key as well. The arrows are
// consumed; they only start the timer, so their first step comes when it fires, not on the press
// as with the buttons. Up gives mode 1 and Ctrl+Up mode 0; Down gives 2 and Ctrl+Down 3.
bool TVirtualPot::EditKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        EnterPressed();
    Timer->setInterval(kStepMilliseconds);
    if (key != Qt::Key_Up && key != Qt::Key_Down)
        return false;
    const bool control = modifiers & Qt::ControlModifier;
    if (key == Qt::Key_Up)
        stepMode_ = control ? 0 : 1;
    else
        stepMode_ = control ? 3 : 2;
    stepping_ = true;
    typing_ = false;
    if (!Timer->isActive())
        Timer->start();
    return true;
}

void TVirtualPot::EditKeyUp()
{
    stepping_ = false;
    Timer->stop();
}

// typing_ decides what a sign means: after "5", a "-" makes the text "-5" and sends nothing until
// Enter, while without a digit or "." typed first it sends one step down at once.
bool TVirtualPot::EditKeyPress(char c)
{
    switch (ClassifyEntryChar(c, typing_)) {
    case EntryChar::Insert:
        return false;
    case EntryChar::Type:
        typing_ = true;
        return false;
    case EntryChar::Drop:
        return true;
    case EntryChar::Program:
        ProgramTrim();
        return true;
    case EntryChar::RemoveSign:
        Edit->setText(ui::ToQString(EntryWithSign(ui::FromQString(Edit->text()), false)));
        return true;
    case EntryChar::AddSign:
        Edit->setText(ui::ToQString(EntryWithSign(ui::FromQString(Edit->text()), true)));
        return true;
    case EntryChar::StepUp:
        Step(+1);
        return true;
    case EntryChar::StepDown:
        Step(-1);
        return true;
    }
    return false;
}

bool TVirtualPot::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != Edit)
        return QFrame::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A held arrow repeats its key; the timer already steps.
        if (key->isAutoRepeat() && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down))
            return true;
        if (EditKeyDown(key->key(), key->modifiers()))
            return true;
        const QString text = key->text();
        // Only printable ASCII is classified, which also makes the conversion to char lossless.
        // Backspace, Enter and control combinations produce codes outside this range and go
        // straight to the entry.
        if (text.size() == 1 && text[0].unicode() >= 32 && text[0].unicode() < 127)
            return EditKeyPress(char(text[0].unicode()));
        return false;
    }
    if (event->type() == QEvent::KeyRelease) {
        // A held key can report repeated releases; acting on those would stop the stepping while
        // the arrow is still down.
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
            EditKeyUp();
        return false;
    }
    return QFrame::eventFilter(watched, event);
}

// ---- The window ----

namespace {

ui::WindowSlot<TVirtualPotForm>& VirtualPotSlot()
{
    static ui::WindowSlot<TVirtualPotForm> form;
    return form;
}

} // namespace

// Deletion on close is deferred, so a closed form can still exist for a while; closed_ makes it
// count as gone from the moment it closes.
TVirtualPotForm* VirtualPotForm()
{
    TVirtualPotForm* form = VirtualPotSlot();
    return form && !form->closed_ ? form : nullptr;
}

TVirtualPotForm::TVirtualPotForm(Qt::WindowStates state, model::CalibrationRef calibration,
                                 LinkContext context, QWidget* owner)
    : QWidget(owner), calibration_(calibration), context_(context)
{
    setWindowState(state);
    Build();
}

TVirtualPotForm::TVirtualPotForm(model::CalibrationRef calibration, LinkContext context,
                                 QWidget* owner)
    : QWidget(owner), calibration_(calibration), context_(context)
{
    Build();
}

// Covers a form destroyed without a close event. After a normal close it runs a second time and
// finds only null panels.
TVirtualPotForm::~TVirtualPotForm()
{
    FormClose();
}

// Registers the form in the slot, then makes one panel per trimming parameter, so panels_ and
// parameters_ share the same positions up to count_. With no such parameter the form stays empty
// at its design size.
void TVirtualPotForm::Build()
{
    setObjectName("VirtualPotForm");
    setWindowTitle("Virtual Potbox");
    setAttribute(Qt::WA_DeleteOnClose);
    VirtualPotSlot() = this;
    const std::vector<int> parameters = TrimParameters(calibration_.Definition());
    count_ = int(parameters.size());
    for (int i = 0; i < count_; ++i) {
        parameters_[std::size_t(i)] = parameters[std::size_t(i)];
        auto* panel = new TVirtualPot(parameters[std::size_t(i)], calibration_, context_, this);
        panel->move(VirtualPotLeft(i), 5);
        panels_[std::size_t(i)] = panel;
    }
    const ClientSize size = VirtualPotClientSize(count_);
    setFixedSize(size.width, size.height);
}

void TVirtualPotForm::FormShow()
{
    setWindowTitle("Trim Control");
}

// The focus goes to the first panel itself and not to its entry, so its live values keep being
// shown.
void TVirtualPotForm::FormActivate()
{
    if (count_ > 0)
        panels_[0]->setFocus();
    if (MainWindowServices* main = context_.host)
        main->ShowShortcuts(kShortcutKind);
}

// Deletes the panels at once instead of leaving them to the form's own deletion, so their
// subscriptions end when the window closes. Clearing the pointers and the count allows repeated
// calls.
void TVirtualPotForm::FormClose()
{
    for (TVirtualPot*& panel : panels_) {
        delete panel;
        panel = nullptr;
    }
    count_ = 0;
    closed_ = true;
}

void TVirtualPotForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
    // In the main window's work area the frame is what gets activated.
    auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
    // A form can be shown many times in the same frame; remembering the frame keeps the activation
    // handler connected once.
    if (!frame || frame == activationFrame_)
        return;
    activationFrame_ = frame;
    connect(frame, &QMdiSubWindow::windowStateChanged, this,
            [this](Qt::WindowStates before, Qt::WindowStates now) {
                // Acts only on the change to active, so maximizing or restoring a frame that is
                // already active does not move the focus.
                if ((now & Qt::WindowActive) && !(before & Qt::WindowActive))
                    FormActivate();
            });
}

void TVirtualPotForm::closeEvent(QCloseEvent* event)
{
    FormClose();
    QWidget::closeEvent(event);
}

bool TVirtualPotForm::event(QEvent* event)
{
    // Covers the form as a top-level window. Inside a frame isWindow() is false, and the handler
    // connected in showEvent does this work instead.
    if (event->type() == QEvent::WindowActivate && isWindow())
        FormActivate();
    return QWidget::event(event);
}

} // namespace qyr::link
