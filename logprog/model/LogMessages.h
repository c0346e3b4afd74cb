#pragma once

// The log program's message boxes: the standard box of each kind with its standard caption
// ("Error", "Warning", "Information", "Confirm"), through the dialog seam. A help context
// above 0 adds a Help button for that topic of the program's help.
#include "platform/os/MessageBox.h"

#include <string_view>

namespace qyr::logmodel {

inline void ErrorBox(std::string_view text, int helpContext = 0)
{
    os::ShowMessage(text, "Error", os::MsgIcon::Error, os::MsgButtons::Ok, helpContext);
}

inline void WarningBox(std::string_view text, int helpContext = 0)
{
    os::ShowMessage(text, "Warning", os::MsgIcon::Warning, os::MsgButtons::Ok, helpContext);
}

// True for Yes.
inline bool ConfirmBox(std::string_view text)
{
    return os::ShowMessage(text, "Confirm", os::MsgIcon::Question, os::MsgButtons::YesNo) ==
           os::MsgAnswer::Yes;
}

// The help contexts of the program's boxes: the structured-file library missing at start, and
// the open road's boxes.
inline constexpr int HelpVelmoraMissing = 5;
inline constexpr int HelpFileMissing = 6;
inline constexpr int HelpFileError = 8;

} // namespace qyr::logmodel
