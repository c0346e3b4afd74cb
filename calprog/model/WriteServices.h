#pragma once

#include "calprog/model/IniMap.h"

#include <cstdint>

namespace qyr::model {

// Every change of the current calibration goes through these services. While the link window
// is open (CommsForm() set) the value becomes ECU commands and the image is written only when
// the ECU reports them done; offline the current image is written at once, with its undo
// record and cell state. Indexes name items of CurrentIni(); an index outside its list is
// refused before anything is sent or written.
//
// The services refresh no views: the caller closes the operation with
// TMainForm::CalibrationChanged and calls OptionChanged, RefreshTableViews or RefreshMapViews
// for what it changed. The one exception is a variable user scalar fed by the written option,
// whose change rebuilds every view at once.

bool WriteOptionValue(int optionIndex, int raw);
bool WriteTableCell(int tableIndex, int cell, int raw, int state);
// x is the column, y the row.
bool WriteMapCell(int mapIndex, int x, int y, int raw, int state);
// One character of the calibration name; no undo record, no state.
bool WriteCalNameChar(int position, char character);
// One byte with state Undone and no undo record: the undo command replays through it.
bool WriteRawByte(const Stdcom& address, uint8_t byte);
// Ends the open undo step of the current image, so that the writes since form a step of their
// own; false without an image.
bool EndWriteStep();

// A bit-field cell's new value merged with the other bits of its stored value; raw unchanged
// for other items, or when the cell cannot be read.
int MergeTableCellBits(const IniMap<Stdcom>* image, const Table<Stdcom>& table, int cell, int raw);
int MergeMapCellBits(const IniMap<Stdcom>* image, const Map<Stdcom>& map, int x, int y, int raw);

} // namespace qyr::model
