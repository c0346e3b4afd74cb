// A library with nothing in it but (in one build) a version record.
extern "C" int RecordLibMarker()
{
    return 1;
}
