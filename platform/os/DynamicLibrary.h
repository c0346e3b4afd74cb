#pragma once

#include <string>
#include <string_view>

namespace qyr::os {

// A shared library loaded by the name the programs use ("Velmora", "Velmora.dll",
// "QYRCOMS.DLL"), looked up beside the running program first, then by the loader's
// search path. Released when the object dies.
class DynamicLibrary
{
public:
    DynamicLibrary() = default;
    explicit DynamicLibrary(std::string_view name) { Load(name); }
    ~DynamicLibrary() { Release(); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

    // "Velmora.dll" -> "libvelmora.so"; a name with a '/' is a path and stays as it is, and so
    // does a file name with its version ("libcurl.so.4").
    static std::string FileNameFor(std::string_view name);

    bool Load(std::string_view name);
    void Release();
    bool IsLoaded() const { return handle_ != nullptr; }

    // The address of an exported function or object, or nullptr with Error() set.
    void* Symbol(const char* name) const;
    template <typename Fn> Fn Function(const char* name) const
    {
        return reinterpret_cast<Fn>(Symbol(name));
    }

    // The reason of the last failure, as the loader gave it.
    const std::string& Error() const { return error_; }
    // The path the library was loaded from.
    const std::string& Path() const { return path_; }
    void* Handle() const { return handle_; }

private:
    void* handle_ = nullptr;
    std::string path_;
    mutable std::string error_;
};

// The folder of the running program, without a trailing '/'.
std::string ProgramFolder();

// A program's own folder (data folders, help, templates): the environment's value when set
// (QYR_PROGRAM_DIR), else the executable's folder; never with a trailing '/'. Libraries are
// always looked up beside the executable, whatever this says.
std::string ProgramDirectoryFrom(const char* environment, const std::string& executableFolder);

} // namespace qyr::os
