// The widget tests' signal spies on OnFocusControl carry key events.
#include "platform/ui/testsupport/QtTestApp.h"

#include <QKeyEvent>

namespace {

const bool kKeyEvents =
    qyr::ui::test::AddQtTestSetup({{}, [] { qRegisterMetaType<QKeyEvent*>(); }, {}});

} // namespace
