/*
 * Builds a fixed-size about box whose text lines lie over a drawn picture, and closes it on a
 * click or a key press. The constructor first turns the version sources and the platform record
 * into finished texts with MakeAboutTexts, then draws the picture, makes the labels and places
 * them at the heights from AboutLabelTops. Both of those functions work without any widget, so the
 * wording and the layout can be checked without a window. Whether there is an extra platform line
 * has to be decided alike for the label's visibility and for the layout.
 */
#include "calprog/shell/AboutWnd.h"

#include "common/components/VersInfo.h"
#include "platform/ui/FormFont.h"
#include "platform/ui/Text.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace qyr::shell {

namespace {

constexpr int PictureWidth = 420;
constexpr int PictureHeight = 270;
constexpr int LineSpacing = 15;
constexpr char WebAddress[] = "www.qyr.example";

// Goes through QString so that letters beyond ASCII are raised too; MakeAboutTexts uses it to
// compare without regard to case.
std::string Upper(const std::string& text)
{
    return ui::FromQString(ui::ToQString(text).toUpper());
}

// The returned reader keeps the bare pointer, so name must outlive it; the callers here pass
// string literals. The library's record is opened anew for each key asked.
VersionReader LibraryReader(const char* name)
{
    // A library that cannot be loaded gives empty texts, as one without a record does.
    return [name](const std::string& key) {
        components::TVersionInfo record;
        record.OpenFile(name);
        return record.GetKey(key);
    };
}

// Plain joining: a '%' in format would be shown as it stands. An empty value leaves the caption
// alone, such as "Velmora version: ".
std::string Printf(const char* format, const std::string& value)
{
    return std::string(format) + value;
}

} // namespace

// The defaults mean platform Other and no service pack, so MakeAboutTexts leaves both platform
// lines empty.
OsVersion CurrentOsVersion()
{
    return {};
}

AboutTexts MakeAboutTexts(const VersionReader& program, const VersionReader& velmora,
                          const VersionReader& coms, const OsVersion& os)
{
    AboutTexts texts;
    texts.version = "Version " + program("ProductVersion");
    const std::string comments = Upper(program("Comments"));
    // Upper has already raised the text, so "Beta" matches as well: product version 2.1 then reads
    // "Version 2.1 BETA". Any other comment adds nothing.
    if (comments == "BETA")
        texts.version += " BETA";
    else if (comments == "DEV")
        texts.version += " development";
    texts.release = Printf("Version: ", program("FileVersion"));
    texts.minimum = Printf("Minimum velmora version: ", program("Velmora Version Required"));
    texts.velmora = Printf("Velmora version: ", velmora("FileVersion"));
    texts.coms = Printf("QYRcoms version: ", coms("FileVersion"));
    switch (os.platform) {
    case OsVersion::Platform::Windows95:
        // The Windows 95 family packs its version into the high half of the build number, so just
        // the low 16 bits are shown: 0x040003B6 gives 950. The NT branch prints the number whole.
        texts.os = "OS: Windows 95, Version: " + std::to_string(os.major) + "." +
                   std::to_string(os.minor) + ", Build: " + std::to_string(os.build & 0xFFFF);
        break;
    case OsVersion::Platform::WindowsNT:
        texts.os = "OS: Windows NT, Version: " + std::to_string(os.major) + "." +
                   std::to_string(os.minor) + ", Build: " + std::to_string(os.build);
        break;
    case OsVersion::Platform::Other:
        break;
    }
    // Tested apart from the platform: a service pack text gives the extra line even where the OS
    // line is empty.
    if (!os.servicePack.empty())
        texts.osExtra = "Extra info: " + os.servicePack;
    return texts;
}

// Works upwards, each top taken from the one below it. A height of 270 without the extra line
// gives bottom 255, os 240, minimum 225, velmora 210, coms 195, release 180, web 162 and version
// 132. With the extra line, os and the tops above it move up by 15, so version is at 117.
AboutTops AboutLabelTops(int pictureHeight, bool osExtraShown)
{
    AboutTops tops{};
    tops.bottom = pictureHeight - LineSpacing;
    tops.osExtra = tops.bottom - LineSpacing;
    // Without an extra line os gets the same top as osExtra, which does no harm as long as that
    // label is hidden.
    tops.os = osExtraShown ? tops.osExtra - LineSpacing : tops.bottom - LineSpacing;
    tops.minimum = tops.os - LineSpacing;
    tops.velmora = tops.minimum - LineSpacing;
    tops.coms = tops.velmora - LineSpacing;
    tops.release = tops.coms - LineSpacing;
    // These two gaps are wider than LineSpacing; the 30 leaves room for the version line's
    // 24-pixel font.
    tops.web = tops.release - 18;
    tops.version = tops.web - 30;
    return tops;
}

QPixmap TAboutWnd::Picture()
{
    QPixmap picture(PictureWidth, PictureHeight);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, PictureHeight);
    sky.setColorAt(0, QColor(20, 40, 90));
    sky.setColorAt(1, QColor(10, 10, 30));
    painter.fillRect(picture.rect(), sky);
    QFont font("Arial Black");
    font.setPixelSize(56);
    painter.setFont(font);
    // A light red: the name must stand out against the dark sky, as the white lines below do.
    painter.setPen(QColor(255, 120, 100));
    // The name's box ends at 78, clear of the version label, whose highest top is 117 at this
    // picture height.
    painter.drawText(QRect(0, 8, PictureWidth, 70), Qt::AlignCenter, "QYR PRO");
    return picture;
}

// The program source is left empty on purpose; the other constructor fills it in.
TAboutWnd::TAboutWnd(QWidget* owner)
    : TAboutWnd(owner, Sources{{}, LibraryReader("Velmora.dll"), LibraryReader("QYRCOMS.DLL")})
{}

TAboutWnd::TAboutWnd(QWidget* owner, Sources sources)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::WindowStaysOnTopHint)
{
    setObjectName("AboutWnd");
    // Calling an empty std::function throws, so a missing program reader is replaced before
    // MakeAboutTexts runs. The velmora and coms readers get no such default and must be given.
    if (!sources.program) {
        sources.program = [](const std::string& key) {
            components::TVersionInfo record;
            return record.GetKey(key);
        };
    }
    const AboutTexts texts =
        MakeAboutTexts(sources.program, sources.velmora, sources.coms, sources.os);

    const QPixmap picture = Picture();
    // Made before the text labels: later siblings are stacked above earlier ones, so the texts lie
    // over the picture.
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(picture);
    Image1->setGeometry(0, 0, picture.width(), picture.height());
    Image1->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto makeLabel = [&](const char* name, const std::string& text) {
        auto* label = new QLabel(ui::ToQString(text), this);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setFont(ui::FormFont(QStringLiteral("Arial")));
        QPalette white = label->palette();
        white.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(white);
        // Clicks go through to the window, which closes.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        return label;
    };
    VersionLabel = makeLabel("VersionLabel", texts.version);
    QFont big("Arial");
    big.setPixelSize(24);
    big.setItalic(true);
    // Replaces the font from makeLabel and must come before place, which takes the label's height
    // from its size hint.
    VersionLabel->setFont(big);
    WebLabel = makeLabel("WebLabel", WebAddress);
    ReleaseLabel = makeLabel("ReleaseLabel", texts.release);
    ComsLabel = makeLabel("ComsLabel", texts.coms);
    VelmoraLabel = makeLabel("VelmoraLabel", texts.velmora);
    MinimumLabel = makeLabel("MinimumLabel", texts.minimum);
    OsLabel = makeLabel("OsLabel", texts.os);
    OsExtraLabel = makeLabel("OsExtraLabel", texts.osExtra);
    OsExtraLabel->setVisible(!texts.osExtra.empty());
    BottomLabel = makeLabel("BottomLabel", "");
    BottomLabel->hide();
    PhoneLabel = makeLabel("PhoneLabel", "");
    PhoneLabel->hide();

    setWindowTitle("About QyrPro");
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // The window is exactly as large as the picture, and the centring below relies on this size.
    setFixedSize(picture.size());

    const AboutTops tops = AboutLabelTops(picture.height(), !texts.osExtra.empty());
    const int labelWidth = picture.width() - 1;
    auto place = [labelWidth](QLabel* label, int top) {
        label->setGeometry(0, top, labelWidth, label->sizeHint().height());
    };
    place(BottomLabel, tops.bottom);
    place(OsExtraLabel, tops.osExtra);
    place(OsLabel, tops.os);
    place(MinimumLabel, tops.minimum);
    place(VelmoraLabel, tops.velmora);
    place(ComsLabel, tops.coms);
    place(ReleaseLabel, tops.release);
    place(WebLabel, tops.web);
    place(VersionLabel, tops.version);

    // Without a screen the position is left to the window system. On a 1920 by 1080 screen at the
    // origin the 420 by 270 window goes to 750, 405.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

void TAboutWnd::FormClick()
{
    close();
}

void TAboutWnd::Image1Click()
{
    close();
}

void TAboutWnd::FormKeyPress()
{
    close();
}

void TAboutWnd::mousePressEvent(QMouseEvent* event)
{
    // The labels and the picture let clicks through: every click is the form's.
    FormClick();
    event->accept();
}

// QDialog's own handling of Escape and Enter is bypassed; they close the window like any other
// key, and so does a modifier pressed alone.
void TAboutWnd::keyPressEvent(QKeyEvent* event)
{
    FormKeyPress();
    event->accept();
}

} // namespace qyr::shell
