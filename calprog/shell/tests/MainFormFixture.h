#pragma once

// A main window on a settings store of the test's own, driven by a manual multi-timer whose
// start registration is taken away, so every tick a test fires is the one it means.
#include "calprog/model/IniMap.h"
#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/MultiTimer.h"
#include "calprog/shell/TMainForm.h"

#include "calprog/files/tests/TestFolder.h"
#include "calprog/services/tests/TestServices.h"
#include "common/core/SharedStore.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "testsupport/TestFolder.h"

#include <QDialog>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// A main window on a manual multi-timer whose start registration is taken away; shown, so the
// status bar has its full width.
inline std::unique_ptr<qyr::shell::TMainForm> OpenTestMainForm()
{
    auto form = std::make_unique<qyr::shell::TMainForm>(
        nullptr, std::make_unique<qyr::shell::ManualTickSource>());
    qyr::shell::GlobalMultiTimer()->Remove(qyr::shell::MultiTimerId::Start);
    form->show();
    return form;
}

// Closes what the window holds without asking to save, then the window.
inline void CloseTestMainForm(std::unique_ptr<qyr::shell::TMainForm>& form)
{
    if (form) {
        form->State().Changed = false;
        form->File().CloseCalibration(false);
    }
    form.reset();
    qyr::model::ReleaseCurrentCalibration();
    // The store's file too, before the test's folder goes with it.
    qyr::core::CloseSharedStore();
}

class MainFormFixture : public ::testing::Test
{
protected:
    // Fresh services first, so that every stand-in below enters itself in them.
    qyr::services::TestServices services;

    void SetUp() override
    {
        folder = FreshTestFolder("qyrform");
        const std::string store = (folder / "registry.db").string();
        setenv("QYR_REGISTRY", store.c_str(), 1);
        unsetenv("QYR_PROGRAM_DIR");
        previousModal = qyr::ui::SetModalHook([](QDialog&) { return int(qyr::ui::mrCancel); });
        form = OpenTestMainForm();
    }
    void TearDown() override
    {
        form.reset();
        qyr::ui::SetModalHook(std::move(previousModal));
        unsetenv("QYR_REGISTRY");
        qyr::tests::RemoveTestFolder(folder);
    }

    qyr::shell::MultiTimer& Timer() { return *qyr::shell::GlobalMultiTimer(); }
    // One tick of the multi-timer at its current interval.
    void Tick()
    {
        ASSERT_TRUE(static_cast<qyr::shell::ManualTickSource&>(Timer().Source()).Fire());
    }

    std::filesystem::path folder;
    qyr::os::MessageRecorder boxes;
    qyr::ui::ModalHook previousModal;
    std::unique_ptr<qyr::shell::TMainForm> form;
};
