// Reading lines and whole numbers from any byte source.
#include "console/text_reader.h"

#include <limits>

#include "console/text.h"

namespace con {

namespace {

bool is_line_end(int b) { return b == '\n' || b == '\r'; }

bool is_separator(int b, std::string_view extra) {
  return (b >= 0 && b <= 32) || (b > 32 && extra.find(static_cast<char>(b)) != std::string_view::npos);
}

}  // namespace

std::string read_string(ByteSource& in) {
  std::string s;
  for (int b = in.peek(); b >= 0 && !is_line_end(b) && s.size() < short_string_max; b = in.peek()) {
    s += static_cast<char>(in.get());
  }
  return s;
}

void skip_line(ByteSource& in) {
  for (int b = in.get(); b >= 0; b = in.get()) {
    if (b == '\n') return;
    if (b == '\r') {
      if (in.peek() == '\n') in.get();
      return;
    }
  }
}

NumberRead read_number(ByteSource& in, std::string_view extra_separators) {
  while (in.peek() >= 0 && is_separator(in.peek(), extra_separators)) in.get();
  if (in.peek() < 0) return {};

  // The whole token is taken, even when it is not a number, so that a bad
  // token is consumed as one item. It is parsed as it streams by, so a
  // huge token costs no memory.
  constexpr long long limit = std::numeric_limits<long long>::max();
  long long magnitude = 0;
  bool negative = false;
  bool ok = true;
  std::size_t digits = 0;
  for (std::size_t i = 0; in.peek() >= 0 && !is_separator(in.peek(), extra_separators); ++i) {
    const int b = in.get();
    if (i == 0 && (b == '+' || b == '-')) {
      negative = b == '-';
    } else if (b >= '0' && b <= '9') {
      ++digits;
      const int d = b - '0';
      magnitude = magnitude > (limit - d) / 10 ? limit : magnitude * 10 + d;
    } else {
      ok = false;
    }
  }
  if (!ok || digits == 0) return {0, false};
  return {negative ? -magnitude : magnitude, true};
}

}  // namespace con
