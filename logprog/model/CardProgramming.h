#pragma once

// Writing a logger channel setup onto the card (or, for the Ruvo, into its program file) of
// the selected logger type through the structured-file library's export formats. Every
// outcome ends in one of the program's boxes.
#include "logprog/model/LogSettings.h"

#include <functional>
#include <string>

namespace qyr::logmodel {

// The export formats of the loggers.
inline constexpr int16_t ZokiFormat = 11;
inline constexpr int16_t ZokiFlashFormat = 15;
inline constexpr int16_t XuneFormat = 12;
inline constexpr int16_t XuneV100Format = 13;
inline constexpr int16_t YabeFormat = 1;
inline constexpr int16_t RuvoFormat = 15;

// The export codes that still programmed the card, with rates converted.
inline constexpr int32_t RatesTooFast = 19;
inline constexpr int32_t RatesTooSlow = 15;

// The Zoki family (logger types 3, 12, 16): the setup into the card's "ZokiLog.stf".
bool ProgramZokiCard(const LogSettings& settings, const std::string& setupFile);
// Types 14 and 15 (the Yabe file name with the Xune v1.00 format) and type 2.
bool ProgramXuneCard(const LogSettings& settings, const std::string& setupFile, int32_t loggerType);
bool ProgramYabeCard(const LogSettings& settings, const std::string& setupFile);

// The Ruvo: the setup exported as programDir/RuvoProgFile.fin, which upload sends; upload
// returns true when the logger was programmed.
inline constexpr char RuvoProgramFile[] = "RuvoProgFile.fin";
bool ProgramRuvo(const std::string& programDir, const std::string& setupFile,
                 const std::function<bool(const std::string& file)>& upload);

} // namespace qyr::logmodel
