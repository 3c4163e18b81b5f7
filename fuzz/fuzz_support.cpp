// What the fuzz targets share: run-time errors caught instead of ending the
// process, and a private scratch folder.
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "console/io_error.h"

namespace fuzz {

// Run-time errors become RunError exceptions thrown from the hook, put_file creates the scratch
// folder on its first use, and a failed check, its own system calls included, aborts through
// require.
void catch_run_errors() {
  con::set_run_error_hook([](int number) { throw RunError{number}; });
}

const std::string& scratch_dir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/fuzz_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    // The exit handler captures nothing, so the path needs static storage; built before atexit is
    // called, it is destroyed only after the handler has run.
    static const std::string made = pattern;
    std::atexit([] { std::filesystem::remove_all(made); });
    return pattern + "/";
  }();
  return dir;
}

void put_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::string path = scratch_dir() + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  require(fd >= 0, "cannot create a scratch file");
  // A write may take fewer bytes than asked: if 4 of 10 go out, the next pass sends 6 from data +
  // 4.
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    require(n > 0, "cannot write a scratch file");
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

}  // namespace fuzz
