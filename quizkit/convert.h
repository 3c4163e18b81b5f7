// A test file between UTF-8 (as a modern editor saves it) and CP852 (as
// quiz reads it). Nothing is converted halfway: a character that CP852
// lacks, or bytes that are not what the other side expects, are reported
// by line and the result is not used.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quizkit {

struct ConvertProblem {
  int line = 0;
  std::string message;  // UTF-8
};

struct Converted {
  std::string bytes;
  std::vector<ConvertProblem> problems;  // the result holds only when there are none
};

// The most problems listed one by one; the rest are counted.
inline constexpr std::size_t convert_problems_listed = 100;

// UTF-8 to CP852. A byte order mark at the start is dropped; bytes below
// 0x80 and line ends stay as they are.
Converted to_cp852(std::string_view utf8);

// CP852 to UTF-8. A file that already is UTF-8 is refused: it would come
// out with every accented letter doubled into two wrong ones.
Converted to_utf8(std::string_view cp852);

}  // namespace quizkit
