// Opening files in a folder that others may write to: a symbolic link put
// in place of a file is not followed, and a FIFO or a device is never
// waited on or read from.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <string>

namespace con {

// The errno of open_regular for a file that is neither a regular file nor a
// folder (a FIFO, a device, a socket).
inline constexpr int not_a_regular_file = ENODEV;

// Opens path (flags as for open(2), O_RDONLY by default) without following
// a symbolic link in its last part and without blocking in the open, and
// keeps it only when it is a regular file. The descriptor is close-on-exec
// and blocking again. -1 with errno on failure: ELOOP for a link, EISDIR for
// a folder, not_a_regular_file for anything else that is not a file.
int open_regular(const std::string& path, int flags = 0, mode_t mode = 0644);

}  // namespace con
