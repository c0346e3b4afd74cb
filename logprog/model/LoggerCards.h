#pragma once

// The loggers' memory cards as this system reaches them. A card slot is a drive letter
// (CardMapping at CardActive); a letter reaches a folder through the card-map folder named by
// QYR_CARDS (entries named by the letter, each a link to the card's folder), as COM ports do
// through QYR_PORTS. An unmapped letter is a card that is not present.
//
// The PC-card SRAM driver is a stand-in over the same folder: slot n's card is the image file
// "SRAM<n>.img" there, its length giving the card's size.
#include "logprog/model/LogSettings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qyr::logmodel {

// The card log files in a card's root folder.
inline constexpr char ZokiCardFile[] = "ZokiLog.stf";
inline constexpr char XuneCardFile[] = "XuneLog.stf";
inline constexpr char YabeCardFile[] = "YabeLog.stf";

// The folder of QYR_CARDS; empty when unset.
std::string CardMapFolder();
// The drive letter of the active slot; 0 when CardActive lies outside CardMapping.
char CardDrive(const LogSettings& settings);
// The folder a drive letter reaches, or empty (not present).
std::string CardFolder(char drive, const std::string& mapFolder = CardMapFolder());
// name in the card's root folder; empty when the card is not present.
std::string CardFileName(char drive, const char* name,
                         const std::string& mapFolder = CardMapFolder());

// Card-services texts of the SRAM driver's codes.
std::string SramErrorText(uint32_t code);
// "256Kb" ... "8Mb" for the size codes 0 to 6; empty for another code.
std::string SramSizeText(int code);
inline constexpr int SramSizeCount = 7;
// The image length of a size code (256 KB to 8 MB).
uint64_t SramSizeBytes(int code);

// The SRAM driver stand-in: open while its folder exists.
struct SramDriver
{
    std::string folder;
    bool Open() const { return !folder.empty(); }
};
// Codes the stand-in leaves as the last error.
inline constexpr uint32_t SramCardNotPresent = 20;
inline constexpr uint32_t SramWriteProtected = 26;
inline constexpr uint32_t SramNotSramCard = 240;

bool OpenSramDriver(SramDriver& driver, const std::string& mapFolder = CardMapFolder());
std::string SramImage(const SramDriver& driver, int slot);
// False with error set to the card-services code.
bool SramGetCardSize(const SramDriver& driver, int slot, int& sizeCode, uint32_t& error);
// Rewrites the card's image at the size, zero-filled, atomically.
bool SramFormatCard(const SramDriver& driver, int slot, int sizeCode, uint32_t& error);

// The erase of a card log file: where it stands, for the window.
struct EraseStep
{
    std::string label; // empty: unchanged
    std::optional<int> percent;
};
struct EraseOutcome
{
    bool opened = false; // false: error holds why
    std::string error;
    uint64_t badBytes = 0;
    uint64_t firstBad = 0;
};
// "data" at byte 11; S - 100 bytes from byte 21 written 0xFF, read back, written 0x00, read
// back. progress is called with the labels and the bar's steps.
EraseOutcome EraseCardFile(const std::string& fileName,
                           const std::function<void(const EraseStep&)>& progress = {});
// The outcome as the user reads it.
std::string EraseOutcomeText(const EraseOutcome& outcome);

// A flash card's format, after the drive itself is formatted: the card's log file made as long
// as the room the card's file system offers (an old log file's room included), so the logger
// finds its file at full size. drive: 0 for A, 1 for B...; message: what the user is told.
bool FormatFlashCard(int drive, std::string& message,
                     const std::string& mapFolder = CardMapFolder());
// "Card formatted succesfuly to <MB>.<tenth-ish>Mb" for a log file of size bytes.
std::string FlashFormatMessage(uint64_t size);

} // namespace qyr::logmodel
