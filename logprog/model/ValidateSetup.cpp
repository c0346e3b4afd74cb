/*
 * Finds a session's logger by trying known item types in a fixed order, where the first type found
 * decides.
 */
#include "logprog/model/ValidateSetup.h"

namespace qyr::logmodel {

using namespace loggerkind;

uint16_t DataFileKind(SessionHandle session)
{
    struct Search
    {
        uint16_t type;
        uint16_t kind;
    };
    // The order matters if a session holds several logger items: with both Sefa and Tufo, the
    // result is Sefa.
    static constexpr Search order[] = {{Sefa, Sefa}, {Wiko, Wiko},     {Yabe, Yabe},
                                       {Zoki, Zoki}, {ZokiL2, ZokiL2}, {ZokiS, ZokiS},
                                       {Jux, ZokiS}, {Tufo, Tufo}};
    for (const auto& s : order) {
        if (vlm::FindLocalType(s.type, 0, nullptr, session))
            return s.kind;
    }
    return 0;
}

bool IsLoggerSetup(SessionHandle session)
{
    static constexpr uint16_t order[] = {Sefa,   Wiko,  Yabe,   Zoki, Benchlog,
                                         ZokiL2, ZokiS, ZokiL1, Jux,  Tufo};
    // Wider than the list above: Benchlog and ZokiL1 count as setups too.
    for (uint16_t kind : order) {
        if (vlm::FindLocalType(kind, 0, nullptr, session))
            return true;
    }
    return false;
}

} // namespace qyr::logmodel
