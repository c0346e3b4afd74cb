#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qyr::os {
class Registry;
}

namespace qyr::files {

// The default ECU password, kept out of the settings store: a file "ecu-password" in the
// store's folder that only the user can read, so an exported settings subtree never carries
// it. It holds the six bytes the ECU takes: the typed characters, padded with 0x14.
class EcuPasswordFile
{
public:
    static constexpr size_t Length = 6;
    static constexpr char Padding = 0x14;
    using Password = std::array<char, Length>;

    // The file beside the settings store of Registry::DefaultPath().
    EcuPasswordFile();
    explicit EcuPasswordFile(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

    // The stored password; six padding bytes when there is none or when the file is not
    // safe to trust: a symbolic link, another user's file, not a plain file, or one that
    // anyone else may read or write.
    Password Read() const;
    // Stores typed characters (the first six), padded. The file is replaced through the
    // atomic save with mode 0600 whatever the file mask, never written in place.
    bool Write(std::string_view typed, std::string* error = nullptr) const;

    // The typed characters padded to six bytes.
    static Password Padded(std::string_view typed);

    // A "Password" value left in the store's Defaults key by earlier versions moves into the
    // file and is deleted from the store; it stays in the store when the file cannot be
    // written, so nothing is lost. True when a value was moved.
    bool MoveFromStore(qyr::os::Registry& registry) const;

private:
    std::string path_;
};

} // namespace qyr::files
