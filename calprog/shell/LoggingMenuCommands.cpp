#include "LoggingMenuCommands.h"

#include "CommandWindows.h"
#include "General.h"
#include "KzDialogs.h"

#include "model/MainFormServices.h"
#include "os/MessageBox.h"

#include <filesystem>

namespace qyr::shell {

namespace {

using qyr::os::MsgAnswer;
using qyr::os::MsgButtons;
using qyr::os::MsgIcon;

// The PC logger, or a word that there is none.
TOLEForm* Logger()
{
    TOLEForm* logger = OLEForm();
    if (!logger)
        qyr::os::ShowMessage(NoPcLoggerText, qyr::model::MessageCaption(), MsgIcon::Information,
                             MsgButtons::Ok);
    return logger;
}

// The file name without folder and without its last four characters (".stf").
std::string ChosenBaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
}

} // namespace

void LoggingMenuCommands::StartLogClick()
{
    if (TOLEForm* logger = Logger())
        logger->StartLog();
}

void LoggingMenuCommands::CancelLogClick()
{
    if (qyr::os::ShowMessage("Are you sure you wish to cancel logging?",
                             qyr::model::MessageCaption(), MsgIcon::Question,
                             MsgButtons::YesNo) != MsgAnswer::Yes)
        return;
    if (TOLEForm* logger = Logger())
        logger->StopLog();
}

void LoggingMenuCommands::SaveLogClick()
{
    if (!OLEForm()) {
        Logger();
        return;
    }
    KzDialogs* dialogs = GlobalDialogs().get();
    General* general = GlobalGeneral().get();
    if (!dialogs || !general || !dialogs->Execute(FileKind::SaveLog))
        return;
    const std::string chosen = dialogs->FileName;
    std::string file = chosen;
    if (ChosenBaseName(chosen) != general->LogNameProposal)
        file = general->ResolveLogFileName(chosen);
    // The dialog asked about the name chosen, not about the one the naming made of it.
    std::error_code error;
    if (file != chosen && std::filesystem::exists(file, error) &&
        qyr::os::ShowMessage("File already exists -- overwrite?", qyr::model::MessageCaption(),
                             MsgIcon::Warning, MsgButtons::YesNo) != MsgAnswer::Yes)
        return;
    TOLEForm* logger = Logger();
    if (!logger)
        return;
    logger->SaveLogAs(file);
    general->SetFolder(FolderKind::Logs, std::filesystem::path(file).parent_path().string());
}

void LoggingMenuCommands::InsertMarker1Click()
{
    if (TOLEForm* logger = Logger())
        logger->InsertMarker();
}

} // namespace qyr::shell
