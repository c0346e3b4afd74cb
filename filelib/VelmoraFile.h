#pragma once

#include "filelib/Session.h"

#include <cstdint>
#include <optional>
#include <string>

// The structured file format: a 19-byte signature, then the session's blocks in pre-order.
namespace velmora {

class ByteReader;
class ByteSink;

enum VelmoraFileType : uint16_t
{
    ftVelmora = 0,
    ftYabeSetup = 1,
    ftLoggerData = 2,
    ftKeltDisplay = 5,
    ftZelkIni = 7,
    ftDorp = 10,
    ftXuneSetup = 13,
    ftXuneData = 14,
    ftUnknown = 18
};

constexpr size_t kSignatureSize = 19;
extern const char kVelmoraSignature[kSignatureSize + 1];
// Nested blocks that have children, at most, in a file we read.
constexpr size_t kMaxNesting = 100;

// The file type of the first 19 bytes of a file.
VelmoraFileType IdentifyBytes(const uint8_t* first);
// Reads the first 19 bytes; false when the file is shorter.
bool IdentifyFile(ByteReader& in, VelmoraFileType& type);
// Opens, identifies and reads a file into the session; the file type is stored in the
// session once known, whatever the outcome. On failure, why says what was wrong with the file
// (a folder, cut short, not a structured file, the system's reason).
bool OpenSessionFile(TSession& session, const std::string& fileName, std::string* why = nullptr);
bool OpenSessionFile(TSession& session, ByteReader& in);
// Rebuilds the session's blocks from the file after its signature. A damaged file leaves
// one empty root block and gives false.
bool ReadVelmoraBlocks(TSession& session, ByteReader& in);
// Subtree sizes of every block; false when one would not fit its 32-bit field.
bool ComputeBlockSizes(TSession& session);
bool WriteVelmoraBlocks(const TSession& session, ByteSink& out);
// Writes the session as a structured file through a temporary file renamed over the target;
// a failure leaves any earlier file whole, and why says what failed. With replaced, only the
// file held open as that descriptor is replaced (-1: only where the name names no file);
// taken, when given, says whether another file was found there (os::AtomicFile::Taken).
bool SaveSessionFile(TSession& session, const std::string& fileName, std::string* why = nullptr,
                     std::optional<int> replaced = std::nullopt, bool* taken = nullptr);

} // namespace velmora
