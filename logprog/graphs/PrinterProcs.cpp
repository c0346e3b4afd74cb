/*
 * Draws the top of a printed page through a QPainter: a bold header line with an optional date and
 * logo, and centred one-line titles. Texts are placed by their top edge, so the ascent is added to
 * reach the baseline that drawText expects. All measuring uses the metrics of the painter's own
 * device, so sizes fit the printer's resolution and not the screen's. The header hands back the y
 * from which the content can go on, and it leaves the painter with a black pen and a plain 12
 * point font.
 */
#include "logprog/graphs/PrinterProcs.h"

#include "platform/os/MessageBox.h"
#include "platform/ui/Text.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QPainter>

namespace qyr::graphs {

namespace {

// Text drawn with its top at y, as the page's texts are placed.
void TextAt(QPainter& painter, int x, int y, const QString& text)
{
    const QFontMetrics metrics(painter.font(), painter.device());
    painter.drawText(x, y + metrics.ascent(), text);
}

int TextWidth(const QPainter& painter, const QString& text)
{
    return QFontMetrics(painter.font(), painter.device()).horizontalAdvance(text);
}

// The height of a line of the font, as a text's height is taken.
int TextHeight(const QPainter& painter, const QString&)
{
    return QFontMetrics(painter.font(), painter.device()).height();
}

} // namespace

QString HeaderDateText(const QDate& date)
{
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

int PrintPageHeader(QPainter& painter, int width, const PageHeader& header, const QDate& date)
{
    QFont font = painter.font();
    font.setPointSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);

    QString text = ui::ToQString(header.text);
    const QString day = HeaderDateText(date);
    // The logo box is sized in fifths of the page. At a width of 1000, c is 200 and the box runs
    // from 30 to 170 on the left, 400 to 600 in the centre or 830 to 970 on the right.
    const int c = width / 5;
    int boxTop = 20;
    // Without a logo the box counts as one text line, so the returned height still clears the
    // header text.
    int boxBottom = 20 + TextHeight(painter, QStringLiteral("X"));
    int boxLeft = 0, boxRight = 0;
    switch (header.position) {
    case 0:
        if (header.date)
            text += QStringLiteral(" - ") + day;
        // The logo takes the left here, so the text is set against the right edge, 30 pixels in.
        TextAt(painter, width - TextWidth(painter, text) - 30, 20, text);
        boxLeft = 30;
        boxRight = c - 30;
        break;
    case 1:
        TextAt(painter, 30, 10, text);
        if (header.date)
            TextAt(painter, width - TextWidth(painter, day) - 30, 20, day);
        boxLeft = 2 * c;
        boxRight = 3 * c;
        break;
    default:
        if (header.date)
            text += QStringLiteral(" - ") + day;
        TextAt(painter, 30, 20, text);
        boxLeft = 4 * c + 30;
        boxRight = width - 30;
        break;
    }
    font.setBold(false);
    painter.setFont(font);

    const QString logo = QFile::decodeName(QByteArray::fromStdString(header.logo));
    if (!logo.isEmpty() && QFileInfo(logo).isFile()) {
        QImageReader reader(logo);
        const QImage picture = reader.read();
        // The width is the divisor below, so it must be above 0.
        if (picture.isNull() || picture.width() <= 0) {
            // Better a page without the logo than no page.
            os::ShowMessage("The logo \"" + header.logo + "\" cannot be read as a picture (" +
                                reader.errorString().toStdString() +
                                "); the page header is printed without it.",
                            "Warning", os::MsgIcon::Warning, os::MsgButtons::Ok);
        } else {
            const int boxWidth = boxRight - boxLeft;
            boxTop = 5;
            // The height follows the box width to keep the picture's proportions: a 400 by 100
            // picture in a box 140 wide becomes 35 high, and boxBottom is 40. The product is taken
            // in 64 bits because a large scan times a printer width can exceed an int.
            boxBottom = 5 + int(int64_t(picture.height()) * boxWidth / picture.width());
            painter.drawImage(QRect(boxLeft, boxTop, boxWidth, boxBottom - boxTop), picture);
        }
    }
    return boxBottom + TextHeight(painter, QStringLiteral("X"));
}

void PrintCentredTitle(QPainter& painter, int x1, int x2, const QString& text, int y)
{
    QString shown = text.isEmpty() ? QStringLiteral(" - ") : text;
    // A line break, code 10, also ends the text here, which keeps the title to one line.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t c = shown[i].unicode();
        if (c < 32 || c > 126) {
            shown.truncate(i);
            break;
        }
    }
    // Between 100 and 500 a text 80 wide starts at 100 + 200 - 40 = 260. A text wider than the
    // span starts left of x1.
    const int x = x1 + (x2 - x1) / 2 - TextWidth(painter, shown) / 2;
    TextAt(painter, x, y, shown);
}

} // namespace qyr::graphs
