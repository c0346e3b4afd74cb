// Every kind of run the suite writes, opened by the log program's data layer: the calibration
// program's internal-log conversion over every setup its window can make of the demo ECU's
// live parameters (each once, each twice, fast and slow), its PC log of every live parameter
// (once and twice) and of the bit fields of one status byte, the text import, the text export
// of each run imported again, and abstracts of each. Each opens with no box, leaves nothing out,
// keeps every recorded parameter as a channel of its own, and reads what was written, its notes
// included.
#include "calprog/logging/IntLogSetup.h"
#include "calprog/logging/LogLayout.h"
#include "calprog/logging/ProcessLog.h"
#include "calprog/model/DLLInterface.h"
#include "logprog/model/Abstract.h"
#include "logprog/model/CsvImport.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/FileNotes.h"
#include "logprog/model/TextExport.h"
#include "platform/os/MessageRecorder.h"
#include "tools/samples/DemoFiles.h"
#include "tools/samples/ImportSample.h"
#include "tools/samples/InternalLogDumpSample.h"
#include "tools/samples/LogFileReader.h"
#include "tools/samples/PcLogSample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace qyr;
using logmodel::SessionHandle;
using logmodel::TDA;

// A written run and what it must read as: every channel by name, with its raw samples at its
// period where the writer's own layout says them (empty: not checked sample by sample), and
// every parameter the writer was asked to record (by its index in the definition) as a channel
// of its own that reads through its own scaling: the bit fields of one status byte share an
// address and samples, never a channel. Its notes as the file picker and File > Notes must show
// them (none written: none shown).
struct Written
{
    std::string what;
    std::string file;
    std::vector<std::string> names;
    std::vector<samples::LogFileChannel> layout;
    std::vector<int> asked;
    std::string notes;
};

class WrittenRuns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("written_runs_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "program");
        ASSERT_TRUE(logmodel::LoadVelmora());
        logmodel::SetDataFileProgramDir((folder / "program").string());
        const std::string zin = (folder / samples::DemoDefinitionName).string();
        ASSERT_TRUE(samples::WriteDemoDefinition(zin));
        ASSERT_TRUE(samples::ReadDefinitionFile(definition, zin));
    }
    void TearDown() override
    {
        logmodel::CloseAllDataFiles();
        logmodel::SetDataFileProgramDir({});
        logmodel::FreeVelmora();
        fs::remove_all(folder);
    }

    std::string Path(const std::string& name) const { return (folder / name).string(); }

    // What the calibration program's own layout reader finds in a file it wrote.
    Written FromLayout(const std::string& what, const std::string& file)
    {
        const samples::LogFileContents contents = samples::ReadLogFile(file);
        EXPECT_TRUE(contents.ok) << what << ": " << contents.error;
        Written w{what, file, {}, contents.channels, {}, contents.notes};
        for (const auto& channel : contents.channels)
            w.names.push_back(channel.name);
        return w;
    }

    model::Ini<model::Stdcom> definition{nullptr, nullptr, 0, 0, 0, 0};
    fs::path folder;
    os::MessageRecorder boxes;
};

// Opens a run as the log program does and checks it whole and quiet; the names of its
// channels, for the runs made from it.
std::vector<std::string> OpensWholeAndQuietly(const Written& w, os::MessageRecorder& boxes,
                                              const model::Ini<model::Stdcom>& definition)
{
    SCOPED_TRACE(w.what);
    boxes.Clear();
    SessionHandle session = -1;
    std::vector<std::string> names;
    EXPECT_TRUE(logmodel::OpenDataFile(w.file, session, "", false));
    TDA* tda = nullptr;
    if (session < 0 || !logmodel::GetDataAccess(session, tda)) {
        ADD_FAILURE() << "not opened";
        return names;
    }
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
    EXPECT_TRUE(tda->RefusedChannels.empty()) << tda->RefusedChannels[0];
    const std::set<std::string> distinct(w.names.begin(), w.names.end());
    EXPECT_EQ(size_t(tda->ChannelCount), distinct.size());
    for (const std::string& name : distinct)
        EXPECT_GE(tda->FindChannel(name), 0) << name << " is gone";
    for (const auto& written : w.layout) {
        const int32_t c = tda->FindChannel(written.name);
        if (c < 0 || written.rate < 0 || written.rate >= logging::RateCount)
            continue;
        const int32_t period = tda->GetRatePeriod(c);
        EXPECT_EQ(period, logging::RatePeriods[written.rate]) << written.name;
        int wrong = 0;
        for (size_t k = 0; k < written.raw.size() && wrong < 3; ++k) {
            if (tda->GetRawValue(c, int32_t(k) * period) != written.raw[k]) {
                ++wrong;
                ADD_FAILURE() << written.name << " sample " << k << " reads "
                              << tda->GetRawValue(c, int32_t(k) * period) << ", written "
                              << written.raw[k];
            }
        }
    }
    for (const int p : w.asked) {
        const model::Param<model::Stdcom>& param = *definition.GetParam(p);
        const int32_t c = tda->FindChannel(param.Name());
        if (c < 0) {
            ADD_FAILURE() << param.Name() << ", which was recorded, is not a channel";
            continue;
        }
        if (!param.IsBitField())
            continue;
        const auto written = std::find_if(w.layout.begin(), w.layout.end(),
                                          [&](const auto& l) { return l.name == param.Name(); });
        if (written == w.layout.end())
            continue;
        const int32_t period = tda->GetRatePeriod(c);
        int wrong = 0;
        for (size_t k = 0; k < written->raw.size() && wrong < 3; ++k) {
            const double bit = double(written->raw[k] & param.Mask()) * double(param.Scale());
            if (tda->GetRealValue(c, int32_t(k) * period) != bit) {
                ++wrong;
                ADD_FAILURE() << param.Name() << " sample " << k << " reads "
                              << tda->GetRealValue(c, int32_t(k) * period) << ", its bits " << bit;
            }
        }
    }
    for (int32_t c = 0; c < tda->ChannelCount; ++c)
        names.push_back(tda->GetChannelName(c));
    EXPECT_EQ(logmodel::LoadNotes(session, w.file), w.notes);
    logmodel::CloseDataFile(session);
    EXPECT_EQ(logmodel::PreviewText(w.file), w.notes.empty() ? logmodel::NoInformation : w.notes);
    return names;
}

TEST_F(WrittenRuns, EveryRunTheSuiteWritesOpensWholeAndQuietly)
{
    // The live parameters the internal log's window can record: those with a log code.
    std::vector<int> live;
    for (int p = 0; p < definition.ParamCount(); ++p)
        if (definition.GetParam(p) && logging::LogCodeOf(definition.GetParam(p)->Address()))
            live.push_back(p);
    ASSERT_GE(live.size(), 8u);
    const auto code = [&](int p) {
        return uint16_t(*logging::LogCodeOf(definition.GetParam(p)->Address()));
    };

    // The window's setups: 15 channels, the first 7 fast. Every parameter once; every
    // parameter in a fast and a slow channel; every parameter in two fast channels.
    std::vector<std::pair<std::string, std::vector<int>>> setups;
    const auto fill = [&](std::vector<int> slots) {
        for (size_t k = 0; slots.size() < size_t(logging::IntLogChannels); ++k)
            slots.push_back(slots[k]);
        return slots;
    };
    for (size_t first = 0; first < live.size(); first += logging::IntLogChannels) {
        std::vector<int> slots(live.begin() + long(first),
                               live.begin() + long(std::min(live.size(), first + 15)));
        setups.emplace_back("each once from " + std::to_string(first), fill(slots));
    }
    for (size_t first = 0; first < live.size(); first += logging::IntLogFastChannels) {
        std::vector<int> fast(live.begin() + long(first),
                              live.begin() + long(std::min(live.size(), first + 7)));
        std::vector<int> slots = fast;
        while (slots.size() < size_t(logging::IntLogFastChannels))
            slots.push_back(fast[slots.size() % fast.size()]);
        slots.insert(slots.end(), fast.begin(), fast.end());
        setups.emplace_back("fast and slow from " + std::to_string(first), fill(slots));
        std::vector<int> twice;
        for (size_t k = 0; k < 4 && k < fast.size(); ++k)
            twice.insert(twice.end(), {fast[k], fast[k]});
        setups.emplace_back("twice fast from " + std::to_string(first), fill(twice));
    }

    std::vector<Written> runs;
    for (const auto& [setup, slots] : setups) {
        for (const int version : {1, 2}) {
            for (const uint8_t rate : {uint8_t(1), uint8_t(10)}) {
                samples::DumpDescription d;
                d.version = version;
                d.rate = rate;
                d.blocks = 12;
                for (const int p : slots)
                    d.codes.push_back(code(p));
                const auto bytes = samples::InternalLogDumpBytes(d);
                const std::string dump = Path("QyrRawLog.bin");
                std::ofstream(dump, std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()),
                           std::streamsize(bytes.size()));
                const std::string what = "internal log, " + setup + ", version " +
                                         std::to_string(version) + ", rate " + std::to_string(rate);
                const std::string file = Path("internal " + std::to_string(runs.size()) + ".stf");
                logging::TProcessLogForm form(dump, &definition, {}, file,
                                              [] { return std::string("Sweep"); });
                form.SetClock([] { return logging::StampTime{0, 0, 5, 14, 3, 6, 2026}; });
                ASSERT_TRUE(form.Convert()) << what << ": " << form.Error();
                runs.push_back(FromLayout(what, file));
                EXPECT_EQ(runs.back().notes.rfind("Internal log of ECU type '", 0), 0u) << what;
                EXPECT_TRUE(
                    runs.back().notes.ends_with("Downloaded on 3 Jun 2026 at 14:05\r\nSweep"))
                    << what << ": " << runs.back().notes;
                // A code reads every parameter of its byte or word: each bit field of a
                // status byte set up by one of them.
                for (int p = 0; p < definition.ParamCount(); ++p)
                    if (definition.GetParam(p) &&
                        std::find(d.codes.begin(), d.codes.end(),
                                  logging::LogCodeOf(definition.GetParam(p)->Address())) !=
                            d.codes.end())
                        runs.back().asked.push_back(p);
            }
        }
    }

    // The PC log: every live parameter at the logger's rate, once and twice; and the bit
    // fields of each byte that holds several, alone, last first, once and twice.
    std::vector<std::pair<std::string, std::vector<int>>> pcLogs;
    for (const int times : {1, 2}) {
        std::vector<int> every;
        for (int p = 0; p < definition.ParamCount(); ++p)
            if (definition.GetParam(p))
                every.insert(every.end(), size_t(times), p);
        pcLogs.emplace_back("every parameter " + std::to_string(times) + "x", every);
    }
    for (int p = 0; p < definition.ParamCount(); ++p) {
        const auto* first = definition.GetParam(p);
        if (!first || !first->IsBitField())
            continue;
        std::vector<int> fields;
        for (int q = 0; q < definition.ParamCount(); ++q)
            if (definition.GetParam(q) && definition.GetParam(q)->IsBitField() &&
                definition.GetParam(q)->Address() == first->Address())
                fields.insert(fields.begin(), q);
        if (fields.size() < 2 || fields.back() != p)
            continue;
        pcLogs.emplace_back("the bit fields of " + first->Name() + "'s byte", fields);
        std::vector<int> twice;
        for (const int q : fields)
            twice.insert(twice.end(), {q, q});
        pcLogs.emplace_back("the bit fields of " + first->Name() + "'s byte twice", twice);
    }
    ASSERT_GE(pcLogs.size(), 4u) << "the demo ECU has a status byte of bit fields";
    for (const auto& [logged, params] : pcLogs) {
        std::vector<logging::LogSource> sources;
        for (const int p : params)
            sources.push_back({p, logging::Rate20ms});
        constexpr int Ticks = 501;
        model::DLLInterface dll;
        logging::LogLayout layout(dll);
        ASSERT_TRUE(layout.Build(definition, sources)) << layout.Error();
        for (size_t s = 0; s < sources.size(); ++s) {
            const bool word = definition.GetParam(sources[s].param)->IsWord();
            std::vector<uint8_t> bytes;
            for (int n = 0; n < Ticks; ++n) {
                const int raw = (int(s) * 37 + n * 11) & (word ? 0xFFFF : 0xFF);
                if (word)
                    bytes.push_back(uint8_t(raw >> 8));
                bytes.push_back(uint8_t(raw));
            }
            ASSERT_TRUE(layout.StoreSamples(int(s), bytes)) << layout.Error();
        }
        const std::string file = Path("pc log " + std::to_string(runs.size()) + ".stf");
        ASSERT_TRUE(layout.SetRunTime((Ticks - 1) * 20) &&
                    layout.AddNotes(definition.EcuType(), definition.EcuVersion(),
                                    {0, 0, 5, 14, 3, 6, 2026}, "Sweep: " + logged) &&
                    layout.Save(file))
            << layout.Error();
        runs.push_back(FromLayout("PC log, " + logged, file));
        EXPECT_TRUE(runs.back().notes.ends_with("Saved on 3 Jun 2026 at 14:05\r\nSweep: " + logged))
            << runs.back().notes;
        runs.back().asked = params;
    }
    const std::string demoPcLog = Path("demo pc log.stf");
    ASSERT_TRUE(samples::WritePcLogSample(demoPcLog));
    runs.push_back(FromLayout("the demo PC log", demoPcLog));
    EXPECT_TRUE(runs.back().notes.ends_with("three times over.")) << runs.back().notes;

    // The text import, both kinds.
    const auto import = [&](const std::string& what, const std::string& text,
                            logmodel::ImportKind kind) {
        logmodel::CsvImport csv;
        csv.SetText(text);
        logmodel::CsvImportOptions options;
        options.kind = kind;
        SessionHandle imported = -1;
        if (!csv.Parse(options)) {
            ADD_FAILURE() << what << ": " << csv.Error();
            return;
        }
        if (!csv.Resample() || !csv.Build(imported)) {
            ADD_FAILURE() << what << ": " << csv.Error();
            return;
        }
        const std::string file = Path("import " + std::to_string(runs.size()) + ".stf");
        EXPECT_TRUE(logmodel::vlm::SaveSession(file, imported));
        logmodel::vlm::CloseSession(imported);
        Written w{what, file, {}, {}, {}, {}};
        const size_t eol = text.find_first_of("\r\n");
        std::string header = text.substr(0, eol);
        const char separator = logmodel::SeparatorOf(header);
        for (int32_t n = 1; n < logmodel::CountColumns(header, separator); ++n) {
            std::string name(*logmodel::GetField(header, separator, n));
            name.erase(0, name.find_first_not_of(' '));
            w.names.push_back(name);
        }
        runs.push_back(w);
    };
    import("the demo import", samples::DemoImportText(), logmodel::ImportKind::Float);

    // Each run so far: its text export imported again, and its abstracts, whole and cut.
    const size_t written = runs.size();
    for (size_t r = 0; r < written; ++r) {
        const std::vector<std::string> names = OpensWholeAndQuietly(runs[r], boxes, definition);
        if (names.empty())
            continue;
        SessionHandle source = -1;
        ASSERT_TRUE(logmodel::OpenDataFile(runs[r].file, source, "", false));
        TDA* tda = nullptr;
        ASSERT_TRUE(logmodel::GetDataAccess(source, tda));
        const int32_t runTime = logmodel::GetRunTime(source);
        for (const bool zoom : {false, true}) {
            logmodel::AbstractRequest request;
            request.channels = names;
            request.zoom = zoom;
            request.zoomStart = runTime / 3;
            request.zoomEnd = 2 * runTime / 3;
            std::string error;
            const std::string file = Path("abstract " + std::to_string(runs.size()) + ".stf");
            ASSERT_TRUE(logmodel::WriteAbstract(source, file, request, error)) << error;
            runs.push_back({std::string(zoom ? "cut " : "whole ") + "abstract of " + runs[r].what,
                            file,
                            names,
                            {},
                            runs[r].asked,
                            {}});
            if (!zoom)
                runs.back().layout = runs[r].layout;
        }
        // Its text export, of real values and of raw samples, imported as reals and as whole
        // numbers.
        for (const bool raw : {false, true}) {
            logmodel::TextExportRequest exported;
            for (int32_t c = 0; c < tda->ChannelCount; ++c)
                exported.channels.push_back(c);
            exported.end = runTime;
            exported.step = 100;
            exported.raw = raw;
            const std::string text = Path("export.txt");
            std::string error;
            ASSERT_TRUE(logmodel::WriteTextExport(text, *tda, exported, error)) << error;
            std::ifstream in(text, std::ios::binary);
            import(std::string(raw ? "raw " : "") + "text export of " + runs[r].what,
                   std::string(std::istreambuf_iterator<char>(in), {}),
                   raw ? logmodel::ImportKind::Integer : logmodel::ImportKind::Float);
        }
        logmodel::CloseDataFile(source);
    }
    for (size_t r = written; r < runs.size(); ++r)
        OpensWholeAndQuietly(runs[r], boxes, definition);
}

} // namespace
