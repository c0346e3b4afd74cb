#pragma once

// The one application object of a Qt test program: made before its first test, on the
// offscreen platform unless the environment names another, and freed after its last. Link
// the object library qyr_qt_test_app; a program that needs more around the application (its
// own application class, the UI thread's name, the message pump) adds it with AddQtTestSetup
// from a static initialiser in one of its files.
#include <QApplication>
#include <QString>

#include <functional>

namespace qyr::ui::test {

struct QtTestSetup
{
    // Makes the application; empty for a plain QApplication. The last one given wins.
    std::function<QApplication*(int& argc, char** argv)> make;
    // Run in the order added once the application exists, and undone in reverse before it goes.
    std::function<void()> start;
    std::function<void()> end;
};

// Returns true, so that it can initialise a namespace-scope constant.
bool AddQtTestSetup(QtTestSetup setup);

// Writes the widget as it looks into <name>.png in the test's working folder, for a person to
// look at; a failed write fails the test.
void WriteScreenshot(QWidget& widget, const QString& name);

} // namespace qyr::ui::test
