#include "platform/ui/StandardIcons.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <gtest/gtest.h>

#include <memory>

using qyr::ui::StandardIconKeepingStyle;

// Each standard icon is made once for each direction and handed out again (the same icon, not a
// fresh one read and decoded), with the pictures the wrapped style makes.
TEST(StandardIcons, EachIconIsMadeOnceWithTheWrappedStylesPictures)
{
    const QString name = QApplication::style()->name();
    std::unique_ptr<QStyle> plain(QStyleFactory::create(name));
    std::unique_ptr<QStyle> keeping(StandardIconKeepingStyle(QStyleFactory::create(name)));
    ASSERT_TRUE(plain && keeping);
    for (const QStyle::StandardPixmap icon :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton,
          QStyle::SP_TitleBarCloseButton, QStyle::SP_ArrowBack}) {
        SCOPED_TRACE(int(icon));
        const QIcon first = keeping->standardIcon(icon);
        const QIcon again = keeping->standardIcon(icon);
        EXPECT_EQ(first.cacheKey(), again.cacheKey());
        // Fresh ones are new icons each time.
        EXPECT_NE(plain->standardIcon(icon).cacheKey(), plain->standardIcon(icon).cacheKey());
        const QImage expected = plain->standardIcon(icon).pixmap(16, 16).toImage();
        EXPECT_EQ(first.pixmap(16, 16).toImage(), expected);
        QStyleOption leftToRight;
        leftToRight.direction = Qt::LeftToRight;
        EXPECT_EQ(keeping->standardIcon(icon, &leftToRight).cacheKey(), first.cacheKey());
        QStyleOption rightToLeft;
        rightToLeft.direction = Qt::RightToLeft;
        const QIcon reversed = keeping->standardIcon(icon, &rightToLeft);
        EXPECT_NE(reversed.cacheKey(), first.cacheKey());
        EXPECT_EQ(reversed.cacheKey(), keeping->standardIcon(icon, &rightToLeft).cacheKey());
        EXPECT_EQ(reversed.pixmap(16, 16).toImage(),
                  plain->standardIcon(icon, &rightToLeft).pixmap(16, 16).toImage());
    }
}
