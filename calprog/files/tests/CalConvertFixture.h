/*
 * Gives each test a temporary folder that holds its own registry store, an installed demo
 * calibration and the source, cals and old folders. SetUp points the program at that store through
 * environment variables, loads the demo calibration and keeps its image as the reference. Legacy
 * and WriteZdf turn that image into old-form files, Settings and Run put a batch through them, and
 * ExpectConverted loads a result back and compares it with the image. Questions raised on the way
 * go to ScriptedHost, and message boxes are looked up in the fixture's recorder.
 */
#pragma once

// The old-calibration conversion's test bed: the demo definition installed in a store of the
// test's own, the legacy bytes of the demo calibration for writing ".zdf" files, the folders a
// batch uses and a host that answers its questions from a queue.
#include "calprog/files/CalConvertBatch.h"

#include "calprog/files/tests/TestFolder.h"
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/Registry.h"
#include "testsupport/TestFolder.h"
#include "tools/samples/DemoFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace calconverttest {

using namespace qyr::files;
namespace fs = std::filesystem;
using qyr::os::RegistryValue;

const std::string BaseKey = qyr::model::BaseKey;
const std::string DefaultsKey = BaseKey + "\\Defaults";
const std::string ReopenKey = BaseKey + "\\Reopen";
const std::string DirKey = BaseKey + "\\Dir";
// Eight characters of type followed by the version. The name below holds the same two parts
// separated by a dot, as the conversion adds them to a file's base name.
constexpr char DemoIdentity[] = "QYR15M4SV2.10";
constexpr char DemoCalName[] = ".QYR15M4S.V2.10.cal";

// A file that cannot be opened gives an empty vector, so a missing file shows up as a mismatch in
// the caller's comparison.
std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the parent folders first, so a test can name a file in a sub-folder that does not exist
// yet. Existing content is replaced.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Folder settings and expected paths are both built with this, so that they agree in the trailing
// slash.
std::string Slash(const fs::path& folder)
{
    return folder.string() + "/";
}

// Answers the questions from a queue and records them, and what the window would be told.
class ScriptedHost : public ConvertHost
{
public:
    // The path is the one the batch offered, recorded before a rename changes it.
    struct Question
    {
        bool oldFileMode;
        std::string path;
    };

    // Answers are used up in the order they were queued. renameTo matters only together with
    // Rename.
    void Answer(OverwriteAnswer answer, std::string renameTo = {})
    {
        answers.emplace_back(answer, std::move(renameTo));
    }

    OverwriteAnswer AskOverwrite(bool oldFileMode, std::string& path) override
    {
        // Recorded before the queue is looked at, so an unexpected question is counted too.
        questions.push_back({oldFileMode, path});
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question for " << path;
            // Cancel ends the batch, so one unexpected question does not set off a row of further
            // ones.
            return OverwriteAnswer::Cancel;
        }
        // Taken by value, because the queue's element is gone after pop_front.
        auto [answer, renameTo] = answers.front();
        answers.pop_front();
        // path is both input and result: only Rename changes it, and the other answers leave the
        // batch its own target.
        if (answer == OverwriteAnswer::Rename)
            path = renameTo;
        return answer;
    }

    // As the program's folder setting does: the "Cal" folder the batch stored.
    std::string CalibrationsFolder() override
    {
        // Relies on QYR_REGISTRY, which SetUp sets, and opens the store anew on each call, so it
        // sees what the batch has stored by then. A missing value or one that is not text gives an
        // empty string.
        const auto value = qyr::os::Registry(std::getenv("QYR_REGISTRY")).ReadValue(DirKey, "Cal");
        return value && value->IsText() ? value->AsText() : std::string();
    }

    void FileDone(size_t index, bool processMessages) override
    {
        // Each file counts, but its index is kept only when the batch asks for messages to be
        // processed.
        ++filesDone;
        if (processMessages)
            repaints.push_back(index);
    }

    std::deque<std::pair<OverwriteAnswer, std::string>> answers;
    std::vector<Question> questions;
    std::vector<size_t> repaints;
    size_t filesDone = 0;
};

// The demo definition installed in the test's store, the legacy bytes of the demo calibration
// for writing ".zdf" files, and the folders a batch uses.
class CalConvertTest : public ::testing::Test
{
protected:
    // The environment is set before anything is loaded, so that the program uses the test's store.
    // A failed ASSERT in here makes the test body be skipped, while TearDown still runs.
    void SetUp() override
    {
        root = FreshTestFolder("calconvert");
        store = (root / "registry.db").string();
        setenv("QYR_REGISTRY", store.c_str(), 1);
        setenv("QYR_PROGRAM_DIR", (root / "program").c_str(), 1);
        fs::create_directories(root / "program");
        ASSERT_TRUE(qyr::samples::WriteDemoFiles((root / "demo").string(), store, demo));
        ASSERT_TRUE(qyr::model::LoadCalibrationFile(demo.calibration,
                                                    qyr::model::CalLoadFlags::Temporary |
                                                        qyr::model::CalLoadFlags::Silent));
        // Loaded as temporary and taken over at once, so the fixture owns both objects and the
        // current calibration stays free for the batch.
        image = qyr::model::TakeTemporaryImage();
        definition = qyr::model::TakeTemporaryDefinition();
        ASSERT_TRUE(image);
        source = root / "source";
        cals = root / "cals";
        old = root / "old";
        for (const auto& folder : {source, cals, old})
            fs::create_directories(folder);
    }

    void TearDown() override
    {
        // The program's calibration is released while the store is still there. The image goes
        // before the definition, as the order of the members would have it, and the folder that
        // holds the store goes last.
        qyr::model::ReleaseCurrentCalibration();
        image.reset();
        definition.reset();
        unsetenv("QYR_REGISTRY");
        unsetenv("QYR_PROGRAM_DIR");
        qyr::tests::RemoveTestFolder(root);
    }

    // Builds the bytes from the image as it is at the time of the call, so a test can patch the
    // image, call this and restore it. The identity must fit into the 256-byte header; the rest
    // stays zero.
    std::vector<uint8_t> Legacy(std::string_view identity = DemoIdentity) const
    {
        std::array<uint8_t, 256> header{};
        std::copy(identity.begin(), identity.end(), header.begin());
        return qyr::samples::LegacyCalibrationBytes(*image, header);
    }

    fs::path WriteZdf(const fs::path& path, std::string_view identity = DemoIdentity) const
    {
        WriteBytes(path, Legacy(identity));
        return path;
    }

    // Both folders are filled in whatever the choices are, since the batch stores them even when
    // files stay beside their source.
    ConvertBatchSettings Settings(uint16_t choices, bool recurse = false) const
    {
        ConvertBatchSettings settings;
        settings.folder = Slash(source);
        settings.recurse = recurse;
        settings.choices = choices;
        settings.calFolderText = Slash(cals);
        settings.backupFolderText = Slash(old);
        return settings;
    }

    ConvertBatch Run(const ConvertBatchSettings& settings, ScriptedHost& host) const
    {
        ConvertBatch batch(settings);
        batch.Run(host, qyr::model::CurrentCalibration());
        return batch;
    }

    // The region bytes of a saved ".cal" equal the demo calibration's.
    void ExpectConverted(const fs::path& cal) const
    {
        // A failed ASSERT leaves only this helper; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(fs::exists(cal)) << cal;
        ASSERT_TRUE(qyr::model::LoadCalibrationFile(
            cal.string(), qyr::model::CalLoadFlags::Temporary | qyr::model::CalLoadFlags::Silent))
            << cal;
        auto loaded = qyr::model::TakeTemporaryImage();
        qyr::model::TakeTemporaryDefinition();
        // Equal block counts make every index below valid for both images. The comparison in the
        // loop takes both ends, so a difference in length fails as well.
        ASSERT_EQ(loaded->RegionBlockCount(), image->RegionBlockCount());
        for (int i = 0; i < image->RegionBlockCount(); ++i) {
            const auto a = loaded->RegionData(i);
            const auto b = image->RegionData(i);
            EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << cal << " " << i;
        }
    }

    // Opens the store afresh, so it reads what the batch has written. An absent value comes back
    // empty and then fails a comparison with a text.
    std::optional<RegistryValue> Value(const std::string& key, const std::string& name) const
    {
        qyr::os::Registry registry(store);
        return registry.ReadValue(key, name);
    }

    void Write(const std::string& key, const std::string& name, const std::string& text) const
    {
        qyr::os::Registry registry(store);
        registry.WriteValue(key, name, RegistryValue::Text(text));
    }

    std::vector<std::string> ErrorLines(const ConvertBatch& batch) const
    {
        std::vector<std::string> lines;
        for (const auto& error : batch.Errors())
            lines.push_back(ErrorLine(error.path, error.message));
        return lines;
    }

    fs::path root;
    std::string store;
    qyr::samples::DemoPaths demo;
    std::unique_ptr<qyr::model::Ini<qyr::model::Stdcom>> definition;
    // The reference for all comparisons; a test that changes it must restore it before comparing.
    std::unique_ptr<qyr::model::IniMap<qyr::model::Stdcom>> image;
    fs::path source;
    fs::path cals;
    fs::path old;
    qyr::os::MessageRecorder boxes;
};

using ConvertBatchTest = CalConvertTest;

} // namespace calconverttest
