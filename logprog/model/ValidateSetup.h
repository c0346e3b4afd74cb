#pragma once

// Which logger a data file or a logger setup belongs to: the type of the logger item found
// below the session's current block (normally the root). Both leave the cursor on the item
// they found.
#include "logprog/model/VelmoraImport.h"

#include <cstdint>

namespace qyr::logmodel {

// Logger kinds (the item type of a session's logger item).
namespace loggerkind {
inline constexpr uint16_t Sefa = 1;
inline constexpr uint16_t Yabe = 2;
inline constexpr uint16_t Zoki = 3;
inline constexpr uint16_t Wiko = 7;
inline constexpr uint16_t Benchlog = 8;
inline constexpr uint16_t Ruvo = 10;
inline constexpr uint16_t ZokiL2 = 12;
inline constexpr uint16_t Xune = 14;
inline constexpr uint16_t ZokiL1 = 15;
inline constexpr uint16_t ZokiS = 16;
inline constexpr uint16_t Jux = 18;
inline constexpr uint16_t Hulm = 20;
inline constexpr uint16_t Tufo = 21;
} // namespace loggerkind

// The logger kind of a data file, 0 when it has none; kinds 16 and 18 both give 16, and
// 8, 14 and 15 are no data-file kinds.
uint16_t DataFileKind(SessionHandle session);
// Whether the session holds a logger setup item of a kind the setup editor knows.
bool IsLoggerSetup(SessionHandle session);

} // namespace qyr::logmodel
