#pragma once

// The about box: picture, version, release, the structured-file library's version and the
// required one, the notice and the operating system, yellow on black.
#include <QDialog>

#include <string>

class QLabel;
class QPushButton;

namespace qyr::logshell {

class TAboutBox : public QDialog
{
public:
    // velmoraVersion: the loaded structured-file library's version.
    explicit TAboutBox(double velmoraVersion, QWidget* parent = nullptr);

    QLabel* Picture = nullptr;
    QLabel* Version = nullptr;
    QLabel* RelInfo = nullptr;
    QLabel* EVer = nullptr;
    QLabel* MinEVer = nullptr;
    QLabel* Notice = nullptr;
    QLabel* OSType = nullptr;
    QPushButton* OKButton = nullptr;

    void FormCreate();
    void ShowReleaseInfo();
    void ShowOperatingSystem();

private:
    double velmoraVersion_;
};

// "Operating System: " and the system's name and version as Qt reports them.
std::string OperatingSystemText();

} // namespace qyr::logshell
