#pragma once

// Fresh program services and hosts for one test: installed while the object lives, so whatever
// the test and the windows under test enter (hosts, readers, colours, the caption) goes with it
// and the ones in place before come back.
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/services/ProgramHosts.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace qyr::services {

class TestServices
{
public:
    // The current calibration's header starts as zeros and comes back when the test ends.
    TestServices()
        : scope_(services_), hostsScope_(hosts_), header_(model::CurrentCalibration().Header())
    {
        model::CurrentCalibration().SetHeader({});
    }
    ~TestServices() { model::CurrentCalibration().SetHeader(header_); }
    // With the caption the main window sets when it starts.
    explicit TestServices(std::string caption) : TestServices() { SetCaption(std::move(caption)); }
    TestServices(const TestServices&) = delete;
    TestServices& operator=(const TestServices&) = delete;

    // The hosts the test enters for the shell to hand on.
    ProgramHosts* operator->() { return &hosts_; }
    ProgramHosts& operator*() { return hosts_; }
    // The model's own: colours, the link and main windows as the model sees them.
    model::ProgramServices& Model() { return services_; }
    // The message boxes' caption until the test ends.
    void SetCaption(std::string caption)
    {
        caption_.reset();
        caption_.emplace(std::move(caption));
    }

private:
    model::ProgramServices services_;
    model::ServicesScope scope_;
    ProgramHosts hosts_;
    HostsScope hostsScope_;
    std::optional<model::MessageCaptionScope> caption_;
    std::array<uint8_t, 256> header_;
};

} // namespace qyr::services
