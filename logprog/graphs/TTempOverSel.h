#pragma once

// "Templated Overlay Files": while a graph template is applied, the user picks an open data
// file for each other file the template's overlays came from. One row per file of the
// template; the hidden FileList box stands in the selected row's cell.
#include "logprog/model/VelmoraImport.h"

#include <QDialog>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QPushButton;
class QTableWidget;

namespace qyr::graphs {

class GraphHost;

class TTempOverSel : public QDialog
{
public:
    // frame: the main window, for "Add File" (without one the button is disabled).
    explicit TTempOverSel(GraphHost* frame, QWidget* parent = nullptr);
    ~TTempOverSel() override;

    QTableWidget* SelFiles = nullptr;
    QComboBox* FileList = nullptr;
    QPushButton* AFile = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The open data files, in the open-file table's order; rows keep their choices.
    void FillFileList();
    // n rows, none chosen.
    void SetRowCount(int n);
    // Element r of fileMap: the session chosen for row r, or -1 (the map is sized to the rows).
    void GetSessions(std::vector<int32_t>& fileMap) const;

    void SelFilesNewSelection(int row);
    void FileListChange(int index);
    // "Add File": a data file opened into the open-file table, then the list filled again.
    void AFileClick();

    int Choice(int row) const { return choices_.at(size_t(row)); }
    const std::vector<std::pair<logmodel::SessionHandle, std::string>>& Files() const
    {
        return files_;
    }

private:
    void ShowRow(int row);

    GraphHost* frame_;
    std::vector<std::pair<logmodel::SessionHandle, std::string>> files_;
    std::vector<int> choices_;
};

} // namespace qyr::graphs
