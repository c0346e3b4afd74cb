// Configure > Menu > Export and Import: the user menus of the current ECU type to and from a
// menu file.
#include "calprog/shell/ConfigureMenuCommands.h"

#include "calprog/shell/CommandFrame.h"
#include "calprog/shell/ProgramState.h"

#include "calprog/files/MenuFiles.h"
#include "calprog/shell/General.h"
#include "calprog/shell/KzDialogs.h"
#include "calprog/shell/UserMenuBuilder.h"
#include "calprog/shell/UserMenus.h"

#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/UserScalarSettings.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Registry.h"

#include <QPointer>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace qyr::shell {

// The program's own files this code reads and writes.
using namespace files;

// The file keeps the same value names as the menus it is built into.
static_assert(std::string_view(MenuTypeValue) == "MenuType");
static_assert(std::string_view(MenuOrderValue) == "MenuOrder");
static_assert(std::string_view(HiddenValue) == "Hidden");
static_assert(MenuFileDepthLimit == MaxMenuDepth);

namespace {

using qyr::os::MsgAnswer;
using qyr::os::MsgButtons;
using qyr::os::MsgIcon;

constexpr char ImportFailure[] = "Failure importing menu";
constexpr char ExportFailure[] = "Failure exporting menu";

void ErrorBox(const char* text)
{
    qyr::os::ShowMessage(text, "Error", MsgIcon::Error, MsgButtons::Ok);
}

bool Confirmed(const std::string& text)
{
    return qyr::os::ShowMessage(text, "Confirm", MsgIcon::Question, MsgButtons::YesNo) ==
           MsgAnswer::Yes;
}

void StoreImportExportFolder(General* general, const std::string& file)
{
    if (general)
        general->SetFolder(FolderKind::ImportExport,
                           std::filesystem::path(file).parent_path().string());
}

// The whole file; nothing when it cannot be read, a folder or a file without read permission.
std::optional<std::vector<uint8_t>> ReadWhole(const std::string& path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
    if (!in)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    while (const std::size_t n = std::fread(block, 1, sizeof block, in.get()))
        bytes.insert(bytes.end(), block, block + n);
    if (std::ferror(in.get()))
        return std::nullopt;
    return bytes;
}

// The 8 bytes of the type the file is compared with, padded as the export writes them.
std::string TypeBytes(const std::string& ecuType)
{
    std::string bytes = ecuType.substr(0, MenuFileTypeSize);
    bytes.resize(MenuFileTypeSize, '\0');
    return bytes;
}

// A type of the file as the question shows it: up to its first zero byte.
std::string Shown(const std::string& fileType)
{
    return fileType.substr(0, std::strlen(fileType.c_str()));
}

} // namespace

void ConfigureMenuCommands::ExportMenuClick()
{
    const std::string ecuType = state_.EcuType();
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    qyr::os::Registry* store = registry.Registry();
    // Without a type that can name a key there is no key of its own to export.
    const bool named = !ecuType.empty() && qyr::model::IsSafeEcuTypeKey(ecuType);
    const std::string key = MenuFileKey(ecuType);
    if (!named || !store || !store->KeyExists(key)) {
        qyr::os::ShowMessage("No custom menu definitions for this ECU",
                             qyr::model::MessageCaption(), MsgIcon::Information, MsgButtons::Ok);
        return;
    }
    KzDialogs* dialogs = state_.Hosts->dialogs;
    if (!dialogs || !dialogs->Execute(FileKind::ExportMenu))
        return;
    const std::string file = dialogs->FileName;
    StoreImportExportFolder(state_.Hosts->general, file);

    std::vector<uint8_t> bytes;
    try {
        const auto menus = ReadMenuKey(*store, key);
        if (!menus || !WriteMenuFile(ecuType, *menus, bytes)) {
            ErrorBox(ExportFailure);
            return;
        }
    } catch (const qyr::os::RegistryError&) {
        ErrorBox(ExportFailure);
        return;
    }
    // Written whole or not at all: a failed export leaves an old file as it was.
    if (!qyr::os::AtomicWriteFile(file, bytes.data(), bytes.size()))
        ErrorBox(ExportFailure);
}

void ConfigureMenuCommands::ImportMenuClick()
{
    const std::string ecuType = state_.EcuType();
    // The menus always go under the current type; without one there is nowhere to put them.
    if (ecuType.empty() || !qyr::model::IsSafeEcuTypeKey(ecuType)) {
        ErrorBox(ImportFailure);
        return;
    }
    QPointer<QWidget> self(frame_.Window());
    if (!Confirmed("Importing a menu overwrites your current menu. Do you wish to continue?") ||
        !self)
        return;
    KzDialogs* dialogs = state_.Hosts->dialogs;
    if (!dialogs || !dialogs->Execute(FileKind::ImportMenu) || !self)
        return;
    const std::string path = dialogs->FileName;
    StoreImportExportFolder(state_.Hosts->general, path);

    frame_.HideUserMenus();
    ImportMenuFile(path);
    if (!self)
        return;
    // Whatever became of the file, the menus are built again.
    frame_.BuildViewMenu();
    frame_.EnableFileMenus();
}

void ConfigureMenuCommands::ImportMenuFile(const std::string& path)
{
    const std::optional<std::vector<uint8_t>> bytes = ReadWhole(path);
    if (!bytes) {
        ErrorBox(ImportFailure);
        return;
    }
    MenuFile file;
    switch (ReadMenuFile(*bytes, file)) {
    case MenuFileRead::NotMenuFile:
        ErrorBox("The selected file is not a menu file");
        return;
    case MenuFileRead::Malformed:
        ErrorBox(ImportFailure);
        return;
    case MenuFileRead::Read:
        break;
    }

    const std::string ecuType = state_.EcuType();
    QPointer<QWidget> self(frame_.Window());
    if (file.form == MenuFileForm::Current && file.ecuType != TypeBytes(ecuType)) {
        char question[160];
        std::snprintf(question, sizeof question,
                      "The selected menu file is for the ECU type '%s'; Do you wish to continue?",
                      Shown(file.ecuType).c_str());
        // No keeps the menus there are.
        if (!Confirmed(question) || !self)
            return;
    }

    qyr::model::RegFunc registry(qyr::model::BaseKey);
    qyr::os::Registry* store = registry.Registry();
    if (!store) {
        ErrorBox(ImportFailure);
        return;
    }
    try {
        // One transaction: the type's menus are replaced whole or stay as they were.
        store->WriteBatch(MenuImportChanges(file, ecuType));
    } catch (const qyr::os::RegistryError&) {
        ErrorBox(ImportFailure);
        return;
    }
    if (file.form == MenuFileForm::Oldest)
        frame_.UserMenus().ConvertMenuRegistry(ecuType);
}

} // namespace qyr::shell
