/*
 * Shows a frameless window on top of the others, closes it after a few timer ticks and lets it
 * free itself. The constructor does nearly all the work: it reads the version record, sets up the
 * label for either the development notice or the version line over the picture, shows the window
 * and registers a one-second callback. That callback reaches Timer1Timer, which counts up to
 * Duration, then closes the window and takes the callback off the timer. The callback holds only a
 * weak pointer, so the timer may outlive the window.
 */
#include "calprog/shell/Splash.h"

#include "calprog/shell/MultiTimer.h"

#include "common/components/VersInfo.h"
#include "platform/ui/CentredText.h"
#include "platform/ui/FormFont.h"
#include "platform/ui/Text.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>

namespace qyr::shell {

namespace {

constexpr int PictureWidth = 419;
constexpr int PictureHeight = 278;
const QColor LabelColour(240, 240, 240);

const char DevelopmentText[] =
    "DEVELOPMENT VERSION - This version is not for public release and may cause serious damage "
    "to your engine. Terminate this application immediately.";

bool SameTextAs(const std::string& text, const char* upper)
{
    // The whole text has to match, in either case: "dev" counts as "DEV", "DEV 2" does not.
    return QString::fromStdString(text).compare(QLatin1String(upper), Qt::CaseInsensitive) == 0;
}

// The version line as QLabel draws a line that fits, drawn from its face at the windows' size
// copied at the label's 16 pixels: a font engine of that size set up through fontconfig for
// this one line cost more than the rest of the splash. A line that wraps (the development
// notice) is QLabel's own.
class VersionLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const QFont face = ui::AtWindowsSize(font());
        const int pixels = font().pixelSize();
        // pixelSize() is -1 for a font set in points, as the development notice's is, so that text
        // goes to QLabel even where it would fit.
        if (pixels <= 0 || ui::CentredTextWidth(text(), face, pixels) > contentsRect().width()) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        // The pen follows the label's palette, so the colour the constructor sets there holds for
        // both ways of drawing.
        painter.setPen(QPen(
            palette().brush(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()),
            1));
        ui::DrawCentredText(painter, contentsRect(), text(), face, pixels);
    }
};

} // namespace

QPixmap TSplashForm::Picture()
{
    QPixmap picture(PictureWidth, PictureHeight);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, PictureWidth, 0);
    band.setColorAt(0, QColor(20, 40, 90));
    band.setColorAt(1, QColor(120, 20, 20));
    painter.fillRect(0, 70, PictureWidth, 110, band);
    // Drawn from the face at the windows' size copied at 72 pixels (see DrawCentredText).
    painter.setPen(LabelColour);
    ui::DrawCentredText(painter, QRect(0, 70, PictureWidth, 110), QStringLiteral("QYR"),
                        ui::AtWindowsSize(ui::InstalledFont("Arial Black")), 72);
    return picture;
}

TSplashForm::TSplashForm(QWidget* owner, MultiTimer& timer, VersionReader version)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("SplashForm");
    // close() frees the window, so it has to be created with new and not touched by its creator
    // after it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    // Calling an empty std::function throws, so a missing reader is replaced before the first use.
    if (!version) {
        version = [](const std::string& key) {
            components::TVersionInfo record;
            return record.GetKey(key);
        };
    }

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(0, 0, PictureWidth, PictureHeight);
    // Created after Image1, the label is stacked above it and covers the part of the picture it
    // lies on.
    auto* label = new VersionLabel(this);
    Label = label;
    Label->setObjectName("Label");
    QFont font = ui::InstalledFont("Arial Black");
    font.setPixelSize(16);
    Label->setFont(font);
    QPalette text = Label->palette();
    text.setColor(QPalette::WindowText, LabelColour);
    text.setColor(QPalette::Window, Qt::black);
    Label->setPalette(text);
    Label->setAlignment(Qt::AlignCenter);
    Label->setWordWrap(true);
    setFixedSize(PictureWidth, PictureHeight);

    Duration = 3;
    const std::string comments = version("Comments");
    if (SameTextAs(comments, "DEV")) {
        Label->setText(DevelopmentText);
        Label->setAutoFillBackground(true);
        // A point size replaces the pixel size in the font, which is how VersionLabel comes to
        // leave this text to QLabel's wrapping. The label holds its own copy of the font, so it
        // has to be set again.
        font.setPointSize(20);
        Label->setFont(font);
        Label->setGeometry(0, 0, PictureWidth, PictureHeight);
        Duration = 5;
    } else {
        const QPixmap picture = Picture();
        Image1->setPixmap(picture);
        Image1->setGeometry(0, 0, picture.width(), picture.height());
        setFixedSize(picture.size());
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            move((area.width() - picture.width()) / 2, (area.height() - picture.height()) / 2);
        }
        std::string line = "Version " + version("ProductVersion");
        if (SameTextAs(comments, "BETA"))
            line += " BETA";
        Label->setText(ui::ToQString(line));
        Label->setAutoFillBackground(true);
        // The line takes the bottom strip of the picture: with a height of 278 it starts at row
        // 255.
        Label->setGeometry(0, picture.height() - 23, picture.width(), 23);
    }
    show();
    // A splash freed some other way (the program ending) leaves no call behind.
    timer.Add(1000, MultiTimerId::Splash, 0,
              [self = QPointer<TSplashForm>(this)](MultiTimer& sender) {
                  if (self)
                      self->Timer1Timer(sender);
                  else
                      sender.Remove(MultiTimerId::Splash);
              });
}

void TSplashForm::Timer1Timer(MultiTimer& sender)
{
    ++elapsed_;
    // With a Duration of 3 the first two ticks return here and the third closes the window.
    if (elapsed_ < Duration)
        return;
    // Closing only schedules the deletion for the event loop, so this object still exists while
    // the callback is removed.
    close();
    sender.Remove(MultiTimerId::Splash);
}

} // namespace qyr::shell
