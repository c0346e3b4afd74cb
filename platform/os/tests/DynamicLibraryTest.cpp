/*
 * Exercises DynamicLibrary from name to call: mapping a program's library name to a file name,
 * loading the file, looking up functions, reporting failures and handing over ownership. The
 * loading tests need libqyrtestlib.so in the folder that ProgramFolder() returns, exporting
 * TestLibAnswer but not TestLibHidden. The last test covers the choice of program directory with
 * plain strings, so it needs neither a library nor the environment.
 */
#include "platform/os/DynamicLibrary.h"

#include <gtest/gtest.h>

using qyr::os::DynamicLibrary;

TEST(DynamicLibrary, MapsProgramNamesToSharedObjects)
{
    // A bare or .dll name is lowercased and wrapped, so QYRCOMS.DLL becomes libqyrcoms.so. A name
    // already in .so form comes back unchanged, with its path or its version suffix.
    const struct
    {
        const char* name;
        const char* file;
    } cases[] = {
        {"Velmora", "libvelmora.so"},       {"Velmora.dll", "libvelmora.so"},
        {"QYRCOMS.DLL", "libqyrcoms.so"},   {"zelkcoms", "libzelkcoms.so"},
        {"libqyrcoms.so", "libqyrcoms.so"}, {"/opt/x/libfoo.so", "/opt/x/libfoo.so"},
        {"libcurl.so.4", "libcurl.so.4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DynamicLibrary::FileNameFor(c.name), c.file) << c.name;
}

TEST(DynamicLibrary, LoadsBesideTheProgramAndFindsFunctions)
{
    DynamicLibrary lib("QyrTestLib.dll");
    ASSERT_TRUE(lib.IsLoaded()) << lib.Error();
    EXPECT_EQ(lib.Path(), qyr::os::ProgramFolder() + "/libqyrtestlib.so");
    auto answer = lib.Function<int (*)()>("TestLibAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
}

TEST(DynamicLibrary, MissingFunctionGivesReason)
{
    DynamicLibrary lib("qyrtestlib");
    ASSERT_TRUE(lib.IsLoaded()) << lib.Error();
    // Not in the export list, so not reachable by name.
    EXPECT_EQ(lib.Symbol("TestLibHidden"), nullptr);
    EXPECT_NE(lib.Error().find("TestLibHidden"), std::string::npos) << lib.Error();
    EXPECT_EQ(lib.Symbol("NoSuchFunction"), nullptr);
    // The text must name the latest lookup, so a message left over from TestLibHidden would fail
    // here.
    EXPECT_NE(lib.Error().find("NoSuchFunction"), std::string::npos) << lib.Error();
}

TEST(DynamicLibrary, MissingLibraryGivesReason)
{
    DynamicLibrary lib;
    EXPECT_FALSE(lib.Load("NoSuchLibrary.dll"));
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_NE(lib.Error().find("libnosuchlibrary.so"), std::string::npos) << lib.Error();
    EXPECT_EQ(lib.Symbol("TestLibAnswer"), nullptr);
}

TEST(DynamicLibrary, ReleaseAndMove)
{
    DynamicLibrary lib("qyrtestlib");
    ASSERT_TRUE(lib.IsLoaded());
    DynamicLibrary other(std::move(lib));
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_TRUE(other.IsLoaded());
    other.Release();
    EXPECT_FALSE(other.IsLoaded());
    EXPECT_EQ(other.Symbol("TestLibAnswer"), nullptr);
}

TEST(DynamicLibrary, ProgramDirectoryComesFromTheEnvironmentElseTheExecutable)
{
    using qyr::os::ProgramDirectoryFrom;
    EXPECT_EQ(ProgramDirectoryFrom("/demo/program", "/opt/qyr/bin"), "/demo/program");
    // Trailing slashes are dropped, yet a lone "/" must survive as the root. Null and empty both
    // fall back to the second argument.
    EXPECT_EQ(ProgramDirectoryFrom("/demo/program//", "/opt/qyr/bin"), "/demo/program");
    EXPECT_EQ(ProgramDirectoryFrom("", "/opt/qyr/bin"), "/opt/qyr/bin");
    EXPECT_EQ(ProgramDirectoryFrom(nullptr, "/opt/qyr/bin"), "/opt/qyr/bin");
    EXPECT_EQ(ProgramDirectoryFrom("/", "/opt/qyr/bin"), "/");
}
