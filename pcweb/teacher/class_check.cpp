// quizkit's check and results, called as a library.
#include "pcweb/teacher/class_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "console/safe_open.h"
#include "quizkit/class_results.h"
#include "quizkit/program.h"

namespace pcweb {

namespace {

// Built on the first call and then shared: each caller gets a reference to the same object, which
// lives until the program ends.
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
  // An unreadable test leaves problems false, so readable has to be looked at first: false and
  // false means not read, true and false means no problems found.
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
  // The last branch takes whatever the three comparisons do not name, so a value added to
  // ClassFile would come out as the report until it gets its own branch.
  const quizkit::ClassView view = file == ClassFile::csv    ? quizkit::ClassView::csv
                                  : file == ClassFile::json ? quizkit::ClassView::json
                                  : file == ClassFile::xlsx ? quizkit::ClassView::xlsx
                                                            : quizkit::ClassView::report;
  // A locked register is not waited for (the server has one thread): the
  // answer says so, and the teacher asks again.
  quizkit::Output out =
      quizkit::class_output(class_dir.string(), kClassTest, view, utf8(), std::chrono::milliseconds{0});
  return ClassOutput{out.status == quizkit::status_ok, std::move(out.bytes), std::move(out.errors)};
}

namespace {

// The register, the test and the sheets ("12.tes"): what the results read.
bool result_file(std::string_view name) {
  if (name == "ziaci.txt" || name == kClassTest) return true;
  // The name must be longer than the ending: "1.tes" passes, a bare ".tes" does not. What stands
  // before the ending is not checked, so "x.tes" counts too.
  return name.size() > 4 && name.substr(name.size() - 4) == ".tes";
}

}  // namespace

// Empty both when the directory cannot be opened and when it holds no matching file, so an empty
// signature says nothing about whether two states are equal.
std::string class_signature(const std::filesystem::path& class_dir) {
  const int dir = open(class_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return {};
  DIR* listing = fdopendir(dir);
  if (listing == nullptr) {
    // fdopendir takes over the descriptor only when it succeeds; after a failure it must be closed
    // here, otherwise closedir below closes it.
    close(dir);
    return {};
  }
  std::vector<std::string> entries;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!result_file(name)) continue;
    struct stat st {};
    // The entry itself: a link is never followed from here.
    if (fstatat(dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // One entry reads like "12.tes:407:1530:1766043900.25": name, inode, size, seconds and
    // nanoseconds. The inode tells a file replaced by another of the same size and time.
    entries.push_back(std::string(name) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) +
                      ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
  }
  closedir(listing);
  // readdir promises no order; unsorted, an unchanged directory could give two different texts.
  std::sort(entries.begin(), entries.end());
  std::string signature;
  // A file name cannot contain "/", so the entries cannot run into one another.
  for (const std::string& e : entries) signature += e + "/";
  return signature;
}

}  // namespace pcweb
