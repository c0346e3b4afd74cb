#include "platform/ui/tests/TestApp.h"

#include "platform/ui/WindowPlacement.h"

#include <QScreen>

#include <gtest/gtest.h>

using namespace qyr::ui;

TEST(WindowPlacement, WritesEachFieldLittleEndianInItsPlace)
{
    WindowPlacementRecord record;
    record.flags = kRestoreToMaximized;
    record.showCommand = kShowMinimized;
    record.left = 0x01020304;
    record.bottom = -2;
    const auto bytes = EncodePlacement(record);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12),
              (std::vector<uint8_t>{44, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 16),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF})); // minimised x: -1
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 28, bytes.begin() + 32),
              (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 40, bytes.end()),
              (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    WindowPlacementRecord back;
    ASSERT_TRUE(DecodePlacement(bytes, back));
    EXPECT_EQ(EncodePlacement(back), bytes);
}

TEST(WindowPlacement, RoundTripsThroughAWindow)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        const char* name;
        int32_t show;
        uint32_t flags;
        QRect normal;
        size_t length;
        bool applied;
        Qt::WindowStates state;
        QRect expected;
        bool moved = false;
    } cases[] = {
        {"normal",
         kShowNormal,
         0,
         {40, 30, 300, 200},
         44,
         true,
         Qt::WindowNoState,
         {40, 30, 300, 200}},
        {"maximised",
         kShowMaximized,
         0,
         {50, 60, 320, 240},
         44,
         true,
         Qt::WindowMaximized,
         {50, 60, 320, 240}},
        {"minimised",
         kShowMinimized,
         0,
         {20, 10, 200, 100},
         44,
         true,
         Qt::WindowMinimized,
         {20, 10, 200, 100}},
        {"40 bytes",
         kShowNormal,
         0,
         {40, 30, 300, 200},
         40,
         false,
         Qt::WindowNoState,
         {5, 6, 150, 120}},
        {"off every screen",
         kShowNormal,
         0,
         {-9000, 8000, 300, 200},
         44,
         true,
         Qt::WindowNoState,
         {screen.left(), screen.top(), 300, 200},
         true},
        {"far off",
         kShowNormal,
         0,
         {2147483000, 0, 300, 200},
         44,
         true,
         Qt::WindowNoState,
         {screen.left(), screen.top(), 300, 200},
         true},
        {"empty rectangle",
         kShowNormal,
         0,
         {40, 30, 0, 200},
         44,
         false,
         Qt::WindowNoState,
         {5, 6, 150, 120}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.setGeometry(5, 6, 150, 120);
        WindowPlacementRecord record;
        record.showCommand = c.show;
        record.flags = c.flags;
        record.left = c.normal.left();
        record.top = c.normal.top();
        record.right = static_cast<int32_t>(int64_t(c.normal.left()) + c.normal.width());
        record.bottom = c.normal.top() + c.normal.height();
        auto bytes = EncodePlacement(record);
        bytes.resize(c.length);
        EXPECT_EQ(SetWindowPlacement(window, bytes), c.applied);
        window.show();
        EXPECT_EQ(window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), c.state);
        if (c.moved) {
            // Moved onto the primary screen, frame and all, keeping its size.
            EXPECT_TRUE(screen.contains(window.frameGeometry())) << window.frameGeometry().x();
            EXPECT_EQ(window.normalGeometry().size(), c.expected.size());
        } else {
            EXPECT_EQ(window.normalGeometry(), c.expected);
        }

        WindowPlacementRecord stored;
        ASSERT_TRUE(DecodePlacement(GetWindowPlacement(window), stored));
        EXPECT_EQ(stored.showCommand, c.applied ? c.show : kShowNormal);
        EXPECT_EQ(
            QRect(QPoint(stored.left, stored.top), QPoint(stored.right - 1, stored.bottom - 1)),
            window.normalGeometry());
    }
}

TEST(WindowPlacement, AWindowMinimisedFromMaximisedRestoresMaximised)
{
    QWidget window;
    window.setGeometry(10, 20, 200, 150);
    window.showMaximized();
    window.setWindowState(window.windowState() | Qt::WindowMinimized);
    WindowPlacementRecord stored;
    ASSERT_TRUE(DecodePlacement(GetWindowPlacement(window), stored));
    EXPECT_EQ(stored.showCommand, kShowMinimized);
    EXPECT_EQ(stored.flags, kRestoreToMaximized);
    EXPECT_EQ(
        QRect(stored.left, stored.top, stored.right - stored.left, stored.bottom - stored.top),
        QRect(10, 20, 200, 150));

    QWidget other;
    ASSERT_TRUE(SetWindowPlacement(other, GetWindowPlacement(window)));
    EXPECT_EQ(other.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized),
              Qt::WindowMinimized | Qt::WindowMaximized);
}
