#pragma once

// The serial link as the logger windows call it: the operations of the link library with the
// arguments those windows pass. The program's own link is empty: InitComs reports failure and
// the rest do nothing, so no byte reaches a port. Tests put a link of their own in its place.
#include "platform/os/WindowMessages.h"

#include <cstdint>
#include <string>

namespace qyr::logmodel {

class CommsLib
{
public:
    virtual ~CommsLib() = default;
    // Non-zero: the link did not start.
    virtual int32_t InitComs(os::WindowHandle window, int32_t instance, const std::string& port,
                             int32_t baud, char parity, int32_t stopBits, int32_t dataBits,
                             const uint8_t* logHeader, int32_t slotCount, bool autoBaud);
    virtual void CloseComs() {}
    virtual int32_t AddFlagData(os::WindowHandle window, int32_t mask);
    virtual int32_t AddQuery(os::WindowHandle window, const uint8_t* data, int32_t key,
                             int32_t sendLength, int32_t replyLength);
    virtual int32_t AddCommandParameter(os::WindowHandle window, const uint8_t* frame, int32_t key);
    virtual int32_t Dump(os::WindowHandle window, int32_t selector, int32_t baud, int32_t option1,
                         int32_t option2);
    // The dump started again after a refused command, at another baud.
    virtual int32_t DumpWithParity(os::WindowHandle window, int32_t selector, int32_t baud,
                                   int32_t option1, int32_t option2);
    virtual void AbortDump() {}
    virtual int32_t SetTimeOut(int32_t milliseconds);
    virtual int32_t ISP(os::WindowHandle window, int32_t selector, int32_t blockCount, int32_t baud,
                        int32_t blockSize, const uint8_t* data);
};

// The link the windows use: the empty one unless a test set another (nullptr restores it).
CommsLib& Comms();
void SetComms(CommsLib* comms);

// What InitComs of the empty link answers.
inline constexpr int32_t CommsNotAvailable = 1;

} // namespace qyr::logmodel
