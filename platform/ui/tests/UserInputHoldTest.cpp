#include "platform/ui/tests/TestApp.h"

#include "platform/ui/UserInputHold.h"

#include <QWindow>
#include <string>

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

TEST(UserInputHold, SwallowsInputUntilItEndsExceptForAFormRaisedMeanwhile)
{
    QPushButton button("Close");
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    button.show();
    bool timerRan = false;
    {
        std::optional<qyr::ui::UserInputHold> outer(&button);
        qyr::ui::UserInputHold inner(nullptr);
        EXPECT_TRUE(qyr::ui::UserInputHold::Active());
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::keyClick(&button, Qt::Key_Space);
        outer.reset();
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(clicks, 0) << "held while any hold lives";

        // A question of the waiting command takes its answer.
        QDialog question;
        auto* yes = new QPushButton("Yes", &question);
        QObject::connect(yes, &QPushButton::clicked, &question, &QDialog::accept);
        QTimer::singleShot(0, &question, [&] {
            timerRan = true;
            QTest::mouseClick(yes, Qt::LeftButton);
        });
        EXPECT_EQ(question.exec(), QDialog::Accepted);
    }
    EXPECT_TRUE(timerRan);
    EXPECT_FALSE(qyr::ui::UserInputHold::Active());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

// A hold that keeps keys (a wait for the link while the user types on): what was typed during it
// reaches its widget once the hold has ended and the event loop runs, in the order typed, with
// keys and clicks given before that delivery behind it; a widget gone meanwhile gets nothing.
TEST(UserInputHold, KeepsTheKeysTypedMeanwhileForAfterTheHoldInTheirOrder)
{
    QLineEdit edit;
    auto gone = std::make_unique<QLineEdit>();
    edit.show();
    gone->show();
    QPushButton button("Close");
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    button.show();
    {
        qyr::ui::UserInputHold hold(nullptr, qyr::ui::UserInputHold::Keys::KeptForAfter);
        QTest::keyClicks(&edit, "-1");
        QTest::keyClicks(gone.get(), "9");
        EXPECT_EQ(edit.text(), QString()) << "held while the hold lives";
    }
    gone.reset();
    EXPECT_FALSE(qyr::ui::UserInputHold::Active());
    // Typed after the hold but before its keys were delivered: behind them, a click too.
    QTest::keyClicks(&edit, "2");
    EXPECT_EQ(edit.text(), QString());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 0) << "a click waits for the keys before it";
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.text(), QStringLiteral("-12"));
    EXPECT_EQ(clicks, 1);
    QTest::keyClicks(&edit, "3");
    EXPECT_EQ(edit.text(), QStringLiteral("-123")) << "no hold, no delay";

    // A hold that drops keys still drops them.
    {
        qyr::ui::UserInputHold hold(nullptr);
        QTest::keyClicks(&edit, "4");
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.text(), QStringLiteral("-123"));
}

namespace {

// Two boxes in one window, the first with the focus, as the window system types into them.
struct TwoBoxes
{
    QWidget window;
    QLineEdit* first = new QLineEdit(&window);
    QLineEdit* second = new QLineEdit(&window);

    TwoBoxes()
    {
        window.resize(200, 80);
        first->setGeometry(0, 0, 200, 30);
        second->setGeometry(0, 40, 200, 30);
        window.show();
        window.activateWindow();
        first->setFocus();
        EXPECT_TRUE(qyr::ui::test::RunUntil([&] { return first->hasFocus(); }));
    }
    QWindow* Handle() const { return window.windowHandle(); }
    void Type(const std::string& text) const
    {
        for (const char c : text)
            QTest::keyClick(Handle(), c);
    }
    void ClickSecond() const
    {
        QTest::mouseClick(Handle(), Qt::LeftButton, Qt::NoModifier, second->geometry().center());
    }
};

} // namespace

// Keys and clicks given while a keeping hold lives go on in one line, in their order, each as the
// window system hands it on then: a click on the other box takes the keys after it there, and
// the keys before it stay in the box they were typed into; the click moves no focus before its
// turn.
TEST(UserInputHold, KeepsAClickInItsPlaceAmongTheKeys)
{
    TwoBoxes boxes;
    // A click on what was disabled when it was given does nothing, then or later.
    {
        qyr::ui::UserInputHold hold(nullptr, qyr::ui::UserInputHold::Keys::KeptForAfter);
        boxes.second->setEnabled(false);
        boxes.ClickSecond();
    }
    boxes.second->setEnabled(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.first->hasFocus());
    {
        qyr::ui::UserInputHold hold(nullptr, qyr::ui::UserInputHold::Keys::KeptForAfter);
        boxes.Type("2.5");
        boxes.ClickSecond();
        EXPECT_TRUE(boxes.first->hasFocus()) << "the click waits for its turn";
        boxes.Type("-3");
        EXPECT_EQ(boxes.first->text(), QString());
    }
    // Given between the hold's end and the delivery: behind the rest.
    boxes.Type("7");
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.first->text(), QStringLiteral("2.5"));
    EXPECT_EQ(boxes.second->text(), QStringLiteral("-37"));
    EXPECT_TRUE(boxes.second->hasFocus());
}

// A key held through a wait steps no further than it would have without it: its repeats piled
// up meanwhile are let go; and what is given past the bound is refused, keys and clicks alike,
// and said so once the kept ones have gone on.
TEST(UserInputHold, KeepsNoRepeatsOfAHeldKeyAndRefusesWhatIsGivenPastItsBound)
{
    TwoBoxes boxes;
    int steps = 0;
    struct CountUp : QObject
    {
        int* steps;
        explicit CountUp(int* s) : steps(s) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress &&
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_Up)
                ++*steps;
            return false;
        }
    } countUp(&steps);
    boxes.first->installEventFilter(&countUp);
    const auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent key(type, Qt::Key_Up, Qt::NoModifier, QString(), repeat);
        QCoreApplication::sendEvent(boxes.Handle(), &key);
    };
    {
        qyr::ui::UserInputHold hold(nullptr, qyr::ui::UserInputHold::Keys::KeptForAfter);
        send(QEvent::KeyPress, false);
        for (int i = 0; i < 300; ++i) {
            send(QEvent::KeyRelease, true);
            send(QEvent::KeyPress, true);
        }
        send(QEvent::KeyRelease, false);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(steps, 1) << "the press, not its repeats";

    int refused = 0;
    qyr::ui::UserInputHold::SetRefusedNotice([&](int count) { refused = count; });
    const int keys = qyr::ui::UserInputHold::kMaxKept / 2;
    {
        qyr::ui::UserInputHold hold(nullptr, qyr::ui::UserInputHold::Keys::KeptForAfter);
        boxes.Type(std::string(size_t(keys), '1'));
        boxes.ClickSecond();
        boxes.Type("2");
    }
    QCoreApplication::processEvents();
    qyr::ui::UserInputHold::SetRefusedNotice(nullptr);
    EXPECT_EQ(boxes.first->text(), QString(keys, u'1'));
    EXPECT_EQ(boxes.second->text(), QString()) << "the click refused with the key after it";
    EXPECT_TRUE(boxes.first->hasFocus());
    EXPECT_EQ(refused, 2);
}

// A kept key whose work waits in turn (a step that waits for the link) holds what is typed
// meanwhile behind the keys still to be delivered: the order stays the typist's.
TEST(UserInputHold, AKeptKeyThatWaitsInTurnKeepsLaterKeysBehindTheRest)
{
    QLineEdit edit;
    edit.show();
    struct WaitOnOne : QObject
    {
        QLineEdit* edit = nullptr;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress &&
                static_cast<QKeyEvent*>(event)->text() == QStringLiteral("1") && edit) {
                QLineEdit* typedInto = std::exchange(edit, nullptr);
                qyr::ui::UserInputHold wait(nullptr, qyr::ui::UserInputHold::Keys::KeptForAfter);
                QTest::keyClicks(typedInto, "9");
            }
            return false;
        }
    } waitOnOne;
    waitOnOne.edit = &edit;
    edit.installEventFilter(&waitOnOne);
    {
        qyr::ui::UserInputHold hold(nullptr, qyr::ui::UserInputHold::Keys::KeptForAfter);
        QTest::keyClicks(&edit, "12");
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.text(), QStringLiteral("129"));
}

namespace {

// Leaving the box starts a keeping hold (a value written as the box loses the focus), during
// which the window system gives the release of the click that took the focus away.
struct WaitOnLeaving : QObject
{
    std::function<void()> meanwhile;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut && meanwhile) {
            qyr::ui::UserInputHold hold(nullptr, qyr::ui::UserInputHold::Keys::KeptForAfter);
            std::exchange(meanwhile, nullptr)();
        }
        return false;
    }
};

} // namespace

// A click whose press takes the focus from a box that then waits (its value written as it is
// left) is pressed before it is released: the press, on its way to the button when the wait
// began, goes on ahead of the release kept meanwhile, so the button is clicked and not left down.
TEST(UserInputHold, AClickWhosePressStartsAWaitIsPressedBeforeItsReleaseGoesOn)
{
    QWidget window;
    window.resize(200, 80);
    auto* edit = new QLineEdit(&window);
    auto* button = new QPushButton(QStringLiteral("Go"), &window);
    edit->setGeometry(0, 0, 200, 30);
    button->setGeometry(0, 40, 200, 30);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    window.activateWindow();
    edit->setFocus();
    ASSERT_TRUE(qyr::ui::test::RunUntil([&] { return edit->hasFocus(); }));
    WaitOnLeaving leaving;
    edit->installEventFilter(&leaving);
    QWindow* handle = window.windowHandle();
    const QPoint at = button->geometry().center();
    leaving.meanwhile = [&] { QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at); };
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
    EXPECT_FALSE(leaving.meanwhile) << "the press took no focus from the box";
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->isDown());
    EXPECT_TRUE(button->hasFocus());
}
