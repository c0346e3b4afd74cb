#pragma once

// A setup session made in code for the page and rate tests: a new setup of the chosen logger
// type in the library's default session, with helpers that append named items and read values.
#include "logprog/setup/SetupCells.h"
#include "logprog/setup/SetupOperations.h"
#include "logprog/setup/SetupPages.h"

#include "platform/os/MessageRecorder.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace qyr::logsetup::test {

struct SilentSetupHost : SetupHost
{
    std::optional<std::string> SaveDialog(const SaveDialogRequest&) override { return {}; }
    std::string SetupDir() const override { return {}; }
    void SetSetupDir(const std::string&) override {}
    void SetSetupFile(const std::string&) override {}
    void AddSetupMRU(const std::string&) override {}
    void SProgramExecute() override {}
};

// A reference: its number, the target's type and name.
struct Ref
{
    uint16_t number;
    uint16_t type;
    std::string name;
};

class SetupSessionTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(logmodel::LoadVelmora()); }
    void TearDown() override
    {
        if (model.Session >= 0)
            logmodel::vlm::CloseSession(model.Session);
        logmodel::FreeVelmora();
    }
    void New(uint16_t type)
    {
        loggerType = type;
        ASSERT_TRUE(ops.NewSetup());
    }
    // Appends a named item with its references to the logger item; its index.
    int Append(uint16_t type, const std::string& name, const std::vector<Ref>& refs = {})
    {
        namespace vlm = logmodel::vlm;
        EXPECT_TRUE(vlm::InsertItemBlocks(type, 1, -1));
        EXPECT_TRUE(vlm::OpenItem(type, 65535, -1));
        if (!name.empty())
            vlm::PutText(value::Name, name, -1);
        for (const Ref& ref : refs) {
            EXPECT_TRUE(vlm::InsertItemBlocks(item::Reference, 1, -1));
            EXPECT_TRUE(vlm::OpenItem(item::Reference, 65535, -1));
            vlm::PutU16(value::ReferenceNo, ref.number, -1);
            vlm::PutU16(value::TargetType, ref.type, -1);
            if (!ref.name.empty())
                vlm::PutText(value::Name, ref.name, -1);
            vlm::CloseItem(-1);
        }
        vlm::CloseItem(-1);
        return vlm::GetItemCount(type, -1) - 1;
    }
    // A scalar with a resolution code.
    int Scalar(const std::string& name, uint8_t resolution = 0)
    {
        const int index = Append(item::Scalar, name);
        Put(item::Scalar, index, [&] { logmodel::vlm::PutU8(value::Resolution, resolution, -1); });
        return index;
    }
    // An output with a source, a sensor and a rate (NoRecord for none).
    int Output(const std::string& name, const std::string& source, const std::string& sensor,
               int rate, uint16_t sourceType = item::Output)
    {
        std::vector<Ref> refs;
        if (!sensor.empty())
            refs.push_back({SensorRef, item::Scalar, sensor});
        if (!source.empty())
            refs.push_back({SourceRef, sourceType, source});
        const int index = Append(item::Output, name, refs);
        if (rate < NoRecord)
            Put(item::Output, index, [&] { logmodel::vlm::PutU8(value::Rate, uint8_t(rate), -1); });
        return index;
    }
    template <class Write> void Put(uint16_t type, int index, Write write)
    {
        ASSERT_TRUE(logmodel::vlm::OpenItem(type, index, -1));
        write();
        logmodel::vlm::CloseItem(-1);
    }
    int OutputIndex(const std::string& name)
    {
        for (int k = 0; k < logmodel::vlm::GetItemCount(item::Output, -1); ++k) {
            std::string text;
            Put(item::Output, k, [&] { logmodel::vlm::GetText(value::Name, text, -1); });
            if (text == name)
                return k;
        }
        return -1;
    }
    int RateOf(const std::string& output) { return model.OutputRate(OutputIndex(output)); }
    void Relist() { ops.RebuildLists(); }

    uint16_t loggerType = logger::Zoki;
    os::MessageRecorder messages;
    SilentSetupHost host;
    logsetup::SetupModel model{[this] { return loggerType; }};
    SetupOperations ops{model, host};
    logsetup::SetupCells cells{model};
    logsetup::SetupPages pages{model, cells.Rates()};
};

} // namespace qyr::logsetup::test
