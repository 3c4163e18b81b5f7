// The teacher's tests' fixture: pcweb on a class directory of its own that
// holds the sample test, with the class code and the teacher's code, its
// TMPDIR a folder of its own too; both folders go with the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pcweb/tests/pcweb_process.h"
#include "pcweb/tests/quiz_test_file.h"
#include "testing/files.h"

namespace pcweb_test {

inline const std::string kClassCode = "1234";
inline const std::string kTeacherCode = "ucitel-77-tabula";
inline const std::string kBearer = "Authorization: Bearer " + kTeacherCode;

// Every value of an answer's header, one a line; empty when there is none.
inline std::string header(const HttpAnswer& a, const std::string& name) {
  std::string found;
  std::size_t at = 0;
  while ((at = a.head.find("\r\n" + name + ": ", at)) != std::string::npos) {
    const auto start = at + name.size() + 4;
    if (!found.empty()) found += "\n";
    found += a.head.substr(start, a.head.find("\r\n", start) - start);
    at = start;
  }
  return found;
}

// What a program (quizkit) writes on standard output, run with a UTF-8 locale.
inline std::string run_output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(("LC_ALL=C.UTF-8 " + command).c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

class ClassServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    class_dir_ = pty_test::make_temp_dir("pcweb_class");
    tmp_ = pty_test::make_temp_dir("pcweb_tmp");
    pty_test::write_file(class_dir_ / "kvizuj.cfg", kQuizTest);
  }
  void TearDown() override {
    server_.reset();
    std::filesystem::remove_all(class_dir_);
    std::filesystem::remove_all(tmp_);
  }

  // pcweb on the class directory with both codes, then args; tmpdir is its
  // TMPDIR (tmp_ when empty).
  PcwebProcess& start_server(std::vector<std::string> args = {}, const std::filesystem::path& tmpdir = {}) {
    args.insert(args.begin(),
                {"--class-dir", class_dir_.string(), "--code", kClassCode, "--teacher-code", kTeacherCode});
    server_ = std::make_unique<PcwebProcess>(
        args, std::vector<std::string>{"TMPDIR=" + (tmpdir.empty() ? tmp_ : tmpdir).string()});
    return *server_;
  }

  std::filesystem::path class_dir_, tmp_;
  std::unique_ptr<PcwebProcess> server_;
};

}  // namespace pcweb_test
