/*
 * Maintains a recent file list in memory, builds menu captions, and writes that list and the
 * template buttons to the settings store. AddToMru only changes the list it is given; StoreMru has
 * to be called afterwards for the change to be stored.
 */
#include "logprog/model/RecentFiles.h"

#include "logprog/model/RegFunc.h"
#include "logprog/model/Vorn99Procs.h"

#include <algorithm>
#include <cctype>

namespace qyr::logmodel {

namespace {

bool SameWithoutCase(const std::string& a, const std::string& b)
{
    // The size test comes first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

void AddToMru(std::vector<std::string>& list, const std::string& file)
{
    const auto found = std::find_if(list.begin(), list.end(), [&file](const std::string& entry) {
        return SameWithoutCase(entry, file);
    });
    // Rotating keeps the order of the others: reopening c in a, b, c gives c, a, b.
    if (found != list.end()) {
        // The listed spelling stays: a reopen by another case adds no second entry.
        std::rotate(list.begin(), found, found + 1);
        return;
    }
    list.insert(list.begin(), file);
    if (list.size() > MruLength)
        list.resize(MruLength);
}

void StoreMru(const std::vector<std::string>& list, const char* section, const char* prefix)
{
    for (size_t k = 0; k < list.size(); ++k) {
        // RegString takes its value by non-const reference, as it also reads, so a copy is passed.
        std::string file = list[k];
        RegString(ProgramName, section, prefix + std::to_string(k + 1), file, true);
    }
}

std::string MruCaption(size_t k, const std::string& path)
{
    return "&" + std::to_string(k) + " " + path;
}

std::string TemplateTitle(const std::string& file)
{
    return FileTitle(file);
}

std::string TemplateMenuCaption(size_t k, const std::string& file)
{
    // The ampersand makes the next character the access key, so only a single digit can select its
    // entry; "&10" would answer to 1.
    if (k < 10)
        return "&" + std::to_string(k) + " " + TemplateTitle(file);
    return TemplateTitle(file);
}

void StoreTemplateButtons(const std::vector<TemplateButton>& buttons, const std::string& section)
{
    for (size_t n = 0; n < buttons.size(); ++n) {
        const std::string key = section + "\\T" + std::to_string(n);
        int32_t icon = buttons[n].icon;
        std::string file = buttons[n].fileName;
        RegInteger(ProgramName, key, "Icon", icon, true);
        RegString(ProgramName, key, "FileName", file, true);
    }
    // With three buttons now and five stored before, T3 and T4 are deleted and the loop ends at
    // T5. The probe makes no key, and the first section without "Icon" ends the search.
    for (size_t n = buttons.size();; ++n) {
        const std::string key = section + "\\T" + std::to_string(n);
        if (!RegValueExists(ProgramName, key, "Icon"))
            break;
        RegDeleteKey(ProgramName, key);
    }
}

} // namespace qyr::logmodel
