/*
 * Builds the start-up messages and makes the small decisions around them, with no window and no
 * stored state: each function works from its arguments alone. Texts and records read from outside
 * are parsed leniently, so that one too short or malformed gives zero or comes back unchanged
 * rather than raising an error.
 */
#include "calprog/shell/StartUp.h"

#include <cstdlib>

namespace qyr::shell {

namespace {

// A decimal number of the digits at the start of text; 0 without any.
int LeadingNumber(std::string_view text)
{
    // The callers here cut the text to at most three characters, so the result stays within 999
    // and cannot overflow.
    int number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        number = number * 10 + (c - '0');
    }
    return number;
}

// The show command's place in the placement record: after the length and the flags.
constexpr size_t ShowCommandOffset = 8;
constexpr uint32_t ShowMinimized = 2;
constexpr uint32_t ShowMaximized = 3;

} // namespace

std::string MissingLibraryText(std::string_view caption)
{
    std::string text = "The dynamic link library 'Velmora.dll' is missing. ";
    text += caption;
    text += " will not operate without this file.";
    return text;
}

std::string EmptyStoreText(const std::string& path)
{
    return "The settings store " + path + " was empty; starting with default settings.";
}

LibraryVersion ParseRequiredVersion(std::string_view text)
{
    LibraryVersion version;
    version.major = LeadingNumber(text.substr(0, 1));
    if (text.size() > 2)
        version.minor = LeadingNumber(text.substr(2, 2));
    return version;
}

std::optional<std::string> LibraryVersionWarning(LibraryVersion required,
                                                 std::optional<LibraryVersion> library,
                                                 std::string_view programName,
                                                 std::string_view makerText)
{
    // The minor counts only between equal majors: for a required 1.46, versions 1.46 and 2.0 pass
    // and 1.45 does not.
    bool current =
        library && (required.major < library->major ||
                    (required.major == library->major && required.minor <= library->minor));
    if (current)
        return std::nullopt;
    std::string text = "The version of 'Velmora.dll' in use is not current. Features of ";
    text += programName;
    text += " may cause errors, function incorrectly or fail to work entirely. Obtain the latest "
            "version of the DLL from ";
    text += makerText;
    text += ". In order for this software to work correctly the minimum version required is V";
    text += std::to_string(required.major) + "." + std::to_string(required.minor);
    return text;
}

std::string ProblemText(std::string_view programTitle, std::string_view makerText,
                        std::string_view message)
{
    std::string text(programTitle);
    text += " has discovered a problem. Please report the message below to ";
    text += makerText;
    text += " together with your last actions:\r\n";
    text += message;
    return text;
}

std::string ProgramDirectoryFrom(const char* environment, const std::string& executableFolder)
{
    std::string folder = environment && *environment ? environment : executableFolder;
    // A lone "/" is kept, since stripping it would leave no folder at all; "/opt/qyr//" becomes
    // "/opt/qyr".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

int PortNumberOf(std::string_view port)
{
    // Only a serial port's name counts; anything else selects no port.
    if (port.size() < 4 || !port.starts_with("COM"))
        return 0;
    return LeadingNumber(port.substr(3, 3));
}

bool IsSafeFileNamePart(std::string_view name)
{
    // A slash would lead into another folder, and a C file call would end the name at a NUL.
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::vector<uint8_t> PlacementToRestore(std::vector<uint8_t> record)
{
    if (record.size() < ShowCommandOffset + 4)
        return record;
    uint32_t show = 0;
    // The command is stored with its lowest byte first, so it is read from the highest byte down:
    // 02 00 00 00 is 2 and is written back as 03 00 00 00.
    for (int i = 3; i >= 0; --i)
        show = (show << 8) | record[ShowCommandOffset + i];
    if (show == ShowMinimized)
        for (int i = 0; i < 4; ++i)
            record[ShowCommandOffset + i] = static_cast<uint8_t>(ShowMaximized >> (8 * i));
    return record;
}

} // namespace qyr::shell
