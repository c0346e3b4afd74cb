/*
 * Lets the user choose between showing one of two windows maximised and tiling both, with a small
 * preview of the result. A single layout record holds style, side and percent: the radio buttons
 * and splitter drags write to it, and the preview is redrawn from it after a style or side change.
 * A style click leads to a side click when tiling is chosen, and both end in the same drawing
 * step. A flag keeps that step from being taken for a drag. The caller's values are written only
 * when the dialog is accepted.
 */
#include "logprog/graphs/TkzTiling.h"

#include "platform/ui/Dialogs.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

#include <cmath>

namespace qyr::graphs {

namespace {

// Pixel size of the preview. The drawn pictures, the splitter and the layout calculations all use
// this pair, so a size read from the splitter can be compared directly with one that was
// calculated.
constexpr int BoxWidth = 285;
constexpr int BoxHeight = 100;

} // namespace

// Any index other than 0 gives the gauge picture. Each picture is drawn at the full preview size,
// and the labels scale it to their pane.
QPixmap TkzTiling::AppImage(int index)
{
    // A window with a title bar and what it shows: this program's traces, or the server's
    // gauges.
    QPixmap picture(BoxWidth, BoxHeight);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor title = index == 0 ? QColor(0, 0, 128) : QColor(128, 0, 0);
    painter.fillRect(0, 0, BoxWidth, 14, title);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(4, 0, BoxWidth - 8, 14), Qt::AlignVCenter,
                     index == 0 ? QStringLiteral("Vorn99") : QStringLiteral("Vo95"));
    painter.setPen(QPen(Qt::darkGray, 1));
    // One less than the size each way, because a one-pixel outline reaches a pixel past the
    // rectangle's width and height and would fall outside the pixmap.
    painter.drawRect(0, 0, BoxWidth - 1, BoxHeight - 1);
    if (index == 0) {
        const QColor colours[3] = {Qt::red, QColor(0, 128, 0), Qt::blue};
        for (int c = 0; c < 3; ++c) {
            painter.setPen(QPen(colours[c], 1.5));
            QPointF last(6, 60);
            for (int x = 6; x < BoxWidth - 6; x += 6) {
                // The swing grows with c, to about 7, 15 and 22 pixels around y = 57, so the
                // tallest trace stays between 35 and 79, clear of the title bar and the lower
                // edge.
                const QPointF next(x, 57 + 22 * std::sin((x + c * 40) / 23.0) * (c + 1) / 3.0);
                painter.drawLine(last, next);
                last = next;
            }
        }
    } else {
        for (int g = 0; g < 3; ++g) {
            // The last dial starts at 20 + 2 * 88 = 196 and ends at 262, inside the 285 pixel
            // width.
            const QRectF dial(20 + g * 88, 24, 66, 66);
            painter.setPen(QPen(Qt::black, 2));
            // Qt takes arc angles in sixteenths of a degree, counterclockwise from three o'clock.
            painter.drawArc(dial, 30 * 16, 240 * 16);
            painter.setPen(QPen(Qt::red, 2));
            // The needles stand at 150, 90 and 30 degrees for g = 0, 1 and 2. The sine is negated
            // below because y grows downwards.
            const double angle = (210 - 60 * (g + 1)) * 3.14159265 / 180;
            painter.drawLine(dial.center(),
                             dial.center() + QPointF(26 * std::cos(angle), -26 * std::sin(angle)));
        }
    }
    return picture;
}

TkzTiling::TkzTiling(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TkzTiling"));
    setWindowTitle(QStringLiteral("Window Layout"));

    auto* style = new QGroupBox(QStringLiteral("Style"), this);
    style->setObjectName(QStringLiteral("Style"));
    auto* styleLayout = new QVBoxLayout(style);
    auto* styleGroup = new QButtonGroup(style);
    const char* styleNames[] = {"&Vorn99 Maximised", "&Vo95 Maximised", "&Tiling..."};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QRadioButton(QString::fromUtf8(styleNames[i]), style);
        button->setObjectName(QStringLiteral("Style%1").arg(i));
        styleGroup->addButton(button, i);
        styleLayout->addWidget(button);
        Style[size_t(i)] = button;
        // The clicked signal comes from a click and not from setChecked, so SetLayout can check
        // buttons without running these handlers and has to call StyleClick itself.
        connect(button, &QRadioButton::clicked, this, [this, i] { StyleClick(i); });
    }

    auto* location = new QGroupBox(QStringLiteral("Vorn99 Tile Location"), this);
    location->setObjectName(QStringLiteral("TileLoc"));
    auto* locationLayout = new QGridLayout(location);
    auto* sideGroup = new QButtonGroup(location);
    // Takes the member pointer by reference and fills it in. The index is the side number kept in
    // the layout, clockwise from the left: 0 left, 1 top, 2 right, 3 bottom. SideButton must keep
    // the same numbering.
    auto side = [&](QRadioButton*& button, const char* name, const char* caption, int index,
                    int row, int column) {
        button = new QRadioButton(QString::fromUtf8(caption), location);
        button->setObjectName(QLatin1String(name));
        sideGroup->addButton(button, index);
        locationLayout->addWidget(button, row, column);
        connect(button, &QRadioButton::clicked, this, [this, index] { SideClick(index); });
    };
    side(Top, "Top", "To&p", 1, 0, 1);
    side(Left, "Left", "&Left", 0, 1, 0);
    side(Right, "Right", "&Right", 2, 1, 2);
    side(Bottom, "Bottom", "&Bottom", 3, 2, 1);
    Left->setChecked(true);

    TilingBox = new QFrame(this);
    TilingBox->setObjectName(QStringLiteral("TilingBox"));
    TilingBox->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    TilingBox->setLineWidth(2);
    // Two pixels more on each side for the sunken frame, which leaves the splitter, placed at (2,
    // 2), exactly the preview size.
    TilingBox->setFixedSize(BoxWidth + 4, BoxHeight + 4);
    Splitter1 = new QSplitter(TilingBox);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(TilingSplitterSize);
    // Without this, a drag to the end could collapse a picture to nothing.
    Splitter1->setChildrenCollapsible(false);
    Splitter1->setOpaqueResize(true);
    Splitter1->setStyleSheet(QStringLiteral("QSplitter::handle { background: grey; }"));
    Splitter1->setGeometry(2, 2, BoxWidth, BoxHeight);
    Image1 = new QLabel(Splitter1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    // An explicit minimum overrides the label's own hint, which is the full pixmap size and would
    // stop the splitter from making the pane smaller.
    Image1->setMinimumSize(1, 1);
    Image2 = new QLabel(Splitter1);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setScaledContents(true);
    Image2->setMinimumSize(1, 1);
    Splitter1->addWidget(Image1);
    Splitter1->addWidget(Image2);
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
        if (!placing_)
            SplitterMoved(Splitter1->sizes().value(0));
    });

    OK = new QPushButton(QStringLiteral("&OK"), this);
    OK->setObjectName(QStringLiteral("OK"));
    OK->setDefault(true);
    Cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    connect(OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* choices = new QHBoxLayout;
    choices->addWidget(style);
    choices->addWidget(location);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OK);
    buttons->addWidget(Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addWidget(TilingBox, 0, Qt::AlignHCenter);
    layout->addLayout(buttons);

    // Comes last because it uses the buttons, labels and splitter created above. It leaves a
    // complete layout in place even if the caller sets none.
    SetLayout(0, 0, 50);
}

QRadioButton* TkzTiling::SideButton(int side) const
{
    switch (side) {
    case 1:
        return Top;
    case 2:
        return Right;
    case 3:
        return Bottom;
    default:
        return Left;
    }
}

// The style must be 0 to 2 once made sound, as it indexes the button array. The layout is stored
// before StyleClick runs, since that reads the side back from it.
void TkzTiling::SetLayout(int style, int side, int percent)
{
    layout_ = SoundTilingLayout(style, side, percent);
    SideButton(layout_.side)->setChecked(true);
    Style[size_t(layout_.style)]->setChecked(true);
    StyleClick(layout_.style);
}

// Side and percent survive a change to a maximised style. With side 2 and 30 percent, clicking
// style 0 and then style 2 brings both back. The disabled box prevents drags in between.
void TkzTiling::StyleClick(int style)
{
    layout_.style = style;
    const bool tiled = style == 2;
    for (QRadioButton* button : {Top, Left, Right, Bottom})
        button->setEnabled(tiled);
    TilingBox->setEnabled(tiled);
    if (tiled)
        SideClick(layout_.side);
    else
        ShowPictures();
}

void TkzTiling::SideClick(int side)
{
    layout_.side = side;
    ShowPictures();
}

// Rebuilds the whole preview from the layout and leaves the layout unchanged, so it can be called
// again at any time.
void TkzTiling::ShowPictures()
{
    const TilingPictures pictures = LayoutTilingPictures(layout_, BoxWidth, BoxHeight);
    // While this is set, the splitterMoved handler ignores moves, so arranging the panes cannot
    // overwrite the stored percent.
    placing_ = true;
    Image1->setPixmap(AppImage(pictures.picture1));
    // A negative picture2 means that a single window fills the preview, so the second pane is
    // hidden and no sizes are set.
    Image2->setVisible(pictures.picture2 >= 0);
    if (pictures.picture2 >= 0)
        Image2->setPixmap(AppImage(pictures.picture2));
    Splitter1->setOrientation(pictures.vertical ? Qt::Vertical : Qt::Horizontal);
    // The limit applies along the split direction only; the other dimension stays at 1.
    Image1->setMinimumSize(pictures.vertical ? QSize(1, TilingMinHeight)
                                             : QSize(TilingMinWidth, 1));
    // The splitter takes a shown or hidden picture into account before it is given sizes.
    Splitter1->refresh();
    if (pictures.picture2 >= 0) {
        // The handle takes its share first. The two sizes then add up to the space available, so
        // the splitter has no need to rescale them.
        const int usable = (pictures.vertical ? BoxHeight : BoxWidth) - TilingSplitterSize;
        Splitter1->setSizes({pictures.image1Size, usable - pictures.image1Size});
    }
    placing_ = false;
}

// Stores the new percent without redrawing, as the splitter already shows the moved panes. The
// size is that of Image1, whichever window is drawn there, so the side goes into the calculation
// too.
void TkzTiling::SplitterMoved(int size)
{
    layout_.percent = TilingPercentAfterDrag(layout_.side, size, BoxWidth, BoxHeight);
}

bool RunTkzTiling(QWidget* parent, int& style, int& side, int& percent)
{
    TkzTiling dialog(parent);
    dialog.SetLayout(style, side, percent);
    // The three references are inputs up to here. Any result but mrOk leaves them untouched, and
    // the choices made are dropped with the dialog.
    if (ui::ExecModal(dialog) != ui::mrOk)
        return false;
    style = dialog.Layout().style;
    side = dialog.Layout().side;
    percent = dialog.Layout().percent;
    return true;
}

} // namespace qyr::graphs
