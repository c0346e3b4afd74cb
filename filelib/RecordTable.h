#pragma once

#include "filelib/Session.h"

#include <cstdint>

// The record table of a logger setup: channels grouped by rate, and the time span the
// logger's record memory holds.
namespace velmora {

// Logger types of the two families, and the two that are loggers without a table.
bool IsLoggerType(uint16_t type);

// BuildFexxRecordTable on a resolved session: result is the recording span in milliseconds
// (0 for a logger without channels or without a table). False with error 17 for a type that
// is no logger, 5 when the session has no item of the type, 18 when no table can be built.
// The cursor is left where it was.
bool BuildFexxRecordTable(TSession& session, uint16_t loggerType, int64_t& result);

} // namespace velmora
