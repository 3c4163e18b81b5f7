// The pupil register and an answer sheet as the quiz reads them: the one
// reader of a register line's number, the results browser's reads, and a
// new pupil entered. The input holds the register, then (after a backslash
// and one more byte) the sheet; its last byte is the test's question count.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/io_error.h"
#include "console/text.h"
#include "console/text_file.h"
#include "fuzz/fuzz_support.h"
#include "quiz/register.h"
#include "quiz/state.h"

namespace {

void put(const std::string& name, const std::string& bytes) {
  fuzz::put_file(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string whole(const std::string& path) {
  con::TextFile file;
  file.open_read(path);
  std::string bytes;
  for (int b = file.get(); b >= 0; b = file.get()) bytes += static_cast<char>(b);
  file.close();
  return bytes;
}

// The register's lines as the quiz reads them.
std::vector<std::string> register_lines(const quiz::Quiz& quiz) {
  con::TextFile file;
  file.open_read(quiz.prefix + quiz::register_name);
  std::vector<std::string> lines;
  while (!file.eof()) lines.push_back(file.read_line());
  file.close();
  return lines;
}

// The number of a line told another way: its first word after bytes 0 to
// 32, a decimal number within 16 bits, with at most one sign.
std::optional<std::int16_t> expected_number(std::string_view line) {
  const auto separator = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  line.remove_prefix(
      static_cast<std::size_t>(std::find_if_not(line.begin(), line.end(), separator) - line.begin()));
  std::string_view word = line.substr(
      0, static_cast<std::size_t>(std::find_if(line.begin(), line.end(), separator) - line.begin()));
  if (word.starts_with('+')) {
    word.remove_prefix(1);
    if (word.starts_with('-')) return std::nullopt;
  }
  std::int16_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return value;
}

void read_numbers(const quiz::Quiz& quiz) {
  for (const std::string& line : register_lines(quiz)) {
    fuzz::require(quiz::pupil_number(line) == expected_number(line),
                  "a line's number read as its digits say");
  }
}

// What the browser reads of the register before it shows a page.
void read_register(const quiz::Quiz& quiz) {
  if (!quiz::has_pupils(quiz)) return;
  const int last = quiz::last_pupil(quiz);
  fuzz::require(last <= INT16_MAX, "pupil numbers are 16-bit");
  (void)quiz::in_register(quiz, last);
  (void)quiz::in_register(quiz, 1);
}

// What the browser reads of one pupil's sheet while reviewing it.
void read_sheet(const quiz::Quiz& quiz) {
  const std::string path = quiz.prefix + "1.tes";
  (void)quiz::sheet_points(path);
  con::TextFile sheet;
  sheet.open_read(path);
  fuzz::require(sheet.read_line().size() <= con::short_string_max, "the name is a short string");
  for (int q = 1; q <= quiz.question_count; ++q) {
    fuzz::require(quiz::recorded_answer(sheet, path).size() < con::short_string_max, "answers fit a line");
  }
  sheet.close();
}

// The register line by line, as quizkit lists the class.
void list_register(const quiz::Quiz& quiz) {
  bool more = false;
  const auto entries = quiz::read_register(quiz.prefix + quiz::register_name, 1000, more);
  fuzz::require(entries.size() <= 1000, "at most the lines asked for");
  for (const quiz::RegisterEntry& e : entries) {
    fuzz::require(e.name.size() <= con::short_string_max, "names are short strings");
  }
}

// One pupil's whole sheet, as quizkit lists it; its points as the browser
// shows them.
void read_whole_sheet(const quiz::Quiz& quiz) {
  const quiz::AnswerSheet sheet = quiz::read_sheet(quiz.prefix + "1.tes", quiz.question_count);
  fuzz::require(sheet.name.size() <= con::short_string_max, "the name is a short string");
  fuzz::require(sheet.answers.size() <= static_cast<std::size_t>(quiz.question_count),
                "answers kept per question");
  fuzz::require(static_cast<int>(sheet.answers.size()) <= sheet.answer_lines, "no answer without its line");
  fuzz::require(sheet.points.value_or(0) == quiz::sheet_points(quiz.prefix + "1.tes"), "the same points");
}

// A new pupil gets a number above every line's count and number, with a
// sheet of its own; the register only grows by the pupil's line, and the
// sheet there stays. When no number is left, nothing changes.
void enter_pupil(quiz::Quiz& quiz) {
  const std::string register_path = quiz.prefix + quiz::register_name;
  const std::string register_before = whole(register_path);
  const std::string sheet_before = whole(quiz.prefix + "1.tes");
  const std::vector<std::string> lines = register_lines(quiz);
  int floor = static_cast<int>(lines.size());
  for (const std::string& line : lines) floor = std::max<int>(floor, quiz::pupil_number(line).value_or(0));

  std::optional<std::int16_t> pupil;
  try {
    con::TextFile sheet;
    pupil = quiz::register_pupil(quiz, "Fuzz", sheet);
    sheet.close();
  } catch (const fuzz::RunError& e) {
    fuzz::require(e.number == con::failure::write_failure && floor >= quiz::highest_pupil_number,
                  "a pupil is refused only when the numbers have run out");
  }
  fuzz::require(whole(quiz.prefix + "1.tes") == sheet_before, "no sheet is replaced");
  if (!pupil) {
    fuzz::require(whole(register_path) == register_before, "a refused pupil writes nothing");
    return;
  }
  const std::string sheet = quiz.prefix + quiz::sheet_name(*pupil);
  fuzz::require(*pupil > floor && *pupil <= quiz::highest_pupil_number, "a number of its own");
  const std::string line = con::number_text(*pupil) + " Fuzz\n";
  const std::string after = whole(register_path);
  fuzz::require(after == register_before + line || after == register_before + "\n" + line,
                "the register grows by the pupil's line only");
  fuzz::require(whole(sheet).empty(), "a new, empty sheet");
  std::filesystem::remove(sheet);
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
  read_numbers(quiz);
  for (const auto& step : {read_register, read_sheet, list_register, read_whole_sheet}) {
    try {
      step(quiz);
    } catch (const fuzz::RunError& e) {
      fuzz::require(e.number == con::failure::invalid_numeric, "the browser's reads fail only with 106");
    }
  }
  enter_pupil(quiz);
  return 0;
}
