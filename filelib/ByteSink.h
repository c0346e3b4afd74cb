#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qyr::os {
class AtomicFile;
}

namespace velmora {

// Where the writer puts a file's bytes: an atomic file on disk or memory (the logger
// exports embed a whole structured file).
class ByteSink
{
public:
    virtual ~ByteSink() = default;
    virtual bool Write(const void* data, size_t size) = 0;
};

class AtomicFileSink : public ByteSink
{
public:
    explicit AtomicFileSink(qyr::os::AtomicFile& file) : file_(file) {}
    bool Write(const void* data, size_t size) override;

private:
    qyr::os::AtomicFile& file_;
};

class MemorySink : public ByteSink
{
public:
    bool Write(const void* data, size_t size) override;
    std::vector<uint8_t> bytes;
};

} // namespace velmora
