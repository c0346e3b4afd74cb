// Arbitrary bytes as a Sagem parameter definition file: a refused file leaves the list empty;
// an accepted one has a parameter per line with a multiplier that is never 0, fills the
// editor's grids in both displays and survives a round trip through a CAN setup file.
#include "fuzz/AsanOptions.h"
#include "logprog/setup/SagemSetup.h"

#include <cstdlib>
#include <string_view>

using namespace qyr::logsetup;

namespace {

// The CAN setup file keeps texts up to their first NUL.
std::string Cut(const std::string& text)
{
    return text.substr(0, text.find('\0'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SagemParamList list(1);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!ParseParameterFile(text, list)) {
        if (!list.empty())
            std::abort();
        return 0;
    }
    if (list.empty())
        std::abort();
    for (const TSagemInputs& p : list)
        if (p.Multiplier == 0)
            std::abort();

    CstSetup setup;
    setup.params = list;
    setup.sourceFileName = "fuzz.txt";
    SagemSetup editor;
    editor.Load(setup);
    for (int k = 0; k < int(list.size()) && k < CANSlotCount; ++k)
        if (editor.ChooseParameter(k + 1, k) != 0)
            std::abort();
    for (bool alias : {false, true}) {
        editor.SetAlias(alias);
        for (int g = 0; g < int(editor.GroupList().size()); ++g) {
            editor.SetGroupIndex(g);
            for (int p : editor.Listed())
                if (editor.ParameterCells(p).size() != 9)
                    std::abort();
        }
        if (editor.OutputNames().size() != size_t(CANSlotCount))
            std::abort();
    }
    CstSetup back;
    if (!ParseCst(CstBytes(editor.Data()), back) || back.params.size() != list.size() ||
        back.Slots != editor.Data().Slots)
        std::abort();
    for (size_t k = 0; k < list.size(); ++k)
        if (back.params[k].Name != Cut(list[k].Name) ||
            back.params[k].AliasName != Cut(list[k].AliasName) ||
            back.params[k].AddressLow != list[k].AddressLow)
            std::abort();
    return 0;
}
