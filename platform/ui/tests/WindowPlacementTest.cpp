#include "platform/ui/tests/TestApp.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/HelpViewer.h"
#include "platform/ui/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>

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

TEST(WindowPlacement, CentredOverKeepsTheWindowWholeInTheArea)
{
    const QRect area(0, 30, 1000, 700); // below a 30-pixel panel
    const struct
    {
        const char* name;
        QSize size;
        QRect owner;
        QPoint expected;
    } cases[] = {
        {"over the owner", {200, 100}, {300, 200, 400, 300}, {400, 300}},
        {"owner at the corner: below the panel", {400, 300}, {0, 0, 200, 150}, {0, 30}},
        {"owner off the right edge", {300, 200}, {900, 400, 400, 300}, {700, 450}},
        {"larger than the area", {1200, 900}, {100, 100, 100, 100}, {0, 30}},
        {"owner the area itself", {200, 100}, area, {400, 330}},
    };
    for (const auto& c : cases) {
        const QRect placed = CentredOver(c.size, c.owner, area);
        EXPECT_EQ(placed.topLeft(), c.expected) << c.name;
        EXPECT_EQ(placed.size(), c.size) << c.name;
    }
}

namespace {

struct ShownMain
{
    ShownMain()
    {
        main.setGeometry(QRect(QPoint(380, 260), QSize(600, 420)));
        main.show();
    }
    ~ShownMain() { main.hide(); }
    QMainWindow main;
};

} // namespace

// A window that asks for its options before it is shown (the XY plot's) owned a dialog that Qt
// centred over the hidden window at the screen's corner: it opens over the shown main window.
// A dialog of a shown window opens over that window, and one its code moved stays there.
TEST(WindowPlacement, ADialogOpensOverTheShownWindowItBelongsTo)
{
    ShownMain shown;
    QWidget hidden; // a top-level window not shown yet, at the corner
    hidden.resize(500, 400);
    QRect placedAt;
    const ModalHook previous = SetModalHook([&](QDialog& dialog) {
        placedAt = QRect(dialog.pos(), dialog.size());
        return int(QDialog::Rejected);
    });
    const auto centre = [](const QWidget& w) { return w.frameGeometry().center(); };

    QDialog ofHidden(&hidden);
    ofHidden.resize(220, 120);
    ExecModal(ofHidden);
    EXPECT_TRUE(shown.main.frameGeometry().contains(placedAt.center()))
        << placedAt.x() << "," << placedAt.y();
    EXPECT_LE((placedAt.center() - centre(shown.main)).manhattanLength(), 4)
        << placedAt.x() << "," << placedAt.y();

    QWidget other;
    other.setGeometry(QRect(QPoint(60, 300), QSize(300, 200)));
    other.show();
    QDialog ofOther(&other);
    ofOther.resize(120, 80);
    ExecModal(ofOther);
    EXPECT_LE((placedAt.center() - centre(other)).manhattanLength(), 4)
        << placedAt.x() << "," << placedAt.y();

    QDialog moved(&hidden);
    moved.resize(120, 80);
    moved.move(700, 90);
    ExecModal(moved);
    EXPECT_EQ(placedAt.topLeft(), QPoint(700, 90));
    SetModalHook(previous);
    other.hide();
}

// A dialog sized by its layout has its first size, not its layout's, until it is shown: centred
// with that, its top left landed at the owner's centre (the screen's, under a window filling it).
TEST(WindowPlacement, ADialogSizedByItsLayoutIsCentredWhole)
{
    QMainWindow main;
    main.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    main.show();
    QRect placedAt;
    const ModalHook previous = SetModalHook([&](QDialog& dialog) {
        placedAt = QRect(dialog.pos(), dialog.size());
        dialog.show(); // showing keeps the place and the size it was given
        EXPECT_EQ(dialog.pos(), placedAt.topLeft());
        EXPECT_EQ(dialog.size(), placedAt.size());
        dialog.hide();
        return int(QDialog::Rejected);
    });
    for (int rows : {1, 8}) {
        QDialog dialog(&main);
        auto* layout = new QVBoxLayout(&dialog);
        for (int r = 0; r < rows; ++r)
            layout->addWidget(new QLabel(QStringLiteral("A line of options, wide enough to see")));
        ExecModal(dialog);
        EXPECT_EQ(placedAt.size(), dialog.sizeHint()) << rows;
        EXPECT_LE((placedAt.center() - main.frameGeometry().center()).manhattanLength(), 4)
            << rows << ": " << placedAt.x() << "," << placedAt.y();
    }
    SetModalHook(previous);
}

// A main window told to fill its screen is given that size by the window manager a moment after
// it is shown: a question it asks meanwhile (the start question) opens at the screen's middle, not
// over the corner the window was shown in; once the window fills the screen, over it as before.
TEST(WindowPlacement, ADialogOfAWindowBeingMaximisedOpensAtTheScreensMiddle)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QRect placedAt;
    const ModalHook previous = SetModalHook([&](QDialog& dialog) {
        placedAt = QRect(dialog.pos(), dialog.size());
        return int(QDialog::Rejected);
    });
    for (const bool settled : {false, true}) {
        QMainWindow main;
        main.setGeometry(QRect(area.topLeft() + QPoint(10, 10), area.size() / 3));
        main.show();
        main.setWindowState(Qt::WindowMaximized);
        if (settled)
            QApplication::processEvents();
        else
            ASSERT_NE(main.frameGeometry().center(), area.center()) << "not maximised yet";
        QDialog dialog(&main);
        dialog.resize(243, 94);
        ExecModal(dialog);
        EXPECT_LE((placedAt.center() - area.center()).manhattanLength(), 4)
            << settled << ": " << placedAt.x() << "," << placedAt.y();
        main.hide();
    }
    SetModalHook(previous);
}

// A dialog its code gave a size smaller than its layout needs grew to the right and down as it
// was shown, away from the middle it was placed in: it is placed at the size it will have.
TEST(WindowPlacement, ADialogSizedTooSmallForItsLayoutIsCentredAtTheSizeItWillHave)
{
    ShownMain shown;
    QRect placedAt;
    QSize shownSize;
    const ModalHook previous = SetModalHook([&](QDialog& dialog) {
        placedAt = QRect(dialog.pos(), dialog.size());
        dialog.show();
        shownSize = dialog.size();
        dialog.hide();
        return int(QDialog::Rejected);
    });
    QDialog dialog(&shown.main);
    auto* layout = new QVBoxLayout(&dialog);
    for (int r = 0; r < 6; ++r)
        layout->addWidget(new QLabel(QStringLiteral("A line of options, wide enough to see")));
    dialog.resize(60, 30);
    ExecModal(dialog);
    EXPECT_EQ(placedAt.size(), shownSize);
    EXPECT_LE((placedAt.center() - shown.main.frameGeometry().center()).manhattanLength(), 4)
        << placedAt.x() << "," << placedAt.y();
    SetModalHook(previous);
}

// The help viewer opened at the screen's corner over the main window's menu bar.
TEST(WindowPlacement, TheHelpViewerOpensOverTheShownWindow)
{
    ShownMain shown;
    QTemporaryDir dir;
    QFile page(dir.filePath("index.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><head><title>Topics</title></head><body>Topics</body></html>");
    page.close();
    HelpViewer& viewer = TheHelpViewer();
    viewer.hide();
    ASSERT_TRUE(OpenInHelpViewer(QUrl::fromLocalFile(dir.filePath("index.html"))));
    EXPECT_TRUE(viewer.isVisible());
    // Over the main window as far as the screen lets it, never over the menu bar's corner.
    EXPECT_TRUE(shown.main.frameGeometry().contains(viewer.frameGeometry().center()))
        << viewer.x() << "," << viewer.y();
    EXPECT_TRUE(viewer.screen()->availableGeometry().contains(viewer.pos()));
    viewer.hide();
}

// Only the form in front of a work area counts as in front; a window of its own always does.
TEST(WindowPlacement, IsFrontFormOnlyForTheActiveSubWindow)
{
    ShownMain shown;
    auto* area = new QMdiArea;
    shown.main.setCentralWidget(area);
    auto* first = new QWidget;
    auto* second = new QWidget;
    QMdiSubWindow* firstFrame = area->addSubWindow(first);
    QMdiSubWindow* secondFrame = area->addSubWindow(second);
    firstFrame->show();
    secondFrame->show();
    QApplication::setActiveWindow(&shown.main);
    area->setActiveSubWindow(secondFrame);
    EXPECT_TRUE(IsFrontForm(*second));
    EXPECT_FALSE(IsFrontForm(*first));
    area->setActiveSubWindow(firstFrame);
    EXPECT_TRUE(IsFrontForm(*first));
    EXPECT_FALSE(IsFrontForm(*second));
    QWidget own;
    EXPECT_TRUE(IsFrontForm(own));
    QApplication::setActiveWindow(nullptr);
}
