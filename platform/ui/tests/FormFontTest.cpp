#include "platform/ui/FormFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using qyr::ui::InstalledFont;

namespace {

QImage Drawn(QFont font, int pixels, bool bold)
{
    font.setPixelSize(pixels);
    font.setBold(bold);
    QImage image(300, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Qyr Log 5.0"));
    return image;
}

} // namespace

// A family the system lacks is asked for as the sans-serif face it would fall back to, with the
// same pixels; one the system has, or whose stand-in it has, keeps its name.
TEST(InstalledFont, MissingFamilyIsTheSansSerifFaceItFallsBackTo)
{
    const QStringList installed = QFontDatabase::families();
    ASSERT_TRUE(installed.contains(QStringLiteral("Sans Serif")));
    ASSERT_FALSE(installed.isEmpty());
    const QString present = installed.first();
    EXPECT_EQ(InstalledFont(present).family(), present);

    const QString missing = QStringLiteral("Qyr Missing Face");
    ASSERT_FALSE(installed.contains(missing));
    EXPECT_EQ(InstalledFont(missing).family(), QStringLiteral("Sans Serif"));
    // A stand-in installed: fontconfig finds it for the name, so the name is kept.
    const QByteArray standIn = present.toUtf8();
    EXPECT_EQ(InstalledFont(missing, {"Qyr Other Missing Face", standIn.constData()}).family(),
              missing);
    EXPECT_EQ(InstalledFont(missing, {"Qyr Other Missing Face"}).family(),
              QStringLiteral("Sans Serif"));

    for (const int pixels : {7, 16, 40, 72}) {
        for (const bool bold : {false, true}) {
            SCOPED_TRACE(testing::Message() << pixels << (bold ? " bold" : ""));
            EXPECT_EQ(Drawn(InstalledFont(missing), pixels, bold),
                      Drawn(QFont(missing), pixels, bold));
        }
    }
}
