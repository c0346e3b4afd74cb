/*
 * Draws a knob with a pointer and a round lamp into an off-screen bitmap, which a label above a
 * combo box displays. A resize makes a new bitmap and paints everything; a step repaints the knob
 * alone, and a button press the lamp alone, until a timer puts it out. Free functions hold the
 * step arithmetic, the geometry and the decoding of reports, so they need no widget.
 */
#include "calprog/link/PotBox.h"

#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qyr::link {
namespace {

constexpr int kLampMilliseconds = 100;
constexpr int kRimWidth = 10;
constexpr int kLampRimWidth = 2;
constexpr double kDegreesPerStep = 15.0;

// Both drawings use one test: a picture wide for its height puts the knob in its upper part.
bool IsWide(int width, int height)
{
    // The limit is a height of 1.6 times the width: 100 by 159 is wide (795 < 800), 100 by 160 is
    // not.
    return 5 * height < 8 * width;
}

} // namespace

int StepKnobPosition(int position, int steps)
{
    // The remainder of a negative number is negative in C++, so the sum is lifted to zero or more
    // first: one step back from 0 gives kKnobPositions - 1.
    int next = position + steps;
    while (next < 0)
        next += kKnobPositions;
    return next % kKnobPositions;
}

KnobGeometry KnobLayout(int width, int height, int position)
{
    KnobGeometry g;
    const double w = width;
    const double h = height;
    // Height sets the sizes in a wide picture, width in a tall one. Both agree at the limit: 100
    // by 160 gives radius 50, button size 40 and button top 120 either way, so nothing jumps
    // there.
    if (IsWide(width, height)) {
        g.centreX = w / 2;
        g.centreY = h * 5 / 16;
        g.radius = h * 5 / 16;
        g.buttonSize = h / 4;
        g.buttonLeft = (w - g.buttonSize) / 2;
        g.buttonTop = h * 3 / 4 + (h / 4 - g.buttonSize) / 2;
    } else {
        g.centreX = w / 2;
        g.centreY = w / 2;
        g.radius = w / 2;
        g.buttonSize = w * 2 / 5;
        g.buttonLeft = (w - g.buttonSize) / 2;
        g.buttonTop = h - g.buttonSize;
    }
    // Clockwise from the right-hand horizontal, with y growing downwards.
    const double angle = position * kDegreesPerStep * std::numbers::pi / 180.0;
    // Position 0 points right; position 6 is 90 degrees and points straight down.
    const double length = h / 4;
    g.pointerX = g.centreX + length * std::cos(angle);
    g.pointerY = g.centreY + length * std::sin(angle);
    return g;
}

// A knob number outside 0 to 7 returns the report untouched. An unknown action code keeps the knob
// number but leaves the action at its default.
PotBoxReport DecodePotBoxReport(intptr_t wParam, intptr_t lParam)
{
    PotBoxReport report;
    if (wParam < 0 || wParam > 7)
        return report;
    report.knob = int(wParam);
    switch (lParam) {
    case 1:
        report.action = PotBoxAction::Press;
        break;
    case 2:
        report.action = PotBoxAction::StepBack;
        break;
    case 3:
        report.action = PotBoxAction::StepOn;
        break;
    default:
        break;
    }
    return report;
}

TPotBox::TPotBox(QWidget* owner) : QWidget(owner)
{
    setObjectName("PotBox");
    List = new QComboBox(this);
    List->setObjectName("List");
    Image = new QLabel(this);
    Image->setObjectName("Image");
    Timer = new QTimer(this);
    Timer->setInterval(kLampMilliseconds);
    connect(Timer, &QTimer::timeout, this, [this] { timerTimer(); });
    // Needs the list and label made above, and gives the painting methods a bitmap before the
    // first resize event.
    Resize();
}

void TPotBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Resize();
}

void TPotBox::Resize()
{
    const int listHeight = List->sizeHint().height();
    const int listTop = height() - listHeight - 10;
    List->setGeometry(10, listTop, std::max(width() - 20, 0), listHeight);
    // The floor of 6 pixels keeps the bitmap valid in a tiny box, as a painter cannot open on an
    // empty image.
    const int pictureWidth = width() < 16 ? 6 : width() - 10;
    const int pictureHeight = listTop < 16 ? 6 : listTop - 10;
    Image->setGeometry(5, 5, pictureWidth, pictureHeight);
    bitmap_ = QImage(pictureWidth, pictureHeight, QImage::Format_RGB32);
    Redraw();
}

void TPotBox::Redraw()
{
    // A new image holds undefined pixels, so the background goes down before the knob and lamp.
    bitmap_.fill(palette().color(QPalette::Button));
    DrawKnob();
    DrawButton(false);
}

void TPotBox::DrawKnob()
{
    const KnobGeometry g = KnobLayout(bitmap_.width(), bitmap_.height(), position_);
    QPainter painter(&bitmap_);
    painter.setRenderHint(QPainter::Antialiasing);
    // The rim lies inside the circle's edge, so a new pointer position clears the old one.
    const double inner = std::max(g.radius - kRimWidth / 2.0, 0.0);
    painter.setPen(QPen(Qt::black, kRimWidth));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(g.centreX, g.centreY), inner, inner);
    // A crisp one-pixel pointer, as the box's own drawing had it.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawLine(QPointF(g.centreX, g.centreY), QPointF(g.pointerX, g.pointerY));
    painter.end();
    Show();
}

void TPotBox::DrawButton(bool on)
{
    const KnobGeometry g = KnobLayout(bitmap_.width(), bitmap_.height(), position_);
    QPainter painter(&bitmap_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, kLampRimWidth));
    painter.setBrush(on ? Qt::red : Qt::white);
    // The pen straddles the outline, so the circle is drawn in by half its width to stay within
    // the button's square.
    const double inset = kLampRimWidth / 2.0;
    painter.drawEllipse(QRectF(g.buttonLeft + inset, g.buttonTop + inset,
                               std::max(g.buttonSize - kLampRimWidth, 0.0),
                               std::max(g.buttonSize - kLampRimWidth, 0.0)));
    painter.end();
    Show();
    // Starting a running timer restarts it, so a second press keeps the lamp lit for another full
    // interval.
    if (on)
        Timer->start();
}

void TPotBox::SetButton()
{
    DrawButton(true);
}

void TPotBox::timerTimer()
{
    DrawButton(false);
    // The timer repeats by default; stopping it makes each flash end once.
    Timer->stop();
}

void TPotBox::ChangePosition(int n)
{
    position_ = StepKnobPosition(position_, n);
    DrawKnob();
}

void TPotBox::Show()
{
    Image->setPixmap(QPixmap::fromImage(bitmap_));
}

} // namespace qyr::link
