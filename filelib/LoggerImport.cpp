#include "LoggerImport.h"

namespace velmora {

// Logger files are recognised but not yet converted: the open fails with error 1.
bool ImportLoggerFile(TSession&, ByteReader&)
{
    return false;
}

} // namespace velmora
