/*
 * Turns the library's numeric error codes into text, either the bare description or a full message
 * that also shows the number.
 */
#include "filelib/VelmoraError.h"

#include <iterator>

namespace velmora {

const char* ErrorText(int32_t code)
{
    // The position of a text is its code, so the order must follow VelmoraError; a new code needs
    // its text at the same place.
    static constexpr const char* kTexts[] = {
        "No error",
        "Error accessing file",
        "File type is not recognised",
        "No default session has been specified",
        "Session number is invalid",
        "The specified type could not been found",
        "Cannot seek past end of item block",
        "The specified value could not be found",
        "Cannot seek before first item block",
        "The specified file does not exist",
        "This item block referred to could not be found",
        "The specified reference does not exist",
        "The specified count is invalid",
        "The bookmark does not exist",
        "Cannot export to the specified file type",
        "A rate is out of range for the current logger",
        "The size of the data could not be determined",
        "The specified type is not a data logger",
        "An error occurred calculating the record table",
        "Rates faster than 100Hz not supported with flash cards",
    };
    // The bound follows the array's size: with 20 texts, 19 is the last code that has one.
    if (code < 0 || code >= static_cast<int32_t>(std::size(kTexts)))
        return "Unknown error";
    return kTexts[code];
}

std::string ErrorMessage(int32_t code)
{
    // A code without a text keeps its number: 25 gives "Error code 25: Unknown error".
    return "Error code " + std::to_string(code) + ": " + ErrorText(code);
}

} // namespace velmora
