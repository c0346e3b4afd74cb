#pragma once

// Conversion templates (".cvt"): structured files that say, for every option, table and map of
// one ECU version, where its value comes from in a calibration of another version. The program
// reads them and writes none. Reading and applying need no widgets; TConvFrontForm lists them
// and runs the conversion.
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qyr::compare {

inline constexpr char BadConversionTemplate[] = "Bad conversion template";

// One entry of the TO item: the first value present decides what the target item gets.
struct TemplateEntry
{
    std::optional<int32_t> rawCopy;        // 10000: the source item's raw value
    std::optional<int32_t> valueCopy;      // 10009: the source's engineering value
    std::optional<int32_t> expressionCopy; // 10010: as 10009, through the expression
    std::optional<std::string> expression; // 2002
    std::optional<int16_t> fixed;          // 1089: one raw value for the item
    // Child items 110, one raw value each (none when the child lacks 1089).
    std::vector<std::optional<int16_t>> cells;
};

struct ConversionTemplate
{
    std::string fileName;
    std::string description;
    std::string fromType;    // 8 characters at most
    std::string fromVersion; // 5 characters at most
    std::string toType;
    std::string toVersion;
    std::vector<TemplateEntry> options;
    std::vector<TemplateEntry> tables;
    std::vector<TemplateEntry> maps;

    // The line the template list shows: the description, else "'FROM ver' to 'TO ver'" with
    // the types' trailing blanks cut.
    std::string Caption() const;
    // Type then version as the definitions and calibration headers hold them: 13 characters,
    // zero bytes where a text is shorter.
    std::string FromIdentity() const;
    std::string ToIdentity() const;
    // "TYPE VER" of FROM, the type without its trailing blanks.
    std::string FromText() const;
    // Whether a definition is of the FROM type and version (padding aside).
    bool ConvertsFrom(const model::Ini<model::Stdcom>& definition) const;
};

// "TYPE VER" of a definition, as FromText.
std::string EcuText(const model::Ini<model::Stdcom>& definition);

// Reads a template through the structured-file library. withEntries false reads only the
// description, FROM and TO (for the list). False when the file cannot be opened (the library
// has said why) or lacks the FROM or TO item.
bool ReadConversionTemplate(const std::string& fileName, ConversionTemplate& result,
                            bool withEntries = true);

// The conversion folder: the store's "\Dir" value "cvt", else "Zin", else the empty text (the
// current folder).
std::string ConversionFolder();
// The ".cvt" files of a folder (full paths, sorted by name); an empty folder text is the
// current folder.
std::vector<std::string> ConversionTemplateFiles(const std::string& folder);

// Applies every entry straight into the target image: no undo record, written cells keep the
// state they have (a new image's cells stay Unchanged). Returns one line per expression that
// failed ("Expression failed for <item>: <expression>"); such an item takes the value 0.
std::vector<std::string> ApplyConversionTemplate(const ConversionTemplate& conversion,
                                                 const model::Ini<model::Stdcom>& targetDef,
                                                 model::IniMap<model::Stdcom>& target,
                                                 const model::Ini<model::Stdcom>& sourceDef,
                                                 const model::IniMap<model::Stdcom>& source);

} // namespace qyr::compare
