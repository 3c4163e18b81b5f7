// The console in a real pseudo-terminal: every end puts the terminal back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/files.h"
#include "testing/pty_session.h"

namespace {

using pty_test::PtySession;

// Puts the probe's path first and args after it, so args[0] is what the probe reads as its mode:
// {"error", missing} runs it in the mode that opens a file.
PtySession::Options probe(std::vector<std::string> args) {
  PtySession::Options o;
  o.argv = {CONSOLE_PROBE_PATH};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  return o;
}

// Looks among the sequences the session kept as unrecognised. The text must match whole and
// without its leading ESC [, so "8;50;80t" is not taken for "8;25;80t".
bool has_csi(const PtySession& s, const std::string& csi) {
  const auto& all = s.unrecognised_csi();
  return std::find(all.begin(), all.end(), csi) != all.end();
}

TEST(ConsoleEndToEnd, AFileFailureEndsWithItsRuntimeErrorLine) {
  const std::string missing = (std::filesystem::temp_directory_path() / "no_such_file.txt").string();
  auto o = probe({"error", missing});
  o.wait_for_raw_mode = false;  // it may be over before a check could see raw mode
  PtySession s(o);
  // The exit status is the run-time error's own number, here 2.
  EXPECT_EQ(s.wait_exit(), 2);
  EXPECT_EQ(s.row_text(3), "before");
  // "before" leaves the cursor at column 7 of row 3, so the message has to begin a new line and
  // lands on row 4.
  EXPECT_EQ(s.row_text(4), "Runtime error 2: file not found: " + missing);
  EXPECT_TRUE(s.termios_restored());
  const std::string& out = s.raw_output();
  // Compares the last colour reset with the message's position. With no reset at all, rfind()
  // gives npos, the largest value, and the check fails too.
  EXPECT_LT(out.rfind("\x1b[0m"), out.find("Runtime error"))
      << "the message is in the terminal's own colours";
  EXPECT_EQ(s.last_sgr(), "0");
}

// The modes the probe switches on, and how each way of ending is made.
struct Ending {
  const char* name;
  std::function<void(PtySession&)> end;
  // What wait_exit() must give: 0 for the normal end, 128 plus the signal's number otherwise, such
  // as 143 for SIGTERM (15).
  int status;
};

TEST(ConsoleEndToEnd, EveryEndSwitchesTheModesOffAgain) {
  const Ending endings[] = {
      {"normal end", [](PtySession& s) { s.send("q"); }, 0},
      {"SIGTERM", [](PtySession& s) { s.kill(SIGTERM); }, 128 + SIGTERM},
      {"SIGHUP", [](PtySession& s) { s.kill(SIGHUP); }, 128 + SIGHUP},
      {"SIGINT", [](PtySession& s) { s.kill(SIGINT); }, 128 + SIGINT},
  };
  for (const auto& e : endings) {
    PtySession s(probe({"modes"}));
    // The probe writes "ready" after it has switched every mode on, so waiting for it keeps the
    // checks below from running too early.
    ASSERT_TRUE(s.wait_for_text(1, 1, "ready")) << e.name;
    EXPECT_EQ(s.mouse_mode(), pty_test::kMouseDrag) << e.name;
    EXPECT_FALSE(s.cursor_visible()) << e.name;
    EXPECT_TRUE(has_csi(s, "8;50;80t")) << e.name << ": a 25-row window is asked for 50 rows";
    // Output still on its way would change the screen after it is noted down, and the comparison
    // after the end would fail for no fault of the restore.
    ASSERT_TRUE(s.wait_until_idle());
    const std::string screen = s.screen_text();
    const auto cursor = s.cursor();

    e.end(s);
    EXPECT_EQ(s.wait_exit(), e.status) << e.name;
    EXPECT_TRUE(s.termios_restored()) << e.name;
    EXPECT_EQ(s.mouse_mode(), pty_test::kMouseNone) << e.name;
    EXPECT_TRUE(s.cursor_visible()) << e.name;
    EXPECT_TRUE(has_csi(s, "8;25;80t")) << e.name << ": the window is asked for its size back";
    EXPECT_TRUE(s.raw_output().ends_with("\x1b[0m")) << e.name << ": the terminal's own colours come last";
    EXPECT_EQ(s.screen_text(), screen) << e.name << ": the screen stays";
    EXPECT_EQ(s.cursor(), cursor) << e.name << ": the cursor stays";
  }
}

TEST(ConsoleEndToEnd, AWaitForInputEndsWhenTheWindowSizeChanges) {
  PtySession s(probe({"size"}));
  ASSERT_TRUE(s.wait_for_text(1, 1, "80 x 25")) << s.screen_text();
  // No key is typed here: the probe draws again because its wait returns. The whole row is
  // compared, so "60 x 20" also shows that nothing of the longer "100 x 30" is left.
  for (auto [cols, rows] : {std::pair{100, 30}, {60, 20}, {80, 50}}) {
    s.resize(cols, rows);
    const std::string size = std::to_string(cols) + " x " + std::to_string(rows);
    EXPECT_TRUE(s.wait_for([&] { return s.row_text(1) == size; })) << size << "\n" << s.screen_text();
  }
  s.send("q");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(ConsoleEndToEnd, TypedLinesAreEchoedAndNumbersChecked) {
  PtySession s(probe({"line"}));
  // DEL takes back the x, the Left key changes nothing, and byte A0 is shown as U+00E1, which
  // leaves three letters in the name.
  s.send("Jx\x7f\x1b[D\xa0n\r");
  ASSERT_TRUE(s.wait_for_text(1, 5, "[J\u00e1n]")) << s.screen_text();
  EXPECT_EQ(s.row_text(1), "Meno: J\u00e1n");
  // The empty line is passed over in the search for a number, then the x spoils 12. The name's
  // line ended on row 5, and the two Enters move the cursor from row 6 to row 8.
  s.send("\r  12x\r");
  EXPECT_EQ(s.wait_exit(), 106);
  EXPECT_EQ(s.row_text(8), "Runtime error 106: invalid numeric format");
  EXPECT_TRUE(s.termios_restored());
}

// Input that runs out (a closed terminal, or no terminal at all) ends the
// program as a hang-up would, instead of leaving it waiting for ever.
TEST(ConsoleEndToEnd, InputThatRunsOutEndsAsAHangUp) {
  const std::filesystem::path dir = pty_test::make_temp_dir("console_e2e");
  const std::filesystem::path out = dir / "out";
  // With exec the probe takes the shell's place, so the status below is the probe's own.
  const std::string command =
      "exec " + std::string(CONSOLE_PROBE_PATH) + " line </dev/null >" + out.string() + " 2>&1";
  const int status = std::system(command.c_str());
  // Either form of the end will do: killed by SIGHUP (1), or an exit with status 129.
  const bool hung_up = (WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) ||
                       (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGHUP);
  EXPECT_TRUE(hung_up) << "status " << status;
  const std::string written = pty_test::read_file(out);
  std::filesystem::remove_all(dir);
  // The prompt is out before the missing input is noticed, and the colour reset is sent although
  // the output is a file.
  EXPECT_TRUE(written.starts_with("\x1b[0;37;40m\x1b[2J\x1b[HMeno: ")) << written;
  EXPECT_TRUE(written.ends_with("\x1b[0m")) << written;
}

}  // namespace
