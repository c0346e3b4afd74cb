// Arbitrary bytes as a Sagem CAN setup file (.cst): a refused file changes nothing; an accepted
// one names only parameters of its list, reads back the same after it is written, fills the CAN
// grid and builds a whole Zoki S logger setup in a session.
#include "fuzz/AsanOptions.h"
#include "logprog/setup/SagemSetup.h"
#include "logprog/setup/SetupModel.h"

#include <cstdio>
#include <cstdlib>

using namespace qyr::logsetup;
namespace vlm = qyr::logmodel::vlm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool loaded = qyr::logmodel::LoadVelmora();
    if (!loaded) {
        std::fprintf(stderr, "cst_file: cannot load the structured-file library\n");
        std::abort();
    }
    CstSetup setup;
    setup.sourceFileName = "untouched";
    if (!ParseCst({data, size}, setup)) {
        if (setup.sourceFileName != "untouched" || !setup.params.empty())
            std::abort();
        return 0;
    }
    for (const CANSlot& slot : setup.Slots)
        if (slot.ParamIndex < -1 || slot.ParamIndex >= int32_t(setup.params.size()))
            std::abort();
    const std::vector<uint8_t> written = CstBytes(setup);
    CstSetup again;
    if (!ParseCst(written, again) || again.Slots != setup.Slots || CstBytes(again) != written)
        std::abort();

    SagemSetup editor;
    editor.Load(std::move(setup));
    for (int s = 1; s <= CANSlotCount; ++s)
        for (int c = cancol::Port; c <= cancol::Rate; ++c)
            editor.CANCell(s, c);
    SessionHandle session = -2;
    if (!vlm::NewSession(session))
        std::abort();
    std::string error;
    editor.BuildLoggerSetup(session, &error);
    // Built or not, the setup holds the logger with its 138 inputs once the inputs were made.
    if (vlm::GotoRoot(session) && vlm::OpenItem(logger::ZokiS, 0, session) &&
        vlm::GetItemCount(item::Input, session) != ZokiSInputCount)
        std::abort();
    vlm::CloseSession(session);
    return 0;
}
