#include "logprog/model/DFMgr.h"

#include "logprog/model/LogMessages.h"
#include "logprog/model/MathsEvaluator.h"
#include "logprog/model/ValidateSetup.h"
#include "platform/os/WholeFile.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <utility>

namespace qyr::logmodel {

namespace {

using namespace dataitems;

constexpr char FilterTableName[] = "QyrFilter.mth";

struct State
{
    std::vector<TDMS> table;
    DataFileViews* views = nullptr;
    std::string programDir;
};

State& TheState()
{
    static State state;
    return state;
}

std::vector<TDMS>& OpenFiles()
{
    return TheState().table;
}

bool FileExists(const std::string& fileName)
{
    std::error_code error;
    return std::filesystem::is_regular_file(fileName, error);
}

// The data session's cursor kept on a bookmark for the length of a scope.
class Bookmark
{
public:
    explicit Bookmark(SessionHandle session) { valid_ = vlm::AddBookMark(mark_, session); }
    ~Bookmark()
    {
        if (valid_) {
            vlm::GotoBookMark(mark_);
            vlm::RemoveBookMark(mark_);
        }
    }
    Bookmark(const Bookmark&) = delete;
    Bookmark& operator=(const Bookmark&) = delete;
    bool Valid() const { return valid_; }
    int32_t Mark() const { return mark_; }
    void Back() const { vlm::GotoBookMark(mark_); }

private:
    int32_t mark_ = -1;
    bool valid_ = false;
};

// Closes a session when the scope ends.
struct SessionCloser
{
    SessionHandle session;
    ~SessionCloser()
    {
        if (session >= 0)
            vlm::CloseSession(session);
    }
};

// The index among the logger item's channel items of the first one named name, or -1.
int32_t ChannelIndex(SessionHandle session, const Bookmark& logger, const std::string& name)
{
    logger.Back();
    const uint16_t count = vlm::GetItemCount(Channel, session);
    int32_t found = -1;
    for (uint16_t i = 0; i < count && found < 0; ++i) {
        logger.Back();
        if (!vlm::OpenItem(Channel, i, session))
            break;
        std::string own;
        if (vlm::GetText(Name, own, session) && own == name)
            found = i;
    }
    logger.Back();
    return found;
}

// Whether a logged channel other than the one at index except reads its samples from the data
// item named name.
bool DataItemReadByOthers(SessionHandle session, const Bookmark& logger, const std::string& name,
                          int32_t except)
{
    logger.Back();
    void* samples = nullptr;
    if (!vlm::FindLocalType(Data, Name, name.c_str(), session) ||
        !vlm::GetValuePtr(Blob, samples, session) || !samples) {
        logger.Back();
        return false;
    }
    logger.Back();
    const uint16_t count = vlm::GetItemCount(Channel, session);
    bool used = false;
    for (uint16_t i = 0; i < count && !used; ++i) {
        if (int32_t(i) == except)
            continue;
        logger.Back();
        if (!vlm::OpenItem(Channel, i, session))
            break;
        uint8_t calculated = 0;
        if (vlm::GetU8(Calculated, calculated, session))
            continue; // a maths channel reads its own result
        TOutput output;
        used = BuildChannelChain(session, i, logger.Mark(), output) && output.Data == samples;
    }
    logger.Back();
    return used;
}

void DeleteNamed(SessionHandle session, const Bookmark& logger, uint16_t type,
                 const std::string& name)
{
    logger.Back();
    if (vlm::FindLocalType(type, Name, name.c_str(), session))
        vlm::DeleteCurrentItem(session);
    logger.Back();
}

// Makes room for a library channel of that name; false when the library channel is skipped.
bool ReplaceChannel(SessionHandle session, const Bookmark& logger, const std::string& name)
{
    logger.Back();
    if (!vlm::FindLocalType(Channel, Name, name.c_str(), session))
        return true;
    uint8_t calculated = 0;
    if (vlm::GetU8(Calculated, calculated, session)) {
        // An earlier maths channel: it goes, and its results with it.
        vlm::DeleteCurrentItem(session);
        if (calculated != 0)
            DeleteNamed(session, logger, Data, name);
        logger.Back();
        return true;
    }
    logger.Back();
    if (!ConfirmBox(name + " already exists as a data channel. Replace with maths channel?"))
        return false;
    // The maths result is written as the data item of that name, so a logged data item of the
    // same name goes too, unless a remaining channel still reads its samples.
    if (DataItemReadByOthers(session, logger, name, ChannelIndex(session, logger, name))) {
        ErrorBox(name + " is used by other channels and cannot be replaced.");
        return false;
    }
    DeleteNamed(session, logger, Channel, name);
    DeleteNamed(session, logger, Data, name);
    return true;
}

void RemoveEntry(int32_t index)
{
    OpenFiles().erase(OpenFiles().begin() + index);
}

// Whether the run's logger recorded channels (items with a rate that no maths makes, or ones
// tda left out) and tda, built, can read none of them. The cursor stands on the logger item,
// and stays there.
bool RecordedChannelsAllLeftOut(const TDA& tda, SessionHandle session)
{
    if (std::any_of(tda.Outputs.begin(), tda.Outputs.end(),
                    [](const TOutput& output) { return !output.IsMaths; }))
        return false;
    if (!tda.RefusedChannels.empty())
        return true;
    Bookmark logger(session);
    if (!logger.Valid())
        return false;
    const uint16_t count = vlm::GetItemCount(Channel, session);
    for (uint16_t i = 0; i < count; ++i) {
        logger.Back();
        if (!vlm::OpenItem(Channel, i, session))
            break;
        uint8_t rate = 0, calculated = 0;
        if (vlm::GetU8(Rate, rate, session) && !vlm::GetU8(Calculated, calculated, session))
            return true;
    }
    return false;
}

} // namespace

DataFileViews* SetDataFileViews(DataFileViews* views)
{
    return std::exchange(TheState().views, views);
}

void SetDataFileProgramDir(const std::string& programDir)
{
    TheState().programDir = programDir;
}

const std::string& DataFileProgramDir()
{
    return TheState().programDir;
}

const std::vector<TDMS>& DataFileTable()
{
    return OpenFiles();
}

int32_t IndexOfSession(SessionHandle session)
{
    const auto& table = OpenFiles();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].Session == session)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t IndexOfDataFile(const std::string& fileName)
{
    const auto& table = OpenFiles();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].FileName == fileName)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t GetRunTime(SessionHandle session)
{
    int32_t runTime = 0;
    if (!vlm::GetI32(Time, runTime, session))
        return 0;
    return runTime;
}

namespace {

struct Operations
{
    int depth = 0;
    uint64_t current = 0; // the operation under way while depth > 0
    uint64_t checks = 0;
};

Operations& TheOperations()
{
    static Operations operations;
    return operations;
}

} // namespace

DataFileOperation::DataFileOperation()
{
    Operations& o = TheOperations();
    if (o.depth++ == 0)
        ++o.current;
}

DataFileOperation::~DataFileOperation()
{
    --TheOperations().depth;
}

uint64_t DataFileChecks()
{
    return TheOperations().checks;
}

bool GetDataAccess(SessionHandle session, TDA*& tda)
{
    const int32_t index = IndexOfSession(session);
    if (index < 0)
        return false;
    TDMS& file = OpenFiles()[size_t(index)];
    tda = file.DataAccess.get();
    // Every window reaches the samples through here: a file cut or written into since they were
    // read, or one whose disk could not give them, is found before a window reads them. The
    // library looks at the file it holds open, whatever its name names now; within one window
    // operation, once.
    Operations& o = TheOperations();
    if (tda && (o.depth == 0 || file.CheckedIn != o.current)) {
        ++o.checks;
        tda->CheckSamples();
        file.CheckedIn = o.depth > 0 ? o.current : 0;
    }
    return true;
}

std::string GetDataFileName(SessionHandle session)
{
    const int32_t index = IndexOfSession(session);
    return index < 0 ? std::string() : OpenFiles()[size_t(index)].FileName;
}

DataFileLookup& OpenDataFiles()
{
    struct Table final : DataFileLookup
    {
        bool GetDataAccess(int32_t session, TDA*& tda) override
        {
            return logmodel::GetDataAccess(session, tda);
        }
        std::string GetDataFileName(int32_t session) override
        {
            return logmodel::GetDataFileName(session);
        }
        int32_t GetRunTime(int32_t session) override { return logmodel::GetRunTime(session); }
        bool CloseDataFile(int32_t session) override { return logmodel::CloseDataFile(session); }
    };
    static Table table;
    return table;
}

int32_t DataFileCount()
{
    return static_cast<int32_t>(OpenFiles().size());
}

SessionHandle SessionAtIndex(int32_t index)
{
    return OpenFiles().at(size_t(index)).Session;
}

std::vector<SessionHandle> OpenSessionList()
{
    std::vector<SessionHandle> sessions;
    for (const auto& entry : OpenFiles())
        sessions.push_back(entry.Session);
    return sessions;
}

void SetDataFileModified(SessionHandle session, bool modified)
{
    const int32_t index = IndexOfSession(session);
    if (index >= 0)
        OpenFiles()[size_t(index)].Modified = modified;
}

bool RenameDataFile(SessionHandle session, const std::string& fileName)
{
    const int32_t index = IndexOfSession(session);
    if (index < 0)
        return false;
    OpenFiles()[size_t(index)].FileName = fileName;
    return true;
}

bool OpenDataFile(const std::string& fileName, SessionHandle& session,
                  const std::string& mathsLibrary, bool calculate)
{
    if (const int32_t index = IndexOfDataFile(fileName); index >= 0) {
        auto& entry = OpenFiles()[size_t(index)];
        ++entry.UseCount;
        session = entry.Session;
        return true;
    }
    // Not there at all; a name the system cannot look at (a loop of links) gets its reason.
    std::error_code unknown;
    if (!std::filesystem::exists(fileName, unknown) && !unknown) {
        ErrorBox("File does not exist.", HelpFileMissing);
        return false;
    }
    // A folder or a file that cannot be read is named with the system's reason.
    SessionHandle opened = -1;
    if (!FileExists(fileName) || !vlm::OpenSession(fileName, opened)) {
        ErrorBox(vlm::OpenFailure(fileName), HelpFileError);
        return false;
    }
    auto refuse = [opened, &fileName](const char* text, const std::string& why = {}) {
        ErrorBox(os::TextFileAndReason(text, fileName, why));
        vlm::CloseSession(opened);
        return false;
    };
    vlm::GotoRoot(opened);
    const uint16_t kind = DataFileKind(opened);
    if (kind == 0)
        return refuse("This file does not contain any data.");
    if (!vlm::FindLocalType(Data, 0, nullptr, opened))
        return refuse("This file does not contain any data.");
    vlm::CloseItem(opened);
    int32_t runTime = 0;
    const bool timed = vlm::GetI32(Time, runTime, opened);
    // Times are signed 32-bit milliseconds: a larger stored count is a run time, but one too
    // long to read, not a run that never started.
    if (timed && runTime < 0)
        return refuse("The run time of this file is too long to read.",
                      "the run time " + std::to_string(uint32_t(runTime)) +
                          " ms is longer than the longest run, " + std::to_string(INT32_MAX) +
                          " ms");
    if (!timed || runTime <= 0)
        return refuse("This file has zero run time. Check record switch was activated.");

    TDMS entry;
    entry.FileName = fileName;
    entry.Session = opened;
    entry.DataAccess = std::make_unique<TDA>(opened);
    entry.DataAccess->LoggerKind = kind;
    entry.DataAccess->CheckRunTime = runTime;
    TDA* tda = entry.DataAccess.get();
    OpenFiles().push_back(std::move(entry));
    // The channels left out are named once; a run left with none holds no data to show.
    const auto refuseLeftOut = [&] {
        std::string text = "This file does not contain any data.";
        for (const std::string& why : tda->RefusedChannels)
            text += "\n" + os::FileAndReason(fileName, why);
        RemoveEntry(IndexOfSession(opened));
        ErrorBox(text);
        vlm::CloseSession(opened);
        return false;
    };
    // The recorded channels are counted before any maths is made of them: maths of a run whose
    // recorded channels are all left out would be values made of nothing, shown as a channel.
    if (tda->BuildConversionTables() && RecordedChannelsAllLeftOut(*tda, opened))
        return refuseLeftOut();

    // A library's channels the run cannot calculate are passed over without a word, unless
    // the file holds their results: those it keeps as saved are named once.
    std::vector<std::string> kept;
    if (calculate)
        kept = ApplyMathsLibrary(*tda, opened, mathsLibrary, true).kept;
    const std::string filters =
        (std::filesystem::path(DataFileProgramDir()) / FilterTableName).string();
    if (!DataFileProgramDir().empty() && FileExists(filters)) {
        for (std::string& line : ApplyMathsLibrary(*tda, opened, filters, false).kept)
            if (std::find(kept.begin(), kept.end(), line) == kept.end())
                kept.push_back(std::move(line));
    }
    // The distance is repaired in its samples, where a maths channel reads it: repaired before
    // any is calculated, an equation of the distance gives the same values now as when it is
    // recalculated later, and never the glitches the repair takes out.
    std::vector<int32_t> calculated, pending;
    if (tda->GetMathsChannels(calculated, pending) && !pending.empty()) {
        tda->BuildConversionTables();
        tda->FixDistanceChannel();
    }
    CalculateMaths(*tda, opened);
    // What a library brought for inputs this run lacks is no part of it: a save would write it.
    DropUncalculableMaths(*tda, opened);
    tda->NamePendingMaths = true;
    if (!tda->BuildConversionTables()) {
        RemoveEntry(IndexOfSession(opened));
        return refuse("Error building data file conversion tables.");
    }
    tda->FixDistanceChannel();
    // The file opens with the channels that can be read; the rest are named once, here. A run
    // with none left holds no data to show.
    if (!tda->RefusedChannels.empty()) {
        if (tda->ChannelCount == 0)
            return refuseLeftOut();
        std::string text = "Some channels of this file cannot be read and are left out.";
        for (const std::string& why : tda->RefusedChannels)
            text += "\n" + os::FileAndReason(fileName, why);
        ErrorBox(text);
    }
    if (!kept.empty()) {
        std::string text = MathsKeptAsSavedText;
        for (const std::string& why : kept)
            text += "\n" + os::FileAndReason(fileName, why);
        WarningBox(text);
    }
    if (const auto markers = LapMarkerFaults(opened, runTime); !markers.empty()) {
        std::string text = "Some lap markers of this file lie past the end of its run and make "
                           "no lap.";
        for (const std::string& why : markers)
            text += "\n" + os::FileAndReason(fileName, why);
        ErrorBox(text);
    }
    if (tda->DistanceNameShared)
        ErrorBox(os::TextFileAndReason(DistanceNameSharedText, fileName));
    session = opened;
    return true;
}

namespace {

// An input link of a maths channel (1 to 64) and the name it looks for.
struct InputLink
{
    uint16_t number = 0;
    std::string target;
};

// The input links of the maths channel at the cursor, whose cursor stays where it was.
std::vector<InputLink> InputLinks(SessionHandle session, const Bookmark& self)
{
    std::vector<InputLink> links;
    const uint16_t refs = vlm::GetItemCount(Reference, session);
    for (uint16_t r = 0; r < refs; ++r) {
        self.Back();
        if (!vlm::OpenItem(Reference, r, session))
            break;
        InputLink link;
        // Links 1 to 64 are the equation's inputs; the scaling link (65) leads to the equation.
        if (vlm::GetU16(ReferenceNumber, link.number, session) && link.number >= 1 &&
            link.number <= 64) {
            vlm::GetText(Name, link.target, session);
            links.push_back(std::move(link));
        }
    }
    self.Back();
    return links;
}

std::string NotInRun(const std::string& target)
{
    return target.empty() ? "an input it reads is not a channel of this run"
                          : "its input \"" + target + "\" is not a channel of this run";
}

// Why the maths channel at the cursor cannot be calculated from this run's channels: an input
// link that leads to no item of the run (the reference keeps the name it looks for); empty
// when every input is there. Links to the names in passOver are not looked at. The cursor is
// left where it was.
std::string MissingInput(SessionHandle session,
                         const std::vector<std::string>& passOver = std::vector<std::string>{})
{
    Bookmark self(session);
    if (!self.Valid())
        return {};
    for (const InputLink& link : InputLinks(session, self)) {
        if (std::find(passOver.begin(), passOver.end(), link.target) != passOver.end())
            continue;
        self.Back();
        if (vlm::GotoReference(link.number, session))
            continue;
        return NotInRun(link.target);
    }
    return {};
}

// The scaling link's target of the item at the cursor: the name of its equation.
std::string EquationOf(SessionHandle session)
{
    Bookmark self(session);
    const uint16_t refs = vlm::GetItemCount(Reference, session);
    for (uint16_t r = 0; r < refs; ++r) {
        self.Back();
        uint16_t number = 0;
        std::string target;
        if (vlm::OpenItem(Reference, r, session) && vlm::GetU16(ReferenceNumber, number, session) &&
            number == 65 && vlm::GetText(Name, target, session))
            return target;
    }
    return {};
}

// Whether the run's channel of that name is a maths channel holding the samples it was
// calculated to: a result the file keeps, which may not be calculable again.
bool HoldsMathsResult(SessionHandle session, const Bookmark& logger, const std::string& name)
{
    logger.Back();
    uint8_t calculated = 0;
    bool holds = vlm::FindLocalType(Channel, Name, name.c_str(), session) &&
                 vlm::GetU8(Calculated, calculated, session) && calculated != 0;
    logger.Back();
    void* samples = nullptr;
    holds = holds && vlm::FindLocalType(Data, Name, name.c_str(), session) &&
            vlm::GetValuePtr(Blob, samples, session) && samples;
    logger.Back();
    return holds;
}

// One channel a library offers, as this run would read it.
struct Offered
{
    int32_t index = 0; // among the library's channel items
    std::string name;
    std::string equation;
    std::vector<std::string> inputs;
    std::string why; // empty while it can be calculated here
};

} // namespace

MathsApplied ApplyMathsLibrary(TDA& tda, SessionHandle session, const std::string& library,
                               bool select)
{
    MathsApplied applied;
    if (library.empty())
        return applied;
    Bookmark logger(session);
    if (!logger.Valid())
        return applied;
    SessionHandle source = -1;
    if (!vlm::OpenSession(library, source))
        return applied;
    SessionCloser closer{source};
    vlm::GotoRoot(source);
    if (vlm::GetItemCount(Equation, source) == 0)
        return applied;
    if (select && TheState().views && TheState().views->SelectMaths(source)) {
        vlm::GotoRoot(source);
        if (!vlm::SaveSession(library, source))
            ErrorBox("Error updating maths library. File may be read only.");
    }
    // The chosen channels, each tried in the run for the inputs its links reach; the try is
    // taken out again, so the run is as it was until a channel is added.
    std::vector<Offered> offered;
    vlm::GotoRoot(source);
    const uint16_t channels = vlm::GetItemCount(Channel, source);
    for (uint16_t i = 0; i < channels; ++i) {
        vlm::GotoRoot(source);
        if (!vlm::OpenItem(Channel, i, source))
            break;
        uint8_t selected = 1;
        vlm::GetU8(1082, selected, source);
        Offered channel;
        channel.index = i;
        if (!selected || !vlm::GetText(Name, channel.name, source))
            continue;
        offered.push_back(std::move(channel));
    }
    std::vector<std::string> names;
    for (const Offered& channel : offered)
        names.push_back(channel.name);
    for (Offered& channel : offered) {
        vlm::GotoRoot(source);
        logger.Back();
        if (!vlm::OpenItem(Channel, channel.index, source) || !vlm::CopyBlocks(source, session))
            continue;
        logger.Back();
        if (!vlm::OpenItem(Channel, 65535, session))
            continue;
        {
            Bookmark self(session);
            for (const InputLink& link : InputLinks(session, self))
                channel.inputs.push_back(link.target);
        }
        channel.equation = EquationOf(session);
        // Another channel of the library is looked at below: it is added or not as a whole.
        channel.why = MissingInput(session, names);
        vlm::DeleteCurrentItem(session);
        logger.Back();
    }
    // A channel that reads one of the library's the run cannot calculate cannot be calculated
    // either: the library's own equation of that input cannot be met.
    const auto find = [&offered](const std::string& name) {
        return std::find_if(offered.begin(), offered.end(),
                            [&name](const Offered& o) { return o.name == name; });
    };
    for (bool again = true; again;) {
        again = false;
        for (Offered& channel : offered) {
            for (const std::string& input : channel.inputs) {
                const auto other = find(input);
                if (!channel.why.empty() || other == offered.end() || other->why.empty())
                    continue;
                channel.why = HoldsMathsResult(session, logger, input)
                                  ? "its input \"" + input + "\" cannot be calculated either"
                                  : NotInRun(input);
                again = true;
            }
        }
    }
    std::vector<std::string> equations;
    for (const Offered& channel : offered) {
        // What the run cannot calculate is not added: a result the file holds of that name
        // stays as saved, and any other channel of the name as it is.
        if (!channel.why.empty()) {
            const std::string line = "channel \"" + channel.name + "\": " + channel.why;
            (HoldsMathsResult(session, logger, channel.name) ? applied.kept : applied.notAdded)
                .push_back(line);
            continue;
        }
        vlm::GotoRoot(source);
        logger.Back();
        if (!vlm::OpenItem(Channel, channel.index, source))
            break;
        if (ReplaceChannel(session, logger, channel.name)) {
            tda.ForgetSamples(channel.name);
            tda.OptionalMaths.push_back(channel.name);
            vlm::CopyBlocks(source, session);
            equations.push_back(channel.equation);
            ++applied.added;
        }
        logger.Back();
    }
    // The equations of the channels added; no other goes into the run, where a save would
    // keep it unused.
    vlm::GotoRoot(source);
    const uint16_t equationCount = vlm::GetItemCount(Equation, source);
    for (uint16_t i = 0; i < equationCount && !equations.empty(); ++i) {
        vlm::GotoRoot(source);
        if (!vlm::OpenItem(Equation, i, source))
            break;
        std::string name;
        vlm::GetText(Name, name, source);
        if (std::find(equations.begin(), equations.end(), name) == equations.end())
            continue;
        DeleteNamed(session, logger, Equation, name);
        vlm::CopyBlocks(source, session);
        logger.Back();
    }
    return applied;
}

std::vector<std::string> DropUncalculableMaths(TDA& tda, SessionHandle session)
{
    std::vector<std::string> dropped;
    Bookmark logger(session);
    if (!logger.Valid())
        return dropped;
    // One at a time: the channel indexes shift as one goes, and a channel that read it may now
    // lack its input too.
    for (bool again = true; again;) {
        again = false;
        std::vector<int32_t> calculated, pending;
        tda.GetMathsChannels(calculated, pending);
        for (const int32_t index : pending) {
            logger.Back();
            if (!vlm::OpenItem(Channel, uint16_t(index), session))
                break;
            std::string name;
            vlm::GetText(Name, name, session);
            if (std::find(tda.OptionalMaths.begin(), tda.OptionalMaths.end(), name) ==
                tda.OptionalMaths.end())
                continue;
            const std::string why = MissingInput(session);
            if (why.empty())
                continue;
            vlm::DeleteCurrentItem(session);
            tda.ForgetSamples(name);
            dropped.push_back("channel \"" + name + "\": " + why);
            again = true;
            break;
        }
    }
    logger.Back();
    return dropped;
}

void CalculateMaths(TDA& tda, SessionHandle session)
{
    std::vector<int32_t> calculated, pending;
    tda.GetMathsChannels(calculated, pending);
    if (pending.empty())
        return;
    if (TheState().views) {
        TheState().views->CalculateMaths(session, pending);
        return;
    }
    MathsEvaluator evaluator;
    evaluator.CalculateAll(session, {}, pending);
}

void SaveDataFilePrompt(int32_t index, SessionHandle session)
{
    const std::string fileName = OpenFiles().at(size_t(index)).FileName;
    if (!ConfirmBox("Save changes to " + fileName + "?"))
        return;
    int16_t fileType = 0;
    std::string title = "Save data file";
    if (vlm::GetFileType(fileType, session) && fileType != 0) {
        WarningBox("This file was originally a Vorn97 file. Saving the changes to this file will "
                   "convert it to a Vorn99 file. To preserve the original file, choose a new file "
                   "name.",
                   HelpFileError);
        title = "Save changes to log file";
    }
    DataFileViews* views = TheState().views;
    // A save that fails is said and the dialog comes again; a cancel leaves the file unsaved.
    while (views) {
        const std::string chosen = views->SaveDataFileAs(title, fileName);
        if (chosen.empty() || vlm::SaveSession(chosen, session))
            return;
        ErrorBox(vlm::GetLastVEStr(), HelpFileError);
    }
}

bool CloseDataFile(SessionHandle session)
{
    const int32_t index = IndexOfSession(session);
    if (index < 0)
        return false;
    auto& entry = OpenFiles()[size_t(index)];
    if (entry.UseCount >= 2) {
        --entry.UseCount;
        return true;
    }
    if (entry.Modified)
        SaveDataFilePrompt(index, session);
    vlm::CloseSession(session);
    RemoveEntry(IndexOfSession(session));
    return true;
}

void CloseAllDataFiles()
{
    for (size_t i = 0; i < OpenFiles().size(); ++i) {
        if (OpenFiles()[i].Modified)
            SaveDataFilePrompt(static_cast<int32_t>(i), OpenFiles()[i].Session);
        vlm::CloseSession(OpenFiles()[i].Session);
    }
    OpenFiles().clear();
}

} // namespace qyr::logmodel
