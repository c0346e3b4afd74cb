#pragma once

namespace qyr::logsetup {

// The caption of the setup editors' message boxes: the program's name, as its other boxes say.
inline constexpr char BoxCaption[] = "QyrLog";

} // namespace qyr::logsetup
