// Opening a file in a directory that other people can write to, such as a
// class's shared quiz directory: a name there may be a symbolic link to a
// file elsewhere, a FIFO that stops whoever opens it, or a device that
// never ends. Such a name is refused at once, never followed or waited on.
#pragma once

#include <sys/types.h>

#include <string>

namespace con {

// Opens path with flags (O_RDONLY, O_WRONLY or O_RDWR, and O_APPEND,
// O_CREAT, O_EXCL as wanted) without following a symbolic link as its last
// part and without waiting in the open, and keeps the descriptor only when
// it names a regular file; it then blocks as usual and is close-on-exec.
// -1 with errno set otherwise: EACCES when the name is not a regular file
// (a link, a FIFO, a device, a socket, a directory), else the open's error.
int open_regular(const std::string& path, int flags, mode_t mode = 0644);

// Whether path is a regular file, not a link to one, that can be read.
// Raises no error.
bool regular_file_exists(const std::string& path);

// Whether anything at all bears the name: a file of any kind, or a link,
// which is not followed.
bool name_taken(const std::string& path);

}  // namespace con
