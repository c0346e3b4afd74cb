#pragma once

// The parameter window lives with the other set-up windows; the shell's callers keep its name.
#include "calprog/setup/TParamForm.h"

namespace qyr::shell {
using qyr::setup::TParamForm;
namespace ParamDisplay = qyr::setup::ParamDisplay;
} // namespace qyr::shell
