// A fresh folder for each fault test, with its files read and written byte
// for byte, and the programs started in it on a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/pty_session.h"

namespace faults {

namespace fs = std::filesystem;
using pty_test::PtySession;

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = pty_test::make_temp_dir("faults"); }
  void TearDown() override { fs::remove_all(dir_); }

  void put(const std::string& name, const std::string& bytes) const {
    pty_test::write_file(dir_ / name, bytes);
  }
  std::string get(const std::string& name) const { return pty_test::read_file(dir_ / name); }

  std::unique_ptr<PtySession> start(const std::string& program, std::vector<std::string> args = {},
                                    int rows = 25) const {
    PtySession::Options o;
    o.argv = {program};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.cwd = dir_.string();
    o.rows = rows;
    return std::make_unique<PtySession>(o);
  }

  fs::path dir_;
};

// The program has ended with `status`, with the terminal settings of its
// start back.
inline void expect_end(PtySession& s, int status) {
  EXPECT_EQ(s.wait_exit(), status) << s.screen_text();
  EXPECT_TRUE(s.termios_restored());
}

}  // namespace faults
