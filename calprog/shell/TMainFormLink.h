#pragma once

#include "calprog/link/LinkServices.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "calprog/services/ProgramHosts.h"

#include <memory>

namespace qyr::link {
class DataServer;
}
namespace qyr::editors {
class LiveReaders;
}
namespace qyr::setup {
class ParamReaders;
}

namespace qyr::shell {

class TMainForm;
struct ProgramState;

// Closes and frees the link status window, which unloads the link library.
void FreeStatusWindow();

// The main window's services as the connection windows see them, entered in
// services::Hosts().linkHost for as long as the main window lives.
class TMainFormLink final : public qyr::link::MainWindowServices
{
public:
    explicit TMainFormLink(TMainForm& form);
    ~TMainFormLink() override;

    // The program's one data server: made at start, freed at the close. The map engine's
    // live readers reach it while it exists.
    void CreateDataServer();
    void FreeDataServer();

    bool UsesUsb() const override;
    bool AutoBaud() const override;
    bool Online() const override;
    model::CalibrationRef OnlineCalibration() const override;
    void SetEcuOffline(bool offline) override;
    void SaveDefaultTemplate() override;
    bool CloseCalibration(bool saveTemplate) override;
    void LinkClosed() override;
    void AddTimer(int interval, int id, std::function<void()> method) override;
    void RemoveTimer(int id) override;
    void SetEcuIdentText(const std::string& text) override;
    void SetCalIdentity(const std::string& identity) override;
    void SetPasswordState(int state) override;
    bool CheckAllFilesEnabled() const override;
    std::array<uint8_t, 6> DefaultPassword() const override;
    qyr::os::WindowHandle MainWindowHandle() const override;
    std::string CalibrationFileName(const std::string& baseName) const override;
    void SetCalFileName(const std::string& path) override;
    void SetCaption(const std::string& caption) override;
    void ShowTransferProgress(double fraction) override;
    void EnableFileMenus() override;
    void LoadDefaultTemplate() override;
    void EnableVerify() override;
    void ShowVerifyDifferences() override;
    void DropVerifyCopy() override;
    void SetKeyMode(bool on) override;
    void CalibrationChanged() override;
    std::string CalIdentity() const override;
    void ShowShortcuts(int windowKind) override;
    bool ChooseCalibrationToSend(const std::string& identity, std::string& file) override;
    void SetCalibrationFile(const std::string& file) override;
    std::string ProgramFolder() const override;
    std::string EcuIdentText() const override;
    bool ChooseFirmwareFile(std::string& file) override;
    void InstallDefinitions() override;
    void StartLogResetPulse() override;
    bool WaitForCommandQueue() override;

private:
    // Closes the connection's calibration when the program is still online with no link.
    void GoOfflineWithoutLink();

    TMainForm& form_;
    // The program state the main window shares with its commands.
    ProgramState& state_;
    qyr::model::ViewRegistration<qyr::link::MainWindowServices> registration_;
    std::unique_ptr<qyr::link::DataServer> dataServer_;
    std::unique_ptr<qyr::editors::LiveReaders> mapReaders_;
    qyr::model::ViewRegistration<qyr::link::DataServer> dataServerSlot_;
    qyr::model::ViewRegistration<qyr::editors::LiveReaders> mapReadersSlot_;
    std::unique_ptr<qyr::setup::ParamReaders> paramReaders_;
    qyr::model::ViewRegistration<qyr::setup::ParamReaders> paramReadersSlot_;
};

} // namespace qyr::shell
