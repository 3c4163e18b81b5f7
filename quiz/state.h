// The quiz's program-wide state: one value that lives for the whole run and
// starts at zero, so a test can make a fresh one.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quiz {

// The points range that earns one mark, bounds included.
struct MarkRange {
  std::int16_t upper = 0;
  std::int16_t lower = 0;
};

struct Quiz {
  std::string prefix;                    // put in front of every data file name
  std::string test_file = "kvizuj.cfg";  // without the prefix
  std::string title1;
  std::string title2;
  std::array<MarkRange, 6> marks{};  // marks 1 to 5; [0] unused
  std::int16_t question_count = 0;
  std::int16_t maximum_total = 0;               // sum of each question's best points
  std::array<std::int16_t, 5> answer_points{};  // answers a to d as 1 to 4; [0] unused
  std::string pupil_name;
  std::uint8_t menu_key = 0;
  // Flow position of the text area: counter c, r is screen column c + 10,
  // row r + 10.
  std::int16_t column = 0;
  std::int16_t row = 0;
  // Set by a host that runs the quiz for a class (host.h): exam mode, and
  // the descriptor the events go to (-1: none).
  bool exam = false;
  int events_fd = -1;
};

}  // namespace quiz
