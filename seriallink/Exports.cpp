// The library's exported functions: plain C over the one link of the process. The same file
// builds the current and the legacy library; QYR_LINK_LEGACY picks the rules and leaves out
// the functions the legacy build lacks.

#include "seriallink/ComsLink.h"
#include "seriallink/SerialLink.h"

using qyr::link::ComsLink;
using qyr::os::WindowHandle;

namespace {

#if QYR_LINK_LEGACY
// A reference to one rule set, fixed at compile time: a built library follows the same rules for
// its whole life, and nothing here can switch them while it runs.
constexpr const qyr::link::LinkRules& kRules = qyr::link::kLegacyRules;
#else
constexpr const qyr::link::LinkRules& kRules = qyr::link::kCurrentRules;
#endif

// Gives each export the same link. As a function-local static it is built by the first call, not
// while the library loads, and the language makes callers that race for that first call wait until
// it is ready.
ComsLink& Link()
{
    static ComsLink link(kRules);
    return link;
}

} // namespace

extern "C" {

// The exports have C linkage, so no two may share a name and differ only in their parameters: a
// variant needs its own name, as Dump and DumpWithParity have.
int32_t InitComs(WindowHandle owner, int32_t word, const char* port, int32_t baud, int32_t parity,
                 int32_t stopBits, int32_t dataBits, const uint8_t* logHeader, int32_t slotCount,
                 int32_t autoBaud)
{
    return Link().InitComs(owner, word, port, baud, parity, stopBits, dataBits, logHeader,
                           slotCount, autoBaud);
}

void CloseComs(void)
{
    Link().CloseComs();
}

int32_t PauseComs(void)
{
    return Link().PauseComs();
}

int32_t RestartComs(void)
{
    return Link().RestartComs();
}

void HaltRead(void)
{
    Link().HaltRead();
}

void ContinueRead(void)
{
    Link().ContinueRead();
}

int32_t SetTimeOut(int32_t milliseconds)
{
    return Link().SetTimeOut(milliseconds);
}

int32_t SetBaudRate(int32_t baud)
{
    return Link().SetBaudRate(baud);
}

int32_t GetBaudRate(void)
{
    return Link().GetBaudRate();
}

int32_t SetData(int32_t dataBits)
{
    return Link().SetData(dataBits);
}

int32_t SetParity(int32_t parity)
{
    return Link().SetParity(parity);
}

int32_t SetStop(int32_t stopBits)
{
    return Link().SetStop(stopBits);
}

int32_t GetCommandCount(void)
{
    return Link().GetCommandCount();
}

// LinkCore hands the key back with each WM_LIVEVALUE message, so one window can tell several
// parameters apart by it.
int32_t AddReadParameter(WindowHandle window, const uint8_t* frame, int32_t rateClass, int32_t key)
{
    return Link().AddReadParameter(window, frame, rateClass, key);
}

int32_t ClearReadParameter(WindowHandle window, const uint8_t* frame, int32_t rateClass,
                           int32_t key)
{
    return Link().ClearReadParameter(window, frame, rateClass, key);
}

int32_t AddCommandParameter(WindowHandle window, const uint8_t* frame, int32_t key)
{
    return Link().AddCommandParameter(window, frame, key);
}

int32_t ClearCommandParameter(const uint8_t* frame, int32_t key)
{
    return Link().ClearCommandParameter(frame, key);
}

int32_t AddQuery(WindowHandle window, const uint8_t* data, int32_t key, int32_t sendLength,
                 int32_t replyLength)
{
    return Link().AddQuery(window, data, key, sendLength, replyLength);
}

int32_t AddFlagData(WindowHandle window, int32_t mask)
{
    return Link().AddFlagData(window, mask);
}

int32_t ClearFlagData(WindowHandle window, int32_t mask)
{
    return Link().ClearFlagData(window, mask);
}

int32_t SetLog(const uint8_t* header, int32_t slotCount)
{
    return Link().SetLog(header, slotCount);
}

int32_t Dump(WindowHandle window, int32_t selector, int32_t baud, int32_t option1, int32_t option2)
{
    return Link().Dump(window, selector, baud, option1, option2, false);
}

// Differs from Dump just in the last argument, true here and false there, so a change to the
// arguments of one belongs in both.
int32_t DumpWithParity(WindowHandle window, int32_t selector, int32_t baud, int32_t option1,
                       int32_t option2)
{
    return Link().Dump(window, selector, baud, option1, option2, true);
}

void AbortDump(void)
{
    Link().AbortDump();
}

// IspJob keeps the data pointer and reads each block from it when the ECU asks, so the caller's
// blockCount times blockSize bytes must stay in place until programming has ended, not just until
// this call returns.
int32_t ISP(WindowHandle window, int32_t selector, int32_t blockCount, int32_t baud,
            int32_t blockSize, const uint8_t* data)
{
    return Link().ISP(window, selector, blockCount, baud, blockSize, data);
}

int32_t AddPotBox(WindowHandle window)
{
    return Link().AddPotBox(window);
}

int32_t DelPotBox(WindowHandle window)
{
    return Link().DelPotBox(window);
}

#if !QYR_LINK_LEGACY

// From here to the closing #endif the names exist in the current build alone, so a program that
// loads either library by name has to cope with their absence.
int32_t SetBigEndian(int32_t bigEndian)
{
    return Link().SetBigEndian(bigEndian);
}

int32_t AddComOk(const uint8_t* frame)
{
    return Link().AddComOk(frame);
}

void ClearComOk(void)
{
    Link().ClearComOk();
}

void ExitDump(void)
{
    Link().ExitDump();
}

#endif
}
