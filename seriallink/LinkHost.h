#pragma once

#include "seriallink/LinkJobs.h"
#include "seriallink/SerialLink.h"

#include <cstdint>

namespace qyr::link {

// What the core needs from its surroundings; every call returns at once (no waiting I/O).
class LinkHost
{
public:
    virtual ~LinkHost() = default;
    // False when the message could not be queued (the receiver is gone).
    virtual bool Post(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) = 0;
    // The same for a message that hands a memory block over (os::PostBlockMessage); false when
    // it could not be posted, and the block is then still the caller's.
    virtual bool PostBlock(WindowHandle window, uint32_t message, WParam wParam, void* block) = 0;
    virtual uint32_t TakeLineErrors() = 0;
    virtual void Purge() = 0;
    // SetBaudRate's effect on the port and the stored rate; COMS_OK on success. Restoring
    // takes any rate the link can be opened with, also those SetBaudRate refuses.
    virtual int32_t ApplyBaudRate(uint32_t baud, bool restoring = false) = 0;
    // SetParity's effect on the port.
    virtual int32_t ApplyParity(char letter) = 0;
    // A message box of the library's own, shown once the lock is let go.
    virtual void ShowBox(const char* text, const char* caption) = 0;
};

} // namespace qyr::link
