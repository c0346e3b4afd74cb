/*
 * Builds the black splash window, with yellow labels under the program's picture. The constructor
 * creates the labels and sets their fonts and colours, then calls FormCreate, which sizes
 * everything from the picture, fills in the version text from the program's version record and
 * centres the window on the primary screen. FormCreate needs the labels and the version font in
 * place, because it measures that font to stack the lines.
 */
#include "logprog/shell/VornSplash.h"

#include "logprog/shell/Vorn99Layout.h"
#include "logprog/shell/Vorn99Pictures.h"

#include "common/components/VersInfo.h"
#include "platform/ui/FormFont.h"
#include "platform/ui/Text.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace qyr::logshell {

namespace {

// The label belongs to parent, which deletes it.
QLabel* YellowLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xFF, 0xFF, 0x00));
    label->setPalette(palette);
    return label;
}

} // namespace

TVornSplash::TVornSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TVornSplash"));
    setWindowTitle(QStringLiteral("Qyr Log"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);

    Picture = new QLabel(this);
    Picture->setObjectName(QStringLiteral("Picture"));
    Version = YellowLabel(this, "Version");
    // Bookman Old Style, or one of fontconfig's metric-compatible stand-ins for it, where
    // installed.
    QFont font =
        ui::InstalledFont(QStringLiteral("Bookman Old Style"),
                          {"ITC Bookman", "URW Bookman", "URW Bookman L", "TeX Gyre Bonum"});
    // Pixels rather than points, so the height does not follow the screen's DPI.
    font.setPixelSize(16);
    font.setBold(true);
    Version->setFont(font);
    Notice = YellowLabel(this, "Notice");
    Notice->setText(QStringLiteral("Copyright Qyr Engineering. All rights reserved."));
    FormCreate();
}

void TVornSplash::FormCreate()
{
    const QPixmap picture = SplashPicture();
    Picture->setPixmap(picture);
    Picture->setGeometry(0, 0, picture.width(), picture.height());
    const int versionHeight = QFontMetrics(Version->font()).height();
    Version->setGeometry(0, picture.height(), picture.width(), versionHeight);
    // The strip under the picture is 35 pixels high: with a version line of 19, the notice starts
    // 20 below the picture and gets the remaining 15.
    Notice->setGeometry(0, picture.height() + versionHeight + 1, picture.width(),
                        35 - versionHeight - 1);
    setFixedSize(picture.width(), picture.height() + 35);

    components::TVersionInfo info;
    Version->setText(
        ui::ToQString(SplashVersionText(info.GetIndexKey(8), info.GetKey("Comments"))));

    // Without a primary screen the window is left unplaced.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

} // namespace qyr::logshell
