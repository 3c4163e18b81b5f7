// quizkit's check and results, called as a library.
#include "pcweb/teacher/class_check.h"

#include <chrono>
#include <cstdio>

#include "console/safe_open.h"
#include "quizkit/class_results.h"
#include "quizkit/program.h"

namespace pcweb {

namespace {

const quizkit::OutputCharset& utf8() {
  static const quizkit::OutputCharset charset("UTF-8");
  return charset;
}

}  // namespace

void prepare_quiz_readers() { quizkit::catch_read_failures(); }

bool class_test_present(const std::filesystem::path& class_dir) {
  return con::regular_file_exists((class_dir / kClassTest).string());
}

TestCheck check_class_test(const std::filesystem::path& class_dir) {
  const quizkit::CheckOutput out = quizkit::check_output((class_dir / kClassTest).string(), utf8());
  TestCheck check;
  check.readable = out.result.has_value();
  check.problems = check.readable && out.status != quizkit::status_ok;
  check.text = out.errors + out.bytes;
  return check;
}

void log_test_check(const std::filesystem::path& class_dir) {
  const TestCheck check = check_class_test(class_dir);
  std::fprintf(stderr, "pcweb: the class's test %s:\n%s", (class_dir / kClassTest).c_str(),
               check.text.c_str());
  std::fflush(stderr);
}

ClassOutput class_file(const std::filesystem::path& class_dir, ClassFile file) {
  const quizkit::ClassView view = file == ClassFile::csv    ? quizkit::ClassView::csv
                                  : file == ClassFile::json ? quizkit::ClassView::json
                                                            : quizkit::ClassView::report;
  // A locked register is not waited for (the server has one thread): the
  // answer says so, and the teacher asks again.
  quizkit::Output out =
      quizkit::class_output(class_dir.string(), kClassTest, view, utf8(), std::chrono::milliseconds{0});
  return ClassOutput{out.status == quizkit::status_ok, std::move(out.bytes), std::move(out.errors)};
}

}  // namespace pcweb
