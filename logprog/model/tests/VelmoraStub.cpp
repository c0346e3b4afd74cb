// A stand-in for the structured-file library: every export as a function that answers 0,
// without GetValuePtr when built with QYR_STUB_NO_GETVALUEPTR, telling the version
// QYR_STUB_VERSION names (9.99 without it). Only the binding looks at it. Built with
// QYR_STUB_HANG_AT_UNLOAD (and linked to stay loaded until the process exits), it never returns
// from its unloading at the exit once the file that QYR_STUB_UNLOAD_MARK names is made: a
// program's end that hangs after its window has gone.
#ifdef QYR_STUB_HANG_AT_UNLOAD
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

__attribute__((destructor)) static void HangAtUnload()
{
    const char* mark = std::getenv("QYR_STUB_UNLOAD_MARK");
    if (!mark)
        return;
    const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    for (;;)
        ::pause();
}
#endif

#define QYR_STUB(name)                                                                             \
    extern "C" int name()                                                                          \
    {                                                                                              \
        return 0;                                                                                  \
    }

QYR_STUB(OpenSession)
QYR_STUB(NewSession)
QYR_STUB(CloseSession)
QYR_STUB(CancelSession)
QYR_STUB(SaveSession)
QYR_STUB(SaveSessionOver)
QYR_STUB(SaveWithAbsRefs)
QYR_STUB(ExportSession)
QYR_STUB(SetDefaultSession)
QYR_STUB(CheckIntegrity)
QYR_STUB(GetFileType)
QYR_STUB(CheckRefdValue)
QYR_STUB(GetRefdValue)
QYR_STUB(GetParentTID)
QYR_STUB(GotoRoot)
QYR_STUB(GetTypeCount)
QYR_STUB(GetTypeList)
QYR_STUB(GetItemCount)
QYR_STUB(OpenItem)
QYR_STUB(GotoItem)
QYR_STUB(NextItem)
QYR_STUB(PreviousItem)
QYR_STUB(CloseItem)
QYR_STUB(FindType)
QYR_STUB(FindLocalType)
QYR_STUB(CopyBlocks)
QYR_STUB(CreateReference)
QYR_STUB(GotoReference)
QYR_STUB(GetValueCount)
QYR_STUB(GetValueList)
QYR_STUB(GetValue)
QYR_STUB(GetValSize)
QYR_STUB(CompareValues)
#ifndef QYR_STUB_NO_GETVALUEPTR
QYR_STUB(GetValuePtr)
#endif
QYR_STUB(InsertItemBlocks)
QYR_STUB(InsertValue)
QYR_STUB(InsertData)
QYR_STUB(DeleteItemBlocks)
QYR_STUB(DeleteItem)
QYR_STUB(DeleteCurrentItem)
QYR_STUB(DeleteValue)
QYR_STUB(AddBookMark)
QYR_STUB(GotoBookMark)
QYR_STUB(RemoveBookMark)
QYR_STUB(BuildFexxRecordTable)
QYR_STUB(GetCheckSum)
QYR_STUB(GetLastVE)
QYR_STUB(Compress)
QYR_STUB(DeCompress)

#ifndef QYR_STUB_VERSION
#define QYR_STUB_VERSION "9.99"
#endif

extern "C" const char* GetVVersion()
{
    return QYR_STUB_VERSION;
}

extern "C" const char* GetLastVEStr()
{
    return "";
}
