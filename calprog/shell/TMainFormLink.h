#pragma once

#include "link/LinkServices.h"
#include "model/Views.h"

namespace qyr::shell {

class TMainForm;

// The main window's services as the connection windows see them, entered in
// link::MainWindow() for as long as the main window lives.
class TMainFormLink final : public qyr::link::MainWindowServices
{
public:
    explicit TMainFormLink(TMainForm& form);

    bool UsesUsb() const override;
    bool AutoBaud() const override;
    void SetEcuOffline(bool offline) override;
    void SaveDefaultTemplate() override;
    bool CloseCalibration(bool saveTemplate) override;
    void AddTimer(int interval, int id, std::function<void()> method) override;
    void RemoveTimer(int id) override;

private:
    TMainForm& form_;
    qyr::model::ViewRegistration<qyr::link::MainWindowServices> registration_;
};

} // namespace qyr::shell
