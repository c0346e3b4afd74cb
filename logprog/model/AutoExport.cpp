/*
 * Reads, writes and carries out auto export templates, which hold the settings for exporting a
 * data file's channels and then starting a program on the result. TAutoExp keeps one loaded
 * template: LoadTemplate fills it, Export turns it into an output path and writes the file, and
 * RunProgram passes that path to the template's program once the user has agreed. The calls need
 * that order, because RunProgram uses the path that a successful Export leaves in outputPath_. The
 * free functions hold no state and report failures through an error text or a result code.
 */
#include "logprog/model/AutoExport.h"

#include "logprog/model/DFMgr.h"
#include "logprog/model/ExportWriter.h"
#include "logprog/model/LogMessages.h"
#include "logprog/model/RegFunc.h"
#include "platform/os/Process.h"
#include "platform/os/Registry.h"
#include "platform/os/WholeFile.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace qyr::logmodel {

namespace fs = std::filesystem;

namespace {

// Item and value types of the template file. What a value means depends on the item open at the
// time: FolderValue is the output folder in the output item but the export template in the
// template item, and NameValue names either the output or a channel.
constexpr uint16_t TemplateItem = 151;
constexpr uint16_t OutputItem = 122;
constexpr uint16_t ChannelItem = 107;
constexpr uint16_t RangeValue = 1097;
constexpr uint16_t ProgramValue = 1007;
constexpr uint16_t AbsoluteValue = 1050;
constexpr uint16_t FolderValue = 1064;
constexpr uint16_t NameValue = 1002;

constexpr char LeavesFolder[] = "Output folder leaves the data file's folder";

// Keeps a missing value (nullopt) apart from one stored as empty text; AutoExportBasePath treats
// the two differently for the output name.
std::optional<std::string> Text(uint16_t value, SessionHandle session)
{
    std::string text;
    if (!vlm::GetText(value, text, session))
        return std::nullopt;
    return text;
}

// Template texts were written with "\" between folders.
std::string Slashed(std::string text)
{
    // Where "\" is no separator, fs::path would take "a\..\b" as a single part, and the search for
    // ".." in AutoExportBasePath would not see it.
    for (char& c : text) {
        if (c == '\\')
            c = '/';
    }
    return text;
}

// Writes the layout ReadAutoExportTemplate expects. Each Put call goes to the item the cursor is
// in, so the order of opening and closing items decides where a value lands. Stops at the first
// failure, with the library's reason left for the caller.
bool Fill(const AutoExportTemplate& t, SessionHandle s)
{
    if (!vlm::InsertItemBlocks(TemplateItem, 1, s) || !vlm::OpenItem(TemplateItem, 0, s) ||
        !vlm::PutU8(RangeValue, t.entireRun ? 1 : 0, s))
        return false;
    if (t.program && !vlm::PutText(ProgramValue, *t.program, s))
        return false;
    if (!vlm::InsertItemBlocks(OutputItem, 1, s) || !vlm::OpenItem(OutputItem, 0, s))
        return false;
    // Written only when set; the reader starts from 0, so a template without the value is
    // relative.
    if (t.absolute && !vlm::PutU8(AbsoluteValue, 1, s))
        return false;
    if (!vlm::PutText(FolderValue, t.folder, s))
        return false;
    if (t.outputName && !vlm::PutText(NameValue, *t.outputName, s))
        return false;
    // Back to the template item: the FolderValue that follows must not land in the output item,
    // where it would be the output folder.
    if (!vlm::CloseItem(s))
        return false;
    if (t.exportTemplate && !vlm::PutText(FolderValue, *t.exportTemplate, s))
        return false;
    // No channel items stands for no explicit choice, which Export takes as every channel that is
    // not a maths channel.
    if (t.channels.empty())
        return true;
    if (!vlm::InsertItemBlocks(ChannelItem, uint16_t(t.channels.size()), s))
        return false;
    for (size_t i = 0; i < t.channels.size(); ++i) {
        if (!vlm::OpenItem(ChannelItem, int32_t(i), s) ||
            !vlm::PutText(NameValue, t.channels[i], s) || !vlm::CloseItem(s))
            return false;
    }
    return true;
}

// The file's name without its folder, either kind of separator.
std::string NamePart(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace

// Content is replaced only when a template item was found, so a failed read leaves the caller's
// values as they were. The error text is optional.
bool ReadAutoExportTemplate(const std::string& fileName, AutoExportTemplate& content,
                            std::string* error)
{
    SessionHandle s = DefaultSession;
    if (!os::ReadProblem(fileName).empty() || !vlm::OpenSession(fileName, s)) {
        if (error)
            *error = vlm::OpenFailure(fileName);
        return false;
    }
    // Filled apart from content and moved over at the end.
    AutoExportTemplate t;
    const bool found = vlm::GotoRoot(s) && vlm::GetItemCount(TemplateItem, s) > 0 &&
                       vlm::OpenItem(TemplateItem, 0, s);
    if (found) {
        uint8_t range = 0;
        vlm::GetU8(RangeValue, range, s);
        t.entireRun = range != 0;
        t.program = Text(ProgramValue, s);
        if (vlm::GetItemCount(OutputItem, s) > 0 && vlm::OpenItem(OutputItem, 0, s)) {
            t.folder = Text(FolderValue, s).value_or("");
            uint8_t absolute = 0;
            vlm::GetU8(AbsoluteValue, absolute, s);
            t.absolute = absolute != 0;
            t.outputName = Text(NameValue, s);
            // Closes the output item so that the next FolderValue and the channel items are read
            // from the template item.
            vlm::CloseItem(s);
        }
        t.exportTemplate = Text(FolderValue, s);
        const uint16_t count = vlm::GetItemCount(ChannelItem, s);
        for (uint16_t i = 0; i < count; ++i) {
            if (!vlm::OpenItem(ChannelItem, i, s))
                break;
            if (auto name = Text(NameValue, s))
                t.channels.push_back(std::move(*name));
            vlm::CloseItem(s);
        }
    }
    vlm::CloseSession(s);
    if (found)
        content = std::move(t);
    else if (error)
        *error = os::FileAndReason(fileName, "This file does not contain an auto export template");
    return found;
}

bool WriteAutoExportTemplate(const std::string& fileName, const AutoExportTemplate& content,
                             std::string& error)
{
    SessionHandle s = DefaultSession;
    if (!vlm::NewSession(s)) {
        error = fileName + ": " + vlm::GetLastVEStr();
        return false;
    }
    const bool saved = Fill(content, s) && vlm::SaveSession(fileName, s);
    // The reason is taken before CloseSession, since calls that tidy up can clear it.
    if (!saved)
        error = fileName + ": " + vlm::GetLastVEStr();
    vlm::CloseSession(s);
    return saved;
}

// Gives the output path without extension; Export adds ".exd". With data file /data/run7.dat,
// relative folder "out\csv" and no output name, the result is /data/out/csv/run7.
std::optional<std::string> AutoExportBasePath(const AutoExportTemplate& content,
                                              const std::string& dataFile, std::string& error)
{
    std::string name = NamePart(dataFile);
    if (content.outputName) {
        if (content.outputName->empty()) {
            error = "No Use This output name has been specified";
            return std::nullopt;
        }
        // The output name may only be a plain file name; a separator in it could lead to another
        // folder.
        if (content.outputName->find_first_of("/\\") != std::string::npos) {
            error = LeavesFolder;
            return std::nullopt;
        }
        name = *content.outputName;
    }
    fs::path folder;
    if (content.absolute) {
        if (content.folder.empty()) {
            error = "No output folder";
            return std::nullopt;
        }
        folder = Slashed(content.folder);
    } else {
        // relative_path drops a leading root, so "/out" becomes "out" below the data file's
        // folder. Without that, joining a rooted path with "/" would discard the parent folder.
        const fs::path sub = fs::path(Slashed(content.folder)).relative_path();
        for (const auto& part : sub) {
            if (part == "..") {
                error = LeavesFolder;
                return std::nullopt;
            }
        }
        folder = fs::path(dataFile).parent_path() / sub;
    }
    // Only the last extension goes: "run.7.dat" gives "run.7". An empty name stays empty and is
    // refused below, as it has no character other than a dot either.
    std::string stem = fs::path(name).stem().string();
    if (stem.empty())
        stem = name;
    // ".." (or "..." less its extension) would name the folder above, "." the folder itself.
    if (stem.find_first_not_of('.') == std::string::npos) {
        error = "Output name " + name + " is not a file name";
        return std::nullopt;
    }
    return (folder / stem).lexically_normal().string();
}

// Tells a missing file, another kind of file and an unreadable one apart. ReadError also covers a
// file with the right header whose contents do not parse. Names changes only on Ok.
ExportTemplateCheck CheckExportTemplate(const std::string& fileName,
                                        std::vector<std::string>& names)
{
    std::error_code ignored;
    if (!fs::exists(fileName, ignored))
        return ExportTemplateCheck::Missing;
    const os::FileBytes file = os::ReadWholeFile(fileName);
    if (!file.Ok())
        return ExportTemplateCheck::ReadError;
    if (!file.Text().starts_with(ExportTemplateHeader))
        return ExportTemplateCheck::NotTemplate;
    auto read = ParseExportTemplate(file.Text());
    if (!read)
        return ExportTemplateCheck::ReadError;
    names = std::move(*read);
    return ExportTemplateCheck::Ok;
}

bool ConfirmAutoExportProgram(const std::string& templateFile, const std::string& program)
{
    // The approval belongs to this pair of template path and program, so naming another program in
    // the same template asks again.
    const std::string key = templateFile + "|" + program;
    // An approval counts only from a store nobody else can have written to, whatever it was
    // when it was opened: else the user is asked each time.
    const bool trusted = os::Registry::Refusal(LogRegistry().Path()).empty();
    bool allowed = false;
    if (trusted && RegValueExists(ProgramName, AutoExportProgramsSection, key) &&
        RegBool(ProgramName, AutoExportProgramsSection, key, allowed, false) && allowed)
        return true;
    if (os::ShowMessage("The template " + templateFile + " will start\n" + program + ". Run it?",
                        "Confirm", os::MsgIcon::Question,
                        os::MsgButtons::YesNo) != os::MsgAnswer::Yes)
        return false;
    allowed = true;
    // The answer is remembered only in a store that passed the check above; otherwise it holds for
    // this call alone.
    if (trusted)
        RegBool(ProgramName, AutoExportProgramsSection, key, allowed, true);
    return true;
}

bool TAutoExp::LoadTemplate(const std::string& fileName)
{
    std::error_code ignored;
    // A full path keeps the approval key the same whatever the current folder is. On failure
    // fs::absolute returns an empty path, and the name is used as given.
    const fs::path absolute = fs::absolute(fileName, ignored);
    templateFile_ = absolute.empty() ? fileName : absolute.lexically_normal().string();
    outputPath_.clear();
    return ReadAutoExportTemplate(fileName, content_, &loadError_);
}

bool TAutoExp::Export(SessionHandle session, std::string& message)
{
    // Cleared first, so a failed export leaves no path from an earlier one.
    outputPath_.clear();
    const std::string dataFile = GetDataFileName(session);
    SessionHandle own = DefaultSession;
    if (!OpenDataFile(dataFile, own, {}, false)) {
        message = "Failed to open " + dataFile;
        return false;
    }
    // The file stays open for the graph; this use of it ends with the export.
    struct Release
    {
        // Declared only after the open succeeded, so each later return closes the file exactly
        // once.
        SessionHandle session;
        ~Release() { CloseDataFile(session); }
    } release{own};

    TDA* tda = nullptr;
    if (!GetDataAccess(own, tda) || !tda) {
        message = "Failed to open " + dataFile;
        return false;
    }
    std::string error;
    const std::optional<std::string> base = AutoExportBasePath(content_, dataFile, error);
    if (!base) {
        message = error;
        return false;
    }
    std::vector<std::string> names = content_.channels;
    if (names.empty()) {
        for (int32_t c = 0; c < static_cast<int32_t>(tda->Outputs.size()); ++c) {
            if (!tda->IsMathsChannel(c))
                names.push_back(tda->GetChannelName(c));
        }
    }
    // Checked before the folder is made, so an export with nothing to write leaves no empty folder
    // behind.
    if (ExportChannels(*tda, names).empty()) {
        message = "Could not find outputs to export";
        return false;
    }
    const fs::path folder = fs::path(*base).parent_path();
    std::error_code made;
    // A folder that already exists sets no error here.
    fs::create_directories(folder, made);
    if (made) {
        message = "Could not create folder " + folder.string() + ": " + made.message();
        return false;
    }
    const ExportRange range =
        content_.entireRun ? ExportRange{0, GetRunTime(own)} : ExportRange{StartTime, EndTime};
    const ExportOutcome outcome =
        ExportFile(*tda, own, names, range, dataFile, *base, ExportNotesFrom::ShortOnly);
    if (!outcome.written) {
        message = outcome.error;
        return false;
    }
    outputPath_ = *base + ".exd";
    message = "Exported " + NamePart(dataFile) + " to " + outputPath_;
    return true;
}

bool TAutoExp::RunProgram(std::string& message)
{
    if (!content_.program || content_.program->empty()) {
        message = "No program to run";
        return false;
    }
    const std::string& program = *content_.program;
    std::error_code ignored;
    // The path is tested as written, without a PATH search, and before the question, so the user
    // is not asked about a program that is not there.
    if (!fs::is_regular_file(program, ignored)) {
        message = "Could not find program " + program + " to run";
        return false;
    }
    if (!ConfirmAutoExportProgram(templateFile_, program)) {
        message = program + " was not started";
        return false;
    }
    // One argument, the ".exd" path, and no shell: nothing in the template is interpreted.
    if (!os::StartProcess(program, {outputPath_}, fs::path(outputPath_).parent_path().string())) {
        message = "Failed to start " + program + std::to_string(errno);
        return false;
    }
    message = program + " executed successfully";
    return true;
}

} // namespace qyr::logmodel
