#pragma once

// The reader of structured ECU definition files: the form of ".zin" file that the binary
// reader (IniFile.h) declines. It walks the file's item tree through the structured-file
// binding and builds the definition's header addresses, regions, user scalars, parameters,
// options, tables, maps, data stream, log-map channels and password addresses.
#include "calprog/model/Ini.h"
#include "calprog/model/Stdcom.h"

#include <string>

namespace qyr::model {

// Fills ini, which must be newly constructed (empty lists, default flags). True when the
// whole file was read. A malformed file gives false without a message of its own (the caller
// shows "Bad ECU definition file"); an exception, such as the library failing to load, shows
// "Exception caught reading velmora file". After false the definition may hold part of the
// file and is discarded by the caller; why, when given, gets the reason (the library's words
// for a file it refuses, or what the definition lacks).
//
// Names that refer to items are looked up byte for byte among what was read before, so a
// reference to an item that stands later in the file finds nothing; the option names that
// feed variable user scalars are resolved after every item was read. A file that holds more
// items of a kind than the definition can keep, a map larger than the ECU's memory, or a
// parameter linked to a map that does not exist is refused.
bool ReadVelmoraDefinition(Ini<Stdcom>& ini, const std::string& fileName,
                           std::string* why = nullptr);

} // namespace qyr::model
