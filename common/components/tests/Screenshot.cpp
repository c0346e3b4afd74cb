#include "common/components/tests/Screenshot.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

void WriteScreenshot(QWidget& widget, const QString& name)
{
    // Scroll bars come and go through posted events: let them settle first.
    QApplication::processEvents();
    const QString path = QDir::current().filePath(name + ".png");
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}
