/*
 * Draws each combination of face, size, rectangle and text twice, once with QPainter::drawText as
 * the reference and once with DrawCentredText, then compares the two images whole. Both start
 * transparent and both painters get the same pen and render hint, so a difference can only come
 * from how the text was drawn.
 */
#include "platform/ui/CentredText.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

using qyr::ui::DrawCentredText;

namespace {

// The fill is needed: a QImage built from a size alone holds uninitialised pixels, and the
// comparison covers the background too.
QImage Blank(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

// The text has the pixels QPainter::drawText gives it with a font of the size asked for: at
// sizes above and below the face's own, bold or not, clipped where it overflows its rectangle,
// above 64 pixels (drawn as outlines) too.
TEST(CentredText, DrawsWhatDrawTextDrawsAtTheSizeAskedFor)
{
    QFont bold = QApplication::font();
    bold.setBold(true);
    QFont smallBold = bold;
    smallBold.setPixelSize(11);
    const QFont faces[] = {QApplication::font(), bold, smallBold};
    const QRect rects[] = {QRect(0, 0, 16, 16), QRect(0, 0, 32, 32), QRect(3, 10, 420, 60),
                           QRect(0, 70, 419, 110)};
    const char* texts[] = {"C", "Un", "f(x)", "Qyr Log", "\xCE\xA3", "1 ", "?"};
    for (const QFont& face : faces) {
        for (const int pixels : {7, 11, 12, 16, 18, 40, 72}) {
            for (const QRect& rect : rects) {
                for (const char* text : texts) {
                    SCOPED_TRACE(testing::Message()
                                 << face.toString().toStdString() << " at " << pixels << " in "
                                 << rect.width() << "x" << rect.height() << ": " << text);
                    const QString line = QString::fromUtf8(text);
                    // QRect::right() is x + width - 1, so the image keeps three spare pixels
                    // beyond the rectangle on the right and below. For QRect(3, 10, 420, 60) that
                    // gives 426 by 73, with the margin there to show text that escapes the clip.
                    const QSize size(rect.right() + 4, rect.bottom() + 4);
                    QImage expected = Blank(size);
                    {
                        QPainter painter(&expected);
                        painter.setRenderHint(QPainter::Antialiasing);
                        // The reference carries the size in its font, while DrawCentredText gets
                        // the face unchanged and the size separately.
                        QFont font = face;
                        font.setPixelSize(pixels);
                        painter.setFont(font);
                        painter.setPen(Qt::white);
                        painter.drawText(rect, Qt::AlignCenter, line);
                    }
                    QImage drawn = Blank(size);
                    {
                        QPainter painter(&drawn);
                        painter.setRenderHint(QPainter::Antialiasing);
                        painter.setPen(Qt::white);
                        DrawCentredText(painter, rect, line, face, pixels);
                    }
                    ASSERT_EQ(drawn, expected);
                }
            }
        }
    }
}
