#pragma once

// The editors' form tests: one QApplication for the program, screenshots, and modal forms
// answered by script through the dialog seam's hook.
#include "platform/ui/Dialogs.h"
#include "platform/ui/testsupport/QtTestApp.h"

#include <QString>

class QWidget;

using qyr::ui::test::WriteScreenshot;

// Answers every modal form run through ui::ExecModal while it lives.
class ScriptedModal
{
public:
    explicit ScriptedModal(qyr::ui::ModalHook hook);
    ~ScriptedModal();
    ScriptedModal(const ScriptedModal&) = delete;
    ScriptedModal& operator=(const ScriptedModal&) = delete;

private:
    qyr::ui::ModalHook previous;
};
