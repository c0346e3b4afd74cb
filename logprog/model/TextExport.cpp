/*
 * Formats chosen channels of a TDA as a text table and writes it to a file. WriteTextExport starts
 * a buffer with the header, has AppendTextExportLine add one line per time step, and passes the
 * buffer to an AtomicFile in chunks. The file takes its final place only at Commit, after the
 * samples have been checked a second time.
 */
#include "logprog/model/TextExport.h"

#include "platform/os/AtomicFile.h"

#include <algorithm>
#include <charconv>

namespace qyr::logmodel {

namespace {

constexpr int Width = 13;

void RightAligned(std::string& out, std::string_view text)
{
    // Without this test the unsigned subtraction would wrap for a text longer than the column.
    if (text.size() < size_t(Width))
        out.append(size_t(Width) - text.size(), ' ');
    out.append(text);
}

void Fixed(std::string& out, double value, int decimals)
{
    // Room for the largest double in fixed notation: 309 digits, a sign, a point and the decimals.
    char buffer[400];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    RightAligned(out, ec == std::errc() ? std::string_view(buffer, size_t(end - buffer)) : "nan");
}

} // namespace

std::string TextExportHeader(const TDA& tda, const std::vector<int32_t>& channels)
{
    std::string header;
    RightAligned(header, "Time/s");
    header += '\t';
    for (int32_t channel : channels) {
        RightAligned(header, tda.GetChannelName(channel));
        header += '\t';
    }
    header += "\r\n";
    return header;
}

void AppendTextExportLine(std::string& out, const TDA& tda, const std::vector<int32_t>& channels,
                          int32_t t, bool raw)
{
    // Time 1500 gives "1.500" behind eight spaces.
    Fixed(out, t / 1000.0, 3);
    out += '\t';
    for (int32_t channel : channels) {
        if (raw) {
            char buffer[16];
            const auto [end, ec] =
                std::to_chars(buffer, buffer + sizeof buffer, tda.GetRawValue(channel, t));
            RightAligned(out, std::string_view(buffer, size_t(end - buffer)));
        } else {
            Fixed(out, tda.GetRealValue(channel, t), 5);
        }
        out += '\t';
    }
    out += "\r\n";
}

bool WriteTextExport(const std::string& fileName, const TDA& tda, const TextExportRequest& request,
                     std::string& error)
{
    os::AtomicFile file;
    const auto fail = [&] {
        error = fileName + ": " + file.Error();
        file.Abort();
        return false;
    };
    // Samples of a file changed since they were read are not written: checked before, and
    // again before the table is kept, for a file changed while it was written.
    if (!tda.CheckSamples(&error))
        return false;
    if (!file.Open(fileName))
        return fail();
    // A step of 0 would never reach the end. The 64-bit counter can pass an end near the int32_t
    // limit without overflowing, and the cast below is only made for times within the range.
    const int64_t step = std::max<int32_t>(1, request.step);
    std::string text = TextExportHeader(tda, request.channels);
    for (int64_t t = request.start; t <= request.end; t += step) {
        AppendTextExportLine(text, tda, request.channels, int32_t(t), request.raw);
        if (text.size() >= (size_t(1) << 16)) {
            if (!file.Write(text))
                return fail();
            text.clear();
        }
    }
    // Writes what is left below the 64 KiB mark, which is the header alone when start lies after
    // end.
    if (!file.Write(text))
        return fail();
    // Aborts directly instead of through fail, which would replace the message CheckSamples has
    // set.
    if (!tda.CheckSamples(&error)) {
        file.Abort();
        return false;
    }
    if (!file.Commit())
        return fail();
    return true;
}

} // namespace qyr::logmodel
