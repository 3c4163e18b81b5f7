// The socket's own words: the resize message a browser sends, and the
// close reason a program's end is sent with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pcweb {

struct WindowSize {
  int cols;
  int rows;
};

// Largest window a browser may ask for: a terminal larger than any screen.
constexpr int kMaxCols = 500;
constexpr int kMaxRows = 300;

// Whether a text message is a resize request ("resize COLS ROWS"); any
// other text message is typed text.
bool is_resize_message(std::string_view text);
// The size a resize request asks for; nothing when it is malformed or out
// of range (1 to kMaxCols columns, 1 to kMaxRows rows).
std::optional<WindowSize> parse_resize(std::string_view text);

// The close reason of a program's end: "exit N".
std::string exit_reason(int exit_code);

}  // namespace pcweb
