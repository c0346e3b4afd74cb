/*
 * Checks how the structured-file library is bound, counted and let go, and that typed values
 * survive a trip through it. The tests load either the real library or a stub from the program's
 * folder, then look at the function table Velmora() returns, at the version text or at the
 * recorded messages. What is loaded is shared by the whole process, so a test relies on the one
 * before it having released its loads. The vlm calls go through that same table and fail quietly
 * while it is empty.
 */
#include "logprog/model/VelmoraImport.h"

#include "platform/os/DynamicLibrary.h"
#include "platform/os/MessageRecorder.h"

#include <gtest/gtest.h>

namespace qyr::logmodel {
namespace {

// Turns "logprog_velmorastub" into the path of liblogprog_velmorastub.so beside the test program.
std::string Stub(const char* name)
{
    return os::ProgramFolder() + "/lib" + name + ".so";
}

// Every test leaves the library unloaded, whatever it loaded.
class VelmoraImport : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Loads are counted, so a test that loaded twice, or stopped halfway at a failed
        // assertion, may need more than one free.
        while (VelmoraLoaded())
            FreeVelmora();
    }
    os::MessageRecorder boxes;
};

TEST_F(VelmoraImport, BindsTheLibraryWithoutTheAbsentConvertExport)
{
    ASSERT_TRUE(LoadVelmora());
    EXPECT_TRUE(boxes.Texts().empty());
    // This export may be missing: its pointer stays null and the load still succeeds without a
    // message.
    EXPECT_EQ(Velmora().ConvertTo_v2, nullptr);
    EXPECT_NE(Velmora().GetValuePtr, nullptr);
    EXPECT_FALSE(vlm::GetVVersion().empty());

    // A second load on top of the first switches the table to the newly named library.
    ASSERT_TRUE(LoadVelmora(Stub("logprog_velmorastub")));
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(vlm::GetVVersion(), "9.99");
}

TEST_F(VelmoraImport, RefusesALibraryWithoutAUsedExport)
{
    ASSERT_TRUE(LoadVelmora());
    const auto bound = Velmora().OpenSession;
    EXPECT_FALSE(LoadVelmora(Stub("logprog_velmorastub_nogetvalueptr")));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Cannot find GetValuePtr function in VELMORA library.");
    // The earlier binding stays as it was.
    EXPECT_EQ(Velmora().OpenSession, bound);
    // One free is enough to unload, which shows that the refused load was not counted.
    FreeVelmora();
    EXPECT_FALSE(VelmoraLoaded());
}

TEST_F(VelmoraImport, MissingLibraryBindsNothing)
{
    EXPECT_FALSE(LoadVelmora("/nonexistent/libvelmora.so"));
    EXPECT_FALSE(VelmoraLoaded());
    EXPECT_EQ(Velmora().OpenSession, nullptr);
    SessionHandle session = 0;
    EXPECT_FALSE(vlm::NewSession(session));
    // A library that cannot be opened is refused silently, unlike one that lacks an export.
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(VelmoraImport, LoadsAreCountedUntilTheLastFree)
{
    ASSERT_TRUE(LoadVelmora());
    ASSERT_TRUE(LoadVelmora());
    EXPECT_TRUE(FreeVelmora());
    ASSERT_TRUE(VelmoraLoaded());
    SessionHandle session = 0;
    // After one of two frees the library must still work, not merely be reported as loaded.
    ASSERT_TRUE(vlm::NewSession(session));
    EXPECT_TRUE(vlm::InsertItemBlocks(107, 1, session));
    EXPECT_EQ(vlm::GetItemCount(107, session), 1);
    EXPECT_TRUE(vlm::CloseSession(session));

    EXPECT_TRUE(FreeVelmora());
    EXPECT_FALSE(VelmoraLoaded());
    // The last free clears the table, so later calls return false and do not jump into an unloaded
    // library.
    EXPECT_EQ(Velmora().NewSession, nullptr);
    EXPECT_FALSE(vlm::NewSession(session));
    EXPECT_TRUE(FreeVelmora()); // one free too many does nothing
}

TEST_F(VelmoraImport, AFreeLeavesTheVariablesOfTheLoadStillHeld)
{
    ASSERT_TRUE(LoadVelmora());
    ASSERT_TRUE(LoadVelmora(Stub("logprog_velmorastub")));
    EXPECT_EQ(vlm::GetVVersion(), "9.99");
    // The stand-in is released: the variables are the library's again, not the stand-in's.
    EXPECT_TRUE(FreeVelmora());
    ASSERT_TRUE(VelmoraLoaded());
    EXPECT_FALSE(vlm::GetVVersion().empty());
    EXPECT_NE(vlm::GetVVersion(), "9.99");
}

TEST_F(VelmoraImport, TypedValuesRoundTrip)
{
    ASSERT_TRUE(LoadVelmora());
    SessionHandle session = 0;
    ASSERT_TRUE(vlm::NewSession(session));
    ASSERT_TRUE(vlm::InsertItemBlocks(107, 1, session));
    ASSERT_TRUE(vlm::OpenItem(107, 0, session));
    ASSERT_TRUE(vlm::PutText(1002, "Engine Speed", session));
    ASSERT_TRUE(vlm::PutU8(1050, 3, session));
    ASSERT_TRUE(vlm::PutU16(1048, 0x1234, session));
    // -70000 does not fit 16 bits, so a value cut short would show; 0.25 below is exact in binary
    // and can be compared for equality.
    ASSERT_TRUE(vlm::PutI32(1018, -70000, session));
    ASSERT_TRUE(vlm::PutF64(1011, 0.25, session));
    std::string name;
    uint8_t rate = 0;
    uint16_t mask = 0;
    int32_t time = 0;
    double gain = 0;
    EXPECT_TRUE(vlm::GetText(1002, name, session));
    EXPECT_TRUE(vlm::GetU8(1050, rate, session));
    EXPECT_TRUE(vlm::GetU16(1048, mask, session));
    EXPECT_TRUE(vlm::GetI32(1018, time, session));
    EXPECT_TRUE(vlm::GetF64(1011, gain, session));
    EXPECT_EQ(name, "Engine Speed");
    EXPECT_EQ(rate, 3);
    EXPECT_EQ(mask, 0x1234);
    EXPECT_EQ(time, -70000);
    EXPECT_EQ(gain, 0.25);
    // Absent, or asked with the wrong width: false and untouched.
    EXPECT_FALSE(vlm::GetU8(1086, rate, session));
    // 1050 was stored as one byte, so a two-byte read must refuse it.
    EXPECT_FALSE(vlm::GetU16(1050, mask, session));
    EXPECT_EQ(rate, 3);
    EXPECT_EQ(mask, 0x1234);
    vlm::CloseSession(session);
}

} // namespace
} // namespace qyr::logmodel
