/*
 * Turns a press of + or - into a step that grows with the cell's value and applies it through
 * StepRaw.
 */
#include "calprog/editors/KeyStep.h"

#include <cstdint>

namespace qyr::editors {

int KeyStepSize(const model::ComType<model::Stdcom>& item, int raw, int n, bool fineAdjust)
{
    if (fineAdjust)
        return n;
    int64_t value = raw;
    if (item.IsSigned() && !item.IsBitField()) {
        const int bits = item.IsWord() ? 16 : 8;
        value = raw & ((int64_t(1) << bits) - 1);
        if (value >= (int64_t(1) << (bits - 1)))
            value -= int64_t(1) << bits;
    }
    if (value < 0)
        value = -value;
    // Multiplied before dividing: 10 on 120 gives 24, while -1 on 30 gives 0 and falls back to -1.
    const int64_t step = int64_t(n) * value / 50;
    return step == 0 ? n : int(step);
}

int KeyStepRaw(const model::ComType<model::Stdcom>& item, int raw, int n, bool fineAdjust)
{
    return item.StepRaw(raw, KeyStepSize(item, raw, n, fineAdjust));
}

} // namespace qyr::editors
