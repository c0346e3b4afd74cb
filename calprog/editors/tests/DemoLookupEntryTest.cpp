// Items converted through a lookup table, as the demo definition declares them: every raw value's
// text, as its cell shows it, typed back writes that raw value (or, where several raw values
// show the same text, one that shows it), never a refusal and never a neighbour.
#include "calprog/editors/SelectionEdits.h"

#include "calprog/model/Ini.h"
#include "calprog/model/IniFile.h"
#include "tools/samples/DemoFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

} // namespace

TEST(TypedRaw, EveryValueALookupItemOfTheDemoShowsWritesItsOwnRawValue)
{
    Ini<Stdcom> definition;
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
            } else if (std::find(same.begin(), same.end(), *written) == same.end()) {
                if (++neighbour <= 3)
                    ADD_FAILURE() << name << ": raw " << raw << " shows " << text
                                  << " and typed back writes raw " << *written << ", which shows "
                                  << item->ValueText(*written);
            }
        }
        EXPECT_EQ(refused, 0) << name << " of " << (high - low + 1) << " raw values";
        EXPECT_EQ(neighbour, 0) << name;
    }
    EXPECT_GE(walked, 2) << "the demo declares its lambda and engine speed through tables";
}
