#include "LinkServices.h"

#include "model/Views.h"
#include "os/WindowMessages.h"
#include "ui/MessagePump.h"

#include <chrono>

namespace qyr::link {

MainWindowServices*& MainWindow()
{
    static MainWindowServices* services = nullptr;
    return services;
}

bool MainWindowServices::WaitForCommandQueue()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        ui::DrainPostedMessages();
        const model::LinkWindow* link = model::CommsForm();
        if (!link || link->OutstandingCommands() == 0)
            return link != nullptr;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        os::WaitForMessage(0, std::chrono::milliseconds(20));
    }
}

} // namespace qyr::link
