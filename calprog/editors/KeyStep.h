#pragma once

// The step of the + and - keys on one cell, the same in every map and table window: n raw
// units (+-1, +-10 with Ctrl) with "Fine Adjust" ticked, else about 2% of the cell's value
// (20% with Ctrl), at least one raw unit.
#include "calprog/model/ComType.h"
#include "calprog/model/Stdcom.h"

namespace qyr::editors {

// The step in raw units for a cell holding raw as stored (a signed cell's bit pattern): n
// when fineAdjust, else n x |value| / 50 truncated toward zero, n when that is 0. A signed
// cell's step comes from its signed value, so -16 moves by one unit, not by a fiftieth of
// its bit pattern 65520.
int KeyStepSize(const model::ComType<model::Stdcom>& item, int raw, int n, bool fineAdjust);

// The cell's raw value after one press: ComType::StepRaw by that step, which saturates at the
// limits of the cell's width and sign.
int KeyStepRaw(const model::ComType<model::Stdcom>& item, int raw, int n, bool fineAdjust);

} // namespace qyr::editors
