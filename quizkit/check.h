// The check of a test file before a class takes it: the slips that quiz
// passes over without a word (a mark table that leaves points without a
// mark, a question that cannot be answered, a file saved in UTF-8), each
// with the line it stands on. The file is read by the quiz's own loader.
#pragma once

#include <string>
#include <vector>

#include "quiz/state.h"

namespace quizkit {

enum class Flaw {
  unreadable_mark,  // quiz would end with error 106
  bound_above_255,
  empty_mark_range,
  uncovered_points,     // they get mark 5
  overlapping_marks,    // the later line wins
  mark_out_of_reach,    // the whole range beyond the maximum
  mark_beyond_maximum,  // the range reaches past the maximum
  no_plus_line,
  no_questions,
  unclosed_question,
  answers_in_notes,
  no_answers,
  ignored_answers,
  points_not_a_number,
  no_points,
  empty_typed_answer,
  long_line,
  too_many_questions,
  utf8_file,
};

struct Problem {
  int line = 0;
  Flaw flaw{};
  std::string message;  // UTF-8
};

struct CheckResult {
  quiz::Quiz quiz;  // what quiz loads from the file, as far as it got
  bool loaded = false;
  std::vector<Problem> problems;  // in the order of their lines
};

// Checks the test file at path. Throws ReadFailure when it cannot be read
// at all; a mark line quiz would end on is a problem, not a failure.
CheckResult check_test(const std::string& path);

// The mark table as ranges: "1: 20–22, 2: 16–19, ..." (UTF-8).
std::string mark_table_text(const quiz::Quiz& quiz);

}  // namespace quizkit
