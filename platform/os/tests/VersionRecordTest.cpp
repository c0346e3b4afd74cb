/*
 * Reads version values by three routes: from the running program, from a loaded library and from
 * the address of a function inside a module. A library that is not loaded gives an empty string
 * for a value, and the record state tells that case, Absent, from a Readable record.
 */
#include "platform/os/VersionRecord.h"
#include "platform/os/DynamicLibrary.h"

#include <gtest/gtest.h>

using namespace qyr::os;

TEST(VersionRecord, ReadsTheRunningProgram)
{
    EXPECT_EQ(ProgramVersionValue("ProductVersion"), "9.8.7");
    EXPECT_EQ(ProgramVersionValue("Comments"), "the test program");
    EXPECT_EQ(ProgramVersionValue("FileVersion"), "");
    // Keys must match whole: Product does not find ProductVersion.
    EXPECT_EQ(ProgramVersionValue("Product"), "");
}

TEST(VersionRecord, ReadsALoadedLibraryWithoutAnExport)
{
    DynamicLibrary lib("qyrtestlib");
    ASSERT_TRUE(lib.IsLoaded()) << lib.Error();
    EXPECT_EQ(LibraryVersionValue(lib, "ProductVersion"), "2.5");
    EXPECT_EQ(LibraryVersionValue(lib, "FileVersion"), "2.5.0.7");
    EXPECT_EQ(LibraryVersionValue(lib, "Comments"), "loader test library");
    EXPECT_EQ(LibraryVersionValue(lib, "CompanyName"), "");
    // The same record through the address of one of its functions.
    EXPECT_EQ(ModuleVersionValue(lib.Symbol("TestLibAnswer"), "FileVersion"), "2.5.0.7");
    // An address inside the test program leads to the program's own record, even while the library
    // is loaded.
    EXPECT_EQ(ModuleVersionValue(reinterpret_cast<void*>(&ProgramVersionValue), "Comments"),
              "the test program");
}

TEST(VersionRecord, UnloadedLibraryReadsEmpty)
{
    DynamicLibrary lib;
    EXPECT_EQ(LibraryVersionValue(lib, "ProductVersion"), "");
}

TEST(VersionRecord, TellsARecordFromNone)
{
    EXPECT_EQ(ProgramVersionRecordState(), VersionRecordState::Readable);
    DynamicLibrary lib("qyrtestlib");
    ASSERT_TRUE(lib.IsLoaded()) << lib.Error();
    EXPECT_EQ(LibraryVersionRecordState(lib), VersionRecordState::Readable);
    EXPECT_EQ(LibraryVersionRecordState(DynamicLibrary()), VersionRecordState::Absent);
}
