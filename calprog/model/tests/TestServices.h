#pragma once

// Fresh program services for one test: installed while the object lives, so whatever the test
// and the windows under test enter (hosts, readers, the caption) goes with it and the services
// in place before come back.
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"

#include <array>
#include <cstdint>
#include <optional>

#include <string>
#include <utility>

namespace qyr::model {

class TestServices
{
public:
    // The current calibration's header starts as zeros and comes back when the test ends.
    TestServices() : scope_(services_), header_(CurrentCalibration().Header())
    {
        CurrentCalibration().SetHeader({});
    }
    ~TestServices() { CurrentCalibration().SetHeader(header_); }
    // With the caption the main window sets when it starts.
    explicit TestServices(std::string caption) : TestServices() { SetCaption(std::move(caption)); }
    TestServices(const TestServices&) = delete;
    TestServices& operator=(const TestServices&) = delete;

    ProgramServices* operator->() { return &services_; }
    ProgramServices& operator*() { return services_; }
    // The message boxes' caption until the test ends.
    void SetCaption(std::string caption)
    {
        caption_.reset();
        caption_.emplace(std::move(caption));
    }

private:
    ProgramServices services_;
    ServicesScope scope_;
    std::optional<MessageCaptionScope> caption_;
    std::array<uint8_t, 256> header_;
};

} // namespace qyr::model
