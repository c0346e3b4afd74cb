/*
 * Builds the about dialog in two steps: the constructor creates the child widgets and connects the
 * button, then FormCreate places them below the picture and fills in the texts. Positions and the
 * fixed window size derive from the picture's size and the font height, so the picture is loaded
 * before anything is placed. Version, release and comment texts come from TVersionInfo, while the
 * library version arrives through the constructor and is kept for FormCreate.
 */
#include "logprog/shell/About.h"

#include "logprog/shell/Vorn99Layout.h"
#include "logprog/shell/Vorn99Pictures.h"

#include "common/components/VersInfo.h"
#include "platform/ui/Text.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSysInfo>

namespace qyr::logshell {

namespace {

// The parent owns the label, so callers do not delete it. The colour goes on WindowText, the
// palette role a QLabel draws its text with.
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

std::string OperatingSystemText()
{
    return "Operating System: " + QSysInfo::prettyProductName().toStdString();
}

TAboutBox::TAboutBox(double velmoraVersion, QWidget* parent)
    : QDialog(parent, Qt::Tool), velmoraVersion_(velmoraVersion)
{
    setObjectName(QStringLiteral("TAboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);

    Picture = new QLabel(this);
    Picture->setObjectName(QStringLiteral("Picture"));
    Version = YellowLabel(this, "Version");
    RelInfo = YellowLabel(this, "RelInfo");
    EVer = YellowLabel(this, "EVer");
    MinEVer = YellowLabel(this, "MinEVer");
    Notice = YellowLabel(this, "Notice");
    Notice->setText(QStringLiteral("Copyright Qyr Engineering. All rights reserved."));
    OSType = YellowLabel(this, "OSType");
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    // FormCreate dereferences every widget pointer, so it has to follow the creation of all of
    // them.
    FormCreate();
}

void TAboutBox::FormCreate()
{
    const QPixmap picture = SplashPicture();
    Picture->setPixmap(picture);
    Picture->setGeometry(0, 0, picture.width(), picture.height());
    const int line = fontMetrics().height();
    int y = picture.height();
    Version->setGeometry(0, y, picture.width(), line);
    y += line + 5;
    for (QLabel* label : {RelInfo, EVer, MinEVer, Notice, OSType}) {
        label->setGeometry(0, y, picture.width(), line);
        y += line + 2;
    }
    OKButton->adjustSize();
    OKButton->move((picture.width() - OKButton->width()) / 2, y + 9);
    // QRect::bottom() is top + height - 1. For a picture height H, a 16 pixel line and a 25 pixel
    // button, y ends at H + 111, the button's bottom is H + 144, and H + 152 wins over H + 148;
    // smaller fonts get the H + 148 minimum.
    setFixedSize(picture.width(),
                 std::max(picture.height() + 148, OKButton->geometry().bottom() + 8));

    components::TVersionInfo info;
    Version->setText(ui::ToQString(AboutVersionText(info.GetIndexKey(8), info.GetKey("Comments"))));
    EVer->setText(ui::ToQString(VelmoraVersionText(velmoraVersion_)));
    MinEVer->setText(ui::ToQString(MinimumVelmoraText()));
    ShowReleaseInfo();
    ShowOperatingSystem();
}

void TAboutBox::ShowReleaseInfo()
{
    components::TVersionInfo info;
    RelInfo->setText(ui::ToQString(ReleaseInfoText(info.GetIndexKey(3), info.GetKey("Comments"))));
}

void TAboutBox::ShowOperatingSystem()
{
    OSType->setText(ui::ToQString(OperatingSystemText()));
}

} // namespace qyr::logshell
