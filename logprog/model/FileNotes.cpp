#include "logprog/model/FileNotes.h"

#include "logprog/model/ValidateSetup.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

namespace qyr::logmodel {

namespace {

std::string Cut(std::string text)
{
    // Texts are 8-bit: one byte is one character.
    if (text.size() > PreviewLimit)
        text.resize(PreviewLimit);
    return text;
}

// Unicode of the Windows-1252 bytes 0x80 ... 0x9F (0 where the code page has none); the
// bytes 0xA0 ... 0xFF are the code points of their value.
constexpr char16_t HighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char Windows1252(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (size_t i = 0; i < std::size(HighControls); ++i) {
        if (HighControls[i] != 0 && HighControls[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

// The code points of text when it is valid UTF-8 (no overlong forms, no surrogates), else none.
std::optional<std::u32string> DecodeUtf8(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = uint8_t(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                              : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                             : 0;
        if (length == 0 || i + length > text.size())
            return std::nullopt;
        char32_t c = lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = uint8_t(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        out.push_back(c);
        i += length;
    }
    return out;
}

// A companion file's text as the program's 8-bit texts hold it, one byte a character. Files
// written by this program and its forerunners are Windows-1252; one saved by a newer editor is
// often UTF-8, whose multi-byte characters would otherwise count as two or three and show as
// "Ã©". Text that reads as UTF-8 (marked or not) is taken as such; a character the 8-bit texts
// have none for becomes '?'. Any other text is Windows-1252 as it stands.
std::string CompanionText(std::string bytes)
{
    constexpr std::string_view Mark = "\xEF\xBB\xBF";
    const bool marked = bytes.starts_with(Mark);
    const std::string_view body = std::string_view(bytes).substr(marked ? Mark.size() : 0);
    if (!marked && std::all_of(body.begin(), body.end(), [](char c) { return uint8_t(c) < 0x80; }))
        return bytes;
    const std::optional<std::u32string> decoded = DecodeUtf8(body);
    if (!decoded)
        return bytes;
    std::string text;
    text.reserve(decoded->size());
    for (const char32_t c : *decoded)
        text.push_back(Windows1252(c));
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
        return companion ? Cut(CompanionText(std::move(*companion))) : std::string(NoInformation);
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
    std::optional<std::string> companion = ReadWhole(CompanionFile(dataFileName));
    return companion ? CompanionText(std::move(*companion)) : std::string();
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
