#pragma once

// The program's application object, the UI thread's name and the message pump for a shell test
// binary: made once before its first test and removed after its last.
#include "shell/QyrProApplication.h"

#include "model/Views.h"
#include "ui/MessagePump.h"

#include <gtest/gtest.h>

namespace shelltest {

class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "calprog_shell_tests";
        static char* argv[] = {name, nullptr};
        app_ = new qyr::shell::QyrProApplication(argc, argv);
        qyr::model::SetUiThread();
        qyr::ui::InstallMessagePump();
    }
    void TearDown() override
    {
        qyr::ui::RemoveMessagePump();
        delete app_;
    }

private:
    qyr::shell::QyrProApplication* app_ = nullptr;
};

// One per binary, whichever of its files include this.
inline ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace shelltest
