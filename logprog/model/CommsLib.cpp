/*
 * Supplies the do-nothing answers of the base link and holds the link that Comms() hands out.
 * InitComs alone returns a non-zero value, which tells a caller that no link started.
 */
#include "logprog/model/CommsLib.h"

namespace qyr::logmodel {

int32_t CommsLib::InitComs(os::WindowHandle, int32_t, const std::string&, int32_t, char, int32_t,
                           int32_t, const uint8_t*, int32_t, bool)
{
    return CommsNotAvailable;
}

int32_t CommsLib::AddFlagData(os::WindowHandle, int32_t)
{
    return 0;
}

int32_t CommsLib::AddQuery(os::WindowHandle, const uint8_t*, int32_t, int32_t, int32_t)
{
    return 0;
}

int32_t CommsLib::AddCommandParameter(os::WindowHandle, const uint8_t*, int32_t)
{
    return 0;
}

int32_t CommsLib::Dump(os::WindowHandle, int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}

int32_t CommsLib::DumpWithParity(os::WindowHandle, int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}

int32_t CommsLib::SetTimeOut(int32_t)
{
    return 0;
}

int32_t CommsLib::ISP(os::WindowHandle, int32_t, int32_t, int32_t, int32_t, const uint8_t*)
{
    return 0;
}

namespace {

// Not owned: a link passed to SetComms must outlive its use here, or be replaced with nullptr
// before it is destroyed.
CommsLib* current = nullptr;

} // namespace

CommsLib& Comms()
{
    // Made on the first call and kept until the program ends, so references to it stay valid.
    static CommsLib empty;
    return current ? *current : empty;
}

void SetComms(CommsLib* comms)
{
    current = comms;
}

} // namespace qyr::logmodel
