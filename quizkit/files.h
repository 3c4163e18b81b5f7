// Whole files in and out, the safe way (console/safe_open.h): never
// through a symbolic link, never a FIFO or a device.
#pragma once

#include <string>
#include <string_view>

namespace quizkit {

// The file's bytes into `bytes`; 0, or the errno of the failure.
int read_regular_file(const std::string& path, std::string& bytes);

// Replaces the file's contents with bytes, creating it when missing (a new
// file gets 0644 less the umask); 0, or the errno of the failure.
int write_regular_file(const std::string& path, std::string_view bytes);

// Writes all of bytes to a descriptor; false on failure.
bool write_all(int fd, std::string_view bytes);

// What an errno means, in Slovak, for a message after the file's name.
std::string errno_text(int error);

// A fresh folder only this process may enter (mkdtemp makes it 0700),
// PREFIX-XXXXXX in TMPDIR (an absolute one) or /tmp, removed with whatever
// is left in it.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view prefix);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& base() const { return base_; }
  const std::string& path() const { return path_; }  // empty when none was made
  int error() const { return error_; }               // mkdtemp's errno when none was

 private:
  std::string base_ = "/tmp";
  std::string path_;
  int error_ = 0;
};

}  // namespace quizkit
