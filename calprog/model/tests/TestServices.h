#pragma once

// Fresh program services for one test: installed while the object lives, so whatever the test
// and the windows under test enter (hosts, readers, the caption) goes with it and the services
// in place before come back.
#include "calprog/model/ProgramServices.h"

#include <string>
#include <utility>

namespace qyr::model {

class TestServices
{
public:
    TestServices() : scope_(services_) {}
    // With the caption the main window sets when it starts.
    explicit TestServices(std::string caption) : TestServices()
    {
        services_.messageCaption = std::move(caption);
    }
    TestServices(const TestServices&) = delete;
    TestServices& operator=(const TestServices&) = delete;

    ProgramServices* operator->() { return &services_; }
    ProgramServices& operator*() { return services_; }

private:
    ProgramServices services_;
    ServicesScope scope_;
};

} // namespace qyr::model
