/*
 * Paints the shell's cursors and icons at run time with QPainter. A cursor request is checked
 * against the range 1 to 10, served from a table, and drawn into its slot the first time. Icons
 * are not kept: each call paints a new lettered square. Everything here makes a QPixmap, so the
 * calls need a running GUI application.
 */
#include "calprog/shell/ShellPictures.h"

#include "platform/ui/CentredText.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>
#include <map>
#include <optional>

namespace qyr::shell {

namespace {

// The order must match the cases in DrawCursor: entry number - 1 names the picture drawn for that
// number, so 7 is "ZROR" and turns clockwise.
constexpr std::array<const char*, 10> CursorNames = {
    "ZOOMIN",   "ZOOMOUT", "MOVELEFT", "MOVERIGHT", "MOVEUP",
    "MOVEDOWN", "ZROR",    "ZROL",     "XROR",      "XROL",
};

// An empty slot means not drawn yet. Because the slots are optional, no QCursor is made before the
// first request.
std::array<std::optional<QCursor>, 10>& CursorTable()
{
    static std::array<std::optional<QCursor>, 10> table;
    return table;
}

// A white shape with a black outline reads on any background.
void Outline(QPainter& painter, const QPainterPath& path)
{
    // The wide black stroke goes first; the thin white one on top leaves one pixel of black on
    // either side. In the other order the black would cover the white.
    painter.setPen(QPen(Qt::black, 3));
    painter.drawPath(path);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawPath(path);
}

QCursor DrawCursor(int number)
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The click point is the centre of the picture, except for the two lenses, which move it to
    // the middle of the glass.
    QPoint hotSpot(16, 16);
    switch (number) {
    case 1: // zoom in: a lens with a plus
    case 2: // zoom out: a lens with a minus
        path.addEllipse(QPointF(12, 12), 8, 8);
        path.moveTo(18, 18);
        path.lineTo(28, 28);
        path.moveTo(8, 12);
        path.lineTo(16, 12);
        if (number == 1) {
            path.moveTo(12, 8);
            path.lineTo(12, 16);
        }
        hotSpot = QPoint(12, 12);
        break;
    case 3:
    case 4:
    case 5:
    case 6: { // an arrow in the direction of the move
        // One arrow is drawn pointing left and then turned for the other three directions.
        path.moveTo(6, 16);
        path.lineTo(26, 16);
        path.moveTo(6, 16);
        path.lineTo(13, 9);
        path.moveTo(6, 16);
        path.lineTo(13, 23);
        // Positive angles turn clockwise on screen, as y grows downwards. Number 5 takes turn[2],
        // 90 degrees, and points up.
        static const int turn[] = {0, 180, 90, 270};
        // The last call in the chain acts on the points first: move the centre to the origin,
        // turn, move back. For 90 degrees the tip (6,16) becomes (-10,0), then (0,-10), then
        // (16,6).
        path =
            QTransform().translate(16, 16).rotate(turn[number - 3]).translate(-16, -16).map(path);
        break;
    }
    default: { // rotations about an axis: an arc with its arrow head and the axis letter
        // Qt measures arc angles anticlockwise from three o'clock, so a negative sweep runs
        // clockwise. Both arcs pass over the top, from 150 to 30 degrees or back, and the head is
        // drawn where the arc ends.
        bool clockwise = number == 7 || number == 9;
        path.arcMoveTo(4, 4, 24, 24, clockwise ? 150 : 30);
        path.arcTo(4, 4, 24, 24, clockwise ? 150 : 30, clockwise ? -120 : 120);
        QPointF end = path.currentPosition();
        path.moveTo(end);
        path.lineTo(end + QPointF(clockwise ? -6 : 6, -2));
        path.moveTo(end);
        path.lineTo(end + QPointF(clockwise ? -1 : 1, -6));
        QFont font;
        font.setPixelSize(12);
        font.setBold(true);
        path.addText(12, 26, font, number <= 8 ? "Z" : "X");
        break;
    }
    }
    Outline(painter, path);
    // Painting must end before the cursor takes the pixmap, since the painter would otherwise
    // still be active on it in the return statement.
    painter.end();
    return QCursor(picture, hotSpot.x(), hotSpot.y());
}

QPixmap Square(const QString& text, const QColor& paper)
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(paper);
    painter.setPen(QPen(paper.darker(160), 2));
    painter.drawRoundedRect(QRectF(2, 2, 28, 28), 5, 5);
    // Two letters at 12 pixels, one at 18, in one bold face made once.
    QFont face;
    face.setPixelSize(12);
    face.setBold(true);
    painter.setPen(Qt::white);
    ui::DrawCentredText(painter, QRect(0, 0, 32, 32), text, face, text.size() > 1 ? 12 : 18);
    return picture;
}

} // namespace

QIcon ProgramIcon()
{
    return QIcon(Square("Q", QColor(0x20, 0x50, 0x90)));
}

QCursor ScreenCursor(int number)
{
    if (number < 1 || number > 10)
        return QCursor(Qt::ArrowCursor);
    // Drawn when first asked for, not at the program's start: few sessions use them.
    std::optional<QCursor>& cursor = CursorTable()[number - 1];
    // The variable is a reference into the table, so this assignment fills the slot for later
    // calls.
    if (!cursor)
        cursor = DrawCursor(number);
    return *cursor;
}

const char* ScreenCursorName(int number)
{
    return number >= 1 && number <= 10 ? CursorNames[number - 1] : "";
}

// A name that is not in the table shows its first letter, so "PrintButton" would give "P". An
// empty name gives a blank square.
QIcon ToolButtonPicture(const std::string& buttonName)
{
    static const std::map<std::string, const char*> labels = {
        {"UndoButton", "Un"},       {"RedoButton", "Re"},   {"ConnectToolButton", "C"},
        {"UploadToolButton", "Up"}, {"NewToolButton", "N"}, {"OpenToolButton", "O"},
        {"SaveToolButton", "S"},    {"COButton", "CO"},     {"QyrLogButton", "L"},
        {"ContextButton", "?"},
    };
    auto label = labels.find(buttonName);
    QString text =
        label != labels.end() ? label->second : QString::fromStdString(buttonName.substr(0, 1));
    return QIcon(Square(text, QColor(0x40, 0x70, 0x40)));
}

} // namespace qyr::shell
