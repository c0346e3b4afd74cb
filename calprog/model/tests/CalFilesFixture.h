#pragma once

// A temp folder with its own settings store for the calibration-file tests: the store is named
// by QYR_REGISTRY for the test's lifetime, so no test ever touches the user's settings. Every
// message box is recorded.
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/services/tests/TestServices.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/TempFile.h"
#include "testsupport/TestFolder.h"
#include "tools/samples/DemoFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using namespace qyr::model;

namespace calfiles {

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class Folder
{
public:
    Folder()
    {
        std::string pattern = qyr::os::TempFolder() + "/calfilesXXXXXX";
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~Folder()
    {
        std::error_code error;
        qyr::tests::RemoveTestFolder(path);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    std::string File(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

// Points QYR_REGISTRY at a store for its lifetime and puts back what was there.
class RegistryScope
{
public:
    explicit RegistryScope(const std::string& file)
    {
        if (const char* old = std::getenv("QYR_REGISTRY"))
            previous = old;
        setenv("QYR_REGISTRY", file.c_str(), 1);
    }
    ~RegistryScope()
    {
        if (previous)
            setenv("QYR_REGISTRY", previous->c_str(), 1);
        else
            unsetenv("QYR_REGISTRY");
    }
    RegistryScope(const RegistryScope&) = delete;
    RegistryScope& operator=(const RegistryScope&) = delete;

private:
    std::optional<std::string> previous;
};

// The demo definition and calibration written and installed in the folder's own store.
class DemoTest : public ::testing::Test
{
protected:
    // Fresh services first, so that every stand-in below enters itself in them.
    qyr::services::TestServices services;

    DemoTest() : registryFile(folder.File("registry.db")), registry(registryFile) {}

    void SetUp() override
    {
        ASSERT_FALSE(folder.path.empty());
        ASSERT_TRUE(qyr::samples::WriteDemoFiles(folder.path, registryFile, demo));
        boxes.Clear();
    }

    void TearDown() override
    {
        ReleaseCurrentCalibration();
        ReleaseCompareCalibration();
        TakeTemporaryImage();
        TakeTemporaryDefinition();
    }

    Folder folder;
    std::string registryFile;
    RegistryScope registry;
    qyr::samples::DemoPaths demo;
    qyr::os::MessageRecorder boxes;
};

} // namespace calfiles
