// The resize message and the close reason of pcweb's socket.
#include "pcweb/sessions/protocol.h"

#include <charconv>

namespace pcweb {

namespace {

constexpr std::string_view kResize = "resize ";

// The whole text must be the number: "80x", "" and "-5" all fail. out may already be overwritten
// when the result is false, so callers use it only after true.
bool parse_number(std::string_view text, int high, int& out) {
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), out);
  return err == std::errc() && end == text.data() + text.size() && !text.empty() && text.front() != '-' &&
         out >= 1 && out <= high;
}

}  // namespace

// The blank belongs to the prefix: a bare "resize" counts as typed text. substr cuts short texts
// without throwing.
bool is_resize_message(std::string_view text) { return text.substr(0, kResize.size()) == kResize; }

std::optional<WindowSize> parse_resize(std::string_view text) {
  if (!is_resize_message(text)) return std::nullopt;
  text.remove_prefix(kResize.size());
  // Splits at the first blank only, so in "resize 80 25 1" the rows would be "25 1", which
  // parse_number refuses.
  const auto blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  WindowSize size{};
  if (!parse_number(text.substr(0, blank), kMaxCols, size.cols) ||
      !parse_number(text.substr(blank + 1), kMaxRows, size.rows)) {
    return std::nullopt;
  }
  return size;
}

std::string exit_reason(int exit_code) { return "exit " + std::to_string(exit_code); }

}  // namespace pcweb
