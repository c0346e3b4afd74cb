#include "platform/ui/tests/TestApp.h"

#include "platform/ui/UserInputHold.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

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
// keys typed before that delivery behind it; a widget gone meanwhile gets nothing; clicks during
// the hold are still dropped, and one after it goes at once.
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
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(edit.text(), QString()) << "held while the hold lives";
    }
    gone.reset();
    EXPECT_FALSE(qyr::ui::UserInputHold::Active());
    // Typed after the hold but before its keys were delivered: behind them.
    QTest::keyClicks(&edit, "2");
    EXPECT_EQ(edit.text(), QString());
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1) << "only keys wait for the kept ones";
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.text(), QStringLiteral("-12"));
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
