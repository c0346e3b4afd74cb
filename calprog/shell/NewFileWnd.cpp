/*
 * Lets the user pick one installed version from a two-level tree, types at the top and versions
 * beneath, and looks up its definition file. The constructor fills the tree once; after that the
 * OK button follows the current item and is enabled while that item is a version. OK and a double
 * click both run OkButtonClick before accept, so the result members are set by the time the caller
 * sees the dialog accepted.
 */
#include "calprog/shell/NewFileWnd.h"

#include "calprog/files/InstalledEcus.h"

#include "platform/os/MessageBox.h"
#include "platform/ui/Help.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowSlot.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace qyr::shell {

// The program's own files this code reads and writes.
using namespace files;

namespace {

constexpr size_t TypeLength = 8;
constexpr size_t VersionLength = 5;

std::string TextOf(const QTreeWidgetItem* node)
{
    return qyr::ui::FromQString(node->text(0));
}

} // namespace

ui::WindowSlot<TNewFileForm>& NewFileForm()
{
    static ui::WindowSlot<TNewFileForm> form;
    return form;
}

TNewFileForm::TNewFileForm(QWidget* owner) : QDialog(owner)
{
    NewFileForm() = this;
    setObjectName("NewFileForm");
    ui::SetHelpContext(*this, 2900);
    setWindowTitle("Select new file type");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    TreeView = new QTreeWidget(this);
    TreeView->setObjectName("TreeView");
    TreeView->setHeaderHidden(true);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    OkButton = new QPushButton("OK", this);
    OkButton->setObjectName("OkButton");
    OkButton->setDefault(true);
    OkButton->setEnabled(false);
    CancelButton = new QPushButton("&Cancel", this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TreeView);
    layout->addLayout(buttons);
    resize(300, 320);

    // The tree's depth carries meaning: VersionSelected takes an item with a parent for a version.
    // A type without versions is still listed but does not count as an installation.
    for (const InstalledType& installed : ReadInstalledTypes(false)) {
        auto* typeNode = new QTreeWidgetItem(TreeView, {qyr::ui::ToQString(installed.type)});
        for (const std::string& version : installed.versions) {
            new QTreeWidgetItem(typeNode, {qyr::ui::ToQString(version)});
            installationsFound_ = true;
        }
    }
    if (!installationsFound_) {
        qyr::os::ShowMessage("No ECUs installed", "Error", qyr::os::MsgIcon::Error,
                             qyr::os::MsgButtons::Ok);
        // Thrown before the signals are connected; the widgets made so far are children of the
        // dialog and go with it.
        throw std::runtime_error("No ECUs");
    }

    connect(OkButton, &QPushButton::clicked, this, [this] {
        OkButtonClick();
        accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(TreeView, &QTreeWidget::itemClicked, this, [this] { TreeViewClick(); });
    connect(TreeView, &QTreeWidget::currentItemChanged, this, [this] { TreeViewChange(); });
    connect(TreeView, &QTreeWidget::itemDoubleClicked, this, [this] { TreeViewDblClick(); });
}

bool TNewFileForm::VersionSelected() const
{
    const QTreeWidgetItem* node = TreeView->currentItem();
    // A type node has no parent, so it never counts as a selection.
    return node && node->parent();
}

// The first type that matches ends the search, whether or not it has the version. With a known
// type and an unknown version, the type stays expanded and nothing is current.
void TNewFileForm::SelectEcu(const std::string& type, const std::string& version)
{
    TreeView->collapseAll();
    TreeView->setCurrentItem(nullptr);
    for (int i = 0; i < TreeView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* typeNode = TreeView->topLevelItem(i);
        if (!SameNoCase(TextOf(typeNode), type))
            continue;
        typeNode->setExpanded(true);
        for (int j = 0; j < typeNode->childCount(); ++j) {
            if (SameNoCase(TextOf(typeNode->child(j)), version)) {
                // Making the item current emits currentItemChanged, which enables OK through
                // TreeViewChange.
                TreeView->setCurrentItem(typeNode->child(j));
                return;
            }
        }
        return;
    }
    TreeViewChange();
}

void TNewFileForm::OkButtonClick()
{
    // Cleared first, so an early return cannot leave the file of an earlier choice. The type and
    // version keep their old values in that case.
    FileName.clear();
    if (!installationsFound_ || !VersionSelected())
        return;
    const QTreeWidgetItem* node = TreeView->currentItem();
    // The lookup below uses the shortened texts: a type shown as "ABCDEFGHIJ" is looked up as
    // "ABCDEFGH".
    EcuType = TextOf(node->parent()).substr(0, TypeLength);
    EcuVersion = TextOf(node).substr(0, VersionLength);
    FileName = InstalledFileName(EcuType, EcuVersion).value_or("");
}

void TNewFileForm::TreeViewClick()
{
    OkButton->setEnabled(VersionSelected());
}

void TNewFileForm::TreeViewChange()
{
    OkButton->setEnabled(VersionSelected());
}

void TNewFileForm::TreeViewDblClick()
{
    // A double click on a type must not close the dialog, since it picks no version.
    if (!VersionSelected())
        return;
    OpenListBoxDblClick();
}

void TNewFileForm::OpenListBoxDblClick()
{
    OkButtonClick();
    accept();
}

} // namespace qyr::shell
