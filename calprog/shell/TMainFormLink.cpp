#include "calprog/shell/TMainFormLink.h"

#include "calprog/shell/Contextwnd.h"
#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/General.h"
#include "calprog/shell/KzDialogs.h"
#include "calprog/shell/MultiTimer.h"
#include "calprog/shell/TMainForm.h"

#include "calprog/shell/EcuMenuCommands.h"

#include "calprog/editors/TMapInfo.h"
#include "calprog/link/DataServer.h"
#include "calprog/link/LinkWindows.h"
#include "calprog/link/StatusWnd.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/setup/ParamRows.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

namespace qyr::shell {

namespace {

// The map engine subscribes its axis channels of the current definition at the fastest rate.
class MapLiveReadersAdapter final : public qyr::editors::LiveReaders
{
public:
    MapLiveReadersAdapter(qyr::link::DataServer& server, qyr::model::CalibrationRef current)
        : server_(server), current_(current)
    {}

    bool AddReader(qyr::os::WindowHandle window, int key, int channel) override
    {
        return server_.AddReader(current_.Definition(), window, channel, 0, key);
    }
    bool RemoveReader(qyr::os::WindowHandle window, int key, int channel) override
    {
        return server_.RemoveReader(current_.Definition(), window, channel, 0, key);
    }

private:
    qyr::link::DataServer& server_;
    qyr::model::CalibrationRef current_;
};

// The parameter windows subscribe their rows under their own definition, rate and key.
class ParamLiveReadersAdapter final : public qyr::setup::ParamReaders
{
public:
    explicit ParamLiveReadersAdapter(qyr::link::DataServer& server) : server_(server) {}

    bool AddReader(const qyr::setup::ParamDefinition* definition, qyr::os::WindowHandle window,
                   int parameter, int rateClass, int key) override
    {
        return server_.AddReader(definition, window, parameter, rateClass, key);
    }
    bool RemoveReader(const qyr::setup::ParamDefinition* definition, qyr::os::WindowHandle window,
                      int parameter, int rateClass, int key) override
    {
        return server_.RemoveReader(definition, window, parameter, rateClass, key);
    }

private:
    qyr::link::DataServer& server_;
    qyr::model::CalibrationRef current_;
};

} // namespace

static_assert(qyr::link::LinkTimerId::WakeUpPoll == MultiTimerId::WakeUpPoll,
              "the connection windows share the multi-timer's numbering");
static_assert(qyr::link::LinkTimerId::CommsWatchdog == MultiTimerId::CommsWatchdog,
              "the connection windows share the multi-timer's numbering");

void FreeStatusWindow()
{
    if (qyr::link::TStatusWnd* status = qyr::link::StatusWnd()) {
        // The program ends the link here: nothing to ask the user about.
        status->AgreeToClose();
        status->close();
        delete status;
    }
}

TMainFormLink::TMainFormLink(TMainForm& form)
    : form_(form), state_(form.State()), registration_(state_.Hosts->linkHost, this)
{}

TMainFormLink::~TMainFormLink()
{
    // The link windows were handed these services: they go first.
    qyr::link::FreeLinkWindows();
    FreeDataServer();
}

void TMainFormLink::CreateDataServer()
{
    FreeDataServer();
    qyr::services::ProgramHosts* hosts = state_.Hosts;
    dataServer_ =
        std::make_unique<qyr::link::DataServer>(this, [hosts] { return hosts->pcLoggerReaders; });
    mapReaders_ = std::make_unique<MapLiveReadersAdapter>(*dataServer_, state_.Current);
    dataServerSlot_ = qyr::model::ViewRegistration<qyr::link::DataServer>(state_.Hosts->dataServer,
                                                                          dataServer_.get());
    mapReadersSlot_ = qyr::model::ViewRegistration<qyr::editors::LiveReaders>(
        state_.Hosts->mapReaders, mapReaders_.get());
    paramReaders_ = std::make_unique<ParamLiveReadersAdapter>(*dataServer_);
    paramReadersSlot_ = qyr::model::ViewRegistration<qyr::setup::ParamReaders>(
        state_.Hosts->paramReaders, paramReaders_.get());
}

void TMainFormLink::FreeDataServer()
{
    // The link windows read through the server: they go first.
    if (dataServer_)
        qyr::link::FreeLinkWindows();
    paramReadersSlot_.Release();
    mapReadersSlot_.Release();
    dataServerSlot_.Release();
    paramReaders_.reset();
    mapReaders_.reset();
    dataServer_.reset();
}

bool TMainFormLink::UsesUsb() const
{
    return form_.UsesUsb();
}

bool TMainFormLink::AutoBaud() const
{
    return state_.AutoBaud;
}

bool TMainFormLink::Online() const
{
    return state_.Online;
}

model::CalibrationRef TMainFormLink::OnlineCalibration() const
{
    // Going online makes the current calibration the connected ECU's.
    return state_.Current;
}

void TMainFormLink::SetEcuOffline(bool offline)
{
    form_.SetEcuOffline(offline);
}

void TMainFormLink::SaveDefaultTemplate()
{
    form_.SaveDefaultTemplate();
}

bool TMainFormLink::CloseCalibration(bool saveTemplate)
{
    return form_.File().CloseCalibration(saveTemplate);
}

void TMainFormLink::LinkClosed()
{
    // The status window is being freed, maybe by a close that is still under way: the rest
    // runs once that has returned.
    QMetaObject::invokeMethod(
        &form_, [this] { GoOfflineWithoutLink(); }, Qt::QueuedConnection);
}

void TMainFormLink::GoOfflineWithoutLink()
{
    // A close of the calibration closes the link on its way and goes offline itself.
    if (!state_.Online || qyr::link::StatusWnd() || form_.File().Closing())
        return;
    // Closing the status window is how a user leaves the ECU: its calibration closes as after
    // the pause dialog's Close connection, so no window goes on showing frozen values as live or
    // takes an edit meant for the ECU. The ECU holds every change, and the close keeps them in
    // the work map: nothing is asked.
    form_.SaveDefaultTemplate();
    form_.File().CloseCalibration(true, false);
}

void TMainFormLink::AddTimer(int interval, int id, std::function<void()> method)
{
    if (MultiTimer* timer = GlobalMultiTimer())
        timer->Add(interval, id, 0, [method = std::move(method)](MultiTimer&) { method(); });
}

void TMainFormLink::RemoveTimer(int id)
{
    if (MultiTimer* timer = GlobalMultiTimer())
        timer->Remove(id);
}

void TMainFormLink::SetEcuIdentText(const std::string& text)
{
    state_.ConnectedEcuIdentity = text;
}

void TMainFormLink::SetCalIdentity(const std::string& identity)
{
    state_.EcuIdentity.fill(0);
    std::copy_n(identity.begin(), std::min<size_t>(identity.size(), 13),
                state_.EcuIdentity.begin());
    // The connected ECU's type and version head the calibration that follows, whatever file
    // was open before: a compare takes a file of that type and version as the same ECU's.
    std::array<uint8_t, 256> header{};
    std::copy_n(identity.begin(), std::min<size_t>(identity.size(), 13), header.begin());
    state_.Current.SetHeader(header);
}

void TMainFormLink::SetPasswordState(int state)
{
    form_.SetPasswordState(static_cast<uint8_t>(state));
}

bool TMainFormLink::CheckAllFilesEnabled() const
{
    return form_.CheckAllFilesEnabled();
}

std::array<uint8_t, 6> TMainFormLink::DefaultPassword() const
{
    std::array<char, 6> stored{};
    form_.GetDefaultPassword(stored.data());
    std::array<uint8_t, 6> bytes{};
    std::copy(stored.begin(), stored.end(), bytes.begin());
    return bytes;
}

qyr::os::WindowHandle TMainFormLink::MainWindowHandle() const
{
    return form_.Handle();
}

std::string TMainFormLink::CalibrationFileName(const std::string& baseName) const
{
    return state_.CalibrationFileName(baseName);
}

void TMainFormLink::SetCalFileName(const std::string& path)
{
    // A path that does not fit is not kept: a cut path would name another file.
    state_.CurrentFileName.fill(0);
    if (path.size() < state_.CurrentFileName.size())
        std::copy(path.begin(), path.end(), state_.CurrentFileName.begin());
    // The background load names the work map once the image, calibration name included, has
    // arrived: the caption is taken again from what is there now.
    form_.ShowCalibrationCaption();
}

void TMainFormLink::SetCaption(const std::string& caption)
{
    form_.setWindowTitle(ui::ToQString(caption));
}

void TMainFormLink::ShowTransferProgress(double fraction)
{
    form_.ShowTransferProgress(fraction);
}

void TMainFormLink::EnableFileMenus()
{
    form_.EnableFileMenus();
}

void TMainFormLink::LoadDefaultTemplate()
{
    form_.LoadDefaultTemplate();
}

void TMainFormLink::EnableVerify()
{
    form_.Item("Verify")->setEnabled(true);
}

void TMainFormLink::ShowVerifyDifferences()
{
    if (state_.VerifyImage)
        form_.ShowVerifyDifferences();
}

void TMainFormLink::DropVerifyCopy()
{
    state_.VerifyImage.reset();
}

void TMainFormLink::SetKeyMode(bool on)
{
    state_.KeyModeShown = on ? 1 : 0;
    form_.StatusBarDrawPanel(3);
    if (on)
        return;
    // Key mode ended by Esc or a click: the View item offers to start it again.
    if (QMenu* view = form_.Menu("ViewMenu"))
        for (QAction* item : view->actions())
            if (item->text() == QStringLiteral("&Deactivate key mode"))
                item->setText(QStringLiteral("&Activate key mode"));
}

void TMainFormLink::CalibrationChanged()
{
    form_.CalibrationChanged();
}

std::string TMainFormLink::CalIdentity() const
{
    const std::string identity = state_.EcuIdentityText();
    // An identity never set is all zero bytes.
    if (identity.empty() || identity.front() == '\0')
        return {};
    return identity;
}

void TMainFormLink::ShowShortcuts(int windowKind)
{
    if (TContextForm* context = ContextForm())
        context->ShowShortcuts(windowKind);
}

bool TMainFormLink::ChooseCalibrationToSend(const std::string& identity, std::string& file)
{
    KzDialogs* dialogs = state_.Hosts->dialogs;
    if (!dialogs || !dialogs->Execute(FileKind::UploadCalibration, identity))
        return false;
    file = dialogs->FileName;
    const std::string folder = std::filesystem::path(file).parent_path().string();
    if (!folder.empty()) {
        std::optional<General> own;
        General& folders =
            state_.Hosts->general ? *state_.Hosts->general : own.emplace(state_.ProgramDirectory);
        folders.SetFolder(FolderKind::Calibrations, folder);
    }
    return true;
}

void TMainFormLink::SetCalibrationFile(const std::string& file)
{
    state_.CurrentFileName.fill(0);
    std::memcpy(state_.CurrentFileName.data(), file.data(),
                std::min(file.size(), state_.CurrentFileName.size() - 1));
    form_.setWindowTitle(
        qyr::ui::ToQString("Qyr Pro - " + std::filesystem::path(file).stem().string()));
}

std::string TMainFormLink::EcuIdentText() const
{
    return state_.ConnectedEcuIdentity;
}

bool TMainFormLink::ChooseFirmwareFile(std::string& file)
{
    KzDialogs* dialogs = state_.Hosts->dialogs;
    if (!dialogs || !dialogs->Execute(FileKind::OpenFirmware))
        return false;
    file = dialogs->FileName;
    const std::string folder = std::filesystem::path(file).parent_path().string();
    if (!folder.empty()) {
        std::optional<General> own;
        General& folders =
            state_.Hosts->general ? *state_.Hosts->general : own.emplace(state_.ProgramDirectory);
        folders.SetFolder(FolderKind::Firmware, folder);
    }
    return true;
}

void TMainFormLink::InstallDefinitions()
{
    form_.Ecu().InstallClick();
}

void TMainFormLink::StartLogResetPulse()
{
    form_.StartLogResetPulse();
}

bool TMainFormLink::WaitForCommandQueue()
{
    // The main window waits only while it is online itself. Offline, a link that is open is a
    // window's own (the firmware update's): what it queued is seen through before that window
    // closes its link, or the ECU never gets it.
    if (!state_.Online && qyr::model::CommsForm())
        return MainWindowServices::WaitForCommandQueue();
    return form_.WaitForCommandQueue();
}

std::string TMainFormLink::ProgramFolder() const
{
    if (state_.Hosts->general)
        return state_.Hosts->general->ProgramFolder();
    return General(state_.ProgramDirectory).ProgramFolder();
}

} // namespace qyr::shell
