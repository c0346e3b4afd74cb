// The extraction of a data file's logger setup into a setup file of its own.
#include "logprog/setup/SetupModel.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qyr::logsetup {

namespace vlm = logmodel::vlm;

namespace {

// Children of a data file's logger item that belong to the run or are rebuilt by the defaults.
constexpr uint16_t DroppedTypes[] = {
    106, item::StatusSensor, item::StringSensor, item::Equation, 135, 137, 147};

// Outputs the Zoki defaults already hold; a data file repeats them.
constexpr const char* FixedOutputs[] = {"ECU String 1", "ECU String 2", "ECU String 3",
                                        "Logger Status"};

// Records the first failure with the library's text.
class Steps
{
public:
    bool operator()(bool ok)
    {
        if (!ok && ok_) {
            ok_ = false;
            text_ = vlm::GetLastVEStr();
            if (text_.empty())
                text_ = "The structured-file library is not loaded";
        }
        return ok;
    }
    bool Ok() const { return ok_; }
    const std::string& Text() const { return text_; }

private:
    bool ok_ = true;
    std::string text_;
};

} // namespace

bool SetupModel::ExtractSetup(const std::string& fileName, SessionHandle source, std::string* error)
{
    Steps step;
    int32_t sourceMark = -1, loggerMark = -1;
    SessionHandle target = 0;
    bool haveTarget = false;

    const uint16_t loggerType = LoggerType();
    const uint16_t itemType = LoggerItemType();
    // Ruvo works on the Zoki item; it takes the Zoki defaults as well, so that its extracted
    // setup has inputs.
    const bool defaults = itemType == logger::Zoki || loggerType == logger::ZokiL2;

    if (step(vlm::AddBookMark(sourceMark, source)) && step(vlm::NewSession(target))) {
        haveTarget = true;
        vlm::GotoRoot(target);
        if (defaults) {
            step(itemType == logger::Zoki ? DefaultZokiSetup(target) : DefaultZokiL2Setup(target));
            uint8_t flags = 0;
            if (step.Ok() && vlm::GetU8(value::Rate, flags, source))
                step(vlm::PutU8(value::Rate, flags, target));
            // Input words and flags by position.
            const int count = std::min(vlm::GetItemCount(item::Input, source),
                                       vlm::GetItemCount(item::Input, target));
            for (int m = 0; step.Ok() && m < count; ++m) {
                if (!step(vlm::OpenItem(item::Input, m, source)))
                    break;
                if (step(vlm::OpenItem(item::Input, m, target))) {
                    uint16_t word = 0;
                    uint8_t flag = 0;
                    if (vlm::GetU16(value::InputWord, word, source))
                        step(vlm::PutU16(value::InputWord, word, target));
                    if (vlm::GetU8(value::InputFlag, flag, source))
                        step(vlm::PutU8(value::InputFlag, flag, target));
                    vlm::CloseItem(target);
                }
                vlm::CloseItem(source);
            }
        } else {
            step(vlm::InsertItemBlocks(itemType, 1, target) &&
                 vlm::OpenItem(itemType, 65535, target));
        }

        // Every other child of the source's logger item, whole, in its type order.
        uint16_t typeCount = 0;
        if (step.Ok() && step(vlm::GetTypeCount(typeCount, source)) && typeCount > 0) {
            std::vector<int16_t> types(typeCount);
            step(vlm::GetTypeList(types.data(), source));
            for (int16_t raw : types) {
                const uint16_t type = uint16_t(raw);
                if (!step.Ok())
                    break;
                if (std::ranges::find(DroppedTypes, type) != std::end(DroppedTypes) ||
                    (type == item::Input && defaults))
                    continue;
                if (!step(vlm::OpenItem(type, 0, source)))
                    break;
                do {
                    step(vlm::CopyBlocks(source, target));
                } while (step.Ok() && vlm::NextItem(source));
                vlm::CloseItem(source);
            }
        }
    }
    if (sourceMark >= 0) {
        vlm::GotoBookMark(sourceMark);
        vlm::RemoveBookMark(sourceMark);
    }

    if (haveTarget && step.Ok()) {
        const SessionHandle t = target;
        step(vlm::AddBookMark(loggerMark, t));
        const int outputs = vlm::GetItemCount(item::Output, t);
        // The maths flag is cleared, and the repeated fixed outputs noted.
        std::vector<int> drop;
        bool seen[std::size(FixedOutputs)] = {};
        for (int k = 0; step.Ok() && k < outputs; ++k) {
            if (!step(vlm::OpenItem(item::Output, k, t)))
                break;
            uint8_t maths = 0;
            if (vlm::GetU8(value::MathsFlag, maths, t))
                step(vlm::PutU8(value::MathsFlag, 0, t));
            std::string name;
            vlm::GetText(value::Name, name, t);
            for (size_t f = 0; f < std::size(FixedOutputs); ++f) {
                if (name == FixedOutputs[f]) {
                    if (seen[f])
                        drop.push_back(k);
                    seen[f] = true;
                }
            }
            vlm::CloseItem(t);
        }
        for (auto k = drop.rbegin(); step.Ok() && k != drop.rend(); ++k)
            step(vlm::DeleteItem(item::Output, *k, t));

        // Outputs whose sensor no longer resolves (a dropped maths equation, say).
        drop.clear();
        const int left = vlm::GetItemCount(item::Output, t);
        for (int k = 0; step.Ok() && k < left; ++k) {
            if (!step(vlm::OpenItem(item::Output, k, t)))
                break;
            if (!vlm::GotoReference(SensorRef, t))
                drop.push_back(k);
            step(vlm::GotoBookMark(loggerMark));
        }
        for (auto k = drop.rbegin(); step.Ok() && k != drop.rend(); ++k)
            step(vlm::DeleteItem(item::Output, *k, t));
        if (loggerMark >= 0)
            vlm::RemoveBookMark(loggerMark);

        if (step.Ok())
            step(vlm::SaveSession(fileName, t));
    }
    if (haveTarget)
        vlm::CloseSession(target);

    if (!step.Ok()) {
        // A stale setup of the same name must not pass for this file's.
        std::error_code ignored;
        if (std::filesystem::is_regular_file(fileName, ignored))
            std::filesystem::remove(fileName, ignored);
        if (error)
            *error = step.Text();
        return false;
    }
    return true;
}

} // namespace qyr::logsetup
