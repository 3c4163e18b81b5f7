// Short strings and whole numbers as text, the forms every program shares.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace con {

// A short string holds at most 255 single-byte characters.
inline constexpr std::size_t short_string_max = 255;

// Cuts a text to a short string.
inline std::string short_string(std::string_view text) {
  return std::string(text.substr(0, short_string_max));
}

// Decimal, "-" before a negative number, right-aligned in width (never cut).
std::string number_text(long long value, int width = 0);

}  // namespace con
