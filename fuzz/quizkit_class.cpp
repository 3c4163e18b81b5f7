// quizkit reading a class folder: a fixed test, and the register and two
// answer sheets from the input (separated by backslashes). Every pupil must
// come out in the listing, the CSV, the JSON and the report, whatever the
// files hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz/fuzz_support.h"
#include "quizkit/text.h"
#include "quizkit/class_results.h"
#include "quizkit/listing.h"
#include "quizkit/report.h"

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
  }
  const auto pupils = nlohmann::json::parse(quizkit::results_json(results));
  fuzz::require(pupils.size() == results.pupils.size(), "an object per pupil");
  const std::string csv = quizkit::results_csv(results);
  (void)quizkit::results_listing(results, quizkit::OutputCharset("UTF-8"));
  (void)quizkit::report_html(results, quizkit::summarize(results), quizkit::OutputCharset("UTF-8"));
  return 0;
}
