// The console's number and line reads, over bytes in memory. The input's
// first byte says how many of the next bytes are extra number separators;
// the rest is read by a mix of the three reads that its own bytes choose,
// each result checked against the rules the reads keep.
#include "console/text_reader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "console/text.h"
#include "fuzz/fuzz_support.h"

namespace {

class MemorySource : public con::ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  int peek() override { return pos_ < bytes_.size() ? static_cast<std::uint8_t>(bytes_[pos_]) : -1; }
  int get() override {
    const int b = peek();
    if (b >= 0) ++pos_;
    return b;
  }
  std::size_t pos() const { return pos_; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

bool separator(char c, std::string_view extra) {
  return static_cast<std::uint8_t>(c) <= 32 || extra.find(c) != std::string_view::npos;
}

// What a number read over exactly these bytes should give.
con::NumberRead expected_number(std::string_view bytes, std::string_view extra) {
  std::size_t i = 0;
  while (i < bytes.size() && separator(bytes[i], extra)) ++i;
  const std::string_view token = bytes.substr(i);
  if (token.empty()) return {};
  std::size_t digits_from = token[0] == '+' || token[0] == '-' ? 1 : 0;
  if (digits_from == token.size()) return {0, false};
  long double value = 0;
  for (std::size_t k = digits_from; k < token.size(); ++k) {
    if (token[k] < '0' || token[k] > '9') return {0, false};
    value = std::min<long double>(value * 10 + (token[k] - '0'), 1e30L);
  }
  constexpr long long limit = std::numeric_limits<long long>::max();
  const long long magnitude =
      value >= static_cast<long double>(limit) ? limit : static_cast<long long>(value);
  return {token[0] == '-' ? -magnitude : magnitude, true};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t extra_length = std::min<std::size_t>(data[0] % 4, size - 1);
  const std::string_view extra = all.substr(1, extra_length);
  const std::string_view text = all.substr(1 + extra_length);

  MemorySource in(text);
  for (std::size_t step = 0; in.peek() >= 0; ++step) {
    const std::size_t from = in.pos();
    const auto choice = static_cast<std::uint8_t>(text[(from + step) % text.size()]) % 3;
    if (choice == 0) {
      const std::string s = con::read_string(in);
      fuzz::require(s.size() <= con::short_string_max, "a line is cut at 255");
      fuzz::require(s.find_first_of("\r\n") == std::string::npos, "a line holds no line end");
      fuzz::require(s == text.substr(from, s.size()), "a line is the bytes as they stand");
      if (s.empty()) con::skip_line(in);  // at a line end: go past it, as every caller does
    } else if (choice == 1) {
      con::skip_line(in);
      const std::string_view taken = text.substr(from, in.pos() - from);
      const std::size_t end = taken.find_first_of("\r\n");
      const bool crlf = end != std::string_view::npos && taken.substr(end) == "\r\n";
      fuzz::require(end == std::string_view::npos ? in.peek() < 0 : taken.size() == end + (crlf ? 2 : 1),
                    "skip_line stops after the first line end");
    } else {
      const con::NumberRead n = con::read_number(in, extra);
      const con::NumberRead want = expected_number(text.substr(from, in.pos() - from), extra);
      fuzz::require(n.ok == want.ok && n.value == want.value, "a number reads as its digits say");
      fuzz::require(in.peek() < 0 || separator(static_cast<char>(in.peek()), extra),
                    "a number ends at a separator");
    }
    fuzz::require(in.pos() > from || in.peek() < 0, "every read makes progress");
  }
  return 0;
}
