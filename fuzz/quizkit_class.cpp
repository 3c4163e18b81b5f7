// quizkit reading a class folder: a fixed test, and the register and two
// answer sheets from the input (separated by backslashes). Every pupil must
// come out in the listing, the CSV, the JSON and the report, whatever the
// files hold, with the points its answers earn, and the CSV with no control
// byte but the tab and CR LF at each row's end.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz/fuzz_support.h"
#include "quiz/quiz_file.h"
#include "quizkit/class_results.h"
#include "quizkit/listing.h"
#include "quizkit/report.h"
#include "quizkit/text.h"

namespace {

const std::string test_file =
    "T\nT\n1 7 7\n2 6 5\n3 4 3\n4 2 2\n5 1 0\n+\nQ\n-\n0 a\n3 b\n1 c\n+\nR\n-\n4 Dunaj\n+\n";

void put(const std::string& name, const std::string& bytes) {
  fuzz::put_file(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quizkit::catch_read_failures();
  put("kvizuj.cfg", test_file);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  put("ziaci.txt", input.ConsumeRandomLengthString());
  put("1.tes", input.ConsumeRandomLengthString());
  put("2.tes", input.ConsumeRemainingBytesAsString());
  std::string failed;
  quizkit::ClassResults results;
  try {
    results = quizkit::read_class(fuzz::scratch_dir(), "kvizuj.cfg", failed);
  } catch (const quizkit::ReadFailure&) {
    fuzz::require(false, "a class folder of regular files is always read");
  }
  for (const quizkit::PupilResult& p : results.pupils) {
    fuzz::require(p.answers.size() == results.test.questions.size(), "a place for every answer");
    fuzz::require(p.mark.has_value() == (p.state == quizkit::SheetState::complete),
                  "a mark for a finished test");
    if (p.state == quizkit::SheetState::complete || p.state == quizkit::SheetState::broken_off) {
      std::int16_t sum = 0;
      for (const quizkit::PupilAnswer& a : p.answers) sum = quiz::add_points(sum, a.recorded ? a.points : 0);
      fuzz::require(p.points == sum, "the points are the answers' sum");
    }
    fuzz::require(p.total_differs() == (p.written_points && *p.written_points != *p.points),
                  "a differing written total is flagged");
  }
  const auto pupils = nlohmann::json::parse(quizkit::results_json(results));
  fuzz::require(pupils.size() == results.pupils.size(), "an object per pupil");
  const std::string csv = quizkit::results_csv(results);
  std::size_t rows = 0;
  for (std::size_t i = 0; i < csv.size(); ++i) {
    const auto b = static_cast<unsigned char>(csv[i]);
    if (b == '\r') {
      fuzz::require(i + 1 < csv.size() && csv[i + 1] == '\n', "CR only before LF");
      ++rows;
      ++i;
      continue;
    }
    fuzz::require(b >= 0x20 || b == '\t', "no control byte in a CSV cell");
  }
  fuzz::require(rows == results.pupils.size() + 1, "a row per pupil and the header");
  (void)quizkit::results_listing(results, quizkit::OutputCharset("UTF-8"));
  (void)quizkit::report_html(results, quizkit::summarize(results), quizkit::OutputCharset("UTF-8"),
                             quizkit::LocalTime{2026, 12, 18, 8, 45});
  return 0;
}
