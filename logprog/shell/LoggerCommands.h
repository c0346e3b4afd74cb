#pragma once

// The logger's entries of the File menu: Read (the logger read, then the read file's road:
// graphs closed, notes, opened) and the card commands "Era&se Card" and "&Format Card".
#include "logprog/shell/Vorn99Commands.h"

#include <functional>
#include <optional>
#include <string>

namespace qyr::logshell {

// The logger read: the file read, or nothing. The program's reads none (its serial download
// reports no file); tests install one that does. An empty reader restores the program's.
using LoggerReader = std::function<std::optional<std::string>(Vorn99Frame& frame)>;
LoggerReader SetLoggerReader(LoggerReader reader);

// File > Read.
void ReadLoggerCommand(Vorn99Frame& frame);
// File > "Era&se Card" and "&Format Card".
void EraseCardCommand(Vorn99Frame& frame);
void FormatCardCommand(Vorn99Frame& frame);

} // namespace qyr::logshell
