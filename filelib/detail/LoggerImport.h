#pragma once

namespace velmora {

class ByteReader;
struct TSession;

// Builds a session from a logger setup or data file (file types 1, 2, 13 and 14, already
// stored in the session); the reader stands after the file's signature.
bool ImportLoggerFile(TSession& session, ByteReader& in);

} // namespace velmora
