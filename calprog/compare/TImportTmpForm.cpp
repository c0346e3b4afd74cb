/*
 * Lets the user pick an installed ECU version from a two-level tree and passes it to
 * ImportTemplates. The tree is filled once, while the dialog is built, with types at the top and
 * their versions below, and the import handler relies on that depth to tell them apart. An import
 * does not close the dialog, so another can follow.
 */
#include "calprog/compare/TImportTmpForm.h"

#include "calprog/compare/TemplateImport.h"

#include "calprog/model/MessageCaption.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Text.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qyr::compare {

TImportTmpForm::TImportTmpForm(TemplateImportHost& host, QWidget* owner)
    : QDialog(owner), host_(host)
{
    setObjectName("ImportTmpForm");
    setWindowTitle("Import Templates");
    setMinimumSize(190, 270);

    auto* group = new QGroupBox("Installed ECUs", this);
    ECUTreeView = new QTreeWidget(group);
    ECUTreeView->setObjectName("ECUTreeView");
    ECUTreeView->setHeaderHidden(true);
    ECUTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* inGroup = new QVBoxLayout(group);
    inGroup->addWidget(ECUTreeView);

    ImportButton = new QPushButton("Import", this);
    ImportButton->setObjectName("ImportButton");
    CloseButton = new QPushButton("Close", this);
    CloseButton->setObjectName("CloseButton");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ImportButton);
    buttons->addWidget(CloseButton);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(group, 1);
    outer->addLayout(buttons);

    connect(ImportButton, &QPushButton::clicked, this, [this] { ImportButtonClick(); });
    // Closing reports Accepted whether or not anything was imported, so the result says nothing
    // about it.
    connect(CloseButton, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    FillTree();
    // Puts the dialog's centre on the owner's: an owner centred at (500, 400) and a dialog centre
    // of (100, 150) give a top left corner of (400, 250).
    if (owner)
        move(owner->geometry().center() - rect().center());
}

void TImportTmpForm::FillTree()
{
    ECUTreeView->clear();
    for (const InstalledEcu& ecu : ReadInstalledEcus()) {
        // The parent given to each item owns it, so clear() on the tree frees them all.
        auto* type = new QTreeWidgetItem(ECUTreeView, {ui::ToQString(ecu.type)});
        for (const std::string& version : ecu.versions)
            new QTreeWidgetItem(type, {ui::ToQString(version)});
    }
}

void TImportTmpForm::ImportButtonClick()
{
    const QTreeWidgetItem* node = ECUTreeView->currentItem();
    auto inform = [](const char* text) {
        os::ShowMessage(text, model::MessageCaption(), os::MsgIcon::Information,
                        os::MsgButtons::Ok);
    };
    // The current item can be unselected, so having one is not enough.
    if (!node || !node->isSelected()) {
        inform("Select an ECU version from which to import templates");
        return;
    }
    if (!node->parent()) {
        inform("Select an ECU version from which to import templates; templates cannot be "
               "imported for an ECU type");
        return;
    }
    ImportTemplates(host_, ui::FromQString(node->parent()->text(0)),
                    ui::FromQString(node->text(0)));
}

} // namespace qyr::compare
