/*
 * Carries the internal log's setup between a calibration and a setup file. For saving,
 * MakeLogSetup gathers names and values into a LogSetup, which LogSetupFile::Write turns into an
 * item tree in a new session of the library. For loading, LogSetupFile::Read gives back a LogSetup
 * and MatchLogSetup turns it into a plan of option writes, without applying them. One index, 0 to
 * 10, ties a setting's name, its option and its item number together, so the name table,
 * SettingOption and both loops must keep the same order.
 */
#include "calprog/logging/LogSetupFile.h"

#include "calprog/model/DLLInterface.h"
#include "calprog/model/IniMap.h"
#include "platform/os/WholeFile.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

namespace qyr::logging {

const char* const LogSetupSettingNames[LogSetupSettings] = {
    "Log Rate", "Log Always",   "Log Running", "Log Wrap", "Log Switch",      "Log PBW",
    "Log Load", "Log Throttle", "Log Speed",   "Log VSS",  "Log Switch Input"};

namespace {

// Write and Read share these item and value numbers; changing one makes setup files already saved
// unreadable.
constexpr uint16_t SetupItem = 170;
constexpr uint16_t SettingItem = 179;
constexpr uint16_t ChannelItem = 181;
constexpr uint16_t NameValue = 1002;
constexpr uint16_t NumberValue = 1056;

// The option behind setting i of the file, as the window found it.
int SettingOption(const IntLogOptions& o, int i)
{
    // The index ranges follow LogSetupSettingNames: 1 to 5 are onOff[0..4], 6 to 9
    // conditions[0..3], 10 the switch input. So 7, "Log Throttle", is conditions[1].
    if (i == 0)
        return o.rate;
    if (i <= 5)
        return o.onOff[std::size_t(i - 1)];
    if (i <= 9)
        return o.conditions[std::size_t(i - 6)];
    return o.switchInput;
}

// A session made here, closed however the operation ends.
class Session
{
public:
    explicit Session(model::DLLInterface& dll) : dll(dll) {}
    // A failed New or Open leaves open false, so only a session that was really opened is closed.
    ~Session()
    {
        if (open)
            dll.CloseSession(handle);
    }
    // A copy would close the same handle a second time.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool New() { return open = dll.NewSession(&handle); }
    bool Open(const std::string& fileName) { return open = dll.OpenSession(fileName, &handle); }

    model::DLLInterface& dll;
    int32_t handle = -1;
    bool open = false;
};

bool PutText(model::DLLInterface& dll, const std::string& text, int32_t session)
{
    return dll.InsertValue(NameValue, text.c_str(), session);
}

bool PutNumber(model::DLLInterface& dll, double value, int32_t session)
{
    // Shifting the bits out lowest byte first fixes the order in the file whatever the machine's
    // own: 10.0 is stored as 00 00 00 00 00 00 24 40.
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(bits >> (8 * i));
    return dll.InsertValue(NumberValue, bytes, session);
}

std::optional<double> GetNumber(model::DLLInterface& dll, int32_t session)
{
    int32_t size = 0;
    // GetValue is told no buffer length, so any size other than 8 is turned down before it can
    // write into the array.
    if (!dll.GetValSize(NumberValue, &size, session) || size != 8)
        return std::nullopt;
    uint8_t bytes[8] = {};
    if (!dll.GetValue(NumberValue, bytes, session))
        return std::nullopt;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= uint64_t(bytes[i]) << (8 * i);
    return std::bit_cast<double>(bits);
}

} // namespace

LogSetup MakeLogSetup(const IntLogDefinition& d, const model::IniMap<model::Stdcom>* image,
                      const IntLogOptions& options, const LogSetupWindowState& window,
                      const std::array<int, IntLogChannels>& params)
{
    LogSetup setup;
    for (int i = 0; i < LogSetupSettings; ++i) {
        double value = 0;
        if (i == 0) {
            value = window.rate;
        } else if (i <= 5) {
            // A ticked box is stored as 255, not 1.
            value = window.onOff[std::size_t(i - 1)] ? 255 : 0;
        } else if (const auto* o = d.GetOption(SettingOption(options, i))) {
            // With no image, or when the read fails, value stays 0, the same as for a missing
            // option.
            int raw = 0;
            if (image && image->ReadOption(*o, raw))
                value = o->RawToDisplayValue(raw);
        }
        setup.settings.push_back({LogSetupSettingNames[i], value});
    }
    for (int n = 0; n < IntLogChannels; ++n)
        if (const auto* p = d.GetParam(params[std::size_t(n)]))
            setup.channels[std::size_t(n)] = p->Name();
    return setup;
}

LogSetupPlan MatchLogSetup(const IntLogDefinition& d, const LogSetup& setup)
{
    // Options are located in the definition being loaded into, so their indices may differ from
    // those at saving.
    const IntLogOptions options = LocateLogOptions(d);
    LogSetupPlan plan;
    for (const LogSetupSetting& s : setup.settings) {
        const auto* known =
            std::find_if(std::begin(LogSetupSettingNames), std::end(LogSetupSettingNames),
                         [&](const char* name) { return s.name == name; });
        // A value that is no number has no raw form; the option keeps what it holds.
        if (known == std::end(LogSetupSettingNames) || !s.value || !std::isfinite(*s.value))
            continue;
        // The place in the name table is the setting's index, not its place in the file: "Log
        // Speed" gives 8 and so conditions[2].
        const int option = SettingOption(options, int(known - std::begin(LogSetupSettingNames)));
        // Converting a double beyond float's range is undefined, so the value is clamped first.
        if (const auto* o = d.GetOption(option))
            plan.settings.push_back(
                {option,
                 o->ValueToRaw(float(std::clamp(*s.value, -double(FLT_MAX), double(FLT_MAX))))});
    }
    for (int n = 0; n < IntLogChannels; ++n) {
        const std::string& name = setup.channels[std::size_t(n)];
        const int option = options.logCode[std::size_t(n)];
        // An empty name plans no write: a channel undefined in the file leaves the option as it
        // is.
        if (name.empty() || !d.GetOption(option))
            continue;
        // The exact name first: two parameters may differ only in case.
        int parameter = model::ParamIndexByName(d, name, false);
        if (parameter < 0)
            parameter = model::ParamIndexByName(d, name, true);
        const auto* p = d.GetParam(parameter);
        // A parameter that is not found, or whose address has no log code, is dropped without an
        // error.
        if (const auto code = p ? LogCodeOf(p->Address()) : std::nullopt)
            plan.codes.push_back({option, *code});
    }
    return plan;
}

bool LogSetupFile::Write(const LogSetup& setup, const std::string& fileName)
{
    error.clear();
    model::DLLInterface::QuietScope quiet;
    Session s(dll);
    int32_t mark = -1;
    // The first failure stops the chain and, through ok, both loops and the save.
    bool ok = s.New() && dll.InsertItemBlocks(SetupItem, 1, s.handle) &&
              dll.OpenItem(SetupItem, 0, s.handle) && dll.AddBookMark(&mark, s.handle) &&
              dll.InsertItemBlocks(SettingItem, uint16_t(setup.settings.size()), s.handle) &&
              dll.InsertItemBlocks(ChannelItem, IntLogChannels, s.handle);
    // Opening an item moves the session's position, so each pass first returns to the bookmark in
    // the setup item. Read needs all eleven settings, so a shorter list makes a file it refuses.
    for (std::size_t i = 0; ok && i < setup.settings.size(); ++i)
        ok = dll.GotoBookMark(mark) && dll.OpenItem(SettingItem, int32_t(i), s.handle) &&
             PutText(dll, setup.settings[i].name, s.handle) &&
             (!setup.settings[i].value || PutNumber(dll, *setup.settings[i].value, s.handle));
    for (int n = 0; ok && n < IntLogChannels; ++n)
        ok = dll.GotoBookMark(mark) && dll.OpenItem(ChannelItem, n, s.handle) &&
             PutText(dll, setup.channels[std::size_t(n)], s.handle);
    ok = ok && dll.SaveSession(fileName, s.handle);
    if (!ok) {
        // Taken before the clean-up below makes further library calls.
        error = dll.LastErrorText();
        if (error.empty())
            error = "The logging setup could not be saved to " + fileName + ".";
    }
    // The bookmark goes while the session is still open; s closes it on return.
    if (mark >= 0)
        dll.RemoveBookMark(mark);
    return ok;
}

std::optional<LogSetup> LogSetupFile::Read(const std::string& fileName)
{
    // A folder or a file that cannot be read is named with the system's reason, not taken for
    // a file of the wrong kind.
    error = os::UnreadableFile(fileName);
    if (!error.empty())
        return std::nullopt;
    // Declared before the session, so the quiet scope still holds while the session closes.
    model::DLLInterface::QuietScope quiet;
    Session s(dll);
    int32_t mark = -1;
    LogSetup setup;
    bool ok = s.Open(fileName) && dll.GotoRoot(s.handle) && dll.OpenItem(SetupItem, 0, s.handle) &&
              dll.AddBookMark(&mark, s.handle);
    for (int i = 0; ok && i < LogSetupSettings; ++i) {
        ok = dll.GotoBookMark(mark) && dll.OpenItem(SettingItem, i, s.handle);
        if (!ok)
            break;
        LogSetupSetting setting;
        // The result is ignored on purpose of tolerance: a setting without a name stays empty and
        // later matches nothing.
        dll.GetText(NameValue, setting.name, s.handle);
        setting.value = GetNumber(dll, s.handle);
        setup.settings.push_back(std::move(setting));
    }
    for (int n = 0; ok && n < IntLogChannels; ++n) {
        ok = dll.GotoBookMark(mark) && dll.OpenItem(ChannelItem, n, s.handle);
        if (ok)
            dll.GetText(NameValue, setup.channels[std::size_t(n)], s.handle);
    }
    if (mark >= 0)
        dll.RemoveBookMark(mark);
    // One missing item fails the whole read; the settings gathered so far are not handed out.
    if (!ok) {
        error = os::TextFileAndReason(LogSetupNotAFile, fileName);
        return std::nullopt;
    }
    return setup;
}

} // namespace qyr::logging
