#include "logprog/model/FileNotes.h"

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

// The root's first notes item text; nothing when there is no notes item. The caller has the
// session's current block where it wants it afterwards.
std::optional<std::string> NotesItemText(SessionHandle session)
{
    if (!vlm::GotoRoot(session) || vlm::GetItemCount(NotesItem, session) == 0 ||
        !vlm::OpenItem(NotesItem, 0, session))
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
    bool ok = vlm::GotoRoot(session);
    if (ok && vlm::GetItemCount(NotesItem, session) == 0)
        ok = vlm::InsertItemBlocks(NotesItem, 1, session);
    ok = ok && vlm::OpenItem(NotesItem, 0, session) && vlm::PutText(LongNotes, text, session);
    if (ok)
        vlm::DeleteValue(ShortNotes, session);
    if (marked) {
        vlm::GotoBookMark(mark);
        vlm::RemoveBookMark(mark);
    }
    return ok;
}

} // namespace qyr::logmodel
