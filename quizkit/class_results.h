// A test and a class folder as the teacher's commands see them: the test
// with each of its questions, and every pupil of the register with the
// answers on their sheet, scored by the quiz's own rules. All reading goes
// through the quiz's readers; their run-time errors come here as
// ReadFailure, so that one bad file is reported, not the end of quizkit.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quiz/quiz_file.h"
#include "quiz/register.h"
#include "quiz/state.h"

namespace quizkit {

// A run-time error of a quiz reader: the failure number it would end with.
struct ReadFailure {
  int number;
};

// Makes the quiz's readers throw ReadFailure instead of ending the program.
void catch_read_failures();

// What a failure number means, for a message after the file's name.
std::string failure_text(int number);

struct TestQuestion {
  std::vector<std::string> text;  // its text lines as in the file (CP852)
  quiz::Question question;
  std::array<std::int16_t, quiz::max_answers + 1> points{};  // answers 1 to 4
  int best = 0;                                              // the answer worth most, 0 for none
  std::int16_t best_points = 0;                              // what a right answer earns
};

struct Test {
  std::string path;
  quiz::Quiz quiz;  // titles, mark table, question count and maximum as quiz loads them
  std::vector<TestQuestion> questions;
};

// The question's text lines as one paragraph, as quiz flows them (CP852).
std::string question_text(const TestQuestion& question);

// Loads the test at path as quiz does, then reads every question. Throws
// ReadFailure.
Test load_whole_test(const std::string& path);

// The points a recorded answer earns, and its form for a person: a choice
// as its letter, a typed answer as typed (both CP852).
std::int16_t points_for(Test& test, int q, const std::string& recorded);
std::string answer_label(const TestQuestion& question, const std::string& recorded);

enum class SheetState { complete, broken_off, missing, unreadable };

struct PupilAnswer {
  std::optional<std::string> recorded;  // as on the sheet (CP852); none when not answered
  std::int16_t points = 0;
};

struct PupilResult {
  int register_line = 0;
  std::int16_t number = 0;
  std::string name;  // from the register (CP852)
  SheetState state = SheetState::missing;
  int failure = 0;  // unreadable: the failure number
  // The answers' sum as the quiz scores them, for a complete sheet and for
  // one broken off; never the total the sheet claims.
  std::optional<std::int16_t> points;
  // Complete: the total on the sheet's last line as written. A hand-edited
  // sheet, or one from another version of the test, may claim a total its
  // answers do not earn.
  std::optional<std::int16_t> written_points;
  std::optional<int> mark;           // complete sheets only, for the recomputed points
  std::vector<PupilAnswer> answers;  // one per question of the test

  // The sheet claims a total its answers do not earn.
  bool total_differs() const { return written_points && points && *written_points != *points; }
};

struct ClassResults {
  Test test;
  std::vector<PupilResult> pupils;  // in the register's order
  std::vector<std::string> notes;   // lines skipped and the like, "FILE:LINE: ..." (UTF-8)
};

// Reads the class folder: the test file test_name in it, the register under
// a shared lock (waited on for lock_wait at most: a server that must not
// stall passes none), each pupil's sheet. Throws ReadFailure (with the file's
// path in failed_path) when the test or the register cannot be read; a
// sheet that cannot be read only marks its pupil.
ClassResults read_class(const std::string& dir, const std::string& test_name, std::string& failed_path,
                        std::chrono::milliseconds lock_wait = quiz::register_lock_wait);

}  // namespace quizkit
