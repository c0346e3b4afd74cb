// The splash and the about box read the test program's own version record (file version
// 3.10.1.856, comments "beta").
#include "logprog/shell/About.h"
#include "logprog/shell/VornSplash.h"

#include "common/components/tests/Screenshot.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace qyr::logshell;

TEST(TAboutBox, ShowsVersionReleaseLibraryAndSystem)
{
    TAboutBox about(1.75);
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.Version->text(), "Version 5.1.0.0 beta");
    // Release and build are the last two parts of the file version 3.10.1.856.
    EXPECT_EQ(about.RelInfo->text(), "Release: 1, Build: 856   beta");
    EXPECT_EQ(about.EVer->text(), "VELMORA version 1.75");
    EXPECT_EQ(about.MinEVer->text(), "Minimum VELMORA version required: 1.28");
    EXPECT_TRUE(about.OSType->text().startsWith("Operating System: "));
    // The system's name depends on the machine, so the test asks only that something follows the
    // prefix.
    EXPECT_GT(about.OSType->text().size(), QString("Operating System: ").size());
    EXPECT_TRUE(about.OKButton->isDefault());
    // Labels stack below the picture, the button last.
    EXPECT_GE(about.Version->y(), about.Picture->height());
    EXPECT_GT(about.OKButton->y(), about.OSType->geometry().bottom());
    EXPECT_LE(about.OKButton->geometry().bottom(), about.height());
    about.show();
    WriteScreenshot(about, "TAboutBox");
}

TEST(TVornSplash, ShowsTheProgramVersionBelowThePicture)
{
    TVornSplash splash;
    EXPECT_EQ(splash.Version->text(), "Qyr Log Version 5.1.0.0 beta");
    // The 35 is the strip FormCreate adds below the picture for both text lines.
    EXPECT_EQ(splash.height(), splash.Picture->height() + 35);
    EXPECT_EQ(splash.Version->palette().color(QPalette::WindowText), QColor(0xFF, 0xFF, 0x00));
    splash.show();
    const QImage image = splash.grab().toImage();
    // This pixel is in the bottom row near the left edge, away from the notice's text, which is
    // centred and aligned to the top. It shows the window's black background through the label.
    EXPECT_EQ(image.pixelColor(1, image.height() - 1), QColor(Qt::black));
    WriteScreenshot(splash, "TVornSplash");
}
