#pragma once

#include <QDialog>

#include <string>

namespace qyr::link {

// Lays out a dialog that only tells the user something: its caption, the text and one button
// that closes it with Cancel.
void BuildNoticeDialog(QDialog& dialog, const char* objectName, const std::string& caption,
                       const std::string& text, const std::string& button = "Close");

} // namespace qyr::link
