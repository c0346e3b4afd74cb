#pragma once

// The binding to the structured-file library that both programs use: the library is loaded by
// name and every export is looked up once into one table of procedure variables named like it.
// An export the library lacks binds to nothing; what that means is each program's decision
// (the log program refuses such a library, the calibration program names the export when an
// operation needs it and serves the others).
#include "filelib/Velmora.h"
#include "platform/os/DynamicLibrary.h"

#include <memory>
#include <string_view>

namespace qyr::core {

// The exports in the order they are looked up.
#define QYR_VELMORA_EXPORTS(X)                                                                     \
    X(OpenSession)                                                                                 \
    X(NewSession)                                                                                  \
    X(CloseSession)                                                                                \
    X(CancelSession)                                                                               \
    X(SaveSession)                                                                                 \
    X(SaveSessionOver)                                                                             \
    X(SaveWithAbsRefs)                                                                             \
    X(ExportSession)                                                                               \
    X(SetDefaultSession)                                                                           \
    X(CheckIntegrity)                                                                              \
    X(GetFileType)                                                                                 \
    X(CheckRefdValue)                                                                              \
    X(GetRefdValue)                                                                                \
    X(GetParentTID)                                                                                \
    X(GotoRoot)                                                                                    \
    X(GetTypeCount)                                                                                \
    X(GetTypeList)                                                                                 \
    X(GetItemCount)                                                                                \
    X(OpenItem)                                                                                    \
    X(GotoItem)                                                                                    \
    X(NextItem)                                                                                    \
    X(PreviousItem)                                                                                \
    X(CloseItem)                                                                                   \
    X(FindType)                                                                                    \
    X(FindLocalType)                                                                               \
    X(CopyBlocks)                                                                                  \
    X(CreateReference)                                                                             \
    X(GotoReference)                                                                               \
    X(GetValueCount)                                                                               \
    X(GetValueList)                                                                                \
    X(GetValue)                                                                                    \
    X(GetValSize)                                                                                  \
    X(CompareValues)                                                                               \
    X(GetValuePtr)                                                                                 \
    X(InsertItemBlocks)                                                                            \
    X(InsertValue)                                                                                 \
    X(InsertData)                                                                                  \
    X(InsertDataSpace)                                                                             \
    X(DeleteItemBlocks)                                                                            \
    X(DeleteItem)                                                                                  \
    X(DeleteCurrentItem)                                                                           \
    X(DeleteValue)                                                                                 \
    X(AddBookMark)                                                                                 \
    X(GotoBookMark)                                                                                \
    X(RemoveBookMark)                                                                              \
    X(BuildFexxRecordTable)                                                                        \
    X(GetCheckSum)                                                                                 \
    X(GetVVersion)                                                                                 \
    X(GetLastVE)                                                                                   \
    X(GetLastVEStr)                                                                                \
    X(Compress)                                                                                    \
    X(DeCompress)

// The procedure variables; each is empty when the library lacks the export. "ConvertTo_v2" is
// looked up as older builds did; no library exports it and nothing calls it.
struct VelmoraProcs
{
#define QYR_VELMORA_PROC(name) decltype(&::name) name = nullptr;
    QYR_VELMORA_EXPORTS(QYR_VELMORA_PROC)
#undef QYR_VELMORA_PROC
    void (*ConvertTo_v2)() = nullptr;
};

// One loaded library with its table. Loads of one library share it: it is loaded by the first
// and bound once, and unloaded when the last holder lets it go.
class VelmoraLibrary
{
public:
    // The library of that name or path ("Velmora" is found beside the program first); null
    // when it cannot be loaded.
    static std::shared_ptr<const VelmoraLibrary> Load(std::string_view name);

    const VelmoraProcs& Procs() const { return procs_; }
    // The bound export of that name; null when the library lacks it or it is not in the table.
    void (*Export(std::string_view name) const)();

    VelmoraLibrary(const VelmoraLibrary&) = delete;
    VelmoraLibrary& operator=(const VelmoraLibrary&) = delete;

private:
    VelmoraLibrary() = default;

    os::DynamicLibrary library_;
    VelmoraProcs procs_;
};

} // namespace qyr::core
