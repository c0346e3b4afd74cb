// The global slots of the current and the compare calibration: a definition and its image
// each. The slots own what they hold; an image is always destroyed before its definition.
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/Views.h"

#include <array>
#include <cstdint>
#include <memory>

namespace qyr::model {

// The addressing scheme in use; 1 is Stdcom. Under another value the slots keep what they hold,
// but the definition and image accessors below return null.
int32_t EcuKind = 1;

struct CalibrationSlot
{
    std::unique_ptr<Ini<Stdcom>> definition;
    // Declared after the definition it is built on, so that destroying the slot also destroys it
    // first.
    std::unique_ptr<IniMap<Stdcom>> image;
    // The open calibration's header; it stays when the definition and image go.
    std::array<uint8_t, 256> header{};

    void Release()
    {
        image.reset();
        definition.reset();
    }
};

namespace {

using Slot = CalibrationSlot;

Slot current;
Slot compare;

bool StdcomScheme()
{
    return EcuKind == 1;
}

void CreateDefinition(Slot& slot)
{
    if (!StdcomScheme())
        return;
    // The old image goes too, as it belongs to the definition being replaced.
    slot.Release();
    slot.definition = std::make_unique<Ini<Stdcom>>(nullptr, nullptr, 0, 0, 0, 0);
}

void CreateImage(Slot& slot)
{
    if (!StdcomScheme() || !slot.definition)
        return;
    // Built before the old image goes, so that a definition the image refuses leaves the
    // slot as it was.
    auto image = std::make_unique<IniMap<Stdcom>>(slot.definition.get());
    slot.image = std::move(image);
}

} // namespace

Ini<Stdcom>* CurrentIni()
{
    // The slots have no lock, so they are meant for the UI thread alone.
    AssertUiThread();
    return StdcomScheme() ? current.definition.get() : nullptr;
}

Ini<Stdcom>* CompareIni()
{
    AssertUiThread();
    return StdcomScheme() ? compare.definition.get() : nullptr;
}

IniMap<Stdcom>* CurrentIniMap()
{
    AssertUiThread();
    return StdcomScheme() ? current.image.get() : nullptr;
}

IniMap<Stdcom>* CompareIniMap()
{
    AssertUiThread();
    return StdcomScheme() ? compare.image.get() : nullptr;
}

Ini<Stdcom>* CalibrationRef::Definition() const
{
    AssertUiThread();
    return slot && StdcomScheme() ? slot->definition.get() : nullptr;
}

IniMap<Stdcom>* CalibrationRef::Image() const
{
    AssertUiThread();
    return slot && StdcomScheme() ? slot->image.get() : nullptr;
}

const std::array<uint8_t, 256>& CalibrationRef::Header() const
{
    // Shared by the empty references, so that a reference can be returned without a slot.
    static const std::array<uint8_t, 256> none{};
    return slot ? slot->header : none;
}

void CalibrationRef::SetHeader(const std::array<uint8_t, 256>& header) const
{
    if (slot)
        slot->header = header;
}

void CalibrationRef::Release() const
{
    AssertUiThread();
    if (slot)
        slot->Release();
}

CalibrationRef CurrentCalibration()
{
    // Refers to the slot and not to its content, so it stays usable when the definition or image
    // is replaced.
    return CalibrationRef(&current);
}

CalibrationRef CompareCalibration()
{
    return CalibrationRef(&compare);
}

CalibrationRef CalibrationOf(const Ini<Stdcom>* definition)
{
    // Needed before the search: the definition pointer of an empty slot is null too and would
    // match. The search compares addresses only and never reads through the argument.
    if (!definition)
        return {};
    for (Slot* slot : {&current, &compare})
        if (slot->definition.get() == definition)
            return CalibrationRef(slot);
    return {};
}

void CreateCurrentDefinition()
{
    AssertUiThread();
    CreateDefinition(current);
}

void CreateCompareDefinition()
{
    AssertUiThread();
    CreateDefinition(compare);
}

void CreateCurrentImage()
{
    AssertUiThread();
    CreateImage(current);
}

void CreateCompareImage()
{
    AssertUiThread();
    CreateImage(compare);
}

void ReleaseCurrentCalibration()
{
    AssertUiThread();
    current.Release();
}

void ReleaseCompareCalibration()
{
    AssertUiThread();
    compare.Release();
}

void ReleaseCurrentImage()
{
    AssertUiThread();
    // The definition stays, so a new image can be created or installed for it.
    current.image.reset();
}

void ReleaseCompareImage()
{
    AssertUiThread();
    compare.image.reset();
}

void InstallCurrentImage(std::unique_ptr<IniMap<Stdcom>> image)
{
    AssertUiThread();
    // An image built for a definition that has since been replaced is refused, because it would
    // refer to one the slot no longer holds. A refused image is destroyed on return, since the
    // caller gave up ownership.
    if (!StdcomScheme() || !image || !current.definition ||
        image->Definition() != current.definition.get())
        return;
    current.image = std::move(image);
}

} // namespace qyr::model
