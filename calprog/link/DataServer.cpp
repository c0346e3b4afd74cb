/*
 * Turns a window's request for live values into calls on the link library's read table, reached
 * through the status window. The parameter variants accept only the online definition and build
 * the two-byte read frame from it; the frame variants pass on the caller's. Both end in Subscribe
 * or Unsubscribe, which turn the library's result codes into a bool and, for some of them, a
 * warning box. A recording logger is told of parameter readers only.
 */
#include "calprog/link/DataServer.h"

#include "calprog/link/LinkServices.h"
#include "calprog/link/StatusWnd.h"

#include "platform/os/MessageBox.h"
#include "seriallink/SerialLink.h"

#include <utility>

namespace qyr::link {
namespace {

constexpr char kCaption[] = "Qyr Pro";
constexpr char kLibraryFailure[] = "Comms library failure";
constexpr char kLibraryOverload[] = "Comms library overload -- cannot add parameter";

void Warn(const char* text)
{
    os::ShowMessage(text, kCaption, os::MsgIcon::Warning);
}

// The status window while its library is bound; every call of the facade needs one.
TStatusWnd* BoundLink()
{
    // Asked for at each call and not stored, so no pointer to a closed status window is kept.
    TStatusWnd* status = StatusWnd();
    return status && status->LibraryLoaded() ? status : nullptr;
}

} // namespace

const model::Ini<model::Stdcom>* OnlineDefinition(const MainWindowServices* main)
{
    return main && main->Online() ? main->OnlineCalibration().Definition() : nullptr;
}

DataServer::DataServer(MainWindowServices* main, std::function<PcLoggerReaders*()> logger)
    : main_(main), logger_(std::move(logger))
{}

// Null stands alike for no maker given, no logger at present and a logger that is not recording.
PcLoggerReaders* DataServer::RecordingLogger() const
{
    PcLoggerReaders* logger = logger_ ? logger_() : nullptr;
    return logger && logger->Active() ? logger : nullptr;
}

bool DataServer::Subscribe(os::WindowHandle window, const uint8_t* frame, int rateClass, int key)
{
    TStatusWnd* link = BoundLink();
    if (!link)
        return false;
    switch (link->AddReadParameter(window, frame, rateClass, key)) {
    case COMS_OK:
        return true;
    case COMS_BAD_READ_ADDRESS:
        Warn(kLibraryFailure);
        return false;
    case COMS_SUBSCRIBERS_FULL:
    case COMS_TABLE_FULL:
        Warn(kLibraryOverload);
        return false;
    default:
        // Port not open and the like: the caller goes on without values, and a dash of many
        // elements opened meanwhile does not raise a box per element.
        return false;
    }
}

bool DataServer::Unsubscribe(os::WindowHandle window, const uint8_t* frame, int rateClass, int key)
{
    TStatusWnd* link = BoundLink();
    // Without a link there is no table left to hold the subscription.
    if (!link)
        return false;
    // Unlike in Subscribe, every result other than COMS_OK raises the box here.
    if (link->ClearReadParameter(window, frame, rateClass, key) != COMS_OK) {
        Warn(kLibraryFailure);
        return false;
    }
    return true;
}

bool DataServer::AddReader(const model::Ini<model::Stdcom>* definition, os::WindowHandle window,
                           int parameter, int rateClass, int key)
{
    // Definitions are compared by address, so an equal copy of the online one is refused.
    if (!definition || definition != OnlineDefinition(main_))
        return false;
    // A parameter the definition lacks leaves the frame zero, which the library refuses.
    uint8_t frame[2] = {0, 0};
    if (const model::Param<model::Stdcom>* item = definition->GetParam(parameter))
        item->ReadCommand(frame);
    if (!Subscribe(window, frame, rateClass, key))
        return false;
    // Told only after the library has accepted, so a refused subscription is not counted as a
    // reader.
    if (PcLoggerReaders* logger = RecordingLogger())
        logger->AddReader(window, key, parameter);
    return true;
}

bool DataServer::RemoveReader(const model::Ini<model::Stdcom>* definition, os::WindowHandle window,
                              int parameter, int rateClass, int key)
{
    if (!definition || definition != OnlineDefinition(main_))
        return false;
    // Told before the library and whatever that answers, so the logger drops the reader even if
    // Unsubscribe fails.
    if (PcLoggerReaders* logger = RecordingLogger())
        logger->RemoveReader(window, key, parameter);
    uint8_t frame[2] = {0, 0};
    // Built the same way as in AddReader, so that the removal names the same frame as the
    // subscription.
    if (const model::Param<model::Stdcom>* item = definition->GetParam(parameter))
        item->ReadCommand(frame);
    return Unsubscribe(window, frame, rateClass, key);
}

bool DataServer::AddFrameReader(os::WindowHandle window, const uint8_t* frame, int rateClass,
                                int key)
{
    // There is no definition to compare with, so it is enough that one is online. The logger is
    // left out, since a raw frame carries no parameter index.
    if (!OnlineDefinition(main_))
        return false;
    return Subscribe(window, frame, rateClass, key);
}

bool DataServer::RemoveFrameReader(os::WindowHandle window, const uint8_t* frame, int rateClass,
                                   int key)
{
    if (!OnlineDefinition(main_))
        return false;
    return Unsubscribe(window, frame, rateClass, key);
}

} // namespace qyr::link
