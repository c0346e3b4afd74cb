#include "logprog/model/ExportWriter.h"

#include "logprog/model/ChannelSamples.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/FileNotes.h"
#include "platform/os/AtomicFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

namespace qyr::logmodel {

namespace fs = std::filesystem;

namespace {

// Little-endian fields appended to a byte string, one by one.
class Bytes
{
public:
    explicit Bytes(std::string& out) : out_(out) {}
    void U8(uint8_t v) { out_.push_back(char(v)); }
    void U16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void F64(double v)
    {
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        U32(uint32_t(bits));
        U32(uint32_t(bits >> 32));
    }
    void Text(std::string_view text) { out_.append(text); }

private:
    std::string& out_;
};

// The file's notes item (as the notes window finds it): 1007, else 1135; nothing without item
// or value. The current block comes back to where it was.
std::optional<std::string> ExportNotes(SessionHandle session, ExportNotesFrom from)
{
    int32_t mark = 0;
    const bool marked = vlm::AddBookMark(mark, session);
    std::optional<std::string> notes;
    if (OpenNotesItem(session)) {
        std::string text;
        if (vlm::GetText(ShortNotes, text, session) ||
            (from == ExportNotesFrom::ShortOrLong && vlm::GetText(LongNotes, text, session)))
            notes = std::move(text);
    }
    if (marked) {
        vlm::GotoBookMark(mark);
        vlm::RemoveBookMark(mark);
    }
    return notes;
}

std::string NamePart(const std::string& path)
{
    // Names typed on the other system may still carry its separators.
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Samples go out in blocks of this many values (512 KB).
constexpr size_t BlockValues = 262144;

// Writes each filled block on a thread of its own while the caller packs the next one, so the
// packing and the file's writes overlap. Two buffers: the one being filled and the one being
// written; a block is handed over only once the one before it is written.
class OverlappedWriter
{
public:
    explicit OverlappedWriter(os::AtomicFile& file) : file_(file)
    {
        for (auto& buffer : buffers_)
            buffer.resize(2 * BlockValues);
        worker_ = std::thread([this] { Run(); });
    }
    ~OverlappedWriter() { Finish(); }
    OverlappedWriter(const OverlappedWriter&) = delete;
    OverlappedWriter& operator=(const OverlappedWriter&) = delete;

    // The block to fill next: room for BlockValues values, not in use by the writer.
    uint8_t* Block() { return buffers_[current_].data(); }
    // Hands the filled block's first size bytes to the writer; false once a write failed.
    bool Submit(size_t size)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !pending_; });
        if (failed_)
            return false;
        pendingIndex_ = current_;
        pendingSize_ = size;
        pending_ = true;
        changed_.notify_all();
        current_ ^= 1;
        return true;
    }
    // Waits until every block is written; false when a write failed.
    bool Finish()
    {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !pending_; });
            stop_ = true;
            changed_.notify_all();
        }
        if (worker_.joinable())
            worker_.join();
        return !failed_;
    }

private:
    void Run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return pending_ || stop_; });
            if (!pending_)
                return;
            const std::vector<uint8_t>& block = buffers_[pendingIndex_];
            const size_t size = pendingSize_;
            lock.unlock();
            const bool ok = failed_ || file_.Write(block.data(), size);
            lock.lock();
            failed_ = failed_ || !ok;
            pending_ = false;
            changed_.notify_all();
        }
    }

    os::AtomicFile& file_;
    std::array<std::vector<uint8_t>, 2> buffers_;
    size_t current_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool pending_ = false, stop_ = false, failed_ = false;
    size_t pendingIndex_ = 0, pendingSize_ = 0;
    std::thread worker_;
};

// Swaps the two bytes of each of count 16-bit values: the run stores the high byte first, the
// export the low byte first. Four values a step in a 64-bit word.
void SwapPairs(const uint8_t* in, uint8_t* out, int64_t count)
{
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint64_t x = 0;
        std::memcpy(&x, in + 2 * i, 8);
        x = (x & 0x00FF00FF00FF00FFull) << 8 | (x >> 8 & 0x00FF00FF00FF00FFull);
        std::memcpy(out + 2 * i, &x, 8);
    }
    for (; i < count; ++i) {
        out[2 * i] = in[2 * i + 1];
        out[2 * i + 1] = in[2 * i];
    }
}

// Raw values of samples first, first + 1, ... (past the last sample, the last one's) cut to 16
// bits, little-endian, count of them. The sample layout is decided once per block rather than
// once per value: this is most of an export's processor time.
bool WriteSampleRun(const ChannelSamples& samples, const uint8_t* data, int64_t first,
                    uint32_t count, OverlappedWriter& writer)
{
    // Only the low 16 bits go out: a 16-bit sample's bits as they are, an 8-bit one's widened
    // with its sign when the channel is signed.
    const bool widenSign = samples.Signed() && samples.ByteWide();
    auto signedBits = [](uint32_t pattern) { return uint16_t(int16_t(int8_t(uint8_t(pattern)))); };
    auto plainBits = [](uint32_t pattern) { return uint16_t(pattern); };
    const int64_t last = samples.Count() - 1;
    const uint32_t lastPattern = samples.Pattern(last);
    const uint16_t lastBits = widenSign ? signedBits(lastPattern) : plainBits(lastPattern);
    using Layout = ChannelSamples::Layout;
    auto pack = [&](auto bits) {
        for (uint32_t k = 0; k < count;) {
            const uint32_t n = std::min<uint32_t>(count - k, BlockValues);
            uint8_t* out = writer.Block();
            const int64_t from = first + k;
            const int64_t to = std::min<int64_t>(from + n - 1, last);
            if (from <= to && data && samples.Kind() == Layout::Word) {
                SwapPairs(data + 2 * from, out, to - from + 1);
            } else if (from <= to && data && samples.Kind() == Layout::Byte) {
                const uint8_t* in = data + from;
                const int64_t values = to - from + 1;
                for (int64_t i = 0; i < values; ++i) {
                    const uint16_t v = bits(in[i]);
                    out[2 * i] = uint8_t(v);
                    out[2 * i + 1] = uint8_t(v >> 8);
                }
            } else if (from <= to) {
                samples.ForEachPattern(from, to, [out, from, bits](int64_t at, uint32_t pattern) {
                    const uint16_t v = bits(pattern);
                    out[2 * (at - from)] = uint8_t(v);
                    out[2 * (at - from) + 1] = uint8_t(v >> 8);
                });
            }
            for (int64_t i = std::max<int64_t>(0, to - from + 1); i < int64_t(n); ++i) {
                out[2 * i] = uint8_t(lastBits);
                out[2 * i + 1] = uint8_t(lastBits >> 8);
            }
            if (!writer.Submit(2 * size_t(n)))
                return false;
            k += n;
        }
        return true;
    };
    return widenSign ? pack(signedBits) : pack(plainBits);
}

bool WriteColumns(const TDA& tda, const std::vector<int32_t>& channels, ExportRange range,
                  int32_t period, uint32_t count, os::AtomicFile& file)
{
    OverlappedWriter writer(file);
    auto column = [&](auto value) {
        for (uint32_t k = 0; k < count;) {
            const uint32_t n = std::min<uint32_t>(count - k, BlockValues);
            uint8_t* block = writer.Block();
            for (uint32_t i = 0; i < n; ++i) {
                const uint16_t v = uint16_t(value(k + i));
                block[2 * i] = uint8_t(v);
                block[2 * i + 1] = uint8_t(v >> 8);
            }
            if (!writer.Submit(2 * size_t(n)))
                return false;
            k += n;
        }
        return true;
    };
    if (!column([](uint32_t k) { return int32_t(k); }))
        return false;
    for (int32_t channel : channels) {
        // The samples read in place; the sample index follows the time by steps, so no
        // division is made per value.
        const ChannelSamples samples(tda, channel);
        if (samples.Empty()) {
            if (!column([](uint32_t) { return 0; }))
                return false;
            continue;
        }
        const int64_t step = samples.Period();
        const int64_t last = samples.Count() - 1;
        // A range that starts before the run (never from the program) is read time by time.
        const bool stepping = range.startMs >= 0;
        if (stepping && step == period && samples.Kind() != ChannelSamples::Layout::Real) {
            // Logged at the export period: one sample a value, in order. The same bytes
            // ChannelSamples reads, walked without its per-value layout switch.
            const uint8_t* data = tda.Outputs[size_t(channel)].Data;
            if (!WriteSampleRun(samples, data, range.startMs / step, count, writer))
                return false;
            continue;
        }
        int64_t n = stepping ? range.startMs / step : 0;
        int64_t into = stepping ? range.startMs % step : 0;
        // column() asks for k = 0, 1, 2 ... in order.
        const bool ok = column([&](uint32_t k) {
            if (!stepping)
                return tda.GetRawValue(channel, int32_t(range.startMs + int64_t(k) * period));
            const int32_t raw = samples.Raw(std::min(n, last));
            into += period;
            while (into >= step) {
                into -= step;
                ++n;
            }
            return raw;
        });
        if (!ok)
            return false;
    }
    return writer.Finish();
}

} // namespace

std::vector<int32_t> ExportChannels(const TDA& tda, const std::vector<std::string>& names)
{
    std::vector<int32_t> channels;
    for (const std::string& name : names) {
        const int32_t channel = tda.FindChannel(name);
        if (channel < 0 || tda.IsMathsChannel(channel))
            continue;
        const TSensors* stage = tda.GetFirstStage(channel);
        if (!stage || (stage->Kind != dataitems::Linear && stage->Kind != dataitems::Table))
            continue;
        channels.push_back(channel);
    }
    return channels;
}

int32_t ExportPeriod(const TDA& tda, const std::vector<int32_t>& channels)
{
    int32_t period = ExportStartPeriod;
    for (int32_t channel : channels)
        period = std::min(period, tda.GetRatePeriod(channel));
    return std::max(period, 1);
}

uint32_t ExportSampleCount(int32_t durationMs, int32_t periodMs)
{
    if (durationMs <= 0 || periodMs <= 0)
        return 1;
    return uint32_t((int64_t(durationMs) + periodMs - 1) / periodMs);
}

bool BuildExportInfo(const TDA& tda, SessionHandle session, const std::vector<int32_t>& channels,
                     ExportRange range, const std::string& sourceName, std::string& bytes,
                     std::string& error, std::string* warning, ExportNotesFrom notesFrom)
{
    bytes.clear();
    if (channels.size() > ExportMaxCount) {
        error =
            "Too many channels to export: " + std::to_string(channels.size()) + " (at most 255)";
        return false;
    }
    for (int32_t channel : channels) {
        const std::string name = tda.GetChannelName(channel);
        if (name.size() > ExportMaxName) {
            error = "Channel name longer than 255 bytes: " + name.substr(0, 40) + "...";
            return false;
        }
    }
    const std::string source = NamePart(sourceName);
    if (source.size() > ExportMaxName) {
        error = "Source file name longer than 255 bytes: " + source.substr(0, 40) + "...";
        return false;
    }

    std::vector<const TSensors*> stages;
    std::vector<const TSensors*> tables;
    for (int32_t channel : channels) {
        stages.push_back(tda.GetFirstStage(channel));
        if (stages.back()->Kind == dataitems::Table) {
            if (stages.back()->Points.size() > 0xFFFF) {
                error = "Table of channel " + tda.GetChannelName(channel) +
                        " has more than 65535 points";
                return false;
            }
            tables.push_back(stages.back());
        }
    }

    const int32_t period = ExportPeriod(tda, channels);
    const int32_t duration = range.endMs - range.startMs;
    Bytes out(bytes);
    out.U16(uint16_t(channels.size()));
    out.U32(ExportSampleCount(duration, period));
    out.F64(range.startMs / 1000.0);
    out.F64(range.endMs / 1000.0);
    out.F64(period / 1000.0);
    for (const TSensors* stage : stages)
        out.F64(stage->Kind == dataitems::Table ? 0.0 : stage->Gain);
    int tableNumber = 0;
    for (const TSensors* stage : stages)
        out.F64(stage->Kind == dataitems::Table ? double(tableNumber++) : stage->Offset);
    out.U16(uint16_t(tables.size()));
    for (const TSensors* table : tables)
        out.U16(uint16_t(table->Points.size()));
    for (const TSensors* table : tables) {
        for (const auto& point : table->Points)
            out.F64(point.first);
        for (const auto& point : table->Points)
            out.F64(point.second);
    }
    for (int32_t channel : channels)
        out.U8(uint8_t(tda.GetChannelName(channel).size()));
    for (int32_t channel : channels) {
        out.Text(tda.GetChannelName(channel));
        out.U8('\t');
    }
    out.U8(uint8_t(source.size()));
    out.Text(source);

    out.Text(ExportNotesField(ExportNotes(session, notesFrom), source, warning));
    return true;
}

std::string ExportNotesField(std::optional<std::string> notes, const std::string& source,
                             std::string* warning)
{
    std::string bytes;
    Bytes out(bytes);
    if (!notes) {
        out.U16(0);
        return bytes;
    }
    // A text cut at its first NUL is what a reader of the size field gets anyway.
    if (const size_t nul = notes->find('\0'); nul != std::string::npos)
        notes->resize(nul);
    if (notes->size() > ExportMaxNotes) {
        notes->resize(ExportMaxNotes);
        if (warning)
            *warning = "The notes of " + source +
                       " are longer than 65534 bytes; only the "
                       "first 65534 were exported";
    }
    out.U16(uint16_t(notes->size() + 1));
    out.Text(*notes);
    out.U8(0);
    return bytes;
}

ExportOutcome ExportFile(const TDA& tda, SessionHandle session,
                         const std::vector<std::string>& names, ExportRange range,
                         const std::string& sourceName, const std::string& basePath,
                         ExportNotesFrom notesFrom)
{
    ExportOutcome outcome;
    // Samples of a file changed since they were read are not written (see the commit below).
    if (!tda.CheckSamples(&outcome.error))
        return outcome;
    const std::vector<int32_t> channels = ExportChannels(tda, names);
    std::string info;
    if (!BuildExportInfo(tda, session, channels, range, sourceName, info, outcome.error,
                         &outcome.warning, notesFrom))
        return outcome;

    const std::string exiPath = basePath + ".exi";
    const std::string exdPath = basePath + ".exd";
    os::AtomicFile exi, exd;
    const int32_t period = ExportPeriod(tda, channels);
    const uint32_t count = ExportSampleCount(range.endMs - range.startMs, period);
    if (!exi.Open(exiPath) || !exi.Write(info.data(), info.size())) {
        outcome.error = "Cannot write " + exiPath + ": " + exi.Error();
        return outcome;
    }
    if (!exd.Open(exdPath) || !WriteColumns(tda, channels, range, period, count, exd)) {
        outcome.error = "Cannot write " + exdPath + ": " + exd.Error();
        return outcome;
    }
    // A file changed while its samples were written: the pair is not kept.
    if (!tda.CheckSamples(&outcome.error))
        return outcome;
    // The samples first: a pair whose description is missing is plainly incomplete.
    if (!exd.Commit()) {
        outcome.error = "Cannot write " + exdPath + ": " + exd.Error();
        return outcome;
    }
    if (!exi.Commit()) {
        outcome.error = "Cannot write " + exiPath + ": " + exi.Error();
        std::error_code ignored;
        fs::remove(exdPath, ignored);
        return outcome;
    }
    outcome.written = true;
    return outcome;
}

std::string ExportBasePath(const std::string& folder, const std::string& dataFile,
                           const std::string& chosenName, size_t fileCount)
{
    const std::string name =
        NamePart(fileCount == 1 && !chosenName.empty() ? chosenName : dataFile);
    std::string stem = fs::path(name).stem().string();
    if (stem.empty())
        stem = name;
    return (fs::path(folder) / stem).string();
}

ExportReport ExportDataFiles(const ExportJob& job)
{
    ExportReport report;
    for (const std::string& file : job.files) {
        SessionHandle session = -1;
        if (!OpenDataFile(file, session, {}, false)) {
            report.unopened.push_back(NamePart(file));
            continue;
        }
        TDA* tda = nullptr;
        if (!GetDataAccess(session, tda) || !tda) {
            CloseDataFile(session);
            report.unopened.push_back(NamePart(file));
            continue;
        }
        ExportRange range{0, GetRunTime(session)};
        if (job.zoom && job.files.size() == 1)
            range = *job.zoom;
        const ExportOutcome outcome =
            ExportFile(*tda, session, job.channels, range, file,
                       ExportBasePath(job.folder, file, job.chosenName, job.files.size()));
        CloseDataFile(session);
        if (outcome.written)
            ++report.written;
        else
            report.errors.push_back(NamePart(file) + ": " + outcome.error);
        if (!outcome.warning.empty())
            report.warnings.push_back(outcome.warning);
    }
    return report;
}

bool SaveExportTemplate(const std::string& fileName, const std::vector<std::string>& names,
                        std::string& error)
{
    if (names.size() > ExportMaxCount) {
        error = "Too many channels for an export template: " + std::to_string(names.size()) +
                " (at most 255)";
        return false;
    }
    std::string bytes(ExportTemplateHeader);
    bytes.push_back(char(uint8_t(names.size())));
    for (const std::string& name : names) {
        if (name.size() > ExportMaxName) {
            error = "Channel name longer than 255 bytes: " + name.substr(0, 40) + "...";
            return false;
        }
        bytes.push_back(char(uint8_t(name.size())));
        bytes += name;
    }
    std::string why;
    if (!os::AtomicWriteFile(fileName, bytes.data(), bytes.size(), &why)) {
        error = "Cannot write " + fileName + ": " + why;
        return false;
    }
    return true;
}

std::optional<std::vector<std::string>> ParseExportTemplate(std::string_view bytes)
{
    if (bytes.size() < ExportTemplateHeader.size() + 1 ||
        bytes.substr(0, ExportTemplateHeader.size()) != ExportTemplateHeader)
        return std::nullopt;
    size_t at = ExportTemplateHeader.size();
    const size_t count = uint8_t(bytes[at++]);
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        if (at >= bytes.size())
            return std::nullopt;
        const size_t length = uint8_t(bytes[at++]);
        if (bytes.size() - at < length)
            return std::nullopt;
        names.emplace_back(bytes.substr(at, length));
        at += length;
    }
    return names;
}

bool LoadExportTemplate(const std::string& fileName, std::vector<std::string>& names,
                        std::string& error)
{
    std::error_code code;
    if (!fs::is_regular_file(fileName, code)) {
        error = TemplateMissing;
        return false;
    }
    std::ifstream in(fileName, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<std::vector<std::string>> parsed =
        in.is_open() ? ParseExportTemplate(bytes) : std::nullopt;
    if (!parsed) {
        error = NotExportTemplate;
        return false;
    }
    names = std::move(*parsed);
    return true;
}

} // namespace qyr::logmodel
