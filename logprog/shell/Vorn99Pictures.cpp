/*
 * Draws small pictures in code with QPainter, so no image files are loaded here: action glyphs,
 * template icons and a splash picture. The two icon functions check the index, take a transparent
 * 16 by 16 pixmap, turn on antialiasing and paint shapes over it in layers, later ones covering
 * earlier ones. The shape helpers share the caller's painter and leave their pen and brush set on
 * it, so a step that follows one must set what it needs itself. Each call paints a new pixmap;
 * nothing is cached.
 */
#include "logprog/shell/Vorn99Pictures.h"

#include "platform/ui/CentredText.h"
#include "platform/ui/FormFont.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <cmath>

namespace qyr::logshell {

namespace {

// The fill is needed because a new QPixmap has undefined content; without it stray pixels would
// show around the shapes and under their antialiased edges.
QPixmap Blank()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void Page(QPainter& p, const QColor& fill)
{
    p.setPen(Qt::black);
    p.setBrush(fill);
    // The step from (10, 1) to (13, 4) cuts the top right corner, which makes the rectangle read
    // as a sheet of paper.
    p.drawPolygon(
        QPolygon({QPoint(3, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 14), QPoint(3, 14)}));
}

void Folder(QPainter& p)
{
    p.setPen(QColor(0x80, 0x60, 0x00));
    p.setBrush(QColor(0xF0, 0xC8, 0x40));
    p.drawPolygon(QPolygon(
        {QPoint(1, 4), QPoint(6, 4), QPoint(7, 5), QPoint(14, 5), QPoint(14, 13), QPoint(1, 13)}));
}

// Sets only the pen, as a polyline is never filled; a brush left by an earlier shape does no harm
// here.
void Trace(QPainter& p, const QColor& colour)
{
    p.setPen(QPen(colour, 1.5));
    p.drawPolyline(
        QPolygon({QPoint(2, 12), QPoint(5, 7), QPoint(8, 10), QPoint(11, 4), QPoint(14, 6)}));
}

void Axes(QPainter& p)
{
    p.setPen(Qt::black);
    p.drawLine(2, 1, 2, 14);
    p.drawLine(2, 14, 15, 14);
}

// With neither sign the lens stays empty, which leaves room for the caller to put a letter in it.
// Plus draws both strokes, minus only the horizontal one.
void Magnifier(QPainter& p, bool plus, bool minus)
{
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(QColor(0xE0, 0xF0, 0xFF));
    p.drawEllipse(QRect(2, 2, 9, 9));
    p.setPen(QPen(QColor(0x60, 0x40, 0x20), 2));
    p.drawLine(10, 10, 14, 14);
    p.setPen(QPen(Qt::black, 1));
    if (plus || minus)
        p.drawLine(4, 6, 9, 6);
    if (plus)
        p.drawLine(6, 4, 6, 9);
}

void Bars(QPainter& p)
{
    p.setPen(Qt::black);
    p.setBrush(QColor(0x40, 0x80, 0xE0));
    // Top and height add up to 14 in each bar (9 + 5, 5 + 9, 7 + 7, 3 + 11), so the bars stand on
    // one base line; keep that sum when changing a height.
    p.drawRect(3, 9, 2, 5);
    p.drawRect(6, 5, 2, 9);
    p.drawRect(9, 7, 2, 7);
    p.drawRect(12, 3, 2, 11);
}

void Letters(QPainter& p, const QString& text, const QColor& colour)
{
    // One letter at 11 pixels, more at 7, in one bold face made once.
    QFont face(QStringLiteral("DejaVu Sans"));
    face.setPixelSize(11);
    face.setBold(true);
    p.setPen(colour);
    ui::DrawCentredText(p, QRect(0, 0, 16, 16), text, face, text.size() > 1 ? 7 : 11);
}

void Play(QPainter& p, const QColor& colour)
{
    p.setPen(Qt::black);
    p.setBrush(colour);
    p.drawPolygon(QPolygon({QPoint(4, 2), QPoint(13, 8), QPoint(4, 14)}));
}

// The case numbers are the glyph indexes that the action table stores, so reordering them changes
// the pictures of existing actions. An index without a case paints nothing and leaves the pixmap
// transparent, so a new glyph needs its case here as well as a higher ActionGlyphCount.
void Draw(QPainter& p, int index)
{
    switch (index) {
    case 0: // open a data file
        Folder(p);
        Trace(p, Qt::darkRed);
        break;
    case 1: // read the logger
        p.setPen(Qt::black);
        p.setBrush(QColor(0x30, 0x30, 0x30));
        p.drawRect(2, 3, 9, 10);
        p.setPen(QPen(Qt::darkGreen, 2));
        // The arrow starts at the box's right edge and points away from it; case 7 mirrors this
        // with an arrow whose tip touches the box's left edge.
        p.drawLine(11, 8, 15, 8);
        p.drawLine(13, 6, 15, 8);
        p.drawLine(13, 10, 15, 8);
        break;
    case 2: // save
        p.setPen(Qt::black);
        p.setBrush(QColor(0x20, 0x40, 0xA0));
        p.drawRect(2, 2, 12, 12);
        p.setBrush(Qt::white);
        p.drawRect(4, 2, 8, 5);
        p.setBrush(Qt::gray);
        p.drawRect(5, 10, 6, 4);
        break;
    case 3: // notes
        Page(p, QColor(0xFF, 0xFF, 0xC0));
        p.setPen(Qt::darkGray);
        for (int y = 5; y <= 12; y += 2)
            p.drawLine(5, y, 11, y);
        break;
    case 4: // new setup
        Page(p, Qt::white);
        Letters(p, QStringLiteral("+"), Qt::darkGreen);
        break;
    case 5: // open setup
        Folder(p);
        Letters(p, QStringLiteral("S"), Qt::darkBlue);
        break;
    case 6: // edit setup
        Page(p, Qt::white);
        p.setPen(QPen(QColor(0xC0, 0x80, 0x00), 2));
        p.drawLine(5, 12, 12, 5);
        break;
    case 7: // program the logger
        p.setPen(Qt::black);
        p.setBrush(QColor(0x30, 0x30, 0x30));
        p.drawRect(5, 3, 9, 10);
        p.setPen(QPen(Qt::red, 2));
        p.drawLine(1, 8, 5, 8);
        p.drawLine(3, 6, 5, 8);
        p.drawLine(3, 10, 5, 8);
        break;
    case 8: // graph setup
        Axes(p);
        Trace(p, Qt::blue);
        break;
    case 9: // overlays
        Axes(p);
        Trace(p, Qt::red);
        // Moves the second trace two pixels down so that both stay visible. The shift stays on the
        // painter, so anything drawn after it in this case would move too.
        p.translate(0, 2);
        Trace(p, Qt::darkGreen);
        break;
    case 10:
        Magnifier(p, true, false);
        break;
    case 11:
        Magnifier(p, false, true);
        break;
    case 12: // expand
        p.setPen(QPen(Qt::black, 1.5));
        p.drawLine(8, 1, 8, 15);
        p.drawLine(5, 4, 8, 1);
        p.drawLine(11, 4, 8, 1);
        p.drawLine(5, 12, 8, 15);
        p.drawLine(11, 12, 8, 15);
        break;
    case 13: // reset zoom
        Magnifier(p, false, false);
        Letters(p, QStringLiteral("1"), Qt::black);
        break;
    case 14: // lap times
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawEllipse(QRect(2, 3, 12, 12));
        p.drawLine(8, 9, 8, 5);
        p.drawLine(8, 9, 11, 9);
        p.drawRect(7, 1, 2, 2);
        break;
    case 15: // statistics
        Letters(p, QStringLiteral("\u03A3"), Qt::darkBlue);
        break;
    case 16: // histogram
        Bars(p);
        break;
    case 17: // XY plot
        Axes(p);
        // Without a pen the dots are plain fill; an outline would swell marks of radius 1 into
        // blots.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::red);
        for (QPoint at : {QPoint(5, 11), QPoint(7, 8), QPoint(9, 9), QPoint(11, 5), QPoint(13, 3)})
            p.drawEllipse(at, 1, 1);
        break;
    case 18: // tape measure
        p.setPen(Qt::black);
        p.setBrush(QColor(0xF0, 0xD0, 0x20));
        p.drawRect(1, 5, 14, 6);
        // Ticks stand at odd x from 3 to 13. Those with remainder 3 (3, 7, 11) reach down to 9,
        // the others (5, 9, 13) only to 7, giving long and short marks in turn.
        for (int x = 3; x < 15; x += 2)
            p.drawLine(x, 5, x, x % 4 == 3 ? 9 : 7);
        break;
    case 19: // playback off
        Play(p, Qt::gray);
        break;
    case 20: // playback on
        Play(p, Qt::green);
        break;
    case 21: // auto playback
        Play(p, QColor(0x40, 0xA0, 0xFF));
        Letters(p, QStringLiteral("A"), Qt::white);
        break;
    case 22: // pause auto playback
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::darkBlue);
        p.drawRect(4, 3, 3, 10);
        p.drawRect(9, 3, 3, 10);
        break;
    case 23: // recalculate maths
        Letters(p, QStringLiteral("f(x)"), Qt::darkMagenta);
        break;
    }
}

} // namespace

// An index out of range, including the -1 of an action without a glyph, gives a null pixmap rather
// than a blank one, so a caller can tell it by isNull().
QPixmap ActionGlyph(int index)
{
    if (index < 0 || index >= ActionGlyphCount)
        return {};
    QPixmap pixmap = Blank();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    Draw(painter, index);
    return pixmap;
}

// Colour is index % 6 and number is index / 6, so each index has its own pair: 4 is a dark cyan
// tile without a number, 13 a dark green one marked 2. The 6 is the length of the colour table and
// must change with it.
QPixmap TemplateIcon(int index)
{
    if (index < 0 || index >= TemplateIconCount)
        return {};
    // A coloured tile with a trace, its number telling the icons apart.
    static const QColor tiles[] = {Qt::red,     Qt::darkGreen, Qt::blue,
                                   Qt::magenta, Qt::darkCyan,  QColor(0xC0, 0x80, 0x00)};
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    p.setBrush(tiles[index % 6].lighter(170));
    // The half pixel offset puts the one pixel outline on pixel centres, so antialiasing doesn't
    // smear it over two rows.
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    Trace(p, tiles[index % 6]);
    if (index >= 6)
        Letters(p, QString::number(index / 6), Qt::black);
    return pixmap;
}

QPixmap SplashPicture()
{
    QPixmap pixmap(420, 140);
    pixmap.fill(Qt::black);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A trace over a grid, as a log plot looks.
    p.setPen(QColor(0x30, 0x30, 0x30));
    for (int x = 0; x < pixmap.width(); x += 30)
        p.drawLine(x, 0, x, pixmap.height());
    for (int y = 0; y < pixmap.height(); y += 28)
        p.drawLine(0, y, pixmap.width(), y);
    QPainterPath path;
    path.moveTo(0, 110);
    // The product of sine and cosine stays within -1 and 1, so y keeps between 50 and 130, inside
    // the height of 140; at x = 60 it is about 57. The loop includes x = 420 so that the trace
    // reaches the right edge.
    for (int x = 0; x <= pixmap.width(); x += 10)
        path.lineTo(x, 90 - 40 * std::sin(x / 40.0) * std::cos(x / 97.0));
    p.setPen(QPen(QColor(0xFF, 0xFF, 0x00), 2));
    // The painter still has its default empty brush, so the path is only stroked; with a brush
    // set, the area under the curve would be filled.
    p.drawPath(path);
    // Drawn from the face at the windows' size copied at 40 pixels (see DrawCentredText).
    p.setPen(Qt::white);
    ui::DrawCentredText(p, QRect(0, 10, pixmap.width(), 60), QStringLiteral("Qyr Log"),
                        ui::AtWindowsSize(ui::InstalledFont(QStringLiteral("Arial Black"))), 40);
    return pixmap;
}

} // namespace qyr::logshell
