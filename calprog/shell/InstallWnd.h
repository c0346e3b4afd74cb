#pragma once

// The install window: lists the installed ECU definitions by type and version, installs one
// from a definition file (by the type and version the file declares), removes installations
// and checks that their files still exist.
#include "platform/ui/WindowSlot.h"

#include <QDialog>

#include <optional>
#include <string>
#include <utility>

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qyr::shell {

class KzDialogs;

class TInstallForm : public QDialog
{
    Q_OBJECT

public:
    // dialogs, when there are the program's, chooses the file to install and has its ECU list
    // refreshed after a change.
    explicit TInstallForm(KzDialogs* dialogs, QWidget* owner = nullptr);

    QTreeWidget* ECUTreeView = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* RemoveButton = nullptr;
    QPushButton* VerifyButton = nullptr;
    QPushButton* OKButton = nullptr;
    QLineEdit* CurrentFilePath = nullptr;
    QLineEdit* CurrentFileName = nullptr;

    // Published handlers.
    void FormCreate();
    void FormActivate();
    void AddButtonClick();
    void RemoveButtonClick();
    void VerifyButtonClick();
    void ECUTreeViewClick();
    void ECUTreeViewDblClick();
    void ECUTreeViewKeyDown();
    void ECUTreeViewKeyUp();

    // The listing: type nodes with their version nodes; type keys without versions go.
    // The file dialogs' calibration filter follows.
    void RefreshList();
    // The selected version's file in the two file boxes; both empty for a type node or none.
    void ShowSelectedFile();
    void RemoveVersion(QTreeWidgetItem* versionNode);

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KzDialogs* dialogs_;
    bool keyPending_ = false;
};

// The install window while it is shown; set and cleared by the caller.
ui::WindowSlot<TInstallForm>& InstallForm();

// A definition file's folder with its trailing "/", and its name.
std::pair<std::string, std::string> SplitFilePath(const std::string& path);

// The type and version a definition file declares.
struct DeclaredEcu
{
    std::string type;
    std::string version;
};

// Reads the file into a definition of its own, so that nothing the program holds is touched.
// Nothing, after the box that says why, when the file cannot be read or is no definition whose
// type and version can name a settings key.
std::optional<DeclaredEcu> ReadDeclaredEcu(const std::string& fileName);

// The question Add asks before it installs.
std::string InstallQuestion(const std::string& type, const std::string& version);

} // namespace qyr::shell
