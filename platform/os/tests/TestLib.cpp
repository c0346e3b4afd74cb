// Two functions with unmangled C names, each returning its own fixed number.
extern "C" int TestLibAnswer()
{
    return 42;
}

extern "C" int TestLibHidden()
{
    return 7;
}
