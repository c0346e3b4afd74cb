// The connection tests' application runs on the thread the model knows as its UI thread, with
// the message pump installed.
#include "calprog/model/Views.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/testsupport/QtTestApp.h"

namespace {

const bool kConnectionSetup = qyr::ui::test::AddQtTestSetup({
    {},
    [] {
        qyr::model::SetUiThread();
        qyr::ui::InstallMessagePump();
    },
    [] { qyr::ui::RemoveMessagePump(); },
});

} // namespace
