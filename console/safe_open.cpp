// Opening files by name without following links or waiting on FIFOs.
#include "console/safe_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace con {

int open_regular(const std::string& path, int flags, mode_t mode) {
  // O_NONBLOCK: a FIFO without a writer, or a device, would stop the open
  // itself. O_NOCTTY: a terminal device never becomes ours.
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // ELOOP: a symbolic link; ENXIO: a FIFO without a reader, or a socket;
    // EWOULDBLOCK: a file someone holds a lease on.
    if (errno == ELOOP || errno == ENXIO || errno == ENODEV || errno == EISDIR || errno == EWOULDBLOCK)
      errno = EACCES;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool regular_file_exists(const std::string& path) {
  const int fd = open_regular(path, O_RDONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool name_taken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace con
