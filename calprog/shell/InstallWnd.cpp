/*
 * Keeps the list of installed ECU definitions and lets the user add, remove and verify entries.
 * The tree is a copy of the stored installations: handlers change the store through the
 * InstalledEcus functions and then rebuild the tree with RefreshList, which also brings the file
 * dialogs' ECU filter up to date. Adding goes from a file dialog through ReadDeclaredEcu, which
 * takes type and version from the file's content, to a confirmation and the installation. The two
 * file boxes follow the selected version and are looked up afresh on each selection.
 */
#include "calprog/shell/InstallWnd.h"

#include "calprog/files/InstalledEcus.h"
#include "calprog/shell/KzDialogs.h"

#include "calprog/model/Ini.h"
#include "calprog/model/IniFile.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/UserScalarSettings.h"
#include "calprog/model/VelmoraDefinition.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Help.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowSlot.h"

#include <QEvent>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace qyr::shell {

// The program's own files this code reads and writes.
using namespace files;

namespace {

using qyr::model::Ini;
using qyr::model::Stdcom;
using qyr::os::MsgAnswer;
using qyr::os::MsgButtons;
using qyr::os::MsgIcon;

// The longest type and version, in bytes, used to look up an installed file. A longer text from
// the tree is cut to these lengths first.
constexpr size_t TypeLength = 8;
constexpr size_t VersionLength = 5;

QString PathToQ(const std::string& path)
{
    // Paths are decoded as file system names, apart from the program's own texts, which go through
    // ui::ToQString.
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string TextOf(const QTreeWidgetItem* node)
{
    return qyr::ui::FromQString(node->text(0));
}

// The confirmation dialogs are the standard ones; the other boxes carry the program's caption.
bool Confirm(const std::string& text)
{
    // Any answer but Yes, such as closing the box, counts as a refusal.
    return qyr::os::ShowMessage(text, "Confirm", MsgIcon::Question, MsgButtons::YesNo) ==
           MsgAnswer::Yes;
}

void Tell(const std::string& text, MsgIcon icon)
{
    qyr::os::ShowMessage(text, qyr::model::MessageCaption(), icon, MsgButtons::Ok);
}

using Declared = DeclaredEcu;

} // namespace

// Read into a definition of its own, so that nothing the program holds is touched. Nothing,
// after the box that says why, when the file cannot be read or is no definition.
std::optional<Declared> ReadDeclaredEcu(const std::string& fileName)
{
    // An exception from either reader ends in a message box and an empty result, so callers need
    // no handler of their own.
    try {
        std::ifstream in(fileName, std::ios::binary);
        if (!in) {
            Tell("Cannot open ZIN file", MsgIcon::Warning);
            return std::nullopt;
        }
        // Two formats are tried in turn: first the stream reader, then, when it returns false, the
        // structured reader. The file is refused only when both fail or when a name cannot serve
        // as a key.
        auto definition = std::make_unique<Ini<Stdcom>>(nullptr, nullptr, 0, 0, 0, 0);
        bool read = qyr::model::ReadIniFile(*definition, in);
        // The second reader opens the file again by its name, so this stream is released first.
        in.close();
        if (!read) {
            // The structured reader wants a definition that nothing was read into.
            definition = std::make_unique<Ini<Stdcom>>(nullptr, nullptr, 0, 0, 0, 0);
            read = qyr::model::ReadVelmoraDefinition(*definition, fileName);
        }
        // The texts become registry key names: a separator or control byte would choose
        // another key.
        if (!read || !qyr::model::IsSafeEcuTypeKey(definition->EcuType()) ||
            !qyr::model::IsSafeEcuTypeKey(definition->EcuVersion())) {
            Tell("Bad ECU definition file", MsgIcon::Warning);
            return std::nullopt;
        }
        // The texts move into strings of the result, as the definition they come from is destroyed
        // on return.
        return Declared{definition->EcuType(), definition->EcuVersion()};
    } catch (const std::exception&) {
        Tell("Cannot open ZIN file", MsgIcon::Warning);
        return std::nullopt;
    }
}

namespace {

bool FileExists(const std::string& fileName)
{
    // The error code forms of these calls do not throw: a path that cannot be examined counts as
    // missing. So do a directory and the empty name that stands for a version without a recorded
    // file.
    std::error_code error;
    return !fileName.empty() && std::filesystem::exists(fileName, error) &&
           !std::filesystem::is_directory(fileName, error);
}

} // namespace

ui::WindowSlot<TInstallForm>& InstallForm()
{
    static ui::WindowSlot<TInstallForm> form;
    return form;
}

std::pair<std::string, std::string> SplitFilePath(const std::string& path)
{
    // "/ecu/A.zin" gives "/ecu/" and "A.zin"; a bare "A.zin" gives an empty folder and "A.zin". An
    // empty path gives two empty texts, which ShowSelectedFile relies on.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string InstallQuestion(const std::string& type, const std::string& version)
{
    return "ECU Name = " + type + "\nECU Version = " + version + "\nInstall file?";
}

TInstallForm::TInstallForm(KzDialogs* dialogs, QWidget* owner) : QDialog(owner), dialogs_(dialogs)
{
    // The window can be reached through the slot from here on, while its widget pointers are still
    // null.
    InstallForm() = this;
    setObjectName("InstallForm");
    ui::SetHelpContext(*this, 1800);
    setWindowTitle("ECU Installation");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    auto* group = new QGroupBox("Installed ECUs", this);
    ECUTreeView = new QTreeWidget(group);
    ECUTreeView->setObjectName("ECUTreeView");
    ECUTreeView->setHeaderHidden(true);
    ECUTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ECUTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(ECUTreeView);

    const auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        // Buttons in a dialog are auto-default unless told otherwise, and Enter would then press
        // whichever has the focus. With this off, Enter goes to Close, the default button.
        b->setAutoDefault(false);
        return b;
    };
    AddButton = button("AddButton", "&Add");
    RemoveButton = button("RemoveButton", "&Remove");
    VerifyButton = button("VerifyButton", "&Verify");
    OKButton = button("OKButton", "&Close");
    OKButton->setDefault(true);

    const auto fileBox = [this](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setReadOnly(true);
        return edit;
    };
    CurrentFilePath = fileBox("CurrentFilePath");
    CurrentFileName = fileBox("CurrentFileName");

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(AddButton);
    buttons->addWidget(RemoveButton);
    buttons->addWidget(VerifyButton);
    buttons->addStretch();
    buttons->addWidget(OKButton);
    auto* files = new QFormLayout;
    files->addRow("File path", CurrentFilePath);
    files->addRow("File name", CurrentFileName);
    auto* layout = new QGridLayout(this);
    layout->addWidget(group, 0, 0);
    layout->addLayout(buttons, 0, 1);
    layout->addLayout(files, 1, 0, 1, 2);
    resize(460, 360);

    connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveButtonClick(); });
    connect(VerifyButton, &QPushButton::clicked, this, [this] { VerifyButtonClick(); });
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ECUTreeView, &QTreeWidget::itemClicked, this, [this] { ECUTreeViewClick(); });
    connect(ECUTreeView, &QTreeWidget::itemDoubleClicked, this, [this] { ECUTreeViewDblClick(); });
    // Key events go to the tree and not to this window, so the filter is how the window learns of
    // them.
    ECUTreeView->installEventFilter(this);
    FormCreate();
}

void TInstallForm::reject()
{
    // Escape and the close box end the window as Close does: nothing here waits to be confirmed.
    accept();
}

void TInstallForm::FormCreate()
{
    keyPending_ = false;
}

void TInstallForm::showEvent(QShowEvent* event)
{
    // The list is read again each time the window is shown, so it also takes in installations
    // changed elsewhere in the meantime.
    QDialog::showEvent(event);
    FormActivate();
}

bool TInstallForm::eventFilter(QObject* watched, QEvent* event)
{
    // The events are only watched: the base class result is returned, so the tree still handles
    // the key itself.
    if (watched == ECUTreeView) {
        if (event->type() == QEvent::KeyPress)
            ECUTreeViewKeyDown();
        else if (event->type() == QEvent::KeyRelease)
            ECUTreeViewKeyUp(); // the tree moved its selection when the key went down
    }
    return QDialog::eventFilter(watched, event);
}

void TInstallForm::FormActivate()
{
    RefreshList();
}

void TInstallForm::ECUTreeViewClick()
{
    ShowSelectedFile();
}

void TInstallForm::ECUTreeViewDblClick()
{
    ShowSelectedFile();
}

void TInstallForm::ECUTreeViewKeyDown()
{
    keyPending_ = true;
}

void TInstallForm::ECUTreeViewKeyUp()
{
    // A release counts only after a press the tree has seen. A key that was already down when the
    // tree got the focus is ignored.
    if (!keyPending_)
        return;
    ShowSelectedFile();
    keyPending_ = false;
}

void TInstallForm::RefreshList()
{
    // This deletes every node, so no node pointer may be used after a call of RefreshList.
    ECUTreeView->clear();
    for (const InstalledType& installed : ReadInstalledTypes(true)) {
        auto* typeNode = new QTreeWidgetItem(ECUTreeView, {qyr::ui::ToQString(installed.type)});
        for (const std::string& version : installed.versions)
            new QTreeWidgetItem(typeNode, {qyr::ui::ToQString(version)});
    }
    // Every version in sight: there are seldom more than a few.
    ECUTreeView->expandAll();
    // Comes after the listing, so the filter is built from what the listing left in the store.
    if (dialogs_)
        dialogs_->RefreshEcuFilter();
}

void TInstallForm::ShowSelectedFile()
{
    // Emptied first, so that each early return leaves no file of an earlier selection on show.
    CurrentFilePath->clear();
    CurrentFileName->clear();
    const QTreeWidgetItem* node = ECUTreeView->currentItem();
    // Only version nodes have a parent; a type node has no file of its own.
    if (!node || !node->parent())
        return;
    const std::string type = TextOf(node->parent()).substr(0, TypeLength);
    const std::string version = TextOf(node).substr(0, VersionLength);
    const auto [folder, name] = SplitFilePath(InstalledFileName(type, version).value_or(""));
    CurrentFilePath->setText(PathToQ(folder));
    CurrentFileName->setText(PathToQ(name));
}

void TInstallForm::RemoveVersion(QTreeWidgetItem* versionNode)
{
    // Only the stored entry goes; the tree keeps its node until the caller runs RefreshList. The
    // loop in RemoveButtonClick needs this, as its child indexes must not shift.
    if (versionNode && versionNode->parent())
        RemoveInstalledVersion(TextOf(versionNode->parent()), TextOf(versionNode));
}

void TInstallForm::AddButtonClick()
{
    // Holds a dialog set made just for this call when the window was given none. It must live
    // until the function ends, since dialogs points into it.
    std::unique_ptr<KzDialogs> own;
    KzDialogs* dialogs = dialogs_;
    if (!dialogs) {
        own = std::make_unique<KzDialogs>();
        dialogs = own.get();
    }
    if (!dialogs->Execute(FileKind::InstallDefinition))
        return;
    const std::string fileName = dialogs->FileName;
    // An empty result needs no message here, because ReadDeclaredEcu has already shown one. The
    // test comes before the question, which needs the type and version.
    const std::optional<Declared> ecu = ReadDeclaredEcu(fileName);
    if (!ecu || !Confirm(InstallQuestion(ecu->type, ecu->version)))
        return;
    InstallEcuDefinition(ecu->type, ecu->version, fileName);
    RefreshList();
}

void TInstallForm::RemoveButtonClick()
{
    if (QTreeWidgetItem* node = ECUTreeView->currentItem()) {
        CurrentFilePath->clear();
        CurrentFileName->clear();
        // A single version goes without a question; only removing a whole type asks.
        if (node->parent()) {
            RemoveVersion(node);
        } else if (Confirm("Delete all " + TextOf(node) + " versions?\n" +
                           "(Select a version to delete to avoid seeing this message)")) {
            // The child count stays the same during the loop: a type with three versions removes
            // children 0, 1 and 2, and the nodes vanish in the refresh below.
            for (int i = 0; i < node->childCount(); ++i)
                RemoveVersion(node->child(i));
        }
    }
    RefreshList();
}

void TInstallForm::VerifyButtonClick()
{
    bool removed = false;
    for (const InstalledType& installed : ReadInstalledTypes(false)) {
        for (const std::string& version : installed.versions) {
            const std::string fileName = InstalledFileName(installed.type, version).value_or("");
            // Only the file's presence is tested; its content is not read.
            if (FileExists(fileName))
                continue;
            const std::string question =
                "The file \"" + fileName + "\" does not exist. Remove reference?";
            // Asked once for each missing file. An entry is removed only on Yes, and the check
            // then goes on with the next one.
            if (qyr::os::ShowMessage(question, qyr::model::MessageCaption(), MsgIcon::Warning,
                                     MsgButtons::YesNo) == MsgAnswer::Yes) {
                RemoveInstalledVersion(installed.type, version);
                removed = true;
            }
        }
    }
    if (removed) {
        RefreshList();
        Tell("Finished verification procedure. All other installations are valid.",
             MsgIcon::Information);
        RefreshList();
    } else {
        Tell("All installations are valid.", MsgIcon::Information);
    }
}

} // namespace qyr::shell
