#pragma once

// The picker of an installed ECU type and version: File > New chooses the definition of a new
// calibration with it, the import and the converter the ECU of a file.
#include "platform/ui/WindowSlot.h"

#include <QDialog>

#include <string>

class QPushButton;
class QTreeWidget;

namespace qyr::shell {

class TNewFileForm : public QDialog
{
    Q_OBJECT

public:
    // Lists the installed types and versions. With no version installed it shows "No ECUs
    // installed" and throws std::runtime_error("No ECUs"): the window is not made.
    explicit TNewFileForm(QWidget* owner = nullptr);

    // Expands the type and selects the version beneath it (both without regard to case);
    // nothing is selected when there is no such pair.
    void SelectEcu(const std::string& type, const std::string& version);

    // Published handlers.
    void OkButtonClick();
    void TreeViewClick();
    void TreeViewChange();
    void TreeViewDblClick();
    void OpenListBoxDblClick();

    QTreeWidget* TreeView = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

    // The results after OK: the installed definition's file (empty when the registry has
    // none for the pair), the type (at most 8 characters) and the version (at most 5).
    std::string FileName;
    std::string EcuType;
    std::string EcuVersion;

private:
    bool VersionSelected() const;

    bool installationsFound_ = false;
};

// The picker while it is shown; set and cleared by the caller.
ui::WindowSlot<TNewFileForm>& NewFileForm();

} // namespace qyr::shell
