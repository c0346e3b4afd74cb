/*
 * Makes calibrations that differ from the demo one in known places, so that a compare has
 * something to show. The tune is written over a filled image by item name, converting through the
 * definition the image belongs to. The second version starts from the demo's definition tree,
 * edits nodes and references by label and goes to a file, which is read back to fill and tune a
 * calibration of its own. Region checksums come after the last write to an image, since a later
 * write would leave them stale.
 */
#include "tools/samples/CompareSamples.h"

#include "calprog/model/CalibrationImageFile.h"
#include "calprog/model/VelmoraDefinition.h"
#include "filelib/VelmoraIds.h"
#include "tools/samples/DemoFiles.h"

#include <filesystem>

namespace qyr::samples {

namespace {

using namespace qyr::model;

// A name that yields no option is passed over, which lets one run of calls serve both versions:
// "Idle Target Speed" is declared in the second version but not in the first.
void SetOption(IniMap<Stdcom>& image, const std::string& name, float value)
{
    const Ini<Stdcom>& d = *image.Definition();
    if (const auto* o = d.GetOption(OptionIndexByName(d, name)))
        image.WriteOption(*o, o->ValueToRaw(value), -1);
}

// The factor is applied to the converted value, not to the raw number, so an offset in the scaling
// does not distort it. A missing table ends the loop before its first pass, and a cell that cannot
// be read stays as it is.
void ScaleTableCells(IniMap<Stdcom>& image, const std::string& name, int count, float factor)
{
    const Ini<Stdcom>& d = *image.Definition();
    const auto* t = d.GetTable(TableIndexByName(d, name));
    for (int n = 0; t && n < count; ++n) {
        int raw = 0;
        if (image.ReadTableCell(*t, unsigned(n), raw))
            image.WriteTableCell(*t, unsigned(n), t->ValueToRaw(t->RawToValue(raw) * factor),
                                 CellState::Changed, -1);
    }
}

// Covers x0 to x0 + size - 1 and the same span from y0: 8, 10 and 4 change x 8 to 11 and y 10 to
// 13, 16 cells.
void ScaleMapBlock(IniMap<Stdcom>& image, const std::string& name, int x0, int y0, int size,
                   float factor)
{
    const Ini<Stdcom>& d = *image.Definition();
    const auto* m = d.GetMap(MapIndexByName(d, name));
    for (int x = x0; m && x < x0 + size; ++x) {
        for (int y = y0; y < y0 + size; ++y) {
            int raw = 0;
            if (image.ReadMapCell(*m, unsigned(x), unsigned(y), raw))
                image.WriteMapCell(*m, unsigned(x), unsigned(y),
                                   m->ValueToRaw(m->RawToValue(raw) * factor), CellState::Changed,
                                   -1);
        }
    }
}

void MakeChecksums(IniMap<Stdcom>& image)
{
    const Ini<Stdcom>& d = *image.Definition();
    for (int i = 0; i < d.RegionCount(); ++i) {
        uint8_t sum = 0;
        if (image.RegionChecksum(i, sum))
            image.SetRegionByte(i, d.GetRegion(i)->Size() - 1, sum, CellState::Unchanged);
    }
}

bool WriteCalibrationOf(const std::string& definitionFile, const std::string& fileName, bool tuned)
{
    Ini<Stdcom> definition(nullptr, nullptr, 0, 0, 0, 0);
    if (!ReadDefinitionFile(definition, definitionFile))
        return false;
    // The image refers to this definition, so the definition is declared first and outlives it.
    IniMap<Stdcom> image(&definition);
    FillDemoCalibration(image);
    // The second version's renamed and respaced options hold what the first version's did.
    SetOption(image, "Idle Target Speed", 900);
    SetOption(image, " Launch  RPM ", 4000);
    if (tuned) {
        TuneDemoCalibration(image);
        SetOption(image, " Launch  RPM ", 4200);
        // The launch speed is written after the tune has made its sums, so they are made once
        // more.
        MakeChecksums(image);
    }
    return WriteVelmoraCal(image, fileName);
}

} // namespace

void TuneDemoCalibration(IniMap<Stdcom>& image)
{
    SetOption(image, "Rev Limit", 7500);
    SetOption(image, "Launch RPM", 4200);
    SetOption(image, "Idle Speed", 950);
    ScaleTableCells(image, "Warmup Enrichment", 4, 1.1f);
    // Richer at high speed and load.
    ScaleMapBlock(image, "Fuel", 8, 10, 4, 1.08f);
    MakeChecksums(image);
}

bool WriteTunedCalibration(const std::string& definitionFile, const std::string& fileName)
{
    return WriteCalibrationOf(definitionFile, fileName, true);
}

// Raw 60 of the ignition map reads 60 * 0.5 - 10 = 20 degrees in the first version and 60 * 0.25 -
// 10 = 5 here, so raw cells cannot be carried across unconverted.
VlmNode SecondVersionTree()
{
    using namespace velmora::ids;
    VlmNode tree = DemoDefinitionTree();
    if (VlmNode* definition = FindNode(tree, "definition"))
        definition->Set(
            Bytes(VersionId, std::vector<uint8_t>(SecondEcuVersion, SecondEcuVersion + 5)));
    // Renamed: paired with nothing in the other version.
    if (VlmNode* idle = FindNode(tree, "item:Idle Speed"))
        idle->Set(Text(NameId, "Idle Target Speed"));
    // Respaced: still the same option to the compare.
    if (VlmNode* launch = FindNode(tree, "item:Launch RPM"))
        launch->Set(Text(NameId, " Launch  RPM "));
    // Removed.
    RemoveNode(tree, "item:Speed Pulses");
    RemoveNode(tree, "scaling:Speed Pulses");
    // Added: an option of the new version, scaled as "Lambda Gain", in a free byte.
    if (VlmNode* gain = FindNode(tree, "item:Lambda Gain")) {
        // A copy, because adding to the definition below may move the children that gain points
        // into.
        VlmNode added = *gain;
        added.label = "item:Antilag Gain";
        added.Set(Text(NameId, "Antilag Gain"));
        for (VlmNode& child : added.children) {
            if (child.label != "address:Lambda Gain")
                continue;
            // References go by label, so the copied address needs its own; the scaling reference
            // is left alone and is shared.
            child.label = "address:Antilag Gain";
            child.Set(Address(AddressId, model::Stdcom(0x08, 0x9C, 0, 1, 1, 1)));
        }
        for (VlmRef& ref : added.refs)
            if (ref.target == "address:Lambda Gain")
                ref.target = "address:Antilag Gain";
        FindNode(tree, "definition")->Add(std::move(added));
    }
    // Rescaled: the ignition map in quarter degrees.
    if (VlmNode* scaling = FindNode(tree, "scaling:Ignition"))
        scaling->Set(F64(MultiplierId, 0.25));
    return tree;
}

// The definition must be written before the calibration, which reads it back, and is installed
// last, so a failed write leaves the store untouched. Both paths are set before the first write
// and stay set on failure.
bool WriteSecondVersion(const std::string& folder, const std::string& registryFile,
                        std::string& definition, std::string& calibration)
{
    std::error_code error;
    const std::filesystem::path base = std::filesystem::absolute(folder, error);
    if (error)
        return false;
    definition = (base / SecondDefinitionName).string();
    calibration = (base / SecondCalibrationName).string();
    return WriteVelmoraTree(SecondVersionTree(), definition) &&
           WriteCalibrationOf(definition, calibration, true) &&
           InstallDefinition(registryFile, DemoEcuType, SecondEcuVersion, definition);
}

} // namespace qyr::samples
