// A stand-in for the structured-file library that only tells its version (QYR_STUB_VERSION),
// or, built without it, has no GetVVersion at all.
extern "C" {

#ifdef QYR_STUB_VERSION
const char* GetVVersion()
{
    return QYR_STUB_VERSION;
}
#endif

int GetLastVE()
{
    return 0;
}

} // extern "C"
