/*
 * Exports a logger setup through the structured-file library, either into a file on a card or into
 * the Ruvo's program file. For cards, the presence of the logger's own file is taken as the sign
 * that the card was formatted for it, so that is checked before the setup is opened. Each path
 * then opens a SetupSession, exports from it and judges the result by the library's last error
 * code. The Zoki and Ruvo paths accept two codes as programmed with converted rates; the path
 * shared by Xune and Yabe accepts code 0 alone.
 */
#include "logprog/model/CardProgramming.h"

#include "logprog/model/LogMessages.h"
#include "logprog/model/LoggerCards.h"
#include "logprog/model/VelmoraImport.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace qyr::logmodel {

namespace {

// An empty name counts as absent, and so does a failed query such as an unreadable drive: this
// overload of exists reports through error and returns false instead of throwing.
bool Exists(const std::string& file)
{
    std::error_code error;
    return !file.empty() && fs::exists(file, error);
}

void InformationBox(const std::string& text)
{
    os::ShowMessage(text, "Information", os::MsgIcon::Information);
}

// A session of the setup file, closed on every way out.
class SetupSession
{
public:
    // The handle means something only when OpenSession returned true, so callers test Opened()
    // before they pass Handle() on.
    explicit SetupSession(const std::string& file) { opened_ = vlm::OpenSession(file, handle_); }
    ~SetupSession()
    {
        if (opened_)
            vlm::CloseSession(handle_);
    }
    // A copy would close the same handle a second time.
    SetupSession(const SetupSession&) = delete;
    SetupSession& operator=(const SetupSession&) = delete;
    bool Opened() const { return opened_; }
    SessionHandle Handle() const { return handle_; }
    int CheckSum() const
    {
        uint8_t sum = 0;
        vlm::GetCheckSum(&sum, handle_);
        return sum;
    }

private:
    SessionHandle handle_ = 0;
    bool opened_ = false;
};

// A load of the library of its own, released at the end.
class ExtraLoad
{
public:
    ExtraLoad() : loaded_(LoadVelmora()) {}
    // Only a load that succeeded is given back, which keeps loads and releases paired.
    ~ExtraLoad()
    {
        if (loaded_)
            FreeVelmora();
    }
    ExtraLoad(const ExtraLoad&) = delete;
    ExtraLoad& operator=(const ExtraLoad&) = delete;
    bool Loaded() const { return loaded_; }

private:
    bool loaded_;
};

constexpr int HelpCardMissing = 4;
constexpr int HelpAccess = 2;
constexpr int HelpFormat = 3;

} // namespace

bool ProgramZokiCard(const LogSettings& settings, const std::string& setupFile)
{
    const std::string card = CardFileName(CardDrive(settings), ZokiCardFile);
    if (!Exists(card)) {
        ErrorBox("Card not present or not formatted for Zoki.\rFormat cards in data logger or use "
                 "File | Format before programming.",
                 HelpCardMissing);
        return false;
    }
    SetupSession session(setupFile);
    const int16_t format = settings.useFlash ? ZokiFlashFormat : ZokiFormat;
    // The && order matters: nothing is exported from a session that did not open.
    if (session.Opened() && vlm::ExportSession(card, format, session.Handle())) {
        InformationBox("Card succesfully programmed. Check sum is " +
                       std::to_string(session.CheckSum()));
        return true;
    }
    // Reached when the open failed as well as when the export returned false, so each rate test
    // below also asks Opened(). Code 19 with useFlash set gives a warning and still ends in true;
    // the same code without useFlash goes to the error box and returns false.
    const int32_t code = vlm::GetLastVE();
    if (session.Opened() && code == RatesTooFast && settings.useFlash) {
        WarningBox("Setup contains rates in excess of 100Hz. Flash cards currently only \rsupport "
                   "rates up to 100Hz. The rates have been converted accordingly.");
    } else if (session.Opened() && code == RatesTooSlow) {
        WarningBox("Setup contains rates slower than 100 times slower than the fastest rate. Such "
                   "rates \rhave been converted to 100 times slower than the fastest rate in the "
                   "programmed setup.");
    } else {
        ErrorBox(vlm::GetLastVEStr(), HelpFileError);
        return false;
    }
    // Both warning branches continue here, so the user sees the warning first and then the success
    // box with the checksum.
    InformationBox("Card succesfully programmed. Checksum is " +
                   std::to_string(session.CheckSum()));
    return true;
}

namespace {

// Common path of the Xune and Yabe cards; the callers differ only in file name, format and texts.
// The order is rename, library load, card check, open, export, and the first step that fails shows
// its box and returns false.
bool ProgramReplacedCard(const LogSettings& settings, const std::string& setupFile,
                         const char* cardName, int16_t format, const char* missingText,
                         const char* noSetupText)
{
    const char drive = CardDrive(settings);
    const std::string zoki = CardFileName(drive, ZokiCardFile);
    const std::string card = CardFileName(drive, cardName);
    // A card formatted in a Zoki logger takes this logger's name first.
    if (Exists(zoki)) {
        // The rename replaces a file that already has the new name. A failure stops here, before
        // the library is loaded or the setup opened.
        std::error_code error;
        fs::rename(zoki, card, error);
        if (error) {
            ErrorBox("Cannot rename " + zoki + ": " + error.message());
            return false;
        }
    }
    // Declared before the session, so it is destroyed after it: the session is closed while this
    // load is still held.
    ExtraLoad library;
    if (!library.Loaded()) {
        ErrorBox("Failed to load VELMORA dll.", HelpVelmoraMissing);
        return false;
    }
    // Tested after the rename, so a card that held only the Zoki name passes once it has been
    // renamed.
    if (!Exists(card)) {
        ErrorBox(missingText, HelpCardMissing);
        return false;
    }
    SetupSession session(setupFile);
    if (!session.Opened()) {
        // These codes describe a failed open and are read before any other library call. The
        // switch after the export gives its codes their own meanings.
        switch (vlm::GetLastVE()) {
        case 1:
            ErrorBox("File access error.", HelpAccess);
            break;
        case 2:
            ErrorBox("This file format is not recognised.", HelpFormat);
            break;
        default:
            ErrorBox("Error opening file.", HelpFileMissing);
            break;
        }
        return false;
    }
    // The verdict comes from the last error code and not from the return value, so no library call
    // may come between this line and the switch.
    vlm::ExportSession(card, format, session.Handle());
    switch (vlm::GetLastVE()) {
    case 0:
        InformationBox("Card succesfully programmed.");
        return true;
    case 5:
        ErrorBox(noSetupText);
        return false;
    default:
        ErrorBox(vlm::GetLastVEStr(), HelpFileError);
        return false;
    }
}

} // namespace

bool ProgramXuneCard(const LogSettings& settings, const std::string& setupFile, int32_t loggerType)
{
    // Only 15 is singled out: it takes the Yabe file name with format 13, and every other value
    // takes the Xune file name with format 12. Both cases share the Xune texts.
    const bool yabeFile = loggerType == 15;
    return ProgramReplacedCard(
        settings, setupFile, yabeFile ? YabeCardFile : XuneCardFile,
        yabeFile ? XuneV100Format : XuneFormat,
        "Card not present or not formatted for Xune.\rFormat cards in data logger before "
        "programming.",
        "This file does not contain setup information for \rthe Xune logger.");
}

bool ProgramYabeCard(const LogSettings& settings, const std::string& setupFile)
{
    return ProgramReplacedCard(
        settings, setupFile, YabeCardFile, YabeFormat,
        "Card not present or not formatted for Yabe.\rFormat cards in data logger before "
        "programming.",
        "This file does not contain setup information for \rthe Yabe logger.");
}

bool ProgramRuvo(const std::string& programDir, const std::string& setupFile,
                 const std::function<bool(const std::string& file)>& upload)
{
    const std::string file = (fs::path(programDir) / RuvoProgramFile).string();
    std::error_code error;
    // The old file is removed and an empty one made before the export, so an earlier setup is not
    // left under this name. Opening with trunc also empties a file that could not be removed.
    fs::remove(file, error);
    std::ofstream(file, std::ios::binary | std::ios::trunc).close();
    SetupSession session(setupFile);
    const bool exported =
        session.Opened() && vlm::ExportSession(file, RuvoFormat, session.Handle());
    // As for the Zoki card, the two rate codes count as exported and go on to the upload. Here
    // RatesTooFast is accepted whatever the settings, as this function takes none.
    if (!exported) {
        const int32_t code = vlm::GetLastVE();
        if (session.Opened() && code == RatesTooFast) {
            WarningBox("Setup contains rates in excess of 100Hz. The Ruvo only \rsupports rates up "
                       "to 100Hz. The rates have been converted accordingly.");
        } else if (session.Opened() && code == RatesTooSlow) {
            WarningBox("Setup contains rates too slowe for the current loop time of the Ruvo. "
                       "These rates have been increased where necessary.");
        } else {
            ErrorBox(vlm::GetLastVEStr(), HelpFileError);
            return false;
        }
    }
    // The sum comes from the open setup session, not from the exported file or the logger.
    const int sum = session.CheckSum();
    // Calling an empty std::function would throw, so it is tested first. A false from upload shows
    // no box here.
    if (!upload || !upload(file))
        return false;
    InformationBox("Setup uploaded OK. Checksum is " + std::to_string(sum));
    return true;
}

} // namespace qyr::logmodel
