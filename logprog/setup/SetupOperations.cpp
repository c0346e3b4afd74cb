/*
 * Carries the setup editor through its whole-setup operations: starting a new setup, opening a
 * file and converting it to the selected logger type if need be, saving, programming the logger
 * and viewing another session. Each operation that brings in a session hands it to the model, and
 * the list and slot code then works on the model's handle. Nearly every step opens children
 * relative to the session's cursor, so the cursor has to stand on the logger item between steps:
 * each opened item is closed again, and longer excursions come back through a bookmark. Conversion
 * builds a second session beside the first and gives up the old one only when all is copied. For
 * some logger types it then reads the file a second time as a raw setup to recover lights and
 * input flags.
 */
#include "logprog/setup/SetupOperations.h"

#include "logprog/setup/SetupGroups.h"
#include "logprog/setup/SetupLights.h"
#include "logprog/setup/SetupSettings.h"

#include "platform/os/MessageBox.h"

#include <algorithm>

namespace qyr::logsetup {

namespace vlm = logmodel::vlm;

namespace {

// Passed as the index to OpenItem straight after InsertItemBlocks, to open the item just added.
constexpr int32_t Newest = 65535;
// Children of this type are left behind when Convert copies a logger item.
constexpr uint16_t DataItem = 135;
// The library's error code for a record table it could not lay out.
constexpr int32_t RecordTableError = 18;

constexpr char MustSaveText[] = "Must save new or altered setup before \rprogramming logger.";

void ErrorBox(const std::string& text, int helpContext)
{
    os::ShowMessage(text, "Error", os::MsgIcon::Error, os::MsgButtons::Ok, helpContext);
}

// Only '/' separates folders: "a/b/x.stu" gives "x.stu", and a name without a slash comes back
// whole.
std::string BareName(const std::string& fileName)
{
    const auto slash = fileName.find_last_of('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// The part before the last '/', without the slash: "a/b/x.stu" gives "a/b", and a bare name gives
// an empty string.
std::string FolderOf(const std::string& fileName)
{
    const auto slash = fileName.find_last_of('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash);
}

// A cursor position kept across a walk through the session, removed when it ends.
class Bookmark
{
public:
    // Marks the place where the cursor stands at construction. If the mark cannot be set, Return
    // reports false and the destructor has nothing to remove.
    explicit Bookmark(SessionHandle h) { ok_ = vlm::AddBookMark(id_, h); }
    ~Bookmark()
    {
        if (ok_)
            vlm::RemoveBookMark(id_);
    }
    Bookmark(const Bookmark&) = delete;
    Bookmark& operator=(const Bookmark&) = delete;
    // Going back is an explicit step: the destructor removes the mark but does not move the
    // cursor.
    bool Return() const { return ok_ && vlm::GotoBookMark(id_); }

private:
    int32_t id_ = -1;
    bool ok_ = false;
};

// Whether any output of the logger item under the cursor is recorded.
bool RecordsAnything(SessionHandle h)
{
    const int count = vlm::GetItemCount(item::Output, h);
    for (int k = 0; k < count; ++k) {
        if (!vlm::OpenItem(item::Output, k, h))
            continue;
        uint8_t rate = 0;
        // The presence of the value alone decides, whatever the index is, because "No Record" is
        // never stored.
        const bool recorded = vlm::GetU8(value::Rate, rate, h);
        // Closed before the result is looked at, so the early return also leaves the cursor on the
        // logger item.
        vlm::CloseItem(h);
        if (recorded)
            return true;
    }
    return false;
}

// A Zoki logger sums its setup into one input, which older setups lack.
void EnsureChecksumInput(SessionHandle h)
{
    // A hit leaves the found input open, so it must be closed before returning to the caller.
    if (vlm::FindLocalType(item::Input, value::Name, "Logger CheckSum", h)) {
        vlm::CloseItem(h);
        return;
    }
    if (!vlm::InsertItemBlocks(item::Input, 1, h) || !vlm::OpenItem(item::Input, Newest, h))
        return;
    vlm::PutText(value::Name, "Logger CheckSum", h);
    vlm::PutU16(value::CommandCode, 0xDBC0, h);
    vlm::PutU16(value::InputWord, 3, h);
    vlm::CloseItem(h);
}

} // namespace

std::string OpenedCaption(const std::string& fileName)
{
    return "Setup - " + BareName(fileName);
}

SetupOperations::SetupOperations(SetupModel& model, SetupHost& host) : model_(model), host_(host)
{}

bool SetupOperations::NewSetup()
{
    SessionHandle session = 0;
    if (!vlm::NewSession(session))
        return false;
    // Comes before the default contents, which are written into whatever session the model holds.
    model_.UseSession(session);
    vlm::GotoRoot(model_.H());
    model_.DefaultContents();
    model_.AssignInputSlots();
    // The default contents hold outputs (Zoki's status and string outputs): the page lists
    // must show them as an opened setup's are shown.
    RebuildLists();
    // Index 0 stands for a stored rate of 3, as in OpenSetup; -1 is used where no Tufo rate
    // applies.
    TufoRateIndex = model_.LoggerType() == logger::Tufo ? 0 : -1;
    model_.ReadOnly = false;
    model_.Note(SetupEvent::NewSetup);
    model_.FileName = "New Setup";
    Caption = model_.FileName;
    return true;
}

// Starts from the root, so it works wherever the cursor stands. The item type comes from
// LoggerItemType, which sends Ruvo to the Zoki item.
bool SetupOperations::ToLoggerItem()
{
    const SessionHandle h = model_.H();
    return vlm::GotoRoot(h) && vlm::OpenItem(model_.LoggerItemType(), 0, h);
}

bool SetupOperations::OpenSetup(const std::string& fileName)
{
    Caption = OpenedCaption(fileName);
    SessionHandle session = 0;
    if (!vlm::OpenSession(fileName, session)) {
        ErrorBox(vlm::GetLastVEStr(), HelpFileError);
        model_.Saved = true;
        return false;
    }
    model_.FileName = fileName;
    model_.UseSession(session);
    const SessionHandle h = model_.H();

    std::vector<uint16_t> found;
    vlm::GotoRoot(h);
    // The types are collected in search order, so if the wanted one is absent, found.front() is
    // the item that gets converted.
    for (uint16_t type : LoggerSearchOrder)
        if (vlm::GetItemCount(type, h) > 0)
            found.push_back(type);
    // A file the editor does not take is nobody's: its session is released.
    const auto refuse = [&] {
        model_.Saved = true;
        vlm::CloseSession(session);
        model_.Session = NoSession;
        return false;
    };
    if (found.empty()) {
        ErrorBox("No logger information in this file", HelpNoLogger);
        return refuse();
    }

    // Ruvo works on the Zoki item, so a collected Ruvo item never matches.
    const uint16_t wanted = model_.LoggerItemType();
    // The wanted type is taken wherever it stands in the list; conversion is offered only when the
    // file has no such item.
    if (std::find(found.begin(), found.end(), wanted) != found.end()) {
        ToLoggerItem();
        // Runs before AssignInputSlots, so that a newly added checksum input is numbered with the
        // others.
        if (wanted == logger::Zoki)
            EnsureChecksumInput(h);
        if (wanted != logger::Tufo) {
            model_.AssignInputSlots();
            TufoRateIndex = -1;
        } else {
            uint8_t rate = 0;
            if (vlm::GetU8(value::Rate, rate, h)) {
                // The stored rate counts from 3: a stored 5 becomes index 2.
                TufoRateIndex = int(rate) - 3;
            } else {
                // A missing rate is written as 3, so that the session agrees with the index 0
                // shown for it.
                vlm::PutU8(value::Rate, 3, h);
                TufoRateIndex = 0;
            }
        }
        model_.Note(SetupEvent::PlainOpen);
    } else {
        const auto answer =
            os::ShowMessage("This file does not contain the required logger type. Convert?",
                            "Confirm", os::MsgIcon::Question, os::MsgButtons::YesNo);
        if (answer != os::MsgAnswer::Yes)
            return refuse();
        // Convert closes the old session only when it succeeds. After a failure it has already
        // shown the error, and refuse releases the old session.
        if (!Convert(session, found.front(), fileName))
            return refuse();
        model_.Note(SetupEvent::ConvertedOnOpen);
    }
    model_.ReadOnly = false;
    RebuildLists();
    return true;
}

// Builds a new session for the selected logger type and copies the children of the old logger item
// into it. On success old is closed and the model works on the new session; on failure only the
// new session is closed and the caller still owns old.
bool SetupOperations::Convert(SessionHandle old, uint16_t sourceType, const std::string& fileName)
{
    SessionHandle converted = 0;
    if (!vlm::NewSession(converted)) {
        ErrorBox(vlm::GetLastVEStr(), HelpFileError);
        return false;
    }
    vlm::GotoRoot(converted);
    const uint16_t selected = model_.LoggerType();
    // True when the default contents bring their own inputs; the source's inputs are then not
    // copied, as they would come on top of these.
    bool fixedInputs = true;
    bool ok = false;
    if (model_.LoggerItemType() == logger::Zoki) {
        ok = model_.DefaultZokiSetup(converted);
    } else if (selected == logger::ZokiL2) {
        ok = model_.DefaultZokiL2Setup(converted);
    } else {
        // Other types start from an empty logger item, so they take over the source's inputs as
        // well.
        fixedInputs = false;
        ok = vlm::InsertItemBlocks(selected, 1, converted) &&
             vlm::OpenItem(selected, Newest, converted);
    }

    // Every child of the source logger item, type by type in stored order.
    ok = ok && vlm::GotoRoot(old) && vlm::OpenItem(sourceType, 0, old);
    uint16_t typeCount = 0;
    std::vector<int16_t> types;
    if (ok && vlm::GetTypeCount(typeCount, old) && typeCount > 0) {
        types.resize(typeCount);
        ok = vlm::GetTypeList(types.data(), old);
    }
    for (size_t t = 0; ok && t < types.size(); ++t) {
        const uint16_t type = uint16_t(types[t]);
        if (type == DataItem || (fixedInputs && type == item::Input))
            continue;
        const int count = vlm::GetItemCount(type, old);
        // The copy runs from cursor to cursor: the source child must be open in old, while
        // converted stays on its logger item. The first failing step ends both loops and abandons
        // the whole conversion.
        for (int k = 0; ok && k < count; ++k)
            ok = vlm::OpenItem(type, k, old) && vlm::CopyBlocks(old, converted) &&
                 vlm::CloseItem(old);
    }
    if (!ok) {
        ErrorBox(vlm::GetLastVEStr(), HelpFileError);
        vlm::CloseSession(converted);
        return false;
    }

    vlm::CloseSession(old);
    model_.UseSession(converted);
    // The steps below open inputs and lights relative to the logger item.
    ToLoggerItem();
    // Must follow the copy, since the raw lights are matched to outputs that are already in the
    // new session.
    if (selected == logger::Xune || selected == logger::ZokiL1)
        ApplyRawSetupFile(fileName);
    model_.AssignInputSlots();
    TufoRateIndex = -1;
    return true;
}

// A file that is not raw is passed over silently. One that is too short brings a warning, but the
// conversion still stands.
void SetupOperations::ApplyRawSetupFile(const std::string& fileName)
{
    RawSetup raw;
    switch (ReadRawSetupFile(fileName, raw)) {
    case RawSetupRead::NotRaw:
        return;
    case RawSetupRead::TooShort:
        os::ShowMessage("The raw setup file is too short; its lights and flags were not read.",
                        "Warning", os::MsgIcon::Warning, os::MsgButtons::Ok);
        return;
    case RawSetupRead::Read:
        ApplyRawSetup(raw);
        return;
    }
}

// Finds the output that carries the name of an input (1-based) and returns that name with raw
// converted by the output's sensor. An input number outside 1 to the input count, or an input no
// output refers to, gives no result. The cursor must stand on the logger item.
std::optional<std::pair<std::string, double>> SetupOperations::OutputOfInput(int input,
                                                                             uint16_t raw)
{
    const SessionHandle h = model_.H();
    if (input < 1 || input > vlm::GetItemCount(item::Input, h) ||
        !vlm::OpenItem(item::Input, input - 1, h))
        return std::nullopt;
    uint16_t count = 0;
    std::vector<int32_t> holders;
    // The first call, without an array, asks only for the number of holders; the second fills in
    // one bookmark for each. Entries left at -1 are skipped below.
    if (vlm::CheckRefdValue(value::Name, count, nullptr, h) && count > 0) {
        holders.resize(count, -1);
        if (!vlm::GetRefdValue(value::Name, holders.data(), h))
            holders.clear();
    }
    vlm::CloseItem(h);

    // Only an output can name a light's condition; other holders are passed over.
    std::optional<std::pair<std::string, double>> found;
    {
        const Bookmark logger(h);
        for (int32_t holder : holders) {
            if (found || holder < 0 || !vlm::GotoBookMark(holder))
                continue;
            uint16_t type = 0;
            int32_t index = 0;
            std::string name;
            // The conversion has to happen here, while the cursor is in the output, because
            // RawToEngineering follows that output's sensor reference. The first match wins.
            if (vlm::GetParentTID(type, index, h) && type == item::Output &&
                vlm::GetText(value::Name, name, h))
                found.emplace(name, RawToEngineering(raw));
        }
        // Back to the logger item, from which the caller goes on to open lights.
        logger.Return();
    }
    // The bookmarks belong to this method once delivered, so those that were passed over are
    // removed too.
    for (int32_t holder : holders)
        if (holder >= 0)
            vlm::RemoveBookMark(holder);
    return found;
}

void SetupOperations::ApplyRawSetup(const RawSetup& raw)
{
    const SessionHandle h = model_.H();
    // One light is made for each raw record, so light k belongs to record k even when a record is
    // skipped and its light stays empty.
    if (!vlm::InsertItemBlocks(item::Light, uint16_t(raw.lights.size()), h))
        return;
    for (size_t k = 0; k < raw.lights.size(); ++k) {
        const RawLightRecord& r = raw.lights[k];
        // Looked up before the light is opened, because OutputOfInput opens inputs relative to the
        // logger item.
        const auto first = OutputOfInput(r.firstInput, r.firstLimit);
        if (!first)
            continue;
        // Bit 2 says whether there is a second condition, and bit 4 then picks the kind: flags 6
        // give 1, flags 2 give 2, and flags 4 give 0 because bit 2 is clear.
        const uint8_t combination = (r.flags & 2) == 0 ? 0 : (r.flags & 4) != 0 ? 1 : 2;
        const auto second =
            combination == 0 ? std::nullopt : OutputOfInput(r.secondInput, r.secondLimit);
        if (!vlm::OpenItem(item::Light, int32_t(k), h))
            continue;
        // Token 0 holds the first condition and token 1 the second, which stays empty when no
        // second output was found.
        if (vlm::InsertItemBlocks(item::Token, 2, h) && vlm::OpenItem(item::Token, 0, h)) {
            vlm::PutText(value::Name, first->first, h);
            vlm::PutU16(lightvalue::RawLimit, r.firstLimit, h);
            vlm::PutF64(lightvalue::Limit, first->second, h);
            vlm::PutU8(lightvalue::Comparison, (r.flags & 1) ? 2 : 1, h);
            vlm::PutU8(lightvalue::Combination, combination, h);
            vlm::CloseItem(h);
            if (second && vlm::OpenItem(item::Token, 1, h)) {
                vlm::PutText(value::Name, second->first, h);
                vlm::PutU16(lightvalue::RawLimit, r.secondLimit, h);
                vlm::PutF64(lightvalue::Limit, second->second, h);
                vlm::PutU8(lightvalue::Comparison, (r.flags & 8) ? 2 : 1, h);
                vlm::CloseItem(h);
            }
        }
        vlm::CloseItem(h);
    }
    const int inputs = vlm::GetItemCount(item::Input, h);
    // The lowest bit belongs to input 9: flags of 5 set inputs 9 and 11 and write 0 to the rest.
    // Bits without an input are dropped.
    for (int bit = 0; bit < 8; ++bit) {
        const int index = bit + 8; // inputs 9..16
        if (index >= inputs || !vlm::OpenItem(item::Input, index, h))
            continue;
        vlm::PutU8(value::InputFlag, (raw.inputFlags >> bit) & 1, h);
        vlm::CloseItem(h);
    }
    // The rate belongs to the logger item itself, so it is written only after the last input is
    // closed.
    vlm::PutU8(value::Rate, raw.rate, h);
}

// Converts a raw limit with the sensor of the output under the cursor: linearly for a scalar,
// otherwise through the sensor's table points. Without a sensor reference the result is 0.
double SetupOperations::RawToEngineering(uint16_t raw)
{
    const SessionHandle h = model_.H();
    const Bookmark output(h);
    if (!vlm::GotoReference(SensorRef, h))
        return 0;
    double result = 0;
    uint16_t type = 0;
    int32_t index = 0;
    vlm::GetParentTID(type, index, h);
    uint8_t resolution = 0;
    uint32_t x = raw;
    // A resolution code above 0 selects eight bits, starting at bit code - 1: raw 400 with code 3
    // is shifted by 2 and gives 100. The cap of 31 keeps the shift within the 32-bit value.
    // Without a code all 16 bits count.
    if (vlm::GetU8(value::Resolution, resolution, h) && resolution > 0)
        x = (x >> std::min<int>(resolution - 1, 31)) & 255;
    if (type == item::Scalar) {
        double multiplier = 0, offset = 0;
        vlm::GetF64(value::Multiplier, multiplier, h);
        vlm::GetF64(value::Offset, offset, h);
        // For example, x = 100 with multiplier 0.5 and offset -10 gives 40.
        result = x * multiplier + offset;
    } else {
        std::vector<std::pair<double, double>> points;
        const int count = vlm::GetItemCount(item::TablePoint, h);
        if (count > 0 && vlm::OpenItem(item::TablePoint, 0, h)) {
            for (int k = 0; k < count; ++k) {
                uint16_t in = 0;
                double out = 0;
                vlm::GetU16(1025, in, h);
                vlm::GetF64(1031, out, h);
                points.emplace_back(in, out);
                // If the walk stops early, the points read so far are used.
                if (k + 1 < count && !vlm::NextItem(h))
                    break;
            }
            vlm::CloseItem(h);
        }
        // A table without points cannot convert: its limit is 0.
        if (!points.empty()) {
            // Finds the first point at or above x, which relies on the points being stored by
            // rising input. Values outside the table take the output of the nearest end point.
            const auto at = std::find_if(points.begin(), points.end(),
                                         [x](const auto& p) { return p.first >= x; });
            if (at == points.begin())
                result = at->second;
            else if (at == points.end())
                result = points.back().second;
            else {
                const auto& [x0, y0] = *(at - 1);
                const auto& [x1, y1] = *at;
                // Straight line between the two neighbours: with points (100, 10) and (200, 30), x
                // = 150 gives 10 + 50 * 20 / 100 = 20.
                result = x0 == x1 || y0 == y1 ? y1 : y0 + (x - x0) * (y1 - y0) / (x1 - x0);
            }
        }
    }
    output.Return();
    return result;
}

void SetupOperations::ComputeLightLimits()
{
    // The qualifier is needed: the unqualified name would find this member, which hides the free
    // function.
    logsetup::ComputeLightLimits(model_);
}

void SetupOperations::CheckCANCodeGroups()
{
    // A warning only: the user may mean it, and the save goes on.
    if (const auto text = SetupSettings(model_).DuplicateCanCodes())
        os::ShowMessage(*text, "Warning", os::MsgIcon::Warning, os::MsgButtons::Ok);
}

bool SetupOperations::SaveSetup()
{
    const uint16_t selected = model_.LoggerType();
    // The limits are computed before the dialog and the write, so that the saved file holds
    // current ones.
    if (selected == logger::Zoki || selected == logger::ZokiL2 || selected == logger::ZokiS) {
        ComputeLightLimits();
        if (model_.LoggerItemType() == logger::Zoki)
            CheckCANCodeGroups();
    }
    const auto chosen = host_.SaveDialog(
        {"Save logger setup", 1, "stu", host_.SetupDir(), BareName(model_.FileName)});
    if (!chosen) {
        model_.Note(SetupEvent::SaveCancelled);
        return false;
    }
    const SessionHandle h = model_.H();
    // The call needs somewhere to put the run time; the value is not used here.
    int64_t runTime = 0;
    // A setup that records channels must get a record table the logger can use; one that
    // records nothing, or a logger without a table, is saved as it is.
    if (!vlm::BuildFexxRecordTable(model_.LoggerItemType(), &runTime, h) &&
        vlm::GetLastVE() == RecordTableError && RecordsAnything(h)) {
        model_.Saved = false;
        ErrorBox(vlm::GetLastVEStr(), HelpFileError);
        return false;
    }
    if (!vlm::SaveSession(*chosen, h)) {
        model_.Saved = false;
        ErrorBox(vlm::GetLastVEStr(), HelpFileError);
        return false;
    }
    model_.Note(SetupEvent::SaveSucceeded);
    // File name, caption, recent list and folder change only after the write succeeded, so a
    // failed save leaves them on the previous file.
    model_.FileName = *chosen;
    Caption = *chosen;
    host_.SetSetupFile(*chosen);
    host_.AddSetupMRU(*chosen);
    host_.SetSetupDir(FolderOf(*chosen));
    return true;
}

// Asks until the setup is saved or the user cancels. A failed save clears Saved, so the question
// comes back after the error box.
void SetupOperations::Program()
{
    while (!model_.Saved) {
        const auto answer = os::ShowMessage(MustSaveText, "Warning", os::MsgIcon::Warning,
                                            os::MsgButtons::OkCancel);
        if (answer != os::MsgAnswer::Ok)
            break;
        SaveSetup();
    }
    if (!model_.Saved)
        return;
    // Set here as well as in SaveSetup, because a setup that was opened and left unchanged gets
    // here without being saved.
    host_.SetSetupFile(model_.FileName);
    host_.SProgramExecute();
}

// Shows a session supplied by the caller as read-only. The cursor is not moved here, so it must
// already stand on the logger item for the lists to be filled.
void SetupOperations::ViewSetup(SessionHandle session, const std::string& caption)
{
    Caption = caption;
    model_.ReadOnly = true;
    model_.Note(SetupEvent::Viewed);
    model_.UseSession(session);
    TufoRateIndex = -1;
    RebuildLists();
}

// Lists the items of one type by name, each with its stored index, so a row still leads to its
// item after sorting: "rpm" at 0 and "Boost" at 1 give Boost/1, rpm/0. No items gives an empty
// list.
RowList SortedRowList(SetupModel& model, uint16_t itemType)
{
    const SessionHandle h = model.H();
    RowList rows;
    const int count = vlm::GetItemCount(itemType, h);
    if (count == 0 || !vlm::OpenItem(itemType, 0, h))
        return rows;
    for (int k = 0; k < count; ++k) {
        std::string name;
        vlm::GetText(value::Name, name, h);
        rows.push_back({std::move(name), k});
        if (k + 1 < count && !vlm::NextItem(h))
            break;
    }
    vlm::CloseItem(h);
    // The stable sort keeps names that differ only in case in their stored order.
    std::stable_sort(rows.begin(), rows.end(), [](const RowEntry& a, const RowEntry& b) {
        return CompareNoCase(a.text, b.text) < 0;
    });
    return rows;
}

// The rows hold item indices, so the lists are valid only for the session and item order they were
// built from. The cursor must stand on the logger item.
void SetupOperations::RebuildLists()
{
    model_.ScalarList = SortedRowList(model_, item::Scalar);
    model_.FunctionList = SortedRowList(model_, item::FunctionTable);
    model_.BitmaskList = SortedRowList(model_, item::Bitmask);
    model_.IntegratorList = SortedRowList(model_, item::Integrator);
    model_.OutputList = BuildOutputList(model_);
}

} // namespace qyr::logsetup
