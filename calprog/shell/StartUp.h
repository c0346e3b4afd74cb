#pragma once

// What the calibration program decides when it starts and closes, as plain functions that
// tests check without a window.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::shell {

// The box shown when the structured-file library cannot be loaded at start; caption is the
// message caption of that moment ("Rir3").
std::string MissingLibraryText(std::string_view caption);

// The note shown when the settings store was found empty (its settings lost) and set up anew.
std::string EmptyStoreText(const std::string& path);

// The minimum structured-file library version named in the program's version record
// ("1.46.1.0"): the first character is the major, the third and fourth the minor.
struct LibraryVersion
{
    int major = 0;
    int minor = 0;
};
LibraryVersion ParseRequiredVersion(std::string_view text);

// The warning shown when the library's version cannot be obtained (nullopt) or is older than
// required; nothing when it passes.
std::optional<std::string> LibraryVersionWarning(LibraryVersion required,
                                                 std::optional<LibraryVersion> library,
                                                 std::string_view programName,
                                                 std::string_view makerText);

// The text of the "Problem" box for an exception that reached the event loop.
std::string ProblemText(std::string_view programTitle, std::string_view makerText,
                        std::string_view message);

// The folder the program treats as its own: QYR_PROGRAM_DIR when set and not empty, else the
// executable's folder; without a trailing separator.
std::string ProgramDirectoryFrom(const char* environment, const std::string& executableFolder);

// A stored main-window placement as it is applied at start: a window stored minimised opens
// maximised. Records too short to hold a show command come back unchanged.
std::vector<uint8_t> PlacementToRestore(std::vector<uint8_t> record);

// The serial port number of a stored "Port" text ("COM12" is 12): the decimal digits from its
// fourth character, at most three, up to the first other character; 0 when there are none, the
// text is shorter than four characters or does not start with "COM".
int PortNumberOf(std::string_view port);

// Whether a name read from the settings may be used as part of a file name beside the
// program: not empty, no '/', not "." or "..".
bool IsSafeFileNamePart(std::string_view name);

// Shrinks a font until a text fits, one unit of height at a time: a height of 0 or less grows
// by one, a positive height shrinks by one (both make the characters smaller). Shrinking never
// goes below a magnitude of 5, so a text that cannot fit is drawn at that height. First the
// width is fitted, then the height. widthAt and heightAt measure the text at a font height.
template <typename Width, typename Height>
int FitFontHeight(int height, int maxWidth, int maxHeight, Width widthAt, Height heightAt)
{
    auto step = [](int h) { return h <= 0 ? h + 1 : h - 1; };
    auto atFloor = [](int h) { return h >= -5 && h <= 5; };
    while (!atFloor(height) && widthAt(height) > maxWidth)
        height = step(height);
    while (!atFloor(height) && heightAt(height) > maxHeight)
        height = step(height);
    return height;
}

} // namespace qyr::shell
