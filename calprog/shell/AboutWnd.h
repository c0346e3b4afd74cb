#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QLabel;

namespace qyr::shell {

// What the platform says of itself. The about box names only the two Windows families; any
// other platform, this one included, gives no OS line.
struct OsVersion
{
    enum class Platform
    {
        Windows95,
        WindowsNT,
        Other,
    } platform = Platform::Other;
    int major = 0;
    int minor = 0;
    uint32_t build = 0;
    std::string servicePack;
};
OsVersion CurrentOsVersion();

// A version record's value by key.
using VersionReader = std::function<std::string(const std::string& key)>;

// The about box's lines: the program's record, the structured-file library's and the serial
// link library's, and the platform.
struct AboutTexts
{
    std::string version;
    std::string release;
    std::string minimum;
    std::string velmora;
    std::string coms;
    std::string os;
    std::string osExtra; // empty: no extra line
};
AboutTexts MakeAboutTexts(const VersionReader& program, const VersionReader& velmora,
                          const VersionReader& coms, const OsVersion& os);

// The labels' tops, placed from the bottom of the picture up.
struct AboutTops
{
    int bottom, osExtra, os, minimum, velmora, coms, release, web, version;
};
AboutTops AboutLabelTops(int pictureHeight, bool osExtraShown);

// Help > About: the program's picture with its version, the libraries' versions and the
// platform over it. A click or a key closes it.
class TAboutWnd : public QDialog
{
    Q_OBJECT

public:
    // Where the lines come from; the running program, the libraries loaded by name and this
    // platform unless a test gives others.
    struct Sources
    {
        VersionReader program;
        VersionReader velmora;
        VersionReader coms;
        OsVersion os = CurrentOsVersion();
    };

    explicit TAboutWnd(QWidget* owner);
    TAboutWnd(QWidget* owner, Sources sources);

    // The stand-in for the picture resource "QYRABOUT".
    static QPixmap Picture();

    QLabel* Image1 = nullptr;
    QLabel* VersionLabel = nullptr;
    QLabel* WebLabel = nullptr;
    QLabel* ReleaseLabel = nullptr;
    QLabel* ComsLabel = nullptr;
    QLabel* VelmoraLabel = nullptr;
    QLabel* MinimumLabel = nullptr;
    QLabel* OsLabel = nullptr;
    QLabel* OsExtraLabel = nullptr;
    QLabel* BottomLabel = nullptr;
    QLabel* PhoneLabel = nullptr;

    void FormClick();
    void Image1Click();
    void FormKeyPress();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace qyr::shell
