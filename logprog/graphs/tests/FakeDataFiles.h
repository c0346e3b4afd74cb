#pragma once

// An open-file table for graph tests: data files written by the sample builders and opened as
// the program opens them (conversion tables built, distance channel repaired), or run-data
// objects made in memory from sample arrays. Sessions can be dropped to play a file that is
// no longer open.
#include "logprog/model/DataFileLookup.h"
#include "logprog/model/ValidateSetup.h"
#include "logprog/model/VelmoraImport.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qyr::graphs::test {

class FakeDataFiles : public logmodel::DataFileLookup
{
public:
    ~FakeDataFiles() override
    {
        for (auto& [session, file] : files_) {
            if (file.real)
                logmodel::vlm::CloseSession(session);
        }
    }

    // Opens a data file; -1 when the library refuses it or it holds no channel.
    int32_t Open(const std::string& path)
    {
        logmodel::SessionHandle session = -1;
        if (!logmodel::vlm::OpenSession(path, session))
            return -1;
        logmodel::vlm::GotoRoot(session);
        if (logmodel::DataFileKind(session) == 0) {
            logmodel::vlm::CloseSession(session);
            return -1;
        }
        File file;
        file.real = true;
        file.name = path;
        logmodel::vlm::GetI32(logmodel::dataitems::Time, file.runTime, session);
        file.tda = std::make_unique<logmodel::TDA>(session);
        file.tda->BuildConversionTables();
        file.tda->FixDistanceChannel();
        files_[session] = std::move(file);
        return session;
    }

    // A file in memory with no channels yet; add them with AddChannel.
    int32_t AddInMemory(int32_t runTime, const std::string& name)
    {
        const int32_t session = nextSession_++;
        File file;
        file.name = name;
        file.runTime = runTime;
        file.tda = std::make_unique<logmodel::TDA>(session);
        files_[session] = std::move(file);
        return session;
    }

    // A logged channel of a file in memory: samples as stored (16-bit ones high byte first),
    // read through the stages given (first: the channel's own scaling).
    int32_t AddChannel(int32_t session, logmodel::TOutput output, std::vector<uint8_t> bytes)
    {
        File& file = files_.at(session);
        file.blocks.push_back(std::make_unique<std::vector<uint8_t>>(std::move(bytes)));
        output.Data = file.blocks.back()->data();
        output.DataSize = int32_t(file.blocks.back()->size());
        file.tda->Outputs.push_back(std::move(output));
        file.tda->ChannelCount = int32_t(file.tda->Outputs.size());
        return file.tda->ChannelCount - 1;
    }

    // The file is taken out of the table (its run-data object is kept until the end).
    void Close(int32_t session) { closed_.push_back(session); }

    logmodel::TDA& Tda(int32_t session) { return *files_.at(session).tda; }

    bool GetDataAccess(int32_t session, logmodel::TDA*& tda) override
    {
        tda = nullptr;
        const File* file = Find(session);
        if (!file)
            return false;
        tda = file->tda.get();
        return true;
    }
    std::string GetDataFileName(int32_t session) override
    {
        const File* file = Find(session);
        return file ? file->name : std::string();
    }
    int32_t GetRunTime(int32_t session) override
    {
        const File* file = Find(session);
        return file ? file->runTime : 0;
    }
    bool CloseDataFile(int32_t session) override
    {
        if (!Find(session))
            return false;
        Close(session);
        return true;
    }

private:
    struct File
    {
        bool real = false;
        std::string name;
        int32_t runTime = 0;
        std::unique_ptr<logmodel::TDA> tda;
        std::vector<std::unique_ptr<std::vector<uint8_t>>> blocks;
    };
    const File* Find(int32_t session) const
    {
        for (int32_t s : closed_) {
            if (s == session)
                return nullptr;
        }
        const auto it = files_.find(session);
        return it == files_.end() ? nullptr : &it->second;
    }

    std::map<int32_t, File> files_;
    std::vector<int32_t> closed_;
    int32_t nextSession_ = 100000;
};

} // namespace qyr::graphs::test
