#include "TMainFormLink.h"

#include "MultiTimer.h"
#include "TMainForm.h"

namespace qyr::shell {

static_assert(qyr::link::LinkTimerId::WakeUpPoll == MultiTimerId::WakeUpPoll,
              "the connection windows share the multi-timer's numbering");

TMainFormLink::TMainFormLink(TMainForm& form)
    : form_(form), registration_(qyr::link::MainWindow(), this)
{}

bool TMainFormLink::UsesUsb() const
{
    return form_.UsesUsb();
}

bool TMainFormLink::AutoBaud() const
{
    return form_.AutoBaud;
}

void TMainFormLink::SetEcuOffline(bool offline)
{
    form_.SetEcuOffline(offline);
}

void TMainFormLink::SaveDefaultTemplate()
{
    form_.SaveDefaultTemplate();
}

bool TMainFormLink::CloseCalibration(bool saveTemplate)
{
    return form_.CloseCalibration(saveTemplate);
}

void TMainFormLink::AddTimer(int interval, int id, std::function<void()> method)
{
    if (MultiTimer* timer = GlobalMultiTimer())
        timer->Add(interval, id, 0, [method = std::move(method)](MultiTimer&) { method(); });
}

void TMainFormLink::RemoveTimer(int id)
{
    if (MultiTimer* timer = GlobalMultiTimer())
        timer->Remove(id);
}

} // namespace qyr::shell
