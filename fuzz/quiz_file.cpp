// The quiz's test file reader: the input is a whole test file, loaded and
// then read question by question as a test run does.
#include "quiz/quiz_file.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "console/io_error.h"
#include "console/text.h"
#include "fuzz/fuzz_support.h"
#include "quiz/state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Has to run before the first input: the test below tells a rejected file from a crash by
  // catching run errors as fuzz::RunError.
  fuzz::catch_run_errors();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::put_file("kvizuj.cfg", data, size);
  quiz::Quiz quiz;
  quiz.prefix = fuzz::scratch_dir();
  try {
    quiz::load_test(quiz);
  } catch (const fuzz::RunError& e) {
    fuzz::require(e.number == con::failure::invalid_numeric, "load_test fails only with 106");
    // Error 106 is an accepted end for a malformed file; the quiz may be half filled then, so none
    // of the checks below run on it.
    return 0;
  }
  // An upper bound, since a '+' inside a text counts too: "a+b" and a lone "+" line give 2.
  const auto plus_lines = std::count(data, data + size, '+');
  fuzz::require(quiz.question_count >= 0 && quiz.question_count <= plus_lines, "question count");
  fuzz::require(quiz.title1.size() <= con::short_string_max && quiz.title2.size() <= con::short_string_max,
                "titles are short strings");
  const int mark = quiz::mark_for(quiz, quiz.maximum_total);
  fuzz::require(mark >= 1 && mark <= 5, "a mark from 1 to 5");

  for (int q = 1; q <= quiz.question_count; ++q) {
    // Outside the try block, so a run error while reading a question of a loaded test escapes and
    // stops the fuzzer.
    const quiz::Question question = quiz::read_question(quiz, q, [](const std::string& line) {
      fuzz::require(line.size() <= con::short_string_max, "question lines are short strings");
    });
    fuzz::require(question.answer_count >= 0 && question.answer_count <= quiz::max_answers, "answer count");
    for (const std::string& answer : question.answers) {
      fuzz::require(answer.size() <= con::short_string_max, "answers are short strings");
    }
  }
  return 0;
}
