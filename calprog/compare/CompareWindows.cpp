/*
 * Holds the lists of open compare windows and the list handling they share, where row i of an
 * entry list belongs to codes[i] and both must shrink together.
 */
#include "calprog/compare/CompareWindows.h"

#include "calprog/model/MessageCaption.h"
#include "common/components/ColumnFit.h"
#include "platform/os/MessageBox.h"

#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>
#include <filesystem>

namespace qyr::compare {

std::vector<QWidget*>& DifferenceForms()
{
    static std::vector<QWidget*> forms;
    return forms;
}

std::vector<QWidget*>& CompareXVerForms()
{
    static std::vector<QWidget*> forms;
    return forms;
}

void RemoveSelectedEntry(QWidget& window, QListWidget& list, std::vector<int32_t>& codes,
                         const std::function<void()>& show)
{
    const int s = list.currentRow();
    if (s < 0 || s >= int(codes.size()))
        return;
    {
        // Removing a row can change the current row; a slot run now would find the list and the
        // codes of different lengths.
        const QSignalBlocker quiet(&list);
        delete list.takeItem(s);
        codes.erase(codes.begin() + s);
    }
    if (codes.empty()) {
        os::ShowMessage("No further Differences", model::MessageCaption(),
                        os::MsgIcon::Information);
        window.close();
        return;
    }
    {
        const QSignalBlocker quiet(&list);
        // Removing row 4 of 5 selects row 3; removing row 1 keeps row 1, now the next entry. The
        // signal stays blocked because show() follows.
        list.setCurrentRow(std::min(s, int(codes.size()) - 1));
    }
    show();
}

void FitEntryList(QListWidget& list, QWidget& below, int least)
{
    const int width = components::ListFitWidth(list, least);
    list.setFixedWidth(width);
    below.setFixedWidth(width);
}

std::string BaseName(const std::string& fileName)
{
    return std::filesystem::path(fileName).stem().string();
}

} // namespace qyr::compare
