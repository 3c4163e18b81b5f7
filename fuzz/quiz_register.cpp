// The results browser's reading of the pupil register and of an answer
// sheet. The input holds the register, then (after a backslash and one more
// byte) the sheet; its last byte is the test's question count.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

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

// What the browser reads of the register before it shows a page.
void read_register(const quiz::Quiz& quiz) {
  if (!quiz::has_pupils(quiz)) return;
  const int last = quiz::last_pupil(quiz);
  fuzz::require(last <= INT16_MAX, "pupil numbers are 16-bit");
  (void)quiz::in_register(quiz, last);
  (void)quiz::in_register(quiz, 1);
}

// What the browser reads of one pupil's sheet while reviewing it.
void read_sheet(const quiz::Quiz& quiz, const std::string& path) {
  (void)quiz::sheet_points(path);
  con::TextFile sheet;
  sheet.open_read(path);
  fuzz::require(sheet.read_line().size() <= con::short_string_max, "the name is a short string");
  for (int q = 1; q <= quiz.question_count; ++q) {
    fuzz::require(quiz::recorded_answer(sheet, path).size() < con::short_string_max, "answers fit a line");
  }
  sheet.close();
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
  for (const auto& step : {read_register, +[](const quiz::Quiz& q) { read_sheet(q, q.prefix + "1.tes"); }}) {
    try {
      step(quiz);
    } catch (const fuzz::RunError& e) {
      fuzz::require(e.number == con::failure::invalid_numeric, "the browser's reads fail only with 106");
    }
  }
  return 0;
}
