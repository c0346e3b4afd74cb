// The main window's start-up steps after the library check: settings carried over from
// earlier versions, the connection port and rate, the view colours and the start question.
#include "calprog/shell/TMainForm.h"

#include "calprog/shell/EcuMenuCommands.h"

#include "calprog/files/EcuPasswordFile.h"
#include "calprog/shell/CalConvert.h"
#include "calprog/shell/EcuMenu.h"
#include "calprog/shell/FirstStartMark.h"
#include "calprog/shell/MultiTimer.h"
#include "calprog/shell/StartUp.h"
#include "calprog/shell/Startwnd.h"

#include "calprog/link/ConnectPort.h"
#include "calprog/model/CellStateColour.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/UserScalarSettings.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/WholeFile.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QPointer>

#include <fstream>
#include <iterator>
#include <optional>

namespace qyr::shell {

namespace {

using qyr::model::BaseKey;
namespace RegLayout = qyr::model::RegLayout;

// The baud-rate menu's items; each carries its rate as its Tag.
constexpr const char* BaudItems[] = {"N9600",  "N14400", "N19200", "N28800",
                                     "N38400", "N57600", "N115200"};

std::string Sub(const std::string& path, const std::string& name)
{
    return path + "\\" + name;
}

// Copies a file beside the program to another name there, through the atomic save. A source
// that cannot be read is left alone.
void CopyProgramFile(const std::string& folder, const std::string& from, const std::string& to)
{
    const qyr::os::FileBytes source = qyr::os::ReadWholeFile(folder + "/" + from);
    if (!source.Ok())
        return;
    qyr::os::AtomicWriteFile(folder + "/" + to, source.bytes.data(), source.bytes.size());
}

// Walks BaseKey\ECU\<type>\<version> and hands each version key's path, with its type and
// version, to visit. Types and versions came from definition files: names that could not be
// part of a file name are passed over.
template <typename Visit> void ForEachInstalledVersion(qyr::os::Registry& store, Visit visit)
{
    const std::string ecu = Sub(BaseKey, RegLayout::Ecu);
    store.OpenKey(ecu, true);
    for (const std::string& type : store.SubKeyNames(ecu)) {
        if (!qyr::model::IsSafeEcuTypeKey(type) || !IsSafeFileNamePart(type))
            continue;
        const std::string typeKey = Sub(ecu, type);
        for (const std::string& version : store.SubKeyNames(typeKey)) {
            if (!qyr::model::IsSafeEcuTypeKey(version) || !IsSafeFileNamePart(version))
                continue;
            visit(Sub(typeKey, version), type, version);
        }
    }
}

// The entries of a key whose names and texts may name files beside the program: (value name,
// file name).
std::vector<std::pair<std::string, std::string>> FileEntries(qyr::os::Registry& store,
                                                             const std::string& key)
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& name : store.ValueNames(key)) {
        auto value = store.ReadValue(key, name);
        if (!value || !IsSafeFileNamePart(name))
            continue;
        std::string file = value->AsText();
        // A text value may carry its terminator.
        while (!file.empty() && file.back() == '\0')
            file.pop_back();
        if (!IsSafeFileNamePart(file))
            continue;
        entries.emplace_back(name, file);
    }
    return entries;
}

} // namespace

bool TMainForm::CopyLegacySettings()
{
    qyr::model::RegFunc registry(BaseKey);
    qyr::os::Registry* store = registry.Registry();
    if (!store || store->KeyExists(BaseKey) || !store->KeyExists(qyr::model::LegacyBaseKey))
        return false;
    registry.CopyTree(qyr::model::LegacyBaseKey, BaseKey);
    return true;
}

void TMainForm::MovePasswordOutOfStore()
{
    qyr::model::RegFunc registry(BaseKey);
    if (registry.Registry())
        EcuPasswordFile().MoveFromStore(*registry.Registry());
}

void TMainForm::OfferOldCalibrationConversion(bool legacyCopied)
{
    if (!ClaimOldCalibrationConversion(legacyCopied))
        return;
    // The wizard refuses to open while the program has never stored its defaults; nothing of
    // it may stop the start.
    try {
        TCalConvertForm wizard(this, true, state_.Current, state_.Hosts->general);
        ui::ExecModal(wizard);
    } catch (...) {
    }
}

bool TMainForm::ClaimOldCalibrationConversion(bool legacyCopied)
{
    qyr::model::RegFunc registry(BaseKey);
    qyr::os::Registry* store = registry.Registry();
    if (!store)
        return false;
    try {
        // Settings carried over from the earlier program are a user's of old, whichever start
        // of several made alongside each other copied them.
        const bool oldUser = legacyCopied || store->KeyExists(qyr::model::LegacyBaseKey);
        // A new user, alone or in a start alongside another new one, has no old calibrations:
        // the one automatic run is spent here, showing nothing, and no later start offers it.
        // Marked before this start writes its defaults, so a start that finds them finds the
        // mark too.
        if (FirstStartMark::FirstStart() && !oldUser) {
            bool converted = true;
            registry.ReadWriteBool("", RegLayout::ConvertedCals, true, &converted);
            return false;
        }
        // Claimed in the store, so that of starts made at once exactly one offers it; the
        // claim is the mark the wizard leaves of its run.
        return store->WriteNewValue(BaseKey, RegLayout::ConvertedCals,
                                    qyr::os::RegistryValue::Integer(1));
    } catch (const std::exception&) {
        // A store that refuses: no offer now, and a later start offers it.
        return false;
    }
}

void TMainForm::SelectStartPort()
{
    qyr::model::RegFunc registry(BaseKey);
    int useUsb = 0;
    std::string port = RegLayout::DefaultPort;
    registry.ReadWriteInteger(RegLayout::Connect, RegLayout::UseUSB, false, &useUsb);
    registry.ReadWriteString(RegLayout::Connect, RegLayout::Port, false, &port);
    if (useUsb != 0) {
        SetConnectionPort(0);
        return;
    }
    const int number = PortNumberOf(port);
    if (number != 0 && qyr::link::ComPortExists(number))
        SetConnectionPort(number);
    else
        ecu_->ConnectionPort1Click();
}

void TMainForm::SelectStartBaudRate()
{
    qyr::model::RegFunc registry(BaseKey);
    int baud = 0;
    if (registry.ReadWriteInteger(RegLayout::Connect, RegLayout::Baud, false, &baud)) {
        QAction* checked = Item("N9600");
        for (const char* name : BaudItems)
            if (Item(name)->property("Tag").toInt() == baud)
                checked = Item(name);
        checked->setChecked(true);
        return;
    }
    Item("N9600")->setChecked(true);
    SetBaudRate(9600);
    SetBaudRate(RegLayout::DefaultBaud);
}

void TMainForm::RunOneTimeConversions()
{
    qyr::model::RegFunc registry(BaseKey);
    bool converted = false;
    if (!registry.ReadWriteBool("", RegLayout::ConvertedTemplates, false, &converted) ||
        !converted) {
        ConvertTemplateSettings();
        converted = true;
        registry.ReadWriteBool("", RegLayout::ConvertedTemplates, true, &converted);
    }
    converted = false;
    if (!registry.ReadWriteBool("", RegLayout::ConvertedDash, false, &converted) || !converted) {
        ConvertDashSettings();
        converted = true;
        registry.ReadWriteBool("", RegLayout::ConvertedDash, true, &converted);
    }
}

void TMainForm::ConvertTemplateSettings()
{
    qyr::model::RegFunc registry(BaseKey);
    if (!registry.Registry())
        return;
    qyr::os::Registry& store = *registry.Registry();
    // Registry writes go through RegFunc, so a refused one reaches the problem box.
    const std::string ecuKey = std::string(RegLayout::Ecu);
    ForEachInstalledVersion(store, [&](const std::string& versionKey, const std::string& type,
                                       const std::string& version) {
        const std::string templates = Sub(versionKey, RegLayout::EcuTemplates);
        store.OpenKey(templates, true);
        int number = 0;
        for (const auto& [name, file] : FileEntries(store, templates)) {
            const std::string copy = name + "." + type + "." + version + ".ztp";
            CopyProgramFile(state_.ProgramDirectory, file, copy);
            // The template buttons take at most twelve of them.
            if (number == 12)
                continue;
            std::string path = state_.ProgramDirectory + "/" + copy;
            registry.ReadWriteString(Sub(Sub(ecuKey, type), version),
                                     RegLayout::EcuTempFName + std::to_string(++number), true,
                                     &path);
        }
    });
}

void TMainForm::ConvertDashSettings()
{
    qyr::model::RegFunc registry(BaseKey);
    if (!registry.Registry())
        return;
    qyr::os::Registry& store = *registry.Registry();
    ForEachInstalledVersion(store, [&](const std::string& versionKey, const std::string& type,
                                       const std::string& version) {
        const std::string dash = Sub(versionKey, RegLayout::EcuDash);
        store.OpenKey(dash, true);
        for (const auto& [name, file] : FileEntries(store, dash))
            CopyProgramFile(state_.ProgramDirectory, file,
                            name + "." + type + "." + version + ".dsh");
    });
}

void TMainForm::SetConnectionPort(int port)
{
    qyr::model::RegFunc registry(BaseKey);
    state_.UseUsb = port == 0;
    if (QAction* rates = Item("BaudRateSelector"))
        rates->setEnabled(!state_.UseUsb);
    int useUsb = state_.UseUsb ? 1 : 0;
    registry.ReadWriteInteger(RegLayout::Connect, RegLayout::UseUSB, true, &useUsb);
    if (!state_.UseUsb) {
        std::string text = "COM" + std::to_string(port);
        registry.ReadWriteString(RegLayout::Connect, RegLayout::Port, true, &text);
    }
}

void TMainForm::SetBaudRate(int rate)
{
    for (const char* name : BaudItems) {
        QAction* item = Item(name);
        item->setChecked(item->property("Tag").toInt() == rate);
    }
    qyr::model::RegFunc registry(BaseKey);
    registry.ReadWriteInteger(RegLayout::Connect, RegLayout::Baud, true, &rate);
    state_.BaudRate = rate;
}

void TMainForm::ReadWriteColours(bool write)
{
    qyr::model::RegFunc registry(BaseKey);
    shell::ReadWriteColours(registry, state_.ViewColours, write);
    // The editors draw cell states through the model's colour set.
    auto& cells = qyr::model::Services().cellColours;
    cells.paper = state_.ViewColours[ViewColourSet::Paper];
    for (size_t state = 0; state < cells.state.size(); ++state)
        cells.state[state] = state_.ViewColours.colour[ViewColourSet::Unchanged + state];
}

void TMainForm::StartTimerTimer()
{
    if (MultiTimer* timer = GlobalMultiTimer())
        timer->Remove(MultiTimerId::Start);
    // The program may be closed while the question is open, or by a quit read just before it.
    QPointer<TMainForm> self(this);
    // A quit signal that came during the start's questions ends the start without the
    // question, also one the event loop has not read yet: the tick may come first.
    if (QuitAskedAtStart && QuitAskedAtStart())
        return;
    if (!self)
        return;
    if (!StartForm)
        StartForm = new TStartForm(this);
    const int answer = ui::ExecModal(*StartForm);
    if (!self)
        return;
    if (answer == ui::mrOk)
        ecu_->AutoConnectClick();
    else
        WorkOffline();
}

} // namespace qyr::shell
