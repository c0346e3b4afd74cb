#include "filelib/FileMapping.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace velmora {
namespace {

int OpenDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// The mapping looks at its file through a descriptor of its own: the caller's may be closed
// while the bytes are mapped (a value moved over another closes the other's file before its
// mapping goes) and its number given to another file. A cut of the mapped file is still told
// as a cut, not taken for the other file's size. The mappings of one file share that
// descriptor (a run's channels would take one each), and the last one leaves none behind.
TEST(MappedBytes, HoldsADescriptorOfItsOwn)
{
    const std::string folder = ::testing::TempDir() + "mapping_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const std::string mapped = folder + "/mapped.bin", other = folder + "/other.bin";
    const uint32_t size = 64 * 1024;
    std::ofstream(mapped, std::ios::binary) << std::string(size, 'm');
    std::ofstream(other, std::ios::binary) << std::string(4 * size, 'o');
    const int before = OpenDescriptors();
    {
        const int fd = ::open(mapped.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const auto bytes = MappedBytes::Map(fd, 0, size);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->Bytes()[size - 1], 'm');
        {
            const auto more = MappedBytes::Map(fd, 4096, size - 4096);
            const auto again = MappedBytes::Map(fd, 0, 100);
            ASSERT_TRUE(more && again);
            EXPECT_EQ(OpenDescriptors(), before + 2) << "the caller's and one for the mappings";
        }
        ::close(fd);
        const int reused = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(reused, fd) << "the number given to the other file";
        std::filesystem::resize_file(mapped, 4096);
        EXPECT_EQ(bytes->Bytes()[size - 1], 0);
        EXPECT_EQ(bytes->Fault(), MappedBytes::Faulted::Cut);
        ::close(reused);
    }
    EXPECT_EQ(OpenDescriptors(), before);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace velmora
