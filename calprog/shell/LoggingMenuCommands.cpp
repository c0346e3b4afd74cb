/*
 * Runs the logging menu: starting, cancelling, marking and saving a PC log, and converting a
 * downloaded dump into a log file. The constructor creates the logger and registers it with the
 * program's hosts, and the commands then reach it through the host slot, doing nothing when the
 * slot is empty. The two saving paths share a pattern: a dialog picks a name, the naming rules may
 * change it, and a changed name that already exists needs a second overwrite question. SaveLogOnce
 * makes one attempt, and its callers decide whether to try again.
 */
#include "calprog/shell/LoggingMenuCommands.h"
#include "calprog/shell/ProgramState.h"

#include "calprog/shell/General.h"
#include "calprog/shell/KzDialogs.h"

#include "calprog/logging/LoggingHost.h"
#include "calprog/logging/ProcessLog.h"
#include "calprog/logging/TNotes.h"
#include "calprog/logging/TOLEForm.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QPointer>

#include <filesystem>

namespace qyr::shell {

namespace {

using qyr::os::MsgAnswer;
using qyr::os::MsgButtons;
using qyr::os::MsgIcon;

using qyr::logging::PcLogCommands;

// The file name without folder and without its last four characters (".stf").
std::string ChosenBaseName(const std::string& path)
{
    // "/logs/run1.stf" gives "run1". The last four characters are cut without a look at what they
    // are, and a name shorter than four gives an empty text.
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
}

// The hourglass while a long job runs; restored however the job ends.
struct DumpWaitCursor
{
    // Qt keeps override cursors on a stack, so each set needs exactly one restore; that is why the
    // struct cannot be copied.
    DumpWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~DumpWaitCursor() { QApplication::restoreOverrideCursor(); }
    DumpWaitCursor(const DumpWaitCursor&) = delete;
    DumpWaitCursor& operator=(const DumpWaitCursor&) = delete;
};

// A registry that cannot be read counts as the setting being off, so the log is then not opened
// after saving.
bool OpenLogOnSaveSetting()
{
    bool open = false;
    try {
        qyr::model::RegFunc(qyr::model::BaseKey)
            .ReadWriteBool(qyr::model::RegLayout::Defaults, qyr::model::RegLayout::OpenLogOnSave,
                           false, &open);
    } catch (const qyr::model::ERegistryException&) {
        return false;
    }
    return open;
}

} // namespace

LoggingMenuCommands::LoggingMenuCommands(QWidget* owner, ProgramState& state)
    : owner_(owner), state_(state)
{
    try {
        // A missing library must not stop the program from starting. The early return in the
        // handler skips the two registrations below, so no logger is offered to the hosts from
        // here.
        logger_ = std::make_unique<qyr::logging::TOLEForm>(owner, state_.Current,
                                                           state_.Hosts->loggingHost);
    } catch (const qyr::model::DLLErr&) {
        // The binding named the missing library; logging stays off.
        return;
    }
    commandsEntry_ = {state_.Hosts->pcLogCommands, logger_.get()};
    readersEntry_ = {state_.Hosts->pcLoggerReaders, logger_.get()};
}

LoggingMenuCommands::~LoggingMenuCommands() = default;

PcLogCommands* LoggingMenuCommands::Logger() const
{
    // Read from the host slot each time instead of from logger_, so the result may be null and
    // callers test it.
    return state_.Hosts->pcLogCommands;
}

void LoggingMenuCommands::CloseLogger()
{
    if (logger_) {
        // Logging is stopped before its channels are taken away.
        logger_->StopLog();
        logger_->RemoveAllChannels();
    }
}

// True means that the caller may go on: nothing was unsaved, the log was saved, or the user chose
// to do without it. False means stay, after a cancel or when the owner went away. Answering No
// does not discard the recording here.
bool LoggingMenuCommands::OfferToSaveLog()
{
    PcLogCommands* logger = Logger();
    if (!logger || !logger->HoldsUnsavedRecording())
        return true;
    // The boxes and the save dialog run their own event loop, in which the owner can be destroyed.
    // self then turns null and is tested after each of them, before anything else is touched.
    QPointer<QWidget> self(owner_);
    const MsgAnswer answer = qyr::os::ShowMessage(
        "The PC log recorded on this calibration has not been saved. Save the log?",
        qyr::model::MessageCaption(), MsgIcon::Question, MsgButtons::YesNoCancel);
    if (!self || answer == MsgAnswer::Cancel)
        return false;
    if (answer == MsgAnswer::No)
        return true;
    for (;;) {
        const SaveResult result = SaveLogOnce();
        if (!self || result == SaveResult::Cancelled)
            return false;
        if (result == SaveResult::Saved)
            return true;
        const MsgAnswer again = qyr::os::ShowMessage(
            "The log could not be saved. Save it under another name?", qyr::model::MessageCaption(),
            MsgIcon::Warning, MsgButtons::YesNoCancel);
        if (!self || again == MsgAnswer::Cancel)
            return false;
        if (again == MsgAnswer::No)
            return true;
    }
}

void LoggingMenuCommands::StartLogClick()
{
    if (PcLogCommands* logger = Logger())
        logger->StartLog();
}

void LoggingMenuCommands::CancelLogClick()
{
    if (qyr::os::ShowMessage("Are you sure you wish to cancel logging?",
                             qyr::model::MessageCaption(), MsgIcon::Question,
                             MsgButtons::YesNo) != MsgAnswer::Yes)
        return;
    // Fetched after the question, so no logger pointer is kept across the box.
    if (PcLogCommands* logger = Logger())
        logger->StopLog();
}

void LoggingMenuCommands::SaveLogClick()
{
    if (!Logger())
        return;
    // A log that could not be saved is offered again under another name until it is saved
    // or the user lets it go.
    if (SaveLogOnce() != SaveResult::Failed)
        return;
    for (;;) {
        if (qyr::os::ShowMessage("The log could not be saved. Save it under another name?",
                                 qyr::model::MessageCaption(), MsgIcon::Warning,
                                 MsgButtons::YesNo) == MsgAnswer::Yes) {
            const SaveResult again = SaveLogOnce();
            if (again == SaveResult::Saved)
                return;
            if (again == SaveResult::Failed)
                continue;
        }
        // Reached by answering No and also by cancelling the dialog of a retry; both give the
        // recording up.
        if (PcLogCommands* logger = Logger())
            logger->DiscardLog();
        return;
    }
}

LoggingMenuCommands::SaveResult LoggingMenuCommands::SaveLogOnce()
{
    KzDialogs* dialogs = state_.Hosts->dialogs;
    General* general = state_.Hosts->general;
    // Missing services count as a cancel, not as a failure, so the callers do not offer another
    // name in a loop that could not succeed.
    if (!dialogs || !general || !dialogs->Execute(FileKind::SaveLog))
        return SaveResult::Cancelled;
    const std::string chosen = dialogs->FileName;
    std::string file = chosen;
    // The proposed name, when left unchanged, is used as it stands; a name the user typed goes
    // through the log naming first.
    if (ChosenBaseName(chosen) != general->LogNameProposal)
        file = general->ResolveLogFileName(chosen);
    // The dialog asked about the name chosen, not about the one the naming made of it.
    std::error_code error;
    // The overload with an error code does not throw; a path that cannot be checked counts as not
    // existing and is passed on to the save.
    if (file != chosen && std::filesystem::exists(file, error) &&
        qyr::os::ShowMessage("File already exists -- overwrite?", qyr::model::MessageCaption(),
                             MsgIcon::Warning, MsgButtons::YesNo) != MsgAnswer::Yes)
        return SaveResult::Cancelled;
    PcLogCommands* logger = Logger();
    if (!logger)
        return SaveResult::Cancelled;
    const bool saved = logger->SaveLogAs(file);
    // The folder is remembered even when the save failed. It comes from the resolved file, which
    // may differ from the path chosen.
    general->SetFolder(FolderKind::Logs, std::filesystem::path(file).parent_path().string());
    return saved ? SaveResult::Saved : SaveResult::Failed;
}

// Returns true only when the dump was converted. False covers missing services, a log the user
// discarded and a failed conversion.
bool LoggingMenuCommands::ProcessDump(const std::string& dumpPath,
                                      const std::vector<int32_t>& sourceValues)
{
    KzDialogs* dialogs = state_.Hosts->dialogs;
    General* general = state_.Hosts->general;
    if (!dialogs || !general)
        return false;
    std::string file;
    // Cancelling the dialog and refusing the overwrite both lead to the discard question, and
    // answering No there opens the dialog again. The loop is left only with a usable file name or
    // by discarding.
    for (;;) {
        if (dialogs->Execute(FileKind::SaveInternalLog)) {
            const std::string chosen = dialogs->FileName;
            file = chosen;
            if (ChosenBaseName(chosen) != general->LogNameProposal)
                file = general->ResolveLogFileName(chosen);
            // The dialog asked about the name chosen, not about the one the naming made of it.
            std::error_code error;
            if (file == chosen || !std::filesystem::exists(file, error) ||
                qyr::os::ShowMessage("File already exists -- overwrite?",
                                     qyr::model::MessageCaption(), MsgIcon::Warning,
                                     MsgButtons::YesNo) == MsgAnswer::Yes)
                break;
        }
        // The dump stays in the program folder either way.
        if (qyr::os::ShowMessage("Discard the downloaded log?", qyr::model::MessageCaption(),
                                 MsgIcon::Question, MsgButtons::YesNo) == MsgAnswer::Yes)
            return false;
    }

    bool converted = false;
    {
        // Held by pointer so that the notes callback can drop the hourglass and set it again in
        // the middle of the conversion. It is declared before the form, whose callback refers to
        // it, and so outlives the form.
        auto cursor = std::make_unique<DumpWaitCursor>();
        qyr::logging::TProcessLogForm form(dumpPath, state_.Current.Definition(), sourceValues,
                                           file, [&] {
                                               // The user types the notes without the hourglass.
                                               cursor.reset();
                                               qyr::logging::TNotes notes(owner_);
                                               qyr::ui::ExecModal(notes);
                                               cursor = std::make_unique<DumpWaitCursor>();
                                               return notes.NotesText();
                                           });
        form.SetCurrentDefinition(true);
        converted = form.Convert();
    }
    if (!converted)
        return false;
    // Unlike in SaveLogOnce, the folder is remembered only after success.
    general->SetFolder(FolderKind::Logs, std::filesystem::path(file).parent_path().string());
    if (OpenLogOnSaveSetting())
        qyr::logging::OpenInLogProgram(state_.Hosts->loggingHost, file);
    return true;
}

void LoggingMenuCommands::InsertMarker1Click()
{
    if (PcLogCommands* logger = Logger())
        logger->InsertMarker();
}

} // namespace qyr::shell
