/*
 * Converts old ".zdf" calibrations into ".cal" files, singly or as a batch over a folder. The
 * ConvertBatch constructor stores the target folders, reads the recent-file list and fixes the
 * list of files; Run then hands them in turn to ConvertOne until the end or a Cancel. ConvertOne
 * asks about existing targets before it writes anything, loads the old file into the current
 * slots, saves the ".cal", repoints recent-file entries and moves the old file last. Its failures
 * travel as TCalConvertError, which Run turns into error entries. The slots and the "Save Over
 * All" answers are shared without a lock, so conversions must run one at a time.
 */
#include "calprog/files/CalConvertBatch.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/UserScalarSettings.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace qyr::files {

namespace {

namespace RegLayout = qyr::model::RegLayout;

// Dir value of the old-files folder; "Cal" is General's calibrations folder.
constexpr char DirZdfFiles[] = "ZDF_Files";
constexpr char UnreadableFolderText[] = "Cannot read the folder.";
// Shown for an exception other than TCalConvertError, whose own text does not reach the error
// list.
constexpr char ConvertFailedText[] = "Convert Failed";

// "Save Over All" answered in the running batch, for ".cal" and for old-file targets.
bool CalOverwriteAll = false;
// Separate from CalOverwriteAll: "Save Over All" for ".cal" files still leaves the question open
// for old files. Both outlive a call to ConvertOne and are cleared only by its firstOfBatch.
bool BackupOverwriteAll = false;

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The store's own calls here take the whole key, BaseKey, a backslash and the sub-key, while
// RegFunc::ReadWriteString is given the sub-key alone.
std::string KeyOf(const char* subKey)
{
    return std::string(qyr::model::BaseKey) + "\\" + subKey;
}

// Adds the slash only when it is missing, so a second call changes nothing: "/a" and "/a/" both
// give "/a/".
std::string WithSeparator(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// Changes ASCII letters only and ignores the locale, so the bytes of a UTF-8 letter outside ASCII
// pass through unchanged.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool HasZdfExtension(const char* name)
{
    const size_t length = std::strlen(name);
    // Shorter names would put tail before the start of the text. A name that is just ".zdf" has
    // length 4 and counts.
    if (length < 4)
        return false;
    const char* tail = name + length - 4;
    return tail[0] == '.' && Lower(tail[1]) == 'z' && Lower(tail[2]) == 'd' &&
           Lower(tail[3]) == 'f';
}

// Names as a directory listing shows them: without regard to case, then byte order.
bool NameBefore(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char x = Lower(a[i]);
        const char y = Lower(b[i]);
        // Compared as unsigned, so bytes above 127 sort after ASCII even where char is signed.
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    // Only names that differ in case alone get here: "A.zdf" goes before "a.zdf". Without this
    // step the sort would treat them as equal and their order could vary.
    return a < b;
}

bool Exists(const std::string& path)
{
    struct stat st;
    // lstat looks at the name itself, so a link whose target is gone still counts as an existing
    // name.
    return ::lstat(path.c_str(), &st) == 0;
}

// Compares the files on disk, not the texts, so two spellings of a path or two hard links to one
// file match. An error, such as a missing file, gives false.
bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

// A Dir value; false when the key or the value is absent or not a text. Never makes the key.
bool ReadDirText(qyr::os::Registry* store, const char* name, std::string& text)
{
    if (!store)
        return false;
    const auto value = store->ReadValue(KeyOf(RegLayout::Dir), name);
    if (!value || !value->IsText())
        return false;
    text = value->AsText();
    return true;
}

// FindOldCalibrations drops Other: devices, sockets, broken links, links to folders and entries
// that can no longer be examined.
enum class EntryKind
{
    File,
    Folder,
    Other,
};

// A link counts as the file it names; a link to a folder is never searched, so a loop of
// links cannot make the walk endless.
EntryKind KindOf(DIR* dir, const dirent& entry)
{
    unsigned char type = entry.d_type;
    // Some file systems do not report a type in the listing, so the entry is examined itself.
    // Links are not followed here, so that they reach the link test below as links.
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(::dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return EntryKind::Other;
        type = S_ISREG(st.st_mode)   ? DT_REG
               : S_ISDIR(st.st_mode) ? DT_DIR
               : S_ISLNK(st.st_mode) ? DT_LNK
                                     : DT_UNKNOWN;
    }
    if (type == DT_LNK) {
        struct stat st;
        // Flags of 0 make fstatat follow the link, so the type tested is that of its final target.
        if (::fstatat(::dirfd(dir), entry.d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
            return EntryKind::File;
        return EntryKind::Other;
    }
    return type == DT_REG ? EntryKind::File : type == DT_DIR ? EntryKind::Folder : EntryKind::Other;
}

// Copies a file into the target's folder under a temporary name and gives it the target's name:
// over an existing target with replace, otherwise only while the name is free.
bool CopyAcross(const std::string& from, const std::string& to, bool replace)
{
    const qyr::os::FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source)
        return false;
    const int in = source.Get();
    struct stat st;
    if (::fstat(in, &st) != 0)
        return false;
    // Reads from the descriptor's current position to the end and hands each block to write. An
    // interrupted read is repeated; any other read error or a refused block ends the copy with
    // false.
    auto copy = [&](auto&& write) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            if (!write(buffer, size_t(n)))
                return false;
        }
    };
    bool copied = false;
    if (replace) {
        qyr::os::AtomicFile out;
        // The mask keeps the permission bits and drops the file type: 0100644 becomes 0644. Commit
        // is reached only after every block was written, because && stops at the first failure.
        copied = out.Open(to, uint32_t(st.st_mode & 07777)) &&
                 copy([&](const char* data, size_t size) { return out.Write(data, size); }) &&
                 out.Commit();
    } else {
        // For "/old/a.zdf" the pattern is "/old/.a.zdf.XXXXXX", and mkstemp fills in the X's. The
        // temporary file must be in the target's folder because a hard link cannot cross file
        // systems.
        std::string temp = FolderOf(to) + "." + FileNameOf(to) + ".XXXXXX";
        qyr::os::FileDescriptor target(::mkstemp(temp.data()));
        if (target) {
            // mkstemp creates the file readable and writable by its owner only, so the source's
            // permissions are set explicitly.
            const int out = target.Get();
            ::fchmod(out, st.st_mode & 07777);
            // write may take fewer bytes than offered, so the loop advances until the block is
            // used up. The fsync makes the data durable before the file gets its final name.
            copied = copy([&](const char* data, size_t size) {
                         while (size > 0) {
                             const ssize_t n = ::write(out, data, size);
                             if (n < 0 && errno == EINTR)
                                 continue;
                             if (n <= 0)
                                 return false;
                             data += n;
                             size -= size_t(n);
                         }
                         return true;
                     }) &&
                     ::fsync(out) == 0;
            target.Reset();
            // link refuses an existing name, so a file that appeared meanwhile stays.
            copied = copied && ::link(temp.c_str(), to.c_str()) == 0;
            ::unlink(temp.c_str());
        }
    }
    return copied;
}

// Removes the original after a copy; when that fails the copy made without replacing goes again.
bool RemoveOriginal(const std::string& from, const std::string& to, bool replace)
{
    if (::unlink(from.c_str()) == 0)
        return true;
    // With replace the copy stays, so both files remain: the earlier target has already been
    // overwritten and removing the copy would not bring it back.
    if (!replace)
        ::unlink(to.c_str());
    return false;
}

} // namespace

std::string FoldersMissingText()
{
    return "Cannot find the old ZDF folder.";
}

std::string SkippedText()
{
    return "Conversion canceled.";
}

std::string AllCanceledText()
{
    return "All conversions canceled.";
}

std::string MoveFailedText(const std::string& from, const std::string& to)
{
    return "Cannot copy " + Quoted(from) + " to " + Quoted(to) + ".";
}

std::string LoadFailedText(const std::string& oldPath)
{
    return "The file selected " + Quoted(FileNameOf(oldPath)) + " can not be converted.";
}

// Takes the old file's path although it was the ".cal" that could not be written, so the message
// names the same file as the error entry.
std::string SaveFailedText(const std::string& oldPath)
{
    return "The file selected " + Quoted(FileNameOf(oldPath)) + " can not be saved.";
}

// "/a/b.zdf" with "Conversion canceled." gives "b.zdf :- Conversion canceled."
std::string ErrorLine(const std::string& path, const std::string& message)
{
    return FileNameOf(path) + " :- " + message;
}

std::string NoFilesText(const std::string& folder)
{
    return "No *.zdf files found in folder " + Quoted(folder);
}

std::string CalConvertHelpText(const std::string& programName)
{
    return "This version of " + programName +
           " uses a new format for calibration files incorporating new features. This wizard "
           "converts your existing .zdf calibrations to the new .cal format. All .zdf files in "
           "the conversion directory are upgraded and placed in the .cal files folder and a copy "
           "of each .zdf file is placed in the old .zdf files folder. You can change the default "
           "directories of both the .cal and old .zdf files folders by clicking the appropriate "
           "browse button. You can repeat the process for as many folders as you like simply by "
           "selecting another conversion directory and pressing the convert button.";
}

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Together with FileNameOf it splits a path without loss: "/a/b.zdf" gives "/a/" and "b.zdf". A
// path without a slash gives an empty folder, so names built from it stay relative.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool SamePathText(const std::string& a, const std::string& b)
{
    // The sizes must be compared first, since std::equal is given no end for b and would read past
    // a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

void FindOldCalibrations(std::vector<std::string>& list, const std::string& folder, bool recurse,
                         std::vector<std::string>* unreadable)
{
    // Folders still to search, the next one last; a tree of any depth needs no stack frames.
    std::vector<std::string> pending{WithSeparator(folder)};
    while (!pending.empty()) {
        const std::string current = std::move(pending.back());
        pending.pop_back();
        DIR* dir = ::opendir(current.c_str());
        if (!dir) {
            // The folder is reported without its ending slash. Either way the walk goes on with
            // the remaining folders.
            if (unreadable)
                unreadable->push_back(current.substr(0, current.size() - 1));
            continue;
        }
        std::vector<std::string> files;
        std::vector<std::string> folders;
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            // Without recurse, only names with the extension matter, which saves classifying the
            // rest. With recurse each entry must be classified, as a folder may have any name; one
            // called "x.zdf" is searched, not listed.
            const bool zdf = HasZdfExtension(name);
            if (!zdf && !recurse)
                continue;
            const EntryKind kind = KindOf(dir, *entry);
            if (kind == EntryKind::File && zdf)
                files.push_back(name);
            else if (kind == EntryKind::Folder && recurse)
                folders.push_back(name);
        }
        ::closedir(dir);
        // readdir promises no order, so files and folders are sorted to give the same list on each
        // run.
        std::sort(files.begin(), files.end(), NameBefore);
        std::sort(folders.begin(), folders.end(), NameBefore);
        for (const auto& name : files)
            list.push_back(current + name);
        // Pushed in reverse because pending is taken from its end: for "a" and "b", "b" goes in
        // first, then "a" is searched with all its sub-folders before "b".
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            pending.push_back(current + *it + "/");
    }
}

std::vector<std::string> ReadRecentFileList(bool& lastFound)
{
    lastFound = false;
    std::vector<std::string> list;
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    qyr::os::Registry* store = registry.Registry();
    if (!store)
        return list;
    if (auto last = store->ReadValue(KeyOf(RegLayout::Defaults), RegLayout::LastZDF);
        last && last->IsText()) {
        // Must stay the first entry: ConversionFlags recognizes the "LastZDF" file by its position
        // at the start of the list together with lastFound.
        list.push_back(last->AsText());
        lastFound = true;
    }
    const std::string reopen = KeyOf(RegLayout::Reopen);
    for (int n = 1; n <= RegLayout::ReopenCount; ++n) {
        const auto value = store->ReadValue(reopen, RegLayout::Reopen + std::to_string(n));
        // Absent numbers leave no gap, so a position in the list is not the number of the Reopen
        // value.
        if (value && value->IsText())
            list.push_back(value->AsText());
    }
    return list;
}

uint16_t ConversionFlags(const std::string& path, const std::vector<std::string>& recentList,
                         bool lastFound, uint16_t choices)
{
    constexpr uint16_t ChoiceBits = ConvertFlags::CalCurrent | ConvertFlags::CalCalibrations |
                                    ConvertFlags::CalUser | ConvertFlags::BackupCurrent |
                                    ConvertFlags::BackupOld | ConvertFlags::BackupUser;
    // The mask keeps callers from setting the recent-list bits through choices. With the default
    // choices 0x024 the word is 0x025, and a path found as "LastZDF" adds 0x080 and 0x100, giving
    // 0x1A5.
    uint16_t flags = ConvertFlags::RaiseErrors | (choices & ChoiceBits);
    const auto found =
        std::find_if(recentList.begin(), recentList.end(),
                     [&](const std::string& entry) { return SamePathText(entry, path); });
    // find_if stops at the first match, so a path that is both "LastZDF" and a Reopen value gets
    // both flags.
    if (found != recentList.end()) {
        flags |= ConvertFlags::InRecentList;
        if (found == recentList.begin() && lastFound)
            flags |= ConvertFlags::IsLastZdf;
    }
    return flags;
}

std::string MakeConvertedName(const std::string& oldPath, const model::CalibrationRef& calibration)
{
    std::string name = FileNameOf(oldPath);
    // Cuts at the last dot until none is left: "my.old.zdf" becomes "my.old", then "my".
    for (size_t dot = name.rfind('.'); dot != std::string::npos; dot = name.rfind('.'))
        name.erase(dot);
    const auto& header = calibration.Header();
    // The identity ends at the first zero byte, or at the end of the header when there is none.
    const auto end = std::find(header.begin(), header.end(), uint8_t(0));
    const std::string identity(header.begin(), end);
    const std::string type = identity.substr(0, 8);
    // The first 8 characters are the type and up to 5 more the version: "ABCDEFGH12345" turns
    // "/cars/my.old.zdf" into "/cars/my.ABCDEFGH.12345.cal". The size test matters because substr
    // throws when its start lies beyond the text.
    const std::string version = identity.size() > 8 ? identity.substr(8, 5) : std::string();
    // The identity comes from the file: it must not lead the name out of its folder.
    if (!qyr::model::IsSafeEcuTypeKey(type) || !qyr::model::IsSafeEcuTypeKey(version))
        throw TCalConvertError(ConvertFailure::LoadFailed, LoadFailedText(oldPath));
    return FolderOf(oldPath) + name + "." + type + "." + version + ".cal";
}

void UpdateRecentFileNames(const std::string& oldPath, const std::string& newPath, uint16_t flags)
{
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    qyr::os::Registry* store = registry.Registry();
    if (!store)
        return;
    const std::string reopen = KeyOf(RegLayout::Reopen);
    // Nothing is written unless the key, and below it the matching value, already exists, so this
    // never adds entries to the recent-file list.
    if (store->KeyExists(reopen)) {
        for (int n = 1; n <= RegLayout::ReopenCount; ++n) {
            const std::string name = RegLayout::Reopen + std::to_string(n);
            const auto value = store->ReadValue(reopen, name);
            if (value && value->IsText() && SamePathText(value->AsText(), oldPath)) {
                store->WriteValue(reopen, name, qyr::os::RegistryValue::Text(newPath));
                break;
            }
        }
    }
    const std::string defaults = KeyOf(RegLayout::Defaults);
    // The value is read again because the flag comes from a list read earlier; if it has gone
    // since, it is not created anew.
    if ((flags & ConvertFlags::IsLastZdf) && store->ReadValue(defaults, RegLayout::LastZDF))
        store->WriteValue(defaults, RegLayout::LastZDF, qyr::os::RegistryValue::Text(newPath));
}

bool MoveOldFile(const std::string& from, const std::string& to, bool replace)
{
    if (replace) {
        // On one file system rename replaces the target in a single step. Only EXDEV, a target on
        // another file system, leads to the copy; other errors fail at once.
        if (::rename(from.c_str(), to.c_str()) == 0)
            return true;
        return errno == EXDEV && CopyAcross(from, to, true) && RemoveOriginal(from, to, true);
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
        // A file system without the flag: a new link refuses an existing name just the same.
        if (::link(from.c_str(), to.c_str()) == 0)
            return RemoveOriginal(from, to, false);
    }
    // errno here is from link if that was tried, otherwise from renameat2, so a file system that
    // lacks the flag can still lead to the copy. An existing target gives EEXIST and ends in
    // false.
    return errno == EXDEV && CopyAcross(from, to, false) && RemoveOriginal(from, to, false);
}

namespace {

// What a batch keeps from one file to the next: the definition of the ECU type and version
// loaded last stays in the current slot, so the next file of that identity is read into it
// instead of reading and parsing the definition again.
struct KeptDefinition
{
    // False from the start of a full load until it succeeds; meanwhile identity is not used.
    bool loaded = false;
    // 13 bytes: the 8 of the type and the 5 of the version, as MakeConvertedName divides them.
    std::array<uint8_t, 13> identity{};
};

// Loads the old file into the current slots, into the kept definition when there is one of
// the same identity.
void LoadOldFile(const std::string& oldPath, const qyr::model::CalibrationRef& calibration,
                 KeptDefinition* kept)
{
    using namespace qyr::model::CalLoadFlags;
    if (kept && kept->loaded) {
        if (qyr::model::LoadCalibrationFile(oldPath, KeepDefinition | Silent, kept->identity)) {
            // As a load into a new definition sets it: the save and the name read it.
            calibration.SetHeader(qyr::model::LoadedHeader());
            return;
        }
        // Another identity (or a file that does not load, which the full load reports).
    }
    // Cleared before the slots are emptied, so that if the load below throws, the next file does
    // not rely on a definition that is gone.
    if (kept)
        kept->loaded = false;
    qyr::model::FreeCalibrationSlot(Current | Silent);
    qyr::model::FreeDefinitionSlot(Current | Silent);
    if (!qyr::model::LoadCalibrationFile(oldPath, Current | Silent))
        throw TCalConvertError(ConvertFailure::LoadFailed, LoadFailedText(oldPath));
    if (kept) {
        const auto& header = calibration.Header();
        // Taken only after a successful full load, when the header describes the definition now in
        // the slot.
        std::copy_n(header.begin(), kept->identity.size(), kept->identity.begin());
        kept->loaded = true;
    }
}

// The slots are empty again however the file or the batch ends; the loader empties them
// itself on failure.
struct SlotsGuard
{
    ~SlotsGuard()
    {
        using namespace qyr::model::CalLoadFlags;
        qyr::model::FreeCalibrationSlot(Current | Silent);
        qyr::model::FreeDefinitionSlot(Current | Silent);
    }
};

void ConvertOne(ConvertHost& host, const qyr::model::CalibrationRef& calibration,
                const std::string& oldPath, uint16_t flags, bool firstOfBatch, KeptDefinition* kept)
{

    if (firstOfBatch) {
        CalOverwriteAll = false;
        BackupOverwriteAll = false;
    }

    std::string backupFolder;
    std::string calFolder;
    {
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        const bool haveBackup = ReadDirText(registry.Registry(), DirZdfFiles, backupFolder);
        const bool haveCal = ReadDirText(registry.Registry(), RegLayout::DirCal, calFolder);
        // Both values are required for every file, even when the flags send neither file to those
        // folders.
        if (!haveBackup || !haveCal)
            throw TCalConvertError(ConvertFailure::FoldersMissing, FoldersMissingText());
    }

    // Where the old file goes. It is moved last, once its ".cal" is written, so a file that
    // was not converted stays where the user keeps it.
    bool move = !(flags & ConvertFlags::BackupCurrent);
    bool replaceBackup = false;
    std::string backupPath = oldPath;
    if (move) {
        backupPath = WithSeparator(backupFolder) + FileNameOf(oldPath);
        // The old file already lies in the backup folder, so there is nothing to move and no
        // question to ask.
        if (SameFile(oldPath, backupPath)) {
            move = false;
        } else if (Exists(backupPath)) {
            replaceBackup = BackupOverwriteAll;
            if (!BackupOverwriteAll) {
                // Asked before the load, so Skip or Cancel here costs no parsing and leaves all
                // files as they were. The host may change backupPath through the reference.
                switch (host.AskOverwrite(true, backupPath)) {
                case OverwriteAnswer::SaveOverAll:
                    BackupOverwriteAll = true;
                    [[fallthrough]];
                case OverwriteAnswer::SaveOver:
                    replaceBackup = true;
                    break;
                // The new name is checked again: the old file itself means no move, and another
                // existing file fails here before anything is converted. replaceBackup stays
                // false, so a file that appears under that name later is not replaced either.
                case OverwriteAnswer::Rename:
                    if (SameFile(oldPath, backupPath))
                        move = false;
                    else if (Exists(backupPath))
                        throw TCalConvertError(ConvertFailure::MoveFailed,
                                               MoveFailedText(oldPath, backupPath));
                    break;
                case OverwriteAnswer::Skip:
                    throw TCalConvertError(ConvertFailure::Skipped, SkippedText());
                case OverwriteAnswer::Cancel:
                    throw TCalConvertError(ConvertFailure::AllCanceled, AllCanceledText());
                }
            }
        }
    }

    LoadOldFile(oldPath, calibration, kept);
    // The load has applied the user's scalar settings already, so the saved file carries them.
    std::string newPath = MakeConvertedName(oldPath, calibration);

    if (!(flags & ConvertFlags::CalCurrent)) {
        // The name is settled in order: CalCurrent, then CalCalibrations, otherwise the Dir "Cal"
        // folder, so CalUser needs no test of its own. The host's folder already ends with a
        // slash.
        const std::string folder = (flags & ConvertFlags::CalCalibrations)
                                       ? host.CalibrationsFolder()
                                       : WithSeparator(calFolder);
        newPath = folder + FileNameOf(newPath);
        if (Exists(newPath) && !CalOverwriteAll) {
            switch (host.AskOverwrite(false, newPath)) {
            case OverwriteAnswer::SaveOverAll:
                CalOverwriteAll = true;
                break;
            case OverwriteAnswer::SaveOver:
            // newPath already holds the name to write: the existing one for SaveOver, the host's
            // choice for Rename.
            case OverwriteAnswer::Rename:
                break;
            case OverwriteAnswer::Skip:
                throw TCalConvertError(ConvertFailure::Skipped, SkippedText());
            case OverwriteAnswer::Cancel:
                throw TCalConvertError(ConvertFailure::AllCanceled, AllCanceledText());
            }
        }
    }

    if (!qyr::model::SaveCalibrationFile(newPath))
        throw TCalConvertError(ConvertFailure::SaveFailed, SaveFailedText(oldPath));
    // The ".cal" exists by now, so the entries may point to it. If the move below fails, the error
    // is reported but the ".cal" and the repointed entries stay.
    if (flags & (ConvertFlags::InRecentList | ConvertFlags::IsLastZdf))
        UpdateRecentFileNames(oldPath, newPath, flags);
    if (move && !MoveOldFile(oldPath, backupPath, replaceBackup))
        throw TCalConvertError(ConvertFailure::MoveFailed, MoveFailedText(oldPath, backupPath));
}

} // namespace

void ConvertOldCalibration(ConvertHost& host, const qyr::model::CalibrationRef& calibration,
                           const std::string& oldPath, uint16_t flags, bool firstOfBatch)
{
    // Declared before the conversion so that the slots are emptied on a throw too. Passing no kept
    // definition makes this a full load each time.
    SlotsGuard slots;
    ConvertOne(host, calibration, oldPath, flags, firstOfBatch, nullptr);
}

ConvertBatch::ConvertBatch(const ConvertBatchSettings& settings) : settings_(settings)
{
    settings_.folder = WithSeparator(settings_.folder);
    {
        // Must come before Run, because ConvertOne reads both folders back from the store for each
        // file.
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        registry.ReadWriteString(RegLayout::Dir, RegLayout::DirCal, true, &settings_.calFolderText);
        registry.ReadWriteString(RegLayout::Dir, DirZdfFiles, true, &settings_.backupFolderText);
    }
    recent_ = ReadRecentFileList(lastFound_);
    std::vector<std::string> unreadable;
    // The list is complete before any file is moved, so a file that the batch moves into a
    // searched sub-folder is not picked up a second time.
    FindOldCalibrations(files_, settings_.folder, settings_.recurse, &unreadable);
    for (const auto& folder : unreadable)
        errors_.push_back({folder, UnreadableFolderText});
}

void ConvertBatch::Run(ConvertHost& host, const qyr::model::CalibrationRef& calibration)
{
    // Once for the batch rather than once a file: the settings store's connection and its
    // write-back, the structured-file library (held loaded; each use only counts it) and the
    // definition of each ECU type and version.
    qyr::model::RegFuncBatch settings;
    qyr::os::DynamicLibrary library;
    library.Load("velmora"); // the name DLLInterface loads
    // Declared after settings and library, so it is destroyed before them and the slots are
    // emptied while both still exist.
    SlotsGuard slots;
    KeptDefinition kept;
    for (size_t i = 0; i < files_.size() && !canceled_; ++i) {
        const std::string& file = files_[i];
        const uint16_t flags = ConversionFlags(file, recent_, lastFound_, settings_.choices);
        try {
            ConvertOne(host, calibration, file, flags, i == 0, &kept);
        } catch (const TCalConvertError& error) {
            errors_.push_back({file, error.what()});
            // The canceled file also gets an error entry and its FileDone call; then the loop
            // condition ends the batch. Other failures leave this false and the next file follows.
            canceled_ = error.Failure == ConvertFailure::AllCanceled;
        } catch (const std::exception&) {
            errors_.push_back({file, ConvertFailedText});
        }
        // After the 1st, 11th, 21st ... file.
        host.FileDone(i, i % 10 == 0);
    }
}

} // namespace qyr::files
