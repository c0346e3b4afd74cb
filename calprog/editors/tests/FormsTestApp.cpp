/*
 * Installs a scripted modal hook on construction and puts the hook it displaced back on
 * destruction.
 */
#include "calprog/editors/tests/FormsTestApp.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

ScriptedModal::ScriptedModal(qyr::ui::ModalHook hook)
    : previous(qyr::ui::SetModalHook(std::move(hook)))
{}

ScriptedModal::~ScriptedModal()
{
    qyr::ui::SetModalHook(std::move(previous));
}
