#pragma once

// The recent data and setup files and the template button lists as the main window keeps and
// stores them: plain rules, so every case is tested without a window.
#include "logprog/model/LogSettings.h"

#include <string>
#include <vector>

namespace qyr::logmodel {

inline constexpr size_t MruLength = 5;

// Puts file at the top: an entry equal to it without regard to case moves up, otherwise the
// file is inserted and an entry past the fifth dropped.
void AddToMru(std::vector<std::string>& list, const std::string& file);
// Entry k (1 to n) as the value prefix + k of section ("MRUList\Data", "DRO").
void StoreMru(const std::vector<std::string>& list, const char* section, const char* prefix);

// "&k path": the caption of reopen entry k (0 to 4).
std::string MruCaption(size_t k, const std::string& path);

// A template's menu entry: "&k title" for k up to 9, the bare title from 10 on.
std::string TemplateMenuCaption(size_t k, const std::string& file);
// The template file's name without folder and extension.
std::string TemplateTitle(const std::string& file);

// Each button n as section\T<n> "Icon" and "FileName"; then, from T<size> on, the sections of
// an older, longer list are deleted while they have an "Icon".
void StoreTemplateButtons(const std::vector<TemplateButton>& buttons, const std::string& section);

} // namespace qyr::logmodel
