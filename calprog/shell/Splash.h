#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QLabel;

namespace qyr::ui {
class MultiTimer;
} // namespace qyr::ui

namespace qyr::shell {

using ui::MultiTimer;

// The splash shown on top of everything for a few seconds after the main window: the
// program's picture with its version, or the development warning for a development build.
// It counts the multi-timer's seconds and closes (freeing itself) when its time is up.
class TSplashForm : public QWidget
{
    Q_OBJECT

public:
    // A value of the program's version record by key; the record itself unless a test
    // gives another.
    using VersionReader = std::function<std::string(const std::string& key)>;

    TSplashForm(QWidget* owner, MultiTimer& timer, VersionReader version = {});

    // Seconds shown: 3, or 5 for a development build.
    int Duration = 3;
    int Elapsed() const { return elapsed_; }
    QLabel* Image1 = nullptr;
    QLabel* Label = nullptr;

    void Timer1Timer(MultiTimer& sender);

    // The stand-in for the picture resource "QYR".
    static QPixmap Picture();

private:
    int elapsed_ = 0;
};

} // namespace qyr::shell
