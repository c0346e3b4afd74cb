/*
 * Turns identification bytes into display text and a yes or no on their use as names, a typed
 * password into fixed bytes, and an operation code into a caption. The functions keep no state and
 * can be called in any order. The text functions accept a short identification and show what is
 * there, while UsableIdentity refuses one that lacks either field in full.
 */
#include "calprog/link/ConnectSteps.h"

#include <algorithm>
#include <cstring>

namespace qyr::link {

namespace {

std::string TextOf(std::span<const uint8_t> bytes)
{
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
    return std::string(bytes.begin(), end);
}

} // namespace

std::string FoundEcuLine(std::span<const uint8_t> ident)
{
    const auto type = ident.subspan(0, std::min<size_t>(ident.size(), kEcuTypeLength));
    // Ten bytes give a type of eight and a version of two; eight or fewer give an empty version.
    const auto version =
        ident.size() > kEcuTypeLength
            ? ident.subspan(kEcuTypeLength,
                            std::min<size_t>(ident.size() - kEcuTypeLength, kEcuVersionLength))
            : std::span<const uint8_t>();
    return "Found ECU type '" + TextOf(type) + "' version '" + TextOf(version) + "'";
}

bool HasMakerPrefix(std::span<const uint8_t> ident)
{
    return ident.size() >= 3 && ident[0] == 'Q' && ident[1] == 'Y' && ident[2] == 'R';
}

bool UsableIdentityText(std::span<const uint8_t> text)
{
    // A zero byte fails, so a zero-padded type is refused although FoundEcuLine prints it. An
    // empty span passes.
    return std::all_of(text.begin(), text.end(), [](uint8_t byte) {
        return byte >= 0x20 && byte <= 0x7E && byte != '\\' && byte != '/' && byte != ':';
    });
}

bool UsableIdentity(std::span<const uint8_t> ident)
{
    return ident.size() >= size_t(kIdentityLength) &&
           UsableIdentityText(ident.subspan(0, kEcuTypeLength)) &&
           UsableIdentityText(ident.subspan(kEcuTypeLength, kEcuVersionLength));
}

std::array<uint8_t, 6> PasswordBytes(std::string_view typed)
{
    std::array<uint8_t, 6> bytes;
    bytes.fill(kPasswordPadding);
    // "ABC" becomes 41 42 43 14 14 14 in hex; characters after the sixth are dropped.
    for (size_t i = 0; i < bytes.size() && i < typed.size(); ++i)
        bytes[i] = static_cast<uint8_t>(typed[i]);
    return bytes;
}

std::string IdentText(std::span<const uint8_t> ident, size_t count)
{
    return TextOf(ident.subspan(0, std::min(count, ident.size())));
}

std::string ConnectCaption(int operation)
{
    switch (operation) {
    case ConnectOperation::DownloadLog:
        return "Downloading log data...";
    case ConnectOperation::ClearCalibration:
    case ConnectOperation::IdentifyAndClear:
        return "Clearing calibration data...";
    default:
        return "Connecting...";
    }
}

} // namespace qyr::link
