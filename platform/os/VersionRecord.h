#pragma once

#include <string>
#include <string_view>

namespace qyr::os {

class DynamicLibrary;

// Version records are key-to-text pairs compiled into each deliverable (qyr_version_record
// in CMake). An absent record or key reads as an empty text.
std::string ProgramVersionValue(std::string_view key);
std::string LibraryVersionValue(const DynamicLibrary& library, std::string_view key);
// The record of the module (program or shared library) that holds the given address;
// a library reads its own record through the address of one of its functions.
std::string ModuleVersionValue(const void* addressInModule, std::string_view key);

// Whether a module has a record, and whether all of it reads: a damaged record (cut inside a
// key or value) is told apart from none, which readers take as a record of empty texts.
enum class VersionRecordState
{
    Absent,
    Readable,
    Damaged
};
VersionRecordState ProgramVersionRecordState();
VersionRecordState LibraryVersionRecordState(const DynamicLibrary& library);

} // namespace qyr::os
