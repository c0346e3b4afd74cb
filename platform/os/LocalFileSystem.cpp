#include "platform/os/LocalFileSystem.h"

#include <cstdint>
#include <sys/vfs.h>

namespace qyr::os {

namespace {

bool Local(const struct statfs& fs)
{
    switch (static_cast<uint32_t>(fs.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // XFS
    case 0x9123683E: // Btrfs
    case 0x01021994: // tmpfs
    case 0x858458F6: // ramfs
    case 0xF2F52010: // F2FS
    case 0x2FC12FC1: // ZFS
    case 0x3153464A: // JFS
    case 0x52654973: // ReiserFS
    case 0x3434:     // NILFS
    case 0xCA451A4E: // bcachefs
    case 0x4D44:     // FAT (a stick)
    case 0x2011BAB0: // exFAT
    case 0x5346544E: // NTFS
    case 0x7366746E: // NTFS (ntfs3)
    case 0x4244:     // HFS
    case 0x482B:     // HFS+
    case 0x9660:     // ISO 9660
    case 0x15013346: // UDF
    case 0x73717368: // SquashFS
    case 0xE0F5E1E2: // EROFS
        return true;
    default:
        return false;
    }
}

} // namespace

bool KnownLocalFileSystem(int fd)
{
    struct statfs fs;
    return fstatfs(fd, &fs) == 0 && Local(fs);
}

bool KnownLocalFileSystem(const std::string& path)
{
    struct statfs fs;
    return statfs(path.c_str(), &fs) == 0 && Local(fs);
}

} // namespace qyr::os
