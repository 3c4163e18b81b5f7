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

}  // namespace quizkit
