#pragma once

// A calibration as a window is given it: the slot that holds its definition and image. The
// window reads both through it whenever it needs them, so the definition or image that a
// connect or a background read puts into the slot later is the one it then works on, and one
// that went is never read. The shell, which opens windows, chooses the slot; a second
// calibration (compare) is another slot, never a swap of the current one.
#include "calprog/model/Stdcom.h"

#include <array>
#include <cstdint>

namespace qyr::model {

template <class AddressT> class Ini;
template <class AddressT> class IniMap;
struct CalibrationSlot;

class CalibrationRef
{
public:
    // No calibration: no definition, no image.
    CalibrationRef() = default;

    // Null while the slot is empty (and under an addressing scheme other than Stdcom).
    Ini<Stdcom>* Definition() const;
    IniMap<Stdcom>* Image() const;
    // The calibration's 256-byte header (a legacy file's first 256 bytes; for a structured
    // file the ECU type, 8 bytes, the version, 5 bytes, and zero bytes); zeros for none.
    const std::array<uint8_t, 256>& Header() const;
    // Nothing for no calibration.
    void SetHeader(const std::array<uint8_t, 256>& header) const;
    // The slot's definition and image go (the image first); the header stays. Nothing for no
    // calibration.
    void Release() const;

    friend bool operator==(const CalibrationRef&, const CalibrationRef&) = default;

private:
    friend CalibrationRef CurrentCalibration();
    friend CalibrationRef CompareCalibration();
    friend CalibrationRef CalibrationOf(const Ini<Stdcom>* definition);
    explicit CalibrationRef(CalibrationSlot* slot) : slot(slot) {}

    CalibrationSlot* slot = nullptr;
};

// The current calibration (the one being edited or the connected ECU's) and the compare one.
CalibrationRef CurrentCalibration();
CalibrationRef CompareCalibration();
// The calibration whose definition this is; none for a definition no slot holds.
CalibrationRef CalibrationOf(const Ini<Stdcom>* definition);

} // namespace qyr::model
