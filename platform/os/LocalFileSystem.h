#pragma once

#include <string>

namespace qyr::os {

// Whether the file system holding the open file fd is one whose writers are all programs of
// this machine, whose writes the system's file watch sees. Any other (NFS, SMB, FUSE, cluster
// file systems such as Lustre, GPFS, BeeGFS, OrangeFS, a virtual machine's shared folder, an
// overlay whose lower layer its host writes) is not known to be local.
bool KnownLocalFileSystem(int fd);
// The same for the file system holding path; false where it cannot be looked at.
bool KnownLocalFileSystem(const std::string& path);

} // namespace qyr::os
