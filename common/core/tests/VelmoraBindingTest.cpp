/*
 * Exercises loading, sharing and unloading of the library through its binding. Ownership is the
 * main subject: holders of the same library get the same object, and the dynamic loader itself is
 * asked whether the library is still in memory. The rest covers lookup by name and failed loads.
 */
#include "common/core/VelmoraBinding.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace qyr::core {
namespace {

TEST(VelmoraBinding, LoadsOfOneLibraryShareOneTableUntilTheLastHolderGoes)
{
    auto first = VelmoraLibrary::Load("Velmora");
    ASSERT_NE(first, nullptr);
    // Both programs' spellings name the same library.
    auto second = VelmoraLibrary::Load("velmora.dll");
    EXPECT_EQ(second, first);
    EXPECT_NE(first->Procs().OpenSession, nullptr);
    EXPECT_NE(first->Procs().InsertDataSpace, nullptr);

    const std::string path = os::ProgramFolder() + "/" + os::DynamicLibrary::FileNameFor("Velmora");
    first.reset();
    // RTLD_NOLOAD loads nothing and only reports a library already in memory. A hit still takes a
    // reference, so it is closed again; otherwise the check after the second reset would find the
    // library held by this test.
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr);
    if (still)
        dlclose(still);
    second.reset();
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);

    // Loaded again after the last holder went: a table of its own.
    auto again = VelmoraLibrary::Load("Velmora");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->Procs().GetLastVEStr, nullptr);
}

TEST(VelmoraBinding, ExportsAreFoundInTheTableByName)
{
    auto library = VelmoraLibrary::Load("Velmora");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->Export("GetValuePtr"),
              reinterpret_cast<void (*)()>(library->Procs().GetValuePtr));
    EXPECT_EQ(library->Export("DeCompress"),
              reinterpret_cast<void (*)()>(library->Procs().DeCompress));
    // Absent from the library, or not one of its exports: nothing.
    EXPECT_EQ(library->Export("ConvertTo_v2"), nullptr);
    EXPECT_EQ(library->Export("StubReset"), nullptr);
    EXPECT_EQ(library->Export(""), nullptr);
}

TEST(VelmoraBinding, MissingLibraryGivesNothing)
{
    EXPECT_EQ(VelmoraLibrary::Load("/nonexistent/libvelmora.so"), nullptr);
    // Asked twice, so a failed load must not leave behind an entry that the second call would
    // return.
    EXPECT_EQ(VelmoraLibrary::Load("/nonexistent/libvelmora.so"), nullptr);
}

} // namespace
} // namespace qyr::core
