#pragma once
// FUSE file systems as the processes that serve them: a FUSE mount names in the mount table only
// what its daemon chose (fusefat says "fusefat"), so the image behind it is found among the files
// its daemon holds open.

#include <sys/stat.h>

namespace palisade {

// True when a process serving FUSE (one that holds /dev/fuse open) also holds `file` open: a
// regular file matched by device and inode, a block device by its device number. Processes whose
// open files cannot be read (other users', without root) are passed over.
[[nodiscard]] bool FuseDaemonHolds(const struct stat& file);

}  // namespace palisade
