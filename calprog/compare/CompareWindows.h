#pragma once

// The open compare windows, within one firmware version and across versions. Closing the
// calibration closes every window of both lists; a window leaves its list as it closes.
#include <QWidget>

#include <vector>

namespace qyr::compare {

std::vector<QWidget*>& DifferenceForms();
std::vector<QWidget*>& CompareXVerForms();

// The base name of a file: no folder, no extension.
std::string BaseName(const std::string& fileName);

} // namespace qyr::compare
