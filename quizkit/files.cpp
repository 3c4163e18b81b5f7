// Reading and writing whole files without following links.
#include "quizkit/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "console/safe_open.h"

namespace quizkit {

// When the file cannot be opened, bytes keeps its old contents; when a later read fails, it holds
// the part read so far.
int read_regular_file(const std::string& path, std::string& bytes) {
  const int fd = con::open_regular(path, O_RDONLY);
  if (fd < 0) return errno;
  bytes.clear();
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may set errno anew.
      const int error = errno;
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return 0;
}

int write_regular_file(const std::string& path, std::string_view bytes) {
  // Emptied only once it is known to be a regular file of its own name.
  const int fd = con::open_regular(path, O_WRONLY | O_CREAT, 0644);
  if (fd < 0) return errno;
  int error = 0;
  if (::ftruncate(fd, 0) != 0 || !write_all(fd, bytes)) error = errno;
  // The first error is the one returned; a failing close counts only when nothing failed before
  // it, and an interrupted one not at all.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

// write may take only part of the bytes: after 4 of 10, the loop goes on with the other 6. On
// failure errno tells the reason, and write_regular_file reads it.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so one is supplied for the caller.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string errno_text(int error) {
  switch (error) {
    case ENOENT: return "súbor neexistuje";
    case EACCES:
    case EPERM:
      return "nedá sa otvoriť: nie je to obyčajný súbor (ale odkaz, priečinok, FIFO), alebo chýba právo";
    case ENOSPC: return "disk je plný";
    default: return std::strerror(error);
  }
}

ScratchDir::ScratchDir(std::string_view prefix) {
  // An unset, empty or relative TMPDIR leaves base_ at /tmp.
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] == '/') base_ = tmp;
  std::string pattern = base_ + "/" + std::string(prefix) + "-XXXXXX";
  // mkdtemp puts the real name over the X's in place, so it needs a writable string, and pattern
  // then holds the folder's path.
  if (mkdtemp(pattern.data()) != nullptr) {
    path_ = std::move(pattern);
  } else {
    error_ = errno;
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The overload with an error_code does not throw for a file that cannot be removed, as a
  // destructor must not.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace quizkit
