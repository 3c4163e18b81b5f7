// Reading text the PC way, the same for files and for lines typed at the
// keyboard: lines end at LF, CR or CR LF; a line read into a short string is
// cut at 255 characters; numbers are whole decimal numbers separated by
// bytes 0 to 32.
#pragma once

#include <string>
#include <string_view>

namespace con {

// Where the bytes come from. -1 stands for the end of the input.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual int peek() = 0;  // the next byte, left in place
  virtual int get() = 0;   // the next byte, taken
};

// Up to 255 characters of the current line; the line end, and any
// characters past the 255th, stay for the next read.
std::string read_string(ByteSource& in);

// Takes everything up to and including the end of the current line.
void skip_line(ByteSource& in);

// A whole number: bytes 0 to 32 (and any byte of extra_separators) before it
// are skipped, across lines; it ends before the next such byte. The end of
// the input reads as 0. ok is false when the text is not a decimal whole
// number with an optional sign. Values beyond the range of long long are
// limited to it.
struct NumberRead {
  long long value = 0;
  bool ok = true;
};
NumberRead read_number(ByteSource& in, std::string_view extra_separators = {});

}  // namespace con
