#pragma once

// The open compare windows, within one firmware version and across versions. Closing the
// calibration closes every window of both lists; a window leaves its list as it closes.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QListWidget;

namespace qyr::compare {

std::vector<QWidget*>& DifferenceForms();
std::vector<QWidget*>& CompareXVerForms();

// Takes the selected entry out of a compare window's list and its codes. With none left the
// window says "No further Differences" and closes; else show() shows the entry that now holds
// the place (the last one when the removed entry was last).
void RemoveSelectedEntry(QWidget& window, QListWidget& list, std::vector<int32_t>& codes,
                         const std::function<void()>& show);

// A compare window's entry list as wide as its longest entry needs (never below least), and the
// button under it as wide.
void FitEntryList(QListWidget& list, QWidget& below, int least);

// The base name of a file: no folder, no extension.
std::string BaseName(const std::string& fileName);

} // namespace qyr::compare
