/*
 * Carries out the logger commands of the main window. ReadLoggerCommand gets a file from the
 * installed reader, or from the serial download that reports none, and then follows the read
 * settings: close the open windows, edit the notes, open a graph, show alarms. That order matters,
 * because notes are saved into the file before the graph loads it. The card commands choose a path
 * from the logger settings and ask for confirmation or open the format window before touching the
 * card.
 */
#include "logprog/shell/LoggerCommands.h"

#include "logprog/shell/AlarmSeam.h"
#include "logprog/shell/LoggerCardWindows.h"
#include "logprog/shell/OpenDataGraph.h"
#include "logprog/shell/TDownload.h"
#include "logprog/shell/TNotesForm.h"

#include "logprog/model/LogMessages.h"
#include "logprog/model/LoggerCards.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/ui/Dialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <filesystem>

namespace qyr::logshell {

namespace {

constexpr int HelpCardMissing = 4;

LoggerReader& InstalledReader()
{
    static LoggerReader reader;
    return reader;
}

// An installed reader replaces the serial download entirely. Without one the result is empty, and
// ReadLoggerCommand stops after the download.
std::optional<std::string> ReadLogger(Vorn99Frame& frame)
{
    if (InstalledReader())
        return InstalledReader()(frame);
    // The serial download reports no file in this program.
    ReadFromLogger(&frame.Window(), frame.Settings().programDir);
    return std::nullopt;
}

// The notes of the file read, edited and saved back into it.
void NotesOnRead(Vorn99Frame& frame, const std::string& file)
{
    logmodel::SessionHandle session = logmodel::DefaultSession;
    // The file is opened directly, outside the open-file table, so this function must close the
    // session itself. A failed open is reported and skips the notes, but the caller still goes on
    // to open the graph.
    if (!logmodel::vlm::OpenSession(file, session)) {
        logmodel::ErrorBox(logmodel::vlm::GetLastVEStr(), logmodel::HelpFileError);
        return;
    }
    {
        // The block destroys the notes window before its session is saved and closed below.
        TNotesForm notes(&frame.Window());
        notes.SetSession(session);
        notes.LoadNotes();
        // The session is not in the open-file table, so the title is given here.
        notes.setWindowTitle(QStringLiteral("Notes for ") +
                             QFile::decodeName(QByteArray::fromStdString(
                                 std::filesystem::path(file).filename().string())));
        ui::ExecModal(notes);
    }
    // A failed save is told, and the session is closed all the same.
    if (!logmodel::vlm::SaveSession(file, session))
        logmodel::ErrorBox(logmodel::vlm::GetLastVEStr(), logmodel::HelpFileError);
    logmodel::vlm::CloseSession(session);
}

} // namespace

// Moves the new reader in and hands back the old one, so a caller can restore it later by passing
// it in again.
LoggerReader SetLoggerReader(LoggerReader reader)
{
    LoggerReader previous = std::move(InstalledReader());
    InstalledReader() = std::move(reader);
    return previous;
}

void ReadLoggerCommand(Vorn99Frame& frame)
{
    const std::optional<std::string> file = ReadLogger(frame);
    if (!file)
        return;
    const logmodel::LogSettings& settings = frame.Settings();
    if (settings.closeOnRead) {
        // Closing changes the work area's list, so the loop walks a copy, from its last entry to
        // its first. A window that refuses to close stays open and does not stop the read.
        const QList<QMdiSubWindow*> children = frame.WorkArea().subWindowList();
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            (*child)->close();
        // Lets events raised by the closing be handled before the notes window or the new graph
        // appears.
        QCoreApplication::processEvents();
    }
    if (settings.notesOnRead)
        NotesOnRead(frame, *file);
    GraphWindowLink* graph = OpenDataGraph(frame, *file, settings.mathsOnRead);
    if (graph && settings.alarmActiveOnRead)
        ShowAlarmsFor(frame, *graph);
}

void EraseCardCommand(Vorn99Frame& frame)
{
    const logmodel::LogSettings& settings = frame.Settings();
    const char* name = nullptr;
    // The logger type decides which log file is looked for on the card: type 2 uses one name,
    // types 3, 12 and 16 share another. Other types end here, before the card is looked at.
    switch (settings.loggerType) {
    case 2:
        name = logmodel::YabeCardFile;
        break;
    case 3:
    case 12:
    case 16:
        name = logmodel::ZokiCardFile;
        break;
    default:
        logmodel::ErrorBox("Cannot erase the card for this logger type");
        return;
    }
    const std::string card = logmodel::CardFileName(logmodel::CardDrive(settings), name);
    // The overload with an error code does not throw, so a drive that cannot be read ends in the
    // same box as a missing file.
    std::error_code error;
    if (card.empty() || !std::filesystem::exists(card, error)) {
        logmodel::ErrorBox("Card not present or not formatted. Formate cards in data logger "
                           "before using with Vorn99.",
                           HelpCardMissing);
        return;
    }
    const std::string question = "Erasing the card in slot " + std::to_string(settings.cardActive) +
                                 " will erase all data on it. Are you sure?";
    if (os::ShowMessage(question, "Warning", os::MsgIcon::Warning, os::MsgButtons::YesNo) !=
        os::MsgAnswer::Yes)
        return;
    TEraseCard window(&frame.Window());
    // Shown without a modal loop because EraseCard does its work in this call and pumps events
    // itself; close follows once the outcome box has been answered.
    window.show();
    EraseCard(window, card);
    window.close();
}

void FormatCardCommand(Vorn99Frame& frame)
{
    const logmodel::LogSettings& settings = frame.Settings();
    // Without flash the SRAM window does the work on the active slot. Prepare has already shown
    // its own box when it fails, so the window is then simply not run.
    if (!settings.useFlash) {
        TFCForm window(&frame.Window());
        if (window.Prepare(settings.cardActive))
            ui::ExecModal(window);
        return;
    }
    const char drive = logmodel::CardDrive(settings);
    const std::string question =
        std::string("About to format drive ") + drive +
        ":\\. Please ensure this is the correct drive. To change the drive, click Cancel and "
        "select Options from the Config menu and select the PCMCIA Tab";
    if (os::ShowMessage(question, "Warning", os::MsgIcon::Warning, os::MsgButtons::OkCancel) !=
        os::MsgAnswer::Ok)
        return;
    std::string message;
    // The drive letter becomes a number counted from A: A gives 0 and D gives 3.
    const int number = drive >= 'A' && drive <= 'Z' ? drive - 'A' : 0;
    if (logmodel::FormatFlashCard(number, message))
        os::ShowMessage(message, "Information", os::MsgIcon::Information, os::MsgButtons::Ok);
    else
        logmodel::ErrorBox(message);
}

} // namespace qyr::logshell
