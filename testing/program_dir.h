// A fixture for end-to-end tests of the programs that keep files: a fresh
// folder for each test, its files written and read byte for byte, and the
// programs started in it on a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/pty_session.h"

namespace pty_test {

class ProgramDirTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("pcconsole_test"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void put(const std::string& name, const std::string& bytes) const { write_file(dir_ / name, bytes); }
  std::string get(const std::string& name) const { return read_file(dir_ / name); }
  bool has(const std::string& name) const { return std::filesystem::exists(dir_ / name); }

  // The program with its arguments, run in the test's folder.
  PtySession::Options options(const std::string& program, const std::vector<std::string>& args = {},
                              int rows = 25) const {
    PtySession::Options o;
    o.argv = {program};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.cwd = dir_.string();
    o.rows = rows;
    return o;
  }
  std::unique_ptr<PtySession> start(const std::string& program, const std::vector<std::string>& args = {},
                                    int rows = 25) const {
    return std::make_unique<PtySession>(options(program, args, rows));
  }

  std::filesystem::path dir_;
};

}  // namespace pty_test
