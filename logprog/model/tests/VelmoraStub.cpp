// A stand-in for the structured-file library: every export as a function that answers 0,
// without GetValuePtr when built with QYR_STUB_NO_GETVALUEPTR, telling the version
// QYR_STUB_VERSION names (9.99 without it). Only the binding looks at it.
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
