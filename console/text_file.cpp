// Text files with the PC's operations and failure numbers.
#include "console/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "console/io_error.h"
#include "console/safe_open.h"
#include "console/text.h"

namespace con {

namespace {
constexpr std::size_t read_chunk = 64 * 1024;
constexpr std::size_t write_chunk = 64 * 1024;

int open_for_reading(const std::string& name) {
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}
}  // namespace

TextFile::~TextFile() {
  // A file still open at the end is closed quietly: the program is already
  // ending, perhaps because of an earlier failure.
  if (fd_ >= 0) {
    if (!out_.empty() && ::write(fd_, out_.data(), out_.size()) < 0) {
      // Nothing more can be done about it here.
    }
    ::close(fd_);
  }
}

bool TextFile::exists(const std::string& name) {
  const int fd = open_for_reading(name);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void TextFile::open(const std::string& name, int flags, bool writing) {
  if (fd_ >= 0) close();
  int fd;
  if (writing) {
    do {
      fd = ::open(name.c_str(), flags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
  } else {
    fd = open_for_reading(name);
  }
  if (fd < 0) {
    name_ = name;
    fail(errno, writing);
  }
  adopt(fd, name);
}

void TextFile::open_read(const std::string& name) { open(name, O_RDONLY, false); }
void TextFile::create(const std::string& name) { open(name, O_WRONLY | O_CREAT | O_TRUNC, true); }
void TextFile::append(const std::string& name) { open(name, O_WRONLY | O_APPEND, true); }

void TextFile::open_read_regular(const std::string& name) {
  const int fd = open_regular(name, O_RDONLY);
  if (fd < 0) {
    name_ = name;
    fail(errno, false);
  }
  adopt(fd, name);
}

void TextFile::adopt(int fd, const std::string& name) {
  if (fd_ >= 0) close();
  name_ = name;
  fd_ = fd;
  in_.clear();
  in_pos_ = 0;
  at_end_ = false;
  line_ = 1;
  last_ = -1;
  out_.clear();
}

void TextFile::close() {
  require_open();
  flush();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) fail(errno, true);
}

void TextFile::require_open() const {
  if (fd_ < 0) run_error(failure::file_not_open, "file not open", name_);
}

void TextFile::fail(int system_errno, bool writing) const {
  run_error(failure_number(system_errno, writing), {}, name_);
}

void TextFile::fill() {
  if (in_pos_ < in_.size() || at_end_) return;
  require_open();
  in_.resize(read_chunk);
  ssize_t n;
  do {
    n = ::read(fd_, in_.data(), in_.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) fail(errno, false);
  in_.resize(static_cast<std::size_t>(n));
  in_pos_ = 0;
  at_end_ = n == 0;
}

int TextFile::peek() {
  fill();
  return in_pos_ < in_.size() ? static_cast<unsigned char>(in_[in_pos_]) : -1;
}

int TextFile::get() {
  const int b = peek();
  if (b < 0) return b;
  ++in_pos_;
  // A line ends at LF, CR or CR LF: the LF of a CR LF is not a second end.
  if (b == '\n' ? last_ != '\r' : b == '\r') ++line_;
  last_ = b;
  return b;
}

bool TextFile::eof() { return peek() < 0; }

std::string TextFile::read_string() { return con::read_string(*this); }

std::string TextFile::read_line() {
  std::string s = con::read_string(*this);
  con::skip_line(*this);
  return s;
}

long long TextFile::read_number() {
  const NumberRead n = con::read_number(*this);
  if (!n.ok) run_error(failure::invalid_numeric, {}, name_);
  return n.value;
}

void TextFile::skip_line() { con::skip_line(*this); }

// The gathered text goes out whole at a line end, so that a program ended
// between two writes leaves complete lines; only a line longer than the
// piece goes out in parts.
void TextFile::write(std::string_view text) {
  require_open();
  out_.append(text);
  if (out_.size() >= 2 * write_chunk) flush();
}

void TextFile::write_number(long long value, int width) { write(number_text(value, width)); }

void TextFile::write_line(std::string_view text) {
  write(text);
  out_ += '\n';
  if (out_.size() >= write_chunk) flush();
}

void TextFile::flush() {
  require_open();
  std::size_t done = 0;
  while (done < out_.size()) {
    const ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out_.clear();
      fail(n < 0 ? errno : ENOSPC, true);
    }
    done += static_cast<std::size_t>(n);
  }
  out_.clear();
}

}  // namespace con
