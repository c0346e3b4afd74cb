#pragma once

#include <QString>

class QWidget;

// Writes the widget as it looks into <name>.png in the test's working folder, so a person can
// look at it; fails the test when the file cannot be written.
void WriteScreenshot(QWidget& widget, const QString& name);
