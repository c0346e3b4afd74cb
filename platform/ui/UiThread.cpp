#include "UiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace qyr::ui {

bool IsUiThread()
{
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void CallOnUiThread(const std::function<void()>& job)
{
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        job();
        return;
    }
    QMetaObject::invokeMethod(app, [&job] { job(); }, Qt::BlockingQueuedConnection);
}

} // namespace qyr::ui
