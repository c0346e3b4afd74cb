// Items converted through a lookup table, as the demo definition declares them: every raw value's
// text, as its cell shows it, typed back writes that raw value (or, where several raw values
// show the same text, the one whose value lies nearest the text), never a refusal and never a
// neighbour. The demo's options of fractional steps take each step however it is typed and
// refuse every value between two steps.
#include "calprog/editors/SelectionEdits.h"

#include "calprog/model/Ini.h"
#include "calprog/model/IniFile.h"
#include "tools/samples/DemoFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

using qyr::model::ComType;
using qyr::model::Ini;
using qyr::model::Stdcom;

namespace {

// Every item of the definition with the name it is reported by.
std::vector<std::pair<std::string, const ComType<Stdcom>*>> Items(const Ini<Stdcom>& d)
{
    std::vector<std::pair<std::string, const ComType<Stdcom>*>> items;
    for (int i = 0; i < d.ParamCount(); ++i)
        items.emplace_back("parameter " + d.GetParam(i)->Name(), d.GetParam(i));
    for (int i = 0; i < d.OptionCount(); ++i)
        items.emplace_back("option " + d.GetOption(i)->Name(), d.GetOption(i));
    for (int i = 0; i < d.TableCount(); ++i)
        items.emplace_back("table " + d.GetTable(i)->Name(), d.GetTable(i));
    for (int i = 0; i < d.MapCount(); ++i)
        items.emplace_back("map " + d.GetMap(i)->Name(), d.GetMap(i));
    return items;
}

// Whether no raw value of low .. high near raw lies nearer the value than raw does (within the
// floats' noise): the one a value typed between two of them must write. The tables run one way,
// so the neighbours decide.
bool Nearest(const ComType<Stdcom>& item, int32_t low, int32_t high, double value, int32_t raw)
{
    const double mine = std::fabs(double(item.RawToValue(raw)) - value);
    for (int32_t other = std::max(low, raw - 3); other <= std::min(high, raw + 3); ++other)
        if (std::fabs(double(item.RawToValue(other)) - value) < mine - 1e-6)
            return false;
    return true;
}

} // namespace

TEST(TypedRaw, EveryValueALookupItemOfTheDemoShowsWritesItsOwnRawValue)
{
    Ini<Stdcom> definition(nullptr, nullptr, 0, 0, 0, 0);
    const std::string bytes = qyr::samples::DemoDefinitionBytes();
    ASSERT_TRUE(qyr::model::ReadIniFile(definition, reinterpret_cast<const uint8_t*>(bytes.data()),
                                        bytes.size()));
    int walked = 0;
    for (const auto& [name, item] : Items(definition)) {
        const qyr::model::FuncTable* table = item->GetFuncTable();
        if (!table)
            continue;
        ++walked;
        // The raw values the table's breakpoints span; beyond them every raw shows the end value.
        int32_t low = table->RawAt(0);
        int32_t high = low;
        for (uint16_t i = 0; i < table->Count(); ++i) {
            low = std::min(low, table->RawAt(i));
            high = std::max(high, table->RawAt(i));
        }
        // Which raw values show each text: where several do, any of them is the value typed.
        std::map<std::string, std::vector<int32_t>> showing;
        for (int32_t raw = low; raw <= high; ++raw)
            showing[item->ValueText(raw)].push_back(raw);
        int refused = 0;
        int neighbour = 0;
        for (int32_t raw = low; raw <= high; ++raw) {
            const std::string text = item->ValueText(raw);
            std::string why;
            const std::optional<int> written = qyr::editors::TypedTextRaw(*item, text, &why);
            const std::vector<int32_t>& same = showing[text];
            if (!written) {
                if (++refused <= 3)
                    ADD_FAILURE() << name << ": raw " << raw << " shows " << text
                                  << " and typed back is refused: " << why;
            } else if (std::find(same.begin(), same.end(), *written) == same.end() ||
                       !Nearest(*item, low, high, std::stod(text), *written)) {
                if (++neighbour <= 3)
                    ADD_FAILURE() << name << ": raw " << raw << " shows " << text
                                  << " and typed back writes raw " << *written << ", which shows "
                                  << item->ValueText(*written) << ", not the nearest";
            }
        }
        EXPECT_EQ(refused, 0) << name << " of " << (high - low + 1) << " raw values";
        EXPECT_EQ(neighbour, 0) << name;
    }
    EXPECT_GE(walked, 2) << "the demo declares its lambda and engine speed through tables";
}

// Every option of the demo whose cells show decimals and whose step is a fraction: each step typed
// as its cell shows it, with the float's own digits, or with a conversion's noise is taken as that
// step; a value between two steps (half way, a tenth or a twenty-fifth of a step on) is refused
// with the reason, never written as the step beside it.
TEST(TypedRaw, EveryStepOfTheDemosFractionalOptionsIsTakenAndWhatLiesBetweenIsRefused)
{
    Ini<Stdcom> definition(nullptr, nullptr, 0, 0, 0, 0);
    const std::string bytes = qyr::samples::DemoDefinitionBytes();
    ASSERT_TRUE(qyr::model::ReadIniFile(definition, reinterpret_cast<const uint8_t*>(bytes.data()),
                                        bytes.size()));
    const auto text = [](double value, const char* format) {
        char t[64];
        std::snprintf(t, sizeof t, format, value);
        return std::string(t);
    };
    int walked = 0;
    for (int i = 0; i < definition.OptionCount(); ++i) {
        const ComType<Stdcom>& option = *definition.GetOption(i);
        if (!option.ShowsDecimals() || option.HasOptionList() || option.IsBitField() ||
            option.GetFuncTable() || option.GetRadix() != 0)
            continue;
        const int32_t low = option.ValueToRaw(option.Min());
        const int32_t high = option.ValueToRaw(option.Max());
        const double step = std::fabs(double(option.RawToValue(low + 1) - option.RawToValue(low)));
        if (step >= 1 || step == 0)
            continue;
        ++walked;
        SCOPED_TRACE(option.Name());
        int failures = 0;
        const double bottom = std::min(option.RawToValue(low), option.RawToValue(high));
        const double top = std::max(option.RawToValue(low), option.RawToValue(high));
        // A word's 65536 steps are sampled; a byte's are all walked.
        const int32_t stride = high - low > 1000 ? 97 : 1;
        for (int32_t raw = low; raw < high && failures < 5; raw += stride) {
            const double at = option.RawToValue(raw);
            const double next = option.RawToValue(raw + 1);
            char shortest[32];
            const auto end =
                std::to_chars(shortest, shortest + sizeof shortest, option.RawToValue(raw)).ptr;
            std::vector<std::string> steps = {option.ValueText(raw), std::string(shortest, end)};
            // A conversion's noise, within the option's range.
            for (const double noisy : {at * (1 + 1e-7), at * (1 - 1e-7)})
                if (noisy >= bottom && noisy <= top)
                    steps.push_back(text(noisy, "%.9g"));
            for (const std::string& typed : steps) {
                std::string why;
                const std::optional<int> written = qyr::editors::TypedTextRaw(option, typed, &why);
                if (written == raw)
                    continue;
                ++failures;
                ADD_FAILURE() << "raw " << raw << " typed as " << typed << " is "
                              << (written ? "written as raw " + std::to_string(*written) : why);
            }
            for (const double part : {0.5, 0.1, 0.04}) {
                const std::string typed = text(at + (next - at) * part, "%.9g");
                std::string why;
                const std::optional<int> written = qyr::editors::TypedTextRaw(option, typed, &why);
                if (!written &&
                    why.find(" is not a value " + option.Name() + " holds") != std::string::npos)
                    continue;
                ++failures;
                ADD_FAILURE() << typed << ", between raw " << raw << " and " << raw + 1 << ", is "
                              << (written ? "written as raw " + std::to_string(*written)
                                          : "refused as: " + why);
            }
        }
    }
    EXPECT_GE(walked, 4) << "the demo's ignition sync, dwell axis and dead time options";
}
