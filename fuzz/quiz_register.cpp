// The reading of the pupil register and of an answer sheet, as the results
// browser and quizkit do it. The input holds the register, then (after a
// backslash and one more byte) the sheet; its last byte is the test's
// question count.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "console/io_error.h"
#include "console/text.h"
#include "console/text_file.h"
#include "fuzz/fuzz_support.h"
#include "quiz/browser.h"
#include "quiz/register.h"
#include "quiz/state.h"

namespace {

void put(const std::string& name, const std::string& bytes) {
  fuzz::put_file(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// What the browser reads of the register before it shows a page.
void read_register(const quiz::Quiz& quiz) {
  if (!quiz::has_pupils(quiz)) return;
  const int last = quiz::last_pupil(quiz);
  fuzz::require(last <= INT16_MAX, "pupil numbers are 16-bit");
  (void)quiz::in_register(quiz, last);
  (void)quiz::in_register(quiz, 1);
}

// The register line by line, as quizkit lists the class.
void list_register(const quiz::Quiz& quiz) {
  bool more = false;
  const auto entries = quiz::read_register(quiz.prefix + quiz::register_name, 1000, more);
  fuzz::require(entries.size() <= 1000, "at most the lines asked for");
  for (const quiz::RegisterEntry& e : entries) {
    fuzz::require(e.name.size() <= con::short_string_max, "names are short strings");
    if (!e.number) continue;
    fuzz::require(*e.number >= 1, "pupil numbers from 1");
    const std::string line = con::number_text(*e.number) + " " + e.name;
    fuzz::require(quiz::pupil_number(line) == e.number, "a register line reads back as its number");
  }
}

// One pupil's whole sheet, as the browser reviews it and quizkit lists it.
void read_one_sheet(const quiz::Quiz& quiz, const std::string& path) {
  const quiz::AnswerSheet sheet = quiz::read_sheet(path, quiz.question_count);
  fuzz::require(sheet.name.size() <= con::short_string_max, "the name is a short string");
  fuzz::require(sheet.answers.size() <= static_cast<std::size_t>(quiz.question_count),
                "answers kept per question");
  fuzz::require(static_cast<int>(sheet.answers.size()) <= sheet.answer_lines, "no answer without its line");
  for (const std::string& answer : sheet.answers) {
    fuzz::require(answer.size() < con::short_string_max, "answers fit a line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::catch_run_errors();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  quiz::Quiz quiz;
  quiz.prefix = fuzz::scratch_dir();
  quiz.question_count = input.ConsumeIntegralInRange<std::int16_t>(0, 100);
  put(quiz::register_name, input.ConsumeRandomLengthString());
  put("1.tes", input.ConsumeRemainingBytesAsString());
  for (const auto& step :
       {read_register, list_register, +[](const quiz::Quiz& q) { read_one_sheet(q, q.prefix + "1.tes"); }}) {
    try {
      step(quiz);
    } catch (const fuzz::RunError& e) {
      fuzz::require(e.number == con::failure::invalid_numeric, "the browser's reads fail only with 106");
    }
  }
  return 0;
}
