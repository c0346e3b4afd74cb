/*
 * Follows real pipe ends through moves, Reset, Release and destruction of FileDescriptor, asking
 * the kernel after the key steps whether the number is still open. Nothing else in the process may
 * open descriptors meanwhile, since a number just closed can be handed out again at once.
 */
#include "platform/os/FileDescriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using qyr::os::FileDescriptor;

namespace {

bool IsOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

} // namespace

TEST(FileDescriptor, ClosesOnceWhereverItEnds)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int readEnd = ends[0];
    const int writeEnd = ends[1];
    {
        FileDescriptor reader(readEnd);
        FileDescriptor writer(writeEnd);
        EXPECT_TRUE(reader);
        FileDescriptor moved(std::move(reader));
        EXPECT_FALSE(reader);
        EXPECT_EQ(moved.Get(), readEnd);
        FileDescriptor assigned;
        // The read end has now passed from reader through moved to assigned, and closes when
        // assigned leaves the block.
        assigned = std::move(moved);
        EXPECT_EQ(assigned.Get(), readEnd);
        EXPECT_TRUE(IsOpen(readEnd));
        EXPECT_EQ(writer.Reset(), 0);
        EXPECT_FALSE(IsOpen(writeEnd));
        EXPECT_FALSE(writer);
    }
    EXPECT_FALSE(IsOpen(readEnd));
}

TEST(FileDescriptor, ReleaseHandsTheDescriptorBackOpen)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    int kept = -1;
    {
        FileDescriptor reader(ends[0]);
        kept = reader.Release();
        FileDescriptor writer(ends[1]);
    }
    EXPECT_TRUE(IsOpen(kept));
    EXPECT_FALSE(IsOpen(ends[1]));
    ::close(kept);
}
