/*
 * Maps a program's name for a library to a Linux file name and loads it with dlopen, trying the
 * running program's folder before the loader's search path. Load drops the library held before, so
 * one object owns at most one handle, and Symbol resolves names against it. Failures are kept as
 * text in the error string rather than thrown.
 */
#include "platform/os/DynamicLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <utility>

namespace qyr::os {

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)),
      error_(std::move(other.error_))
{}

// Without the self check, Release would close the very handle about to be taken over.
DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other) {
        Release();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
    }
    return *this;
}

std::string DynamicLibrary::FileNameFor(std::string_view name)
{
    if (name.find('/') != std::string_view::npos)
        return std::string(name);
    std::string base(name);
    // Lowercased before the suffix tests, so "QYRCOMS.DLL" loses its ".dll" and becomes
    // "libqyrcoms.so". The unsigned char parameter matters because tolower is undefined for
    // negative values.
    std::transform(base.begin(), base.end(), base.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A file name with its version ("libcurl.so.4"), as a library of the system is loaded.
    if (base.starts_with("lib") && base.find(".so.") != std::string::npos)
        return base;
    if (base.size() > 4 && base.ends_with(".dll"))
        base.resize(base.size() - 4);
    if (base.ends_with(".so"))
        return base.starts_with("lib") ? base : "lib" + base;
    return "lib" + base + ".so";
}

std::string ProgramFolder()
{
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    std::string path(buffer, static_cast<size_t>(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string ProgramDirectoryFrom(const char* environment, const std::string& executableFolder)
{
    // An empty environment value counts as unset. The loop strips "/opt/app//" to "/opt/app" but
    // leaves a lone "/" alone.
    std::string folder = environment && *environment ? environment : executableFolder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

bool DynamicLibrary::Load(std::string_view name)
{
    Release();
    error_.clear();
    std::string file = FileNameFor(name);
    std::string candidates[2];
    int count = 0;
    if (file.find('/') == std::string::npos) {
        std::string beside = ProgramFolder() + "/" + file;
        if (access(beside.c_str(), F_OK) == 0)
            candidates[count++] = beside;
    }
    candidates[count++] = file;
    for (int i = 0; i < count; ++i) {
        dlerror();
        handle_ = dlopen(candidates[i].c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_) {
            path_ = candidates[i];
            return true;
        }
        const char* reason = dlerror();
        // When both candidates fail, the second overwrites the first one's reason.
        error_ = reason ? reason : "cannot load " + candidates[i];
    }
    return false;
}

// Addresses obtained from Symbol must not be used after this, since dlclose may unmap the library.
void DynamicLibrary::Release()
{
    if (handle_)
        dlclose(handle_);
    handle_ = nullptr;
    path_.clear();
}

void* DynamicLibrary::Symbol(const char* name) const
{
    if (!handle_) {
        error_ = "library not loaded";
        return nullptr;
    }
    // Clears any older loader error, so the reason read below belongs to this lookup.
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address) {
        const char* reason = dlerror();
        error_ = reason ? reason : std::string("undefined symbol: ") + name;
    }
    return address;
}

} // namespace qyr::os
