#include "logprog/model/FileNotes.h"

#include "logprog/model/ValidateSetup.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace qyr::logmodel {

namespace {

std::string Cut(std::string text)
{
    // Texts are 8-bit: one byte is one character.
    if (text.size() > PreviewLimit)
        text.resize(PreviewLimit);
    return text;
}

std::optional<std::string> ReadWhole(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every item type a run (logger) item of a data file has.
constexpr uint16_t RunItemTypes[] = {loggerkind::Sefa,   loggerkind::Yabe,     loggerkind::Zoki,
                                     loggerkind::Wiko,   loggerkind::Benchlog, loggerkind::Ruvo,
                                     loggerkind::ZokiL2, loggerkind::Xune,     loggerkind::ZokiL1,
                                     loggerkind::ZokiS,  loggerkind::Jux,      loggerkind::Hulm,
                                     loggerkind::Tufo};

// The notes item's text; nothing when there is no notes item. The caller has the session's
// current block where it wants it afterwards.
std::optional<std::string> NotesItemText(SessionHandle session)
{
    if (!OpenNotesItem(session))
        return std::nullopt;
    std::string text;
    if (!vlm::GetText(ShortNotes, text, session))
        vlm::GetText(LongNotes, text, session);
    return text;
}

std::string DoPreview(const std::string& text)
{
    size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        at += 4;
    // The character that ended the blanks, nine more and one more.
    at += 11;
    return at < text.size() ? text.substr(at) : std::string();
}

std::string DffPreview(const std::string& bytes)
{
    const size_t from = bytes.size() > 16 && bytes[16] == '0' ? 1950 : 1968;
    return from < bytes.size() ? bytes.substr(from) : std::string();
}

} // namespace

// Opens the session's notes item: the root's first one; for a file that has none there, the one
// notes item of its one run item, where earlier calibration-program logs put their notes. Any
// doubt (several run items, several notes items in one) leaves the file without notes rather
// than show the wrong text or write into it. False, the cursor anywhere, when there is none.
bool OpenNotesItem(SessionHandle session)
{
    if (!vlm::GotoRoot(session))
        return false;
    if (vlm::GetItemCount(NotesItem, session) > 0)
        return vlm::OpenItem(NotesItem, 0, session);
    uint16_t runType = 0;
    int runItems = 0;
    for (const uint16_t type : RunItemTypes) {
        if (const uint16_t count = vlm::GetItemCount(type, session); count > 0) {
            runType = type;
            runItems += count;
        }
    }
    return runItems == 1 && vlm::OpenItem(runType, 0, session) &&
           vlm::GetItemCount(NotesItem, session) == 1 && vlm::OpenItem(NotesItem, 0, session);
}

std::string CompanionFile(const std::string& path)
{
    return std::filesystem::path(path).replace_extension(".inf").string();
}

std::string PreviewText(const std::string& path)
{
    SessionHandle session = -1;
    if (VelmoraLoaded() && vlm::OpenSession(path, session)) {
        std::optional<std::string> notes = NotesItemText(session);
        vlm::CloseSession(session);
        if (notes)
            return Cut(std::move(*notes));
    }
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension == ".stf" || extension == ".upd" || extension == ".ddf") {
        std::optional<std::string> companion = ReadWhole(CompanionFile(path));
        return companion ? Cut(std::move(*companion)) : std::string(NoInformation);
    }
    if (extension == ".do") {
        std::optional<std::string> text = ReadWhole(path);
        return text ? Cut(DoPreview(*text)) : std::string();
    }
    if (extension == ".dff") {
        std::optional<std::string> bytes = ReadWhole(path);
        return bytes ? Cut(DffPreview(*bytes)) : std::string();
    }
    return {};
}

std::string LoadNotes(SessionHandle session, const std::string& dataFileName)
{
    int32_t mark = 0;
    const bool marked = vlm::AddBookMark(mark, session);
    std::optional<std::string> notes = NotesItemText(session);
    if (marked) {
        vlm::GotoBookMark(mark);
        vlm::RemoveBookMark(mark);
    }
    if (notes)
        return *notes;
    return ReadWhole(CompanionFile(dataFileName)).value_or(std::string());
}

bool StoreNotes(SessionHandle session, const std::string& text)
{
    // The long-text value refuses what it cannot hold; check first so nothing is deleted.
    if (text.size() > NotesLimit)
        return false;
    int32_t mark = 0;
    const bool marked = vlm::AddBookMark(mark, session);
    // The notes go where they were read from, so a file never holds two notes items; a file
    // without any gets its notes item at the root.
    bool ok = OpenNotesItem(session);
    if (!ok) {
        ok = vlm::GotoRoot(session) && vlm::InsertItemBlocks(NotesItem, 1, session) &&
             vlm::OpenItem(NotesItem, 0, session);
    }
    ok = ok && vlm::PutText(LongNotes, text, session);
    if (ok)
        vlm::DeleteValue(ShortNotes, session);
    if (marked) {
        vlm::GotoBookMark(mark);
        vlm::RemoveBookMark(mark);
    }
    return ok;
}

} // namespace qyr::logmodel
