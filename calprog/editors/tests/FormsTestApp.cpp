#include "FormsTestApp.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

void WriteScreenshot(QWidget& widget, const QString& name)
{
    const QString path = QDir::current().filePath(name + ".png");
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

ScriptedModal::ScriptedModal(qyr::ui::ModalHook hook)
    : previous(qyr::ui::SetModalHook(std::move(hook)))
{}

ScriptedModal::~ScriptedModal()
{
    qyr::ui::SetModalHook(std::move(previous));
}
