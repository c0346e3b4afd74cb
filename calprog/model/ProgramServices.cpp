#include "calprog/model/ProgramServices.h"

namespace qyr::model {

namespace {

ProgramServices* installed = nullptr;

} // namespace

ProgramServices& Services()
{
    // Code that runs without a program or a test of its own (tools, benchmarks) still finds
    // services; they start as the program's do.
    static ProgramServices fallback;
    return installed ? *installed : fallback;
}

ServicesScope::ServicesScope(ProgramServices& services) : previous_(installed)
{
    installed = &services;
}

ServicesScope::~ServicesScope()
{
    installed = previous_;
}

} // namespace qyr::model
