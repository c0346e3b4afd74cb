#pragma once

// The setup editor behind SetupEditorLink: a fresh TSetupEditor filled by the operation and
// run modally for each call.
#include "logprog/setup/SetupEditorLink.h"
#include "logprog/setup/SetupHost.h"
#include "logprog/setup/SetupModel.h"

class QWidget;

namespace qyr::logsetup {

class SetupEditorRunner : public SetupEditorLink
{
public:
    SetupEditorRunner(SetupModel::LoggerTypeSource loggerType, SetupHost& host,
                      QWidget* parent = nullptr)
        : loggerType_(std::move(loggerType)), host_(host), parent_(parent)
    {}
    void CreateSetup() override;
    bool EditSetup(const std::string& fileName) override;
    bool ViewSetup(logmodel::SessionHandle session, const std::string& caption) override;
    bool PrintSetup(const std::string& fileName) override;

private:
    SetupModel::LoggerTypeSource loggerType_;
    SetupHost& host_;
    QWidget* parent_;
};

} // namespace qyr::logsetup
