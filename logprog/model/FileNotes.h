#pragma once

// The notes of a data file: the first notes item (type 138) under the root, holding 1007 (short
// text) or 1135 (long text), or, for the data extensions, a companion ".inf" text file beside
// the file. A file without one at the root, whose one run item holds one notes item (as logs
// of earlier calibration programs do), has those notes, read and written there. The open dialog
// previews them for the file under the cursor; the notes window reads and writes them on an open
// data session.
#include "logprog/model/VelmoraImport.h"

#include <cstddef>
#include <string>

namespace qyr::logmodel {

inline constexpr uint16_t NotesItem = 138;
inline constexpr uint16_t ShortNotes = 1007;
inline constexpr uint16_t LongNotes = 1135;

// The preview box holds at most this many characters.
inline constexpr size_t PreviewLimit = 65535;
// The longest text a long-text value takes, so the notes window never offers more.
inline constexpr size_t NotesLimit = 65534;

inline constexpr char NoInformation[] = "No information for this file.";

// The file name with its extension replaced by ".inf". Its text is read as UTF-8 where it reads
// as such (a byte order mark or not), else as Windows-1252, and held as the 8-bit texts are.
std::string CompanionFile(const std::string& path);

// What the open dialog shows for path: the notes item of a structured file (when the library is
// bound), else by extension (compared exactly): the ".inf" companion of ".stf", ".upd" and
// ".ddf" files (or NoInformation), the text of a ".do" file after its header, the trailer of a
// ".dff" file; empty otherwise. Never reads past the file; at most PreviewLimit characters.
std::string PreviewText(const std::string& path);

// Makes the session's notes item current: the root's first one, else the one notes item of the
// file's one run item. False, the current block anywhere, when there is none or it is in doubt.
bool OpenNotesItem(SessionHandle session);

// The notes of an open data session (its current block kept): the notes item's text, else the
// companion file of dataFileName, else empty.
std::string LoadNotes(SessionHandle session, const std::string& dataFileName);

// Writes text as the notes item's 1135 (creating the item when missing) and removes its 1007;
// the current block is kept. False, with the session unchanged, when the text is longer than
// NotesLimit or the library refuses it.
bool StoreNotes(SessionHandle session, const std::string& text);

} // namespace qyr::logmodel
