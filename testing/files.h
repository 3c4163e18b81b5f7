// Files for tests: a fresh folder per test, and whole files as bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pty_test {

// A new, empty folder under the system's temporary folder, its name made
// from prefix. Throws std::runtime_error when it cannot be made.
std::filesystem::path make_temp_dir(std::string_view prefix);

// A file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Replaces a file's contents with bytes.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace pty_test
