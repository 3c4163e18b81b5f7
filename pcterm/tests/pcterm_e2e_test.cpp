// pcterm in a pseudo-terminal of the harness, which here reads UTF-8: what
// the user of a UTF-8 terminal sees and types.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/program_dir.h"
#include "testing/pty_session.h"

namespace {

namespace fs = std::filesystem;
using pty_test::PtySession;

// The terminal's character set, as pcterm learns it from the locale.
const std::vector<std::string> kUtf8Locale = {"LC_ALL=C.UTF-8"};

PtySession::Options through_pcterm(std::vector<std::string> program, int cols = 80, int rows = 25) {
  PtySession::Options o;
  o.argv = {PCTERM_PATH};
  o.argv.insert(o.argv.end(), program.begin(), program.end());
  o.cols = cols;
  o.rows = rows;
  o.env = kUtf8Locale;
  o.utf8_output = true;
  return o;
}

// pcterm started by a shell command line, which then shows its status.
PtySession::Options in_shell(const std::string& command) {
  PtySession::Options o;
  o.argv = {"/bin/sh", "-c", command + "; echo status $?"};
  o.env = kUtf8Locale;
  o.utf8_output = true;
  o.wait_for_raw_mode = false;
  return o;
}

bool shows(const PtySession& s, const std::string& text) {
  return s.screen_text().find(text) != std::string::npos;
}

bool key_lines_up(PtySession& s) { return s.row_text(26) == "ESC   - koniec"; }

TEST(Pcterm, ShowsTheScreenThePcWouldShow) {
  // chartable straight in the harness, whose own table shows CP852 as the
  // PC does, and through pcterm on a UTF-8 terminal.
  PtySession::Options direct;
  direct.argv = {CHARTABLE_PATH};
  direct.rows = 30;
  PtySession pc(direct);
  PtySession s(through_pcterm({CHARTABLE_PATH}, 80, 30));
  ASSERT_TRUE(pc.wait_for([&] { return key_lines_up(pc); })) << pc.screen_text();
  ASSERT_TRUE(s.wait_for([&] { return key_lines_up(s); })) << s.screen_text();
  EXPECT_EQ(s.text_at(41, 10, 8), "127 - \u2302 ");
  EXPECT_EQ(s.text_at(49, 19, 8), "218 - \u250c ");
  EXPECT_EQ(s.screen_text(), pc.screen_text());
  EXPECT_EQ(s.cursor(), pc.cursor());
  for (int row = 1; row <= 30; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const auto a = s.cell(col, row), b = pc.cell(col, row);
      ASSERT_TRUE(a.fg == b.fg && a.bg == b.bg && a.bold == b.bold) << col << "," << row;
    }
  }
  s.send(pty_test::keys::escape);
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(s.termios_restored());
}

TEST(Pcterm, EndsAsTheProgramEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> program;
    int signal;  // sent to pcterm once the program is up; 0 for none
    int status;
  };
  const std::string missing = (std::filesystem::temp_directory_path() / "pcterm_none.txt").string();
  const Case cases[] = {
      {"own status", {PROBE_PATH, "exit", "7"}, 0, 7},
      {"runtime error", {CONSOLE_PROBE_PATH, "error", missing}, 0, 2},
      {"SIGTERM", {CHARTABLE_PATH}, SIGTERM, 128 + SIGTERM},
      {"SIGHUP", {CHARTABLE_PATH}, SIGHUP, 128 + SIGHUP},
      {"SIGINT", {CHARTABLE_PATH}, SIGINT, 128 + SIGINT},
      {"SIGQUIT", {CHARTABLE_PATH}, SIGQUIT, 128 + SIGQUIT},
  };
  for (const Case& c : cases) {
    auto o = through_pcterm(c.program);
    o.wait_for_raw_mode = c.signal != 0;
    PtySession s(o);
    if (c.signal != 0) {
      ASSERT_TRUE(s.wait_for([&] { return s.row_text(24) == "ESC   - koniec"; })) << c.name;
      s.kill(c.signal);
    }
    EXPECT_EQ(s.wait_exit(), c.status) << c.name;
    EXPECT_TRUE(s.termios_restored()) << c.name;
  }
  // The run-time error line reaches the screen.
  auto o = through_pcterm({CONSOLE_PROBE_PATH, "error", missing});
  o.wait_for_raw_mode = false;  // it may be over before raw mode could be seen
  PtySession s(o);
  EXPECT_EQ(s.wait_exit(), 2);
  EXPECT_EQ(s.row_text(4), "Runtime error 2: file not found: " + missing);
}

TEST(Pcterm, TheEndOfInputHangsTheProgramUp) {
  PtySession s(in_shell(std::string(PCTERM_PATH) + " " + CHARTABLE_PATH + " </dev/null"));
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(s.wait_for([&] { return shows(s, "status 129"); })) << s.screen_text();
}

TEST(Pcterm, EndsWhenTheReaderOfItsOutputGoes) {
  // head takes 20 bytes and goes; pcterm hangs the program up and ends by
  // SIGPIPE, as cat itself would, also when the program ignores the hang-up.
  const std::string programs[] = {"cat", "sh -c 'trap \"\" HUP; cat'"};
  for (const std::string& program : programs) {
    PtySession s(in_shell("yes | { " + std::string(PCTERM_PATH) + " " + program +
                          "; echo \"pcterm $?\" >&2; } | head -c 20 >/dev/null"));
    EXPECT_EQ(s.wait_exit(), 0) << program;
    EXPECT_TRUE(s.wait_for([&] { return shows(s, "pcterm 141\nstatus 0"); })) << program << s.screen_text();
  }
}

// A program that leaves a process behind which ignores the hang-up and
// keeps writing to the terminal; the process shows its id ("leftover PID")
// and is killed when the test is done.
const std::string kLeftover =
    "trap '' HUP; sh -c 'trap \"\" HUP; echo leftover $$; i=0; "
    "while [ $i -lt 600 ]; do echo x; sleep 0.05; i=$((i+1)); done' & ";

// The number after "WORD " in what the program wrote, 0 if not there yet.
pid_t shown_pid(const PtySession& s, const std::string& word) {
  const std::string& output = s.raw_output();
  const auto at = output.find(word + " ");
  if (at == std::string::npos || output.find('\n', at) == std::string::npos) return 0;  // not whole yet
  return static_cast<pid_t>(std::strtol(output.c_str() + at + word.size(), nullptr, 10));
}

struct KillOnExit {
  pid_t pid = 0;
  ~KillOnExit() {
    if (pid > 0) ::kill(pid, SIGKILL);
  }
};

TEST(Pcterm, EndsSoonAfterTheProgramThoughALeftoverKeepsWriting) {
  auto o = through_pcterm({"/bin/sh", "-c", kLeftover + "exit 3"});
  o.wait_for_raw_mode = false;
  PtySession s(o);
  KillOnExit leftover;
  EXPECT_EQ(s.wait_exit(), 3);
  leftover.pid = shown_pid(s, "leftover");
  EXPECT_GT(leftover.pid, 0) << "what the terminal held is shown: " << s.screen_text();
  EXPECT_TRUE(s.termios_restored());
}

TEST(Pcterm, ASignalAfterTheProgramsEndEndsPcterm) {
  // pcterm is stopped while the program ends, so that the signal surely
  // comes after the end and before pcterm's bound for the leftover.
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    PtySession s(through_pcterm(
        {"/bin/sh", "-c",
         "trap 'exit 3' USR1; " + kLeftover + "echo program $$; while :; do sleep 0.05; done"}));
    KillOnExit leftover;
    ASSERT_TRUE(s.wait_for([&] { return shown_pid(s, "leftover") > 0 && shown_pid(s, "program") > 0; }))
        << s.screen_text();
    leftover.pid = shown_pid(s, "leftover");
    const pid_t program = shown_pid(s, "program");
    s.kill(SIGSTOP);
    ::kill(program, SIGUSR1);
    const auto ended = [program] {
      std::ifstream stat("/proc/" + std::to_string(program) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const auto name_end = text.rfind(')');
      return name_end == std::string::npos || text.substr(name_end + 2, 1) == "Z";
    };
    EXPECT_TRUE(s.wait_for(ended)) << "the program did not end";
    s.kill(sig);
    s.kill(SIGCONT);
    EXPECT_EQ(s.wait_exit(), 128 + sig) << sig;
    EXPECT_TRUE(s.termios_restored()) << sig;
  }
}

// Runs in a folder of its own.
class PctermInAFolder : public pty_test::ProgramDirTest {};

TEST_F(PctermInAFolder, PipedInputIsAllReadBeforeTheHangUp) {
  struct Case {
    const char* keys;  // for printf
    std::string program;
    const char* shown;  // on the screen at the end
  };
  const std::string poll = std::string(PROBE_PATH) + " poll 50";
  const Case cases[] = {
      // quiz without a test file waits for one key after its message: the
      // key piped in ends it with 0, as when it runs without pcterm.
      {"3", QUIZ_PATH, ""},
      // A last Esc is a key once the console's wait for the rest of a
      // sequence has passed (after other input, the longer wait): the
      // program ends by it, not by the hang-up.
      {"\\033", CHARTABLE_PATH, ""},
      {"\\033", MINEFIELD_PATH, ""},
      {"0\\n\\033", PLANTLIFE_PATH, ""},
      // A program that waits for input on a timer is hung up once its
      // wait has passed with nothing left to read.
      {"ab", poll, "read 2"},
  };
  for (const Case& c : cases) {
    auto o = in_shell("printf '" + std::string(c.keys) + "' | " + PCTERM_PATH + " " + c.program);
    o.cwd = dir_.string();
    PtySession s(o);
    EXPECT_EQ(s.wait_exit(), 0) << c.program;
    // The status as written, not as shown: it may follow the program's
    // last character on the last column.
    EXPECT_TRUE(s.wait_for([&] {
      return s.raw_output().find("status 0") != std::string::npos && shows(s, c.shown);
    })) << c.program
        << "\n"
        << s.screen_text();
  }
  {
    // Far more than the terminal holds, written once the program reads.
    const fs::path fifo = dir_ / "input";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PtySession s(in_shell(std::string(PCTERM_PATH) + " " + PROBE_PATH + " count <" + fifo.string()));
    const int in = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_TRUE(s.wait_for_text(1, 1, "ready")) << s.screen_text();
    const std::string bytes(200000, 'a');
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(in, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
    close(in);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_TRUE(s.wait_for([&] { return shows(s, "read 200000\nstatus 0"); })) << s.screen_text();
  }
}

TEST_F(PctermInAFolder, ACp852LocalePassesBytesUnchanged) {
  // sk_SK.IBM852, made for the test in its folder: LOCPATH names it.
  const std::string locales = (dir_ / "locales").string();
  fs::create_directory(locales);
  PtySession::Options make;
  make.argv = {"localedef", "-i", "sk_SK", "-f", "IBM852", locales + "/sk_SK.IBM852"};
  make.wait_for_raw_mode = false;
  ASSERT_EQ(PtySession(make).wait_exit(std::chrono::seconds(30)), 0);
  const std::vector<std::string> cp852_locale = {"LC_ALL=sk_SK.IBM852", "LOCPATH=" + locales};

  // The harness reads CP852 here, as a PC terminal would.
  PtySession::Options direct;
  direct.argv = {CHARTABLE_PATH};
  direct.rows = 30;
  PtySession pc(direct);
  auto o = through_pcterm({CHARTABLE_PATH}, 80, 30);
  o.env = cp852_locale;
  o.utf8_output = false;
  PtySession s(o);
  ASSERT_TRUE(pc.wait_for([&] { return key_lines_up(pc); })) << pc.screen_text();
  ASSERT_TRUE(s.wait_for([&] { return key_lines_up(s); })) << s.screen_text();
  EXPECT_EQ(s.raw_output(), pc.raw_output());
  s.send(pty_test::keys::escape);
  EXPECT_EQ(s.wait_exit(), 0);

  auto keys = through_pcterm({PROBE_PATH, "keys"});
  keys.env = cp852_locale;
  keys.utf8_output = false;
  PtySession typed(keys);
  ASSERT_TRUE(typed.wait_for_text(1, 1, "leader, controlling terminal")) << typed.screen_text();
  typed.send("\x9f\xa0\x1b]\x9f\x02");
  EXPECT_TRUE(typed.wait_for_text(1, 2, "9f a0 1b 5d 9f 02")) << typed.screen_text();
  typed.send("q");
  EXPECT_EQ(typed.wait_exit(), 0);
}

TEST(Pcterm, AProgramKilledBySignalLeavesTheTerminalUsable) {
  PtySession s(in_shell(std::string(PCTERM_PATH) + " " + PROBE_PATH + " modes; echo after"));
  ASSERT_TRUE(s.wait_for_text(1, 1, "pid ")) << s.screen_text();
  ASSERT_EQ(s.mouse_mode(), pty_test::kMouseDrag);
  ASSERT_FALSE(s.cursor_visible());
  const pid_t program = static_cast<pid_t>(std::strtol(s.row_text(1).substr(4).c_str(), nullptr, 10));
  ASSERT_GT(program, 0);
  ::kill(program, SIGKILL);
  ASSERT_TRUE(s.wait_for([&] { return shows(s, "after\nstatus 0"); })) << s.screen_text();
  EXPECT_EQ(s.mouse_mode(), pty_test::kMouseNone);
  EXPECT_TRUE(s.cursor_visible());
  int row = 2;  // below the shell's word on how pcterm ended
  while (row < 25 && s.row_text(row) != "after") ++row;
  const auto after = s.cell(1, row);
  EXPECT_EQ(after.text, "a");
  EXPECT_EQ(after.fg, -1) << "colours reset";
  EXPECT_EQ(after.bg, -1);
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(s.termios_restored());
}

TEST(Pcterm, HelpAndVersionGoToStandardOutput) {
  const std::string pcterm = PCTERM_PATH;
  PtySession help(in_shell(pcterm + " --help 2>/dev/null"));
  EXPECT_TRUE(help.wait_for([&] { return shows(help, "status 0"); })) << help.screen_text();
  EXPECT_EQ(help.row_text(1), "usage: pcterm PROGRAM [ARGS...]");
  PtySession version(in_shell(pcterm + " --version 2>/dev/null"));
  EXPECT_TRUE(version.wait_for([&] { return shows(version, "status 0"); })) << version.screen_text();
  EXPECT_EQ(version.row_text(1), "pcterm (pcconsole) " PCCONSOLE_VERSION);
}

TEST(Pcterm, AProgramThatCannotRunIsReported) {
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string message;
  };
  const std::string dir = std::filesystem::temp_directory_path().string();
  const Case cases[] = {
      {{"no-such-program-here"}, 127, "pcterm: cannot run no-such-program-here: No such file or directory"},
      {{dir}, 126, "pcterm: cannot run " + dir + ": Permission denied"},
      {{}, 125, "usage: pcterm PROGRAM [ARGS...]"},
  };
  for (const Case& c : cases) {
    auto o = through_pcterm(c.argv);
    o.wait_for_raw_mode = false;
    PtySession s(o);
    EXPECT_EQ(s.wait_exit(), c.status) << c.message;
    EXPECT_TRUE(s.wait_for_text(1, 1, c.message)) << s.screen_text();
    EXPECT_TRUE(s.termios_restored());
  }
}

TEST(Pcterm, TheProgramGetsATerminalOfItsOwnAndTypedTextInCp852) {
  PtySession s(through_pcterm({PROBE_PATH, "keys"}));
  ASSERT_TRUE(s.wait_for_text(1, 1, "leader, controlling terminal")) << s.screen_text();
  struct Case {
    std::string typed, seen;
  };
  const Case cases[] = {
      {"\xc4\x8d", "9f"},             // č
      {"\xc3\xa1\xc5\xa1", "a0 e7"},  // áš
      {"\xe2\x82\xac", ""},           // € has no byte
      {"\x1b[<0;10;5M", "1b 5b 3c 30 3b 31 30 3b 35 4d"},
      {"\x1b[A", "1b 5b 41"},
      {"\r\x7f\x03", "0d 7f 03"},  // Ctrl+C is a key, not a signal
      // Alt+], Alt+Shift+P, X, ^ and _: keys, after which letters still
      // arrive in CP852.
      {"\x1b]\xc4\x8d", "1b 5d 9f"},
      {"\x1bP\xc4\x8d", "1b 50 9f"},
      {"\x1bX\xc4\x8d", "1b 58 9f"},
      {"\x1b^\xc4\x8d", "1b 5e 9f"},
      {"\x1b_\xc4\x8d", "1b 5f 9f"},
  };
  // The bytes seen so far, from row 2 on, as the rows wrap them.
  const auto seen = [&s] { return s.text_at(1, 2, 80) + s.text_at(1, 3, 80) + s.text_at(1, 4, 80); };
  std::string expected;
  for (const Case& c : cases) {
    s.send(c.typed);
    if (!c.seen.empty()) expected += c.seen + " ";
    ASSERT_TRUE(s.wait_for([&] { return seen().starts_with(expected); })) << seen() << " after " << c.seen;
  }
  s.send("q");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(seen().substr(0, expected.size() + 1), expected + " ") << "and nothing more";
  EXPECT_TRUE(s.termios_restored());
}

TEST(Pcterm, TheInnerTerminalKeepsTheOuterSize) {
  PtySession s(through_pcterm({PROBE_PATH, "size"}, 100, 40));
  ASSERT_TRUE(s.wait_for_text(1, 1, "100 x 40")) << s.screen_text();
  s.resize(90, 30);
  ASSERT_TRUE(s.wait_for_text(1, 2, "90 x 30")) << s.screen_text();
  s.resize(80, 50);
  ASSERT_TRUE(s.wait_for_text(1, 3, "80 x 50")) << s.screen_text();
  s.send("q");
  EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace
