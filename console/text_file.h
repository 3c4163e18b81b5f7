// Text files the PC way. Every operation tests its outcome at once: a
// failure ends the program with the run-time error for it (io_error.h),
// unless the caller asks first (exists).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/text_reader.h"

namespace con {

class TextFile : public ByteSource {
 public:
  TextFile() = default;
  ~TextFile() override;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // The file can be opened for reading and is not a directory. Raises no
  // error.
  static bool exists(const std::string& name);

  void open_read(const std::string& name);  // missing: failure 2
  void create(const std::string& name);     // an existing file is emptied
  void append(const std::string& name);     // missing: failure 2
  // As open_read, for a file in a directory that others can write to: a
  // link, a FIFO, a device or a directory is failure 5, never followed or
  // waited on (safe_open.h).
  void open_read_regular(const std::string& name);
  // Takes over a file opened elsewhere (safe_open.h) under its name, for
  // the reads and writes below; close() closes it.
  void adopt(int fd, const std::string& name);
  void close();
  bool is_open() const { return fd_ >= 0; }

  bool eof();
  std::string read_string();  // up to 255 characters, the line end stays
  std::string read_line();    // the line cut at 255, its end taken
  long long read_number();    // not a number: failure 106; at the end: 0
  void skip_line();
  // The line the next byte read belongs to, counted from 1.
  int line_number() const { return line_; }

  // Writes are gathered and go out in large pieces: when 64 KiB have
  // gathered at a line end, at flush and at close. A failure to write ends
  // the program there (disk full: failure 101), so none is lost.
  void write(std::string_view text);
  void write_number(long long value, int width = 0);
  void write_line(std::string_view text = {});
  // What was written is handed to the system now: a line that must be on
  // disk at once, even if the program is ended before it closes the file.
  void flush();

  int peek() override;
  int get() override;

 private:
  void open(const std::string& name, int flags, bool writing);
  void fill();
  [[noreturn]] void fail(int system_errno, bool writing) const;
  void require_open() const;

  int fd_ = -1;
  std::string name_;
  std::vector<char> in_;
  std::size_t in_pos_ = 0;
  bool at_end_ = false;
  int line_ = 1;
  int last_ = -1;  // the byte read last, for CR LF
  std::string out_;
};

}  // namespace con
