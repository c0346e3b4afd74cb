/*
 * Turns typed characters into a fixed six-byte password and keeps it in an owner-only file. Padded
 * gives the bytes that Write stores, and Read starts from the same padding, so a caller gets six
 * bytes whether or not a file could be read. MoveFromStore also stores through Write, into the
 * path this object was built with.
 */
#include "calprog/files/EcuPasswordFile.h"

#include "calprog/model/RegFunc.h"
#include "platform/os/OwnerOnlyFile.h"
#include "platform/os/Registry.h"

#include <algorithm>

namespace qyr::files {

namespace {

constexpr char FileName[] = "ecu-password";

} // namespace

EcuPasswordFile::EcuPasswordFile() : path_(qyr::os::BesideSettingsStore(FileName))
{}

EcuPasswordFile::Password EcuPasswordFile::Padded(std::string_view typed)
{
    // "abc" gives 'a' 'b' 'c' 0x14 0x14 0x14, and "abcdefgh" gives "abcdef".
    Password password;
    password.fill(Padding);
    std::copy_n(typed.begin(), std::min(typed.size(), Length), password.begin());
    return password;
}

EcuPasswordFile::Password EcuPasswordFile::Read() const
{
    Password password;
    password.fill(Padding);
    // The copy relies on getting at most Length bytes; a shorter file leaves padding behind them.
    if (auto stored = qyr::os::ReadOwnerOnlyFile(path_, Length))
        std::copy(stored->begin(), stored->end(), password.begin());
    return password;
}

bool EcuPasswordFile::Write(std::string_view typed, std::string* error) const
{
    const Password password = Padded(typed);
    return qyr::os::WriteOwnerOnlyFile(path_, std::string_view(password.data(), password.size()),
                                       error);
}

bool EcuPasswordFile::MoveFromStore(qyr::os::Registry& registry) const
{
    const std::string defaults =
        std::string(qyr::model::BaseKey) + "\\" + qyr::model::RegLayout::Defaults;
    auto stored = registry.ReadValue(defaults, qyr::model::RegLayout::Password);
    if (!stored)
        return false;
    const std::string typed(stored->data.begin(), stored->data.end());
    if (!Write(std::string_view(typed).substr(0, std::min(typed.size(), Length))))
        return false;
    registry.DeleteValue(defaults, qyr::model::RegLayout::Password);
    return true;
}

} // namespace qyr::files
