/*
 * Reads a real-time setup file through a vlm session into the list of channels with their
 * scalings. The calls share the session's cursor, so their order matters: ReadChannels opens the
 * logger item and bookmarks it, goes back there for each channel, and ReadScaling moves on from
 * the channel to its scaling. LoadRTSetup opens and closes the session around this. The caller
 * gets either the complete setup or an empty one with an error text.
 */
#include "logprog/graphs/RTSetupFile.h"

#include "logprog/model/VelmoraImport.h"

#include <array>

namespace qyr::graphs {

namespace {

namespace items = logmodel::dataitems;
namespace vlm = logmodel::vlm;

constexpr char SetupFault[] = "Error in real time setup";
// Names are short; a longer value is cut, never read past.
constexpr int32_t MaxName = 1024;

std::string TextValue(uint16_t id, logmodel::SessionHandle session)
{
    int32_t size = 0;
    // The size is asked for first so that the buffer fits. A value of more than 1024 bytes gives
    // an empty text, just as a missing one does.
    if (!vlm::GetValSize(id, size, session) || size <= 0 || size > MaxName)
        return {};
    std::string text(size_t(size), '\0');
    if (!vlm::GetValue(id, text.data(), session))
        return {};
    // Stored padding is dropped at the first zero byte: four bytes "ab" and two zeros give "ab".
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return text;
}

template <typename T> bool FixedValue(uint16_t id, T& value, logmodel::SessionHandle session)
{
    int32_t size = 0;
    // The stored size must match the type exactly, or GetValue could write past value. On a
    // mismatch value keeps what it held, which the callers that ignore the result rely on for
    // defaults.
    if (!vlm::GetValSize(id, size, session) || size != int32_t(sizeof(T)))
        return false;
    return vlm::GetValue(id, &value, session);
}

// With the cursor on the channel item: its scaling, or false.
bool ReadScaling(RTSetupChannel& channel, logmodel::SessionHandle session)
{
    // The reads below need the cursor on the scaling item, so the reference is followed first.
    if (!vlm::GotoReference(items::ScalingRef, session))
        return false;
    uint16_t kind = 0;
    int32_t index = 0;
    if (!vlm::GetParentTID(kind, index, session))
        return false;
    logmodel::TSensors& cal = channel.calibration;
    cal.Kind = kind;
    // The results are ignored here and for the gains: an absent entry leaves the default and does
    // not fail the channel. A kind not handled below still succeeds with its kind and limits.
    FixedValue(items::Minimum, channel.minimum, session);
    FixedValue(items::Maximum, channel.maximum, session);
    if (kind == items::Linear) {
        FixedValue(items::ByteSelect, cal.Shift, session);
        FixedValue(items::Gain, cal.Gain, session);
        FixedValue(items::Offset, cal.Offset, session);
    } else if (kind == items::Mask) {
        // A bit mask converts through its mask, gain and offset, as the data files' do.
        FixedValue(items::MaskBits, cal.Mask, session);
        FixedValue(items::Gain, cal.Gain, session);
        FixedValue(items::Offset, cal.Offset, session);
    } else if (kind == items::Table) {
        FixedValue(items::ByteSelect, cal.Shift, session);
        const uint16_t points = vlm::GetItemCount(items::Point, session);
        if (points == 0)
            return false;
        for (uint16_t k = 0; k < points; ++k) {
            if (!vlm::OpenItem(items::Point, k, session))
                return false;
            uint16_t raw = 0;
            double value = 0;
            const bool read = FixedValue(items::Breakpoint, raw, session) &&
                              FixedValue(items::PointValue, value, session);
            // Closed before the result is looked at, so the cursor is back on the table for the
            // next point on every path.
            vlm::CloseItem(session);
            if (!read)
                return false;
            cal.Points.emplace_back(raw, value);
        }
    }
    return true;
}

bool ReadChannels(RTSetup& setup, logmodel::SessionHandle session)
{
    uint16_t types = 0;
    if (!vlm::GotoRoot(session) || !vlm::GetTypeCount(types, session) || types == 0)
        return false;
    std::vector<int16_t> list(types);
    if (!vlm::GetTypeList(list.data(), session))
        return false;
    // The first type in the root's list is taken as the logger; further types are not looked at.
    setup.loggerType = uint16_t(list[0]);
    if (!vlm::OpenItem(setup.loggerType, 0, session))
        return false;
    int32_t logger = 0;
    if (!vlm::AddBookMark(logger, session))
        return false;
    const uint16_t count = vlm::GetItemCount(items::Channel, session);
    // A logger without channels has nothing to plot.
    bool ok = count > 0;
    for (uint16_t k = 0; ok && k < count; ++k) {
        // ReadScaling left the cursor on the previous channel's scaling, so each round starts
        // again from the bookmark. One channel that fails ends the loop and fails the whole setup.
        ok = vlm::GotoBookMark(logger) && vlm::OpenItem(items::Channel, k, session);
        RTSetupChannel channel;
        if (ok) {
            // A missing name does not count as a failure; the channel is kept with an empty one.
            channel.name = TextValue(items::Name, session);
            ok = ReadScaling(channel, session);
        }
        if (ok)
            setup.channels.push_back(std::move(channel));
    }
    // Reached after success and failure alike, as the loop ends through ok and not by a return.
    vlm::RemoveBookMark(logger);
    return ok;
}

} // namespace

bool LoadRTSetup(const std::string& file, RTSetup& setup, std::string& error)
{
    setup = {};
    logmodel::SessionHandle session = 0;
    if (!vlm::OpenSession(file, session)) {
        error = "Error loading real time setup: " + vlm::GetLastVEStr();
        return false;
    }
    const bool ok = ReadChannels(setup, session);
    vlm::CloseSession(session);
    if (!ok) {
        // Channels read before the failure are dropped, so no caller plots half a setup.
        setup = {};
        error = SetupFault;
    }
    return ok;
}

} // namespace qyr::graphs
