// File > Reopen: the calibrations opened last, newest first, kept in the settings store only.
#include "calprog/shell/TMainForm.h"

#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/General.h"
#include "calprog/shell/QyrProApplication.h"

#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/UserScalarSettings.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Registry.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <filesystem>
#include <optional>

namespace qyr::shell {

namespace {

namespace RegLayout = qyr::model::RegLayout;

std::string ReopenKey()
{
    return std::string(qyr::model::BaseKey) + "\\" + RegLayout::Reopen;
}

std::string SlotName(int n)
{
    return RegLayout::Reopen + std::to_string(n);
}

// The path a slot holds; nothing for a slot that is empty or holds no text.
std::optional<std::string> SlotPath(qyr::os::Registry& store, int n)
{
    const auto value = store.ReadValue(ReopenKey(), SlotName(n));
    if (!value || !value->IsText())
        return std::nullopt;
    std::string text = value->AsText();
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return text;
}

bool IsFile(const std::string& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// The item's text shows every "&" of a path instead of taking it as a hot-key mark.
QString Caption(const std::string& path)
{
    return ui::ToQString(path).replace('&', QStringLiteral("&&"));
}

} // namespace

void TMainForm::AddToReopenList(const std::string& path)
{
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    if (qyr::os::Registry* store = registry.Registry()) {
        try {
            store->OpenKey(ReopenKey(), true);
            // The path goes to the top; the entries above its old place move down one.
            std::string carried;
            for (int n = 1; n <= RegLayout::ReopenCount; ++n) {
                const std::optional<std::string> old = SlotPath(*store, n);
                store->WriteValue(ReopenKey(), SlotName(n),
                                  qyr::os::RegistryValue::Text(n == 1 ? path : carried));
                // A slot that held no text is taken like an empty one.
                if (!old || *old == path)
                    break;
                carried = *old;
            }
        } catch (const qyr::os::RegistryError&) {
            // The list stays as it was; the menu shows what it holds.
        }
    }
    BuildReopenMenu();
}

void TMainForm::BuildReopenMenu()
{
    QMenu* menu = Menu("ReopenMenu");
    for (QAction* item : menu->actions()) {
        menu->removeAction(item);
        item->deleteLater();
    }
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    qyr::os::Registry* store = registry.Registry();
    int added = 0;
    try {
        for (int n = 1; store && store->KeyExists(ReopenKey()) && n <= RegLayout::ReopenCount;
             ++n) {
            const bool present = store->ReadValue(ReopenKey(), SlotName(n)).has_value();
            if (!present)
                continue;
            const std::optional<std::string> path = SlotPath(*store, n);
            if (!path || !IsFile(*path)) {
                store->DeleteValue(ReopenKey(), SlotName(n));
                continue;
            }
            auto* item = new QAction(Caption(*path), menu);
            item->setObjectName(ui::ToQString(SlotName(n)));
            // The path's own bytes, for the click.
            item->setData(QByteArray::fromStdString(*path));
            connect(item, &QAction::triggered, this, [this, item] {
                if (!CommandsHeld())
                    RunGuarded([&] { ReopenItemClick(item); });
            });
            menu->addAction(item);
            ++added;
        }
    } catch (const qyr::os::RegistryError&) {
        // What was read so far is shown.
    }
    Item("ReopenMenu")->setEnabled(added > 0);
}

void TMainForm::ReopenItemClick(QAction* item)
{
    // The item goes when the menu is rebuilt; the path is kept first.
    const std::string path = item->data().toByteArray().toStdString();
    QPointer<TMainForm> self(this);
    if (!file_->CloseCalibration(true) || !self)
        return;
    if (!IsFile(path)) {
        BuildReopenMenu();
        qyr::os::ShowMessage("The file '" + path + "' no longer exists.",
                             qyr::model::MessageCaption(), qyr::os::MsgIcon::Warning,
                             qyr::os::MsgButtons::Ok);
        return;
    }
    if (!file_->OpenCalibration(path))
        return;
    state_.OfflineFileActive = true;
    qyr::model::UpdateUserScalars();
    BuildViewMenu();
    EnableFileMenus();
    LoadDefaultTemplate();
    AddToReopenList(path);
    RememberLastEcu(state_.EcuIdentityText());
    if (state_.Hosts->general)
        state_.Hosts->general->SetFolder(FolderKind::Calibrations,
                                         std::filesystem::path(path).parent_path().string());
}

} // namespace qyr::shell
