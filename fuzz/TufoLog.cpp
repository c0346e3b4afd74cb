// Arbitrary raw setups and raw logs through the Tufo log conversion. The input is split: two
// bytes (low first) give the raw setup's length, those bytes are the setup file, the rest is
// the raw log. Nothing may crash, hang or read outside the log.
#include "logprog/model/TufoLog.h"
#include "fuzz/AsanOptions.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/os/MessageBox.h"
#include "platform/os/TempFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace qyr::logmodel;

namespace {

struct Setup
{
    Setup()
    {
        const std::string shm = "/dev/shm";
        const std::string base = std::filesystem::is_directory(shm) ? shm : qyr::os::TempFolder();
        const std::string stem = base + "/tufologfuzz_" + std::to_string(getpid());
        setup = stem + ".stu";
        log = stem + ".bin";
        data = stem + ".stf";
        if (!LoadVelmora()) {
            std::fprintf(stderr, "tufo_log: cannot load the structured-file library\n");
            std::abort();
        }
        // The conversion's boxes are answered at once.
        qyr::os::SetMessageHandler(
            [](const qyr::os::MessageBoxRequest&) { return qyr::os::MsgAnswer::Ok; });
    }
    ~Setup()
    {
        for (const std::string* file : {&setup, &log, &data})
            std::remove(file->c_str());
    }
    std::string setup, log, data;
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

void Write(const std::string& file, const uint8_t* data, size_t size)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& setup = TheSetup();
    if (size < 2)
        return 0;
    const size_t setupSize = std::min<size_t>(size - 2, size_t(data[0] | data[1] << 8));
    Write(setup.setup, data + 2, setupSize);
    Write(setup.log, data + 2 + setupSize, size - 2 - setupSize);
    ConvertLog(setup.setup, setup.log, setup.data);
    return 0;
}
