#pragma once

// Templates > Import, TImportTmpForm ("Import Templates"): the installed ECU types and versions
// as a tree; Import carries the chosen version's window templates and template buttons over to
// the open calibration's version.
#include <QDialog>

class QPushButton;
class QTreeWidget;

namespace qyr::compare {

class TemplateImportHost;

class TImportTmpForm : public QDialog
{
    Q_OBJECT

public:
    // Builds the tree (empty type keys are deleted on the way).
    TImportTmpForm(TemplateImportHost& host, QWidget* owner);

    // Published handler.
    void ImportButtonClick();

    QTreeWidget* ECUTreeView = nullptr;
    QPushButton* ImportButton = nullptr;
    QPushButton* CloseButton = nullptr;

private:
    void FillTree();

    TemplateImportHost& host_;
};

} // namespace qyr::compare
