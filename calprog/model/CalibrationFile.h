#pragma once

// Opening calibration files into the program's definition and image slots, with the installed
// definition that belongs to each, and saving the current calibration. A file's form is
// decided by its first bytes ("VELMORA v" in any case: structured), never by its extension.
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qyr::model {

// The load flags: a caller passes one slot flag, with or without Silent. When more are set,
// Current goes before KeepDefinition, KeepDefinition before Compare, Compare before Temporary.
namespace CalLoadFlags {
// New current definition and image; the file's header becomes the main window's.
inline constexpr int Current = 1;
// The file's ECU type and version must be the 13 bytes the caller gives; the current
// definition stays and the file becomes its image.
inline constexpr int KeepDefinition = 2;
// New compare definition and image.
inline constexpr int Compare = 4;
// A new definition and image for the caller, who takes them (TakeTemporaryDefinition,
// TakeTemporaryImage).
inline constexpr int Temporary = 8;
// No message boxes; the result still tells success.
inline constexpr int Silent = 0x10;
} // namespace CalLoadFlags

// The definition and image of the slot that the last load filled; null when none.
Ini<Stdcom>* LoadedDefinition();
IniMap<Stdcom>* LoadedImage();
// The header of the calibration file last opened: a legacy file's first 256 bytes; for a
// structured file its ECU type (8 bytes) and version (5 bytes) followed by zero bytes.
const std::array<uint8_t, 256>& LoadedHeader();
// What a Temporary load made, handed over to its caller (null when there is nothing).
std::unique_ptr<Ini<Stdcom>> TakeTemporaryDefinition();
std::unique_ptr<IniMap<Stdcom>> TakeTemporaryImage();

// Opens a calibration file into the slot the flags name: finds and reads its installed
// definition (unless KeepDefinition), makes the image, applies the user's user-scalar settings
// (current slot), and fills the image from the file. Unless silent, failures are shown:
// "Cannot read ZIN file structure", "Bad calibration file '<name>'", "Bad data file" and the
// messages of LoadEcuDefinitionFor. A failed load frees the slots it filled; with
// KeepDefinition the current image is replaced only when the file loaded.
bool LoadCalibrationFile(const std::string& fileName, int flags,
                         std::span<const uint8_t> expectedHeader = {});

// Whether the file loads as a calibration, without touching any slot: a full load into a
// scratch slot that is freed again. Failures are shown as a load shows them.
bool CheckCalibrationFile(const std::string& fileName);

// Saves the current image as a structured calibration; false without one or when the save
// failed (the old file then stays as it was). With why, the library shows no box and why gets
// the reason in the system's words ("Not a directory", "No space left on device").
bool SaveCalibrationFile(const std::string& fileName, std::string* why = nullptr);

// A message's own text, then which file and, where known, why: "text: 'file' (why)".
std::string Naming(const std::string& text, const std::string& fileName, const std::string& why);

// The reason in a failed save's library text: the system's words at the end of its detail, or
// the whole text when it has no detail.
std::string SaveProblem(const std::string& libraryText);

// Finds the installed definition for the ECU type and version in the first 13 bytes of header
// and reads it, binary form first, into the definition slot the flags name. Unless silent:
// "No installation for this ECU type or version", "Cannot open ZIN file" (which also zeroes
// the main window's calibration header) or "Bad ECU definition file", each followed by the
// file it is about and why. calibrationFile: the file whose header it is, when there is one.
bool LoadEcuDefinitionFor(std::span<const uint8_t> header, int flags,
                          const std::string& calibrationFile = {});

// The slots behind the flags. A create function replaces what its slot held (callers close
// the previous calibration first); the free functions are also how other operations drop a
// slot.
void CreateDefinitionSlot(int flags);
void CreateCalibrationSlot(int flags);
void FreeDefinitionSlot(int flags);
void FreeCalibrationSlot(int flags);

} // namespace qyr::model
