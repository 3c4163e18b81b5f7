// Fault tests run the programs in a fresh folder of their own, and check
// how each one ends.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "testing/program_dir.h"
#include "testing/pty_session.h"

namespace faults {

namespace fs = std::filesystem;
using pty_test::PtySession;

using FaultTest = pty_test::ProgramDirTest;

// The program has ended with `status`, with the terminal settings of its
// start back.
inline void expect_end(PtySession& s, int status) {
  EXPECT_EQ(s.wait_exit(), status) << s.screen_text();
  EXPECT_TRUE(s.termios_restored());
}

}  // namespace faults
