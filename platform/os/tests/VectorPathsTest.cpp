/*
 * Checks that forcing scalar code turns UseAvx2 off, and that lifting the force makes it follow
 * the processor again.
 */
#include "platform/os/VectorPaths.h"

#include <gtest/gtest.h>

namespace qyr::os {
namespace {

TEST(VectorPaths, ForcedScalarTurnsTheVectorPathsOffAndBack)
{
    // The switch outlives this test, so the earlier setting is put back at the end.
    const bool forced = ScalarForced();
    ForceScalar(true);
    EXPECT_TRUE(ScalarForced());
    EXPECT_FALSE(UseAvx2());
    ForceScalar(false);
    EXPECT_FALSE(ScalarForced());
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(UseAvx2(), __builtin_cpu_supports("avx2") != 0);
#else
    EXPECT_FALSE(UseAvx2());
#endif
    ForceScalar(forced);
}

} // namespace
} // namespace qyr::os
