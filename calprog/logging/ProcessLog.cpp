#include "calprog/logging/ProcessLog.h"

#include "calprog/logging/PcLogger.h"

#include "calprog/model/DLLInterface.h"
#include "calprog/model/UserScalarSettings.h"
#include "platform/os/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

namespace qyr::logging {

using model::Ini;
using model::Stdcom;

namespace {

// The stored address as its four hexadecimal digits read back: flag byte x 256 + low byte.
int StoredCode(const Stdcom& address)
{
    char hex[5] = {};
    address.ToHex(hex);
    return int(std::strtol(hex, nullptr, 16));
}

// The read request's first two bytes, as the set-up window writes a log code.
int ReadRequestCode(const Stdcom& address)
{
    uint8_t frame[4] = {};
    address.ReadCommand(frame);
    return frame[0] * 256 + frame[1];
}

} // namespace

std::vector<int> MatchDumpChannels(const Ini<Stdcom>& definition,
                                   std::span<const DumpChannel> channels)
{
    std::vector<int> match(channels.size(), -1);
    for (int k = 0; k < definition.ParamCount(); ++k) {
        const auto* param = definition.GetParam(k);
        if (!param)
            continue;
        const int stored = StoredCode(param->Address());
        const int request = ReadRequestCode(param->Address());
        for (std::size_t c = 0; c < channels.size(); ++c)
            if (channels[c].code == stored || channels[c].code == request)
                match[c] = k;
    }
    return match;
}

UserScaling DumpUserScaling(const Ini<Stdcom>& definition, std::span<const int32_t> sourceValues,
                            int parameter)
{
    return UserScalingThrough(definition, parameter, [&](int option, int slot) {
        const auto* item = definition.GetOption(option);
        const int32_t raw = slot >= 0 && std::size_t(slot) < sourceValues.size()
                                ? sourceValues[std::size_t(slot)]
                                : 0;
        return item ? double(item->RawToDisplayValue(raw)) : 0.0;
    });
}

std::string InternalLogNotes(std::string_view ecuType, std::string_view ecuVersion,
                             const StampTime& downloadedAt, int segments, std::string_view notes)
{
    // The type and version are fixed-width fields: they end at their width or their first zero.
    const auto field = [](std::string_view text, std::size_t width) {
        text = text.substr(0, width);
        return text.substr(0, text.find('\0'));
    };
    std::string text = "Internal log of ECU type '";
    text += field(ecuType, 8);
    text += "' version '";
    text += field(ecuVersion, 5);
    text +=
        "'\r\nDownloaded on " + NotesDate(downloadedAt) + " at " + NotesTime(downloadedAt) + "\r\n";
    if (segments >= 2)
        text += std::to_string(segments) + " Segments Logged\r\n";
    text += notes;
    return text;
}

TProcessLogForm::TProcessLogForm(std::string dumpPath, const Ini<Stdcom>* definition,
                                 std::vector<int32_t> sourceValues, std::string fileName,
                                 AskNotes askNotes)
    : dumpPath_(std::move(dumpPath)), definition_(definition),
      sourceValues_(std::move(sourceValues)), fileName_(std::move(fileName)),
      askNotes_(std::move(askNotes))
{}

bool TProcessLogForm::Fail(std::string text, bool show)
{
    error_ = std::move(text);
    if (show)
        os::ShowMessage(error_, "Error", os::MsgIcon::Error, os::MsgButtons::Ok);
    return false;
}

bool TProcessLogForm::Convert()
{
    error_.clear();
    // The samples are resampled straight into the file's data blocks (Write).
    const auto read = InternalLogDump::ReadFile(dumpPath_, DumpOutput::Deferred);
    if (!read)
        return Fail(DumpErrorText(read.error));
    if (!definition_)
        return Fail(BadCommCodeText);
    try {
        model::DLLInterface dll;
        return Write(*read.dump, dll);
    } catch (const model::DLLErr&) {
        // The binding has named the library it could not load.
        return Fail(DumpErrorText(DumpError::Access));
    }
}

bool TProcessLogForm::Write(const InternalLogDump& dump, model::DLLInterface& dll)
{
    error_.clear();
    warning_.clear();
    if (!definition_)
        return Fail(BadCommCodeText);
    const Ini<Stdcom>& definition = *definition_;
    const std::vector<int> match = MatchDumpChannels(definition, dump.channels);
    if (std::find(match.begin(), match.end(), -1) != match.end())
        return Fail(BadCommCodeText);

    // The limits written with every scaling item are the ones the user sees, with the user's
    // unit settings and the variable scalars as they stand.
    if (current_) {
        model::LoadUserScalarSettings();
        model::UpdateUserScalars();
    }

    std::vector<LogSource> sources;
    sources.reserve(dump.channels.size());
    for (std::size_t c = 0; c < dump.channels.size(); ++c)
        sources.push_back({match[c], dump.fastIndex, dump.channels[c].code, dump.channels[c].size});
    std::vector<uint32_t> stamps;
    if (dump.version == 2)
        for (int32_t ms : dump.stamps)
            stamps.push_back(uint32_t(std::max<int32_t>(ms, 0)));

    LogLayout layout(dll);
    const auto scaling = [&](int param) {
        return DumpUserScaling(definition, sourceValues_, param);
    };
    // The layout and the binding have said why they failed.
    if (!layout.Build(definition, sources, scaling, stamps))
        return Fail(layout.Error(), false);
    // Resampled where the file's data lives: the samples are made once, not made, copied in
    // and written out.
    std::vector<std::size_t> sizes;
    for (const DumpChannel& channel : dump.channels)
        sizes.push_back(std::size_t(dump.outputSamples) * std::size_t(channel.size));
    bool resampled = false;
    if (!layout.StoreSamplesInPlace(sizes,
                                    [&](auto spaces) { resampled = dump.ResampleInto(spaces); }))
        return Fail(layout.Error(), false);
    if (!resampled)
        return Fail(DumpErrorText(DumpError::NoData));
    const int64_t runTime =
        std::clamp<int64_t>(dump.writtenRunTime, 0, std::numeric_limits<uint32_t>::max());
    if (!layout.SetRunTime(uint32_t(runTime)))
        return Fail(layout.Error(), false);

    const std::string notes = askNotes_ ? askNotes_() : std::string();
    const int segments = dump.version == 2 ? dump.segments : 1;
    if (!layout.AddNotesText(InternalLogNotes(definition.EcuType(), definition.EcuVersion(),
                                              clock_(), segments, notes)))
        return Fail(layout.Error(), false);
    if (!layout.Save(fileName_))
        return Fail(layout.Error(), false);
    if (const auto cut = dump.Cut(DumpTransferBlock)) {
        // The run is written as far as it reads, and the rest is not lost without a word; the
        // blocks are counted as the download counted them.
        warning_ = "The log was converted only as far as it could be read. " +
                   DownloadCutText(*cut) + " Download the log again to convert all of it.";
        os::ShowMessage(warning_, "Warning", os::MsgIcon::Warning, os::MsgButtons::Ok);
    }
    return true;
}

} // namespace qyr::logging
