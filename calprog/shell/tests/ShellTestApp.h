#pragma once

// The program's application object, the UI thread's name and the message pump for a shell test
// binary, around the one application of the Qt test support (link qyr_qt_test_app).
#include "shell/QyrProApplication.h"

#include "model/Views.h"
#include "ui/MessagePump.h"
#include "ui/testsupport/QtTestApp.h"

namespace shelltest {

// One per binary, whichever of its files include this.
inline const bool kQtSetup = qyr::ui::test::AddQtTestSetup({
    [](int& argc, char** argv) -> QApplication* {
        return new qyr::shell::QyrProApplication(argc, argv);
    },
    [] {
        qyr::model::SetUiThread();
        qyr::ui::InstallMessagePump();
    },
    [] { qyr::ui::RemoveMessagePump(); },
});

} // namespace shelltest
