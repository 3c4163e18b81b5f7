// quizkit's check of a test file: the input is a whole test file. The check
// reads it with quiz's loader and weighs each part; it must never fail on a
// file it could open, and what it reports must stand on lines of the file.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "quizkit/check.h"
#include "quizkit/class_results.h"
#include "quizkit/listing.h"
#include "quizkit/text.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quizkit::catch_read_failures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::put_file("kvizuj.cfg", data, size);
  const std::string path = fuzz::scratch_dir() + "kvizuj.cfg";
  const auto lines =
      static_cast<int>(std::count(data, data + size, '\n') + std::count(data, data + size, '\r')) + 1;
  try {
    const quizkit::CheckResult result = quizkit::check_test(path);
    for (const quizkit::Problem& p : result.problems) {
      fuzz::require(p.line >= 0 && p.line <= lines, "a problem stands on a line of the file");
      fuzz::require(!p.message.empty(), "a problem says what it is");
    }
    const quizkit::OutputCharset ascii("ANSI_X3.4-1968");
    const std::string listing = quizkit::check_listing(result, path, ascii);
    for (const char c : listing)
      fuzz::require(static_cast<unsigned char>(c) < 0x80, "ASCII for an ASCII terminal");
    if (!result.loaded) return 0;
    const quizkit::Test test = quizkit::load_whole_test(path);
    fuzz::require(test.questions.size() == static_cast<std::size_t>(test.quiz.question_count),
                  "every question read");
    (void)quizkit::test_listing(test, quizkit::OutputCharset("UTF-8"));
  } catch (const quizkit::ReadFailure&) {
    fuzz::require(false, "a test file that could be written is always read");
  }
  return 0;
}
