#pragma once

// A temp folder with its own settings store for the calibration-file tests: the store is named
// by QYR_REGISTRY for the test's lifetime, so no test ever touches the user's settings. Every
// message box is recorded.
#include "CalibrationFile.h"
#include "DemoFiles.h"
#include "MainFormServices.h"
#include "MessageRecorder.h"
#include "TempFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// A structured calibration of the image built item by item, as the format lays it out, so
// that tests can write one with a single element changed.
inline qyr::samples::VlmNode CalTree(const IniMap<Stdcom>& image)
{
    using namespace qyr::samples;
    const Ini<Stdcom>& def = *image.Definition();
    VlmNode root;
    const std::string version(def.EcuVersion());
    std::vector<uint8_t> versionBytes(version.begin(), version.end());
    versionBytes.resize(5);
    root.Add(Node(170, "header")).Set(Text(1002, def.EcuType())).Set(Bytes(1003, versionBytes));
    auto block = [](std::span<const uint8_t> bytes) {
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    for (int i = 0; i < image.RegionBlockCount(); ++i) {
        VlmNode& region = root.Add(Node(146, "region:" + std::to_string(i)));
        region.Add(Node(135, "data:" + std::to_string(i))).data = block(image.RegionData(i));
        region.Add(Node(167, "states:" + std::to_string(i))).data = block(image.RegionStates(i));
    }
    for (int i = 0; i < def.UserCount(); ++i) {
        const User& user = *def.GetUser(i);
        if (user.IsVariable())
            continue;
        root.Add(Node(148, "user:" + user.Name()))
            .Set(U8(1008, user.ShowsDecimals() ? 1 : 0))
            .Set(Text(1002, user.Name()))
            .Set(Text(1004, user.Units()))
            .Set(F64(1011, user.Multiplier()))
            .Set(F64(1012, user.Offset()));
    }
    for (int j = 0; j < image.LogBlockCount(); ++j) {
        VlmNode& log = root.Add(Node(168, "log:" + std::to_string(j)));
        log.Add(Node(135)).data = block(image.LogValues(j));
        log.Add(Node(167)).data = block(image.LogStates(j));
        if (def.GetLog(j)->Extended()) {
            VlmNode& extended = log.Add(Node(169));
            extended.Add(Node(135)).data = block(image.LogTargets(j));
            extended.Add(Node(167)).data = block(image.LogExtra(j));
        }
    }
    const std::string notes = image.Notes();
    if (!notes.empty())
        root.Add(Node(138, "notes")).data = std::vector<uint8_t>(notes.begin(), notes.end());
    for (int i = 0; i < image.StringCount(); ++i)
        root.Add(Node(194))
            .Set(Text(1002, image.StringKey(i)))
            .Set(Text(1007, image.StringValue(i)));
    return root;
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
        std::filesystem::remove_all(path, error);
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
        CalibrationHeader().fill(0);
    }

    Folder folder;
    std::string registryFile;
    RegistryScope registry;
    qyr::samples::DemoPaths demo;
    qyr::os::MessageRecorder boxes;
};

} // namespace calfiles
