/*
 * Tests a label that draws its caption at an angle, both by the size it takes and by the pixels it
 * paints. Paint gives each drawing layer its own colour, Render draws the label into an image, and
 * Ink and RowColours then tell where the ink lies and which layers cross a row. Paint has to come
 * before Render, since the pixel checks count on a white background and unblended colours. The
 * last test lays several labels out in a form and saves a picture of it.
 */
#include "common/components/RotateLabel.h"
#include "common/components/tests/Screenshot.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>

#include <gtest/gtest.h>

using namespace qyr::components;

namespace {

// A label on white with distinct colours for text, shadow and highlight and no antialiasing,
// so each drawing can be found by its colour.
void Paint(TRotateLabel& label)
{
    QPalette pal = label.palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::blue);
    pal.setColor(QPalette::Dark, Qt::red);
    pal.setColor(QPalette::Light, Qt::green);
    label.setPalette(pal);
    QFont font = label.font();
    font.setPointSize(14);
    font.setStyleStrategy(QFont::NoAntialias);
    label.setFont(font);
}

QImage Render(TRotateLabel& label)
{
    // The image starts uninitialised; render fills in the white window background before the label
    // draws. RGB32 pixels read back opaque, so they compare equal to QColor::rgb().
    QImage image(label.size(), QImage::Format_RGB32);
    label.render(&image);
    return image;
}

// The bounding box of the pixels that are not white.
QRect Ink(const QImage& image)
{
    // Uniting a null rectangle with another gives the other, so the first inked pixel starts the
    // box. An image without ink leaves it invalid.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != QColor(Qt::white))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

// The colours present in one row of pixels, white left out.
QSet<QRgb> RowColours(const QImage& image, int y)
{
    QSet<QRgb> colours;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != QColor(Qt::white).rgb())
            colours.insert(image.pixel(x, y));
    return colours;
}

} // namespace

TEST(TRotateLabel, EscapementIsBroughtIntoRange)
{
    TRotateLabel label;
    EXPECT_EQ(label.Escapement(), 45);
    EXPECT_EQ(label.TextStyle(), TRotateLabel::tsRaised);
    const struct
    {
        int given, stored;
    } cases[] = {{-90, 270}, {720, 360}, {360, 360}, {-360, 0}};
    for (const auto& c : cases) {
        label.SetEscapement(c.given);
        EXPECT_EQ(label.Escapement(), c.stored) << c.given;
    }
}

TEST(TRotateLabel, AutoSizeAtNinetyDegreesSwapsTheTextsSides)
{
    TRotateLabel label;
    label.SetCaption("Engine speed");
    label.SetEscapement(90);
    const QSize text = QFontMetrics(label.font()).size(Qt::TextSingleLine, "Engine speed");
    EXPECT_EQ(label.width(), text.height());
    EXPECT_EQ(label.height(), text.width());

    // A new font has to refit the label by itself: no resize or layout comes between this and the
    // check.
    QFont bigger = label.font();
    bigger.setPointSize(bigger.pointSize() * 2);
    label.setFont(bigger);
    const QSize big = QFontMetrics(bigger).size(Qt::TextSingleLine, "Engine speed");
    EXPECT_EQ(label.size(), QSize(big.height(), big.width()));

    // At 90 degrees the height is the text's width, the side that an empty caption would bring to
    // 0.
    label.SetCaption(""); // measured as a space, never nothing
    EXPECT_GT(label.height(), 0);
}

TEST(TRotateLabel, AngledTextIsDrawnUpwardsAndAligned)
{
    TRotateLabel label;
    Paint(label);
    label.SetTextStyle(TRotateLabel::tsNone);
    label.SetCaption("HHHHHHHH");
    label.SetEscapement(90);
    // Taken while the label still fits its text, so this left edge is the base for both shifts
    // measured below.
    const QRect ink = Ink(Render(label));
    ASSERT_TRUE(ink.isValid());
    EXPECT_GT(ink.height(), 3 * ink.width()) << "the text runs up the label";

    // Without AutoSize a centred caption moves right by half the room left.
    label.SetAutoSize(false);
    label.SetAlignment(Qt::AlignHCenter);
    const int narrow = label.width();
    // The 100 added pixels are all spare room: centring moves the ink by 50, right alignment by
    // the full 100.
    label.resize(narrow + 100, label.height());
    const QRect centred = Ink(Render(label));
    EXPECT_EQ(centred.left(), ink.left() + 50);
    label.SetAlignment(Qt::AlignRight);
    EXPECT_EQ(Ink(Render(label)).left(), ink.left() + 100);
}

TEST(TRotateLabel, RaisedAndRecessedSwapShadowAndHighlight)
{
    const QRgb red = QColor(Qt::red).rgb();
    const QRgb green = QColor(Qt::green).rgb();
    const QRgb blue = QColor(Qt::blue).rgb();
    const struct
    {
        TRotateLabel::TTextStyle style;
        // The colour expected alone in the lowest and in the highest inked row; red is the
        // palette's Dark, green its Light.
        QRgb bottom, top;
    } cases[] = {
        {TRotateLabel::tsRaised, red, green},
        {TRotateLabel::tsRecessed, green, red},
    };
    for (const auto& c : cases) {
        TRotateLabel label;
        Paint(label);
        // H has flat ends, so the outermost rows hold the offset layers only and no part of the
        // blue text.
        label.SetCaption("HH");
        label.SetEscapement(0);
        label.SetTextStyle(c.style);
        const QImage image = Render(label);
        const QRect ink = Ink(image);
        ASSERT_TRUE(ink.isValid());
        // The shadow is drawn one pixel down and right, the highlight one up and left, the
        // text last in place.
        EXPECT_EQ(RowColours(image, ink.bottom()), QSet<QRgb>{c.bottom}) << c.style;
        EXPECT_EQ(RowColours(image, ink.top()), QSet<QRgb>{c.top}) << c.style;
        EXPECT_TRUE(RowColours(image, ink.center().y()).contains(blue)) << c.style;
    }
}

TEST(TRotateLabel, Screenshot)
{
    QWidget form;
    auto* row = new QHBoxLayout(&form);
    const struct
    {
        int angle;
        TRotateLabel::TTextStyle style;
    } labels[] = {{0, TRotateLabel::tsNone},      {45, TRotateLabel::tsRaised},
                  {90, TRotateLabel::tsRecessed}, {180, TRotateLabel::tsNone},
                  {270, TRotateLabel::tsRaised},  {315, TRotateLabel::tsNone}};
    for (const auto& l : labels) {
        auto* label = new TRotateLabel(&form);
        label->SetCaption(QString("%1 degrees").arg(l.angle));
        label->SetEscapement(l.angle);
        label->SetTextStyle(l.style);
        row->addWidget(label);
    }
    // The layout settles the labels' sizes when the form is shown, so the size check has to come
    // after this.
    form.show();
    WriteScreenshot(form, "TRotateLabel");
    // The row is as tall as its tallest label; a label stretched to fill it would no longer match
    // its own hint.
    for (auto* label : form.findChildren<TRotateLabel*>())
        EXPECT_EQ(label->size(), label->sizeHint());
}
