#include "platform/ui/tests/TestApp.h"

#include "platform/ui/UserInputHold.h"

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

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
