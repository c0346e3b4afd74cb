#pragma once

// The program's application object, the UI thread's name and the message pump for a shell test
// binary, around the one application of the Qt test support (link qyr_qt_test_app).
#include "calprog/shell/QyrProApplication.h"

#include "calprog/model/Views.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/testsupport/QtTestApp.h"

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
