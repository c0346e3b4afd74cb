/*
 * Keeps the user's folders and the series of log file names in the settings store. A folder kind
 * picks a table row with the value name and default subfolder; the default is stored when no path
 * is found, and the folder is created when asked for. The free functions work through the General
 * they are given, or a temporary one on null. Proposing a log name stores it as the point the next
 * proposal counts on from, and resolving the user's choice can restart that series under a new
 * name.
 */
#include "calprog/shell/General.h"

#include "calprog/shell/StartUp.h"

#include "calprog/model/ProgramServices.h"
#include "common/core/UserFolders.h"
#include "platform/os/DynamicLibrary.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace qyr::shell {

namespace {

namespace Layout = qyr::model::RegLayout;

struct FolderName
{
    const char* valueName;
    const char* subFolder;
};

// The row's index is the folder kind, so the order must stay as the callers' kind numbers expect:
// 4 is "Calibrations", 5 is "Log Files".
constexpr FolderName Folders[] = {
    {Layout::DirTemplate, "Templates"},   {Layout::DirDash, "Dashboards"},
    {Layout::DirFin, "FIN Files"},        {Layout::DirZin, "ZIN Files"},
    {Layout::DirCal, "Calibrations"},     {Layout::DirLog, "Log Files"},
    {Layout::DirExport, "Import-Export"},
};

const FolderName* FolderOf(int kind)
{
    if (kind < 0 || kind >= int(std::size(Folders)))
        return nullptr;
    return &Folders[kind];
}

std::string WithSeparator(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// The result of create_directories is not used, as it is false for a folder that already exists;
// the error code and the final check decide.
bool MakeFolder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return !error && std::filesystem::is_directory(folder, error);
}

std::chrono::year_month_day Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                       std::chrono::month(unsigned(local.tm_mon + 1)),
                                       std::chrono::day(unsigned(local.tm_mday))};
}

} // namespace

std::string FolderOfKind(General* folders, int kind)
{
    if (folders)
        return folders->GetFolder(kind);
    return General().GetFolder(kind);
}

void StoreFolderOfFile(General* folders, int kind, const std::string& file)
{
    const std::string folder = std::filesystem::path(file).parent_path().string();
    if (folders)
        folders->SetFolder(kind, folder);
    else
        General().SetFolder(kind, folder);
}

// Day, month and two-digit year: 7 March 2024 gives "070324".
std::string DateBaseName(std::chrono::year_month_day day)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02u%02u%02d", unsigned(day.day()), unsigned(day.month()),
                  int(day.year()) % 100);
    return text;
}

std::string SeriesSuffix(int n)
{
    if (n < 10)
        return "_00" + std::to_string(n);
    if (n < 100)
        return "_0" + std::to_string(n);
    return "_" + std::to_string(n);
}

// The number after digits: "007" gives 8. Empty text or a character that is no digit gives 0,
// which starts a series at "_000".
int NextInSeries(const std::string& digits)
{
    if (digits.empty())
        return 0;
    int n = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return 0;
        n = n * 10 + (c - '0');
    }
    return n + 1;
}

General::General()
    : General(ProgramDirectoryFrom(std::getenv("QYR_PROGRAM_DIR"), qyr::os::ProgramFolder()))
{}

General::General(std::string programDirectory)
    : registry_(qyr::model::BaseKey), programDirectory_(std::move(programDirectory))
{}

std::string General::ProgramFolder() const
{
    return WithSeparator(programDirectory_);
}

const std::string& General::DefaultBase()
{
    if (defaultBase_.empty()) {
        defaultBase_ = core::WritableBase(programDirectory_, "QyrPro");
    }
    return defaultBase_;
}

std::string General::GetFolder(int kind)
{
    const FolderName* folder = FolderOf(kind);
    if (!folder)
        return ProgramFolder();
    std::string path;
    // With no stored path the default is built and stored, so later calls read it back: a base of
    // "/data" gives "/data/Log Files/" for kind 5.
    if (!registry_.ReadWriteString(Layout::Dir, folder->valueName, false, &path)) {
        path = WithSeparator(WithSeparator(DefaultBase()) + folder->subFolder);
        SetFolder(kind, path);
    }
    // Falls back for this call only; the stored path stays and is tried again next time.
    if (!MakeFolder(path))
        return ProgramFolder();
    return WithSeparator(path);
}

bool General::SetFolder(int kind, const std::string& path)
{
    const FolderName* folder = FolderOf(kind);
    if (!folder)
        return false;
    std::string stored = WithSeparator(path);
    return registry_.ReadWriteString(Layout::Dir, folder->valueName, true, &stored);
}

std::string General::ProposeLogFileName()
{
    return ProposeLogFileName(Today());
}

// Type 1 names logs by date, type 2 by the custom name; other types give an empty proposal. By
// date, "070324_004" is followed by "070324_005" on the same day and by "080324_000" on the next.
std::string General::ProposeLogFileName(std::chrono::year_month_day today)
{
    int type = 0;
    registry_.ReadWriteInteger(Layout::Logging, Layout::LNType, false, &type);
    std::string last;
    const bool hasLast = registry_.ReadWriteString(Layout::Logging, Layout::LastAFN, false, &last);
    std::string name;
    if (type == 1) {
        const std::string base = DateBaseName(today);
        int n = 0;
        if (hasLast && last.size() >= 6 && last.compare(0, 6, base) == 0)
            n = NextInSeries(last.size() > 7 ? last.substr(7, 3) : std::string());
        name = base + SeriesSuffix(n);
        // Stored as soon as it is proposed, so the next proposal moves on even if no log was
        // written.
        registry_.ReadWriteString(Layout::Logging, Layout::LastAFN, true, &name);
    } else if (type == 2) {
        std::string base;
        registry_.ReadWriteString(Layout::Logging, Layout::CustomFName, false, &base);
        if (base.empty()) {
            name = "No Custom Name Specified";
        } else {
            int n = 0;
            // Takes the last three characters, or fewer from a shorter name: "Run_012" leads to
            // 13. The base is not compared here; ResolveLogFileName restarts the count when the
            // name changes.
            if (!last.empty())
                n = NextInSeries(last.substr(last.size() - std::min<size_t>(3, last.size())));
            name = base + SeriesSuffix(n);
            registry_.ReadWriteString(Layout::Logging, Layout::LastAFN, true, &name);
        }
    }
    LogNameProposal = name;
    return name;
}

// Lets the user rename the custom series through the file dialog: with custom name "Run", choosing
// "/logs/Test.stf" stores "Test" and "Test_000" and returns "/logs/Test_000.stf". The next
// proposal is then "Test_001".
std::string General::ResolveLogFileName(const std::string& chosenPath)
{
    int type = 0;
    registry_.ReadWriteInteger(Layout::Logging, Layout::LNType, false, &type);
    std::string custom;
    registry_.ReadWriteString(Layout::Logging, Layout::CustomFName, false, &custom);
    std::string last;
    const bool hasLast = registry_.ReadWriteString(Layout::Logging, Layout::LastAFN, false, &last);
    // The length test also keeps the subtraction of the four extension characters below from
    // wrapping around.
    if (type != 2 || custom.empty() || !hasLast || chosenPath.size() < 4)
        return chosenPath;

    std::string path = chosenPath.substr(0, chosenPath.size() - 4);
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = path.substr(folder.size());
    if (name != custom) {
        std::string series = name + "_000";
        registry_.ReadWriteString(Layout::Logging, Layout::CustomFName, true, &name);
        registry_.ReadWriteString(Layout::Logging, Layout::LastAFN, true, &series);
        path = folder + series;
    }
    return path + ".stf";
}

} // namespace qyr::shell
