// Checks the pty harness itself against standard tools.
#include <gtest/gtest.h>
#include <iconv.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "testing/cp852.h"
#include "testing/files.h"
#include "testing/pty_session.h"

namespace {

using pty_test::PtySession;

// Options for a session running script under sh -c. Arguments appended to argv afterwards become
// $0, $1 and so on in the script. With wait_for_raw_mode the session's constructor returns only
// once ICANON is off or the program has ended, and throws if neither happens in time.
PtySession::Options shell(const std::string& script, bool wait_for_raw_mode = false) {
  PtySession::Options o;
  o.argv = {"/bin/sh", "-c", script};
  o.wait_for_raw_mode = wait_for_raw_mode;
  return o;
}

TEST(HarnessCp852, KnownCodePoints) {
  struct Case {
    unsigned char byte;
    char32_t code_point;
  };
  const Case cases[] = {
      {0xB0, U'\u2591'}, {0xC4, U'\u2500'}, {0xDA, U'\u250C'}, {0x93, U'\u00F4'}, {0x82, U'\u00E9'},
      {0xA1, U'\u00ED'}, {0x9F, U'\u010D'}, {0xE7, U'\u0161'}, {0xA7, U'\u017E'}, {0x9C, U'\u0165'},
      {0x96, U'\u013E'}, {0xE5, U'\u0148'}, {0x80, U'\u00C7'}, {0xFF, U'\u00A0'}, {0x02, U'\u263B'},
      {0x7F, U'\u2302'}, {'A', U'A'},       {0x1B, U'\x1b'},   {0x01, U'\x01'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pty_test::cp852_to_unicode(c.byte), c.code_point) << "byte 0x" << std::hex << int{c.byte};
  }
  // One code point for each UTF-8 length, from one byte to four.
  EXPECT_EQ(pty_test::utf8_encode(U'A'), "A");
  EXPECT_EQ(pty_test::utf8_encode(U'\u00E9'), "\xC3\xA9");
  EXPECT_EQ(pty_test::utf8_encode(U'\u2591'), "\xE2\x96\x91");
  EXPECT_EQ(pty_test::utf8_encode(U'\U0001F600'), "\xF0\x9F\x98\x80");
  // Control sequences pass through untouched; 0x9B must not become a CSI.
  EXPECT_EQ(pty_test::cp852_to_utf8("\x1b[1m\x9f\x9b\x02x"), "\x1b[1m\u010D\u0164\u263Bx");
}

TEST(HarnessCp852, UpperHalfMatchesIconv) {
  iconv_t cd = iconv_open("UTF-32LE", "CP852");
  // iconv_open signals failure with -1 cast to its handle type, not with null.
  if (cd == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1))) GTEST_SKIP() << "no CP852 in iconv";
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in = static_cast<char>(b);
    unsigned char out[4] = {};
    char* in_p = &in;
    char* out_p = reinterpret_cast<char*>(out);
    std::size_t in_left = 1, out_left = sizeof out;
    ASSERT_NE(iconv(cd, &in_p, &in_left, &out_p, &out_left), static_cast<std::size_t>(-1));
    char32_t expected = 0;
    // UTF-32LE puts the lowest byte first, so the value is built from out[3] down: 0x9F comes out
    // as 0D 01 00 00 and gives 0x010D.
    for (int i = 3; i >= 0; --i) expected = expected << 8 | out[i];
    EXPECT_EQ(pty_test::cp852_to_unicode(static_cast<unsigned char>(b)), expected)
        << "byte 0x" << std::hex << b;
  }
  iconv_close(cd);
}

TEST(HarnessSession, ReadsTextAttributesCursorAndModes) {
  const std::string screen =
      "\x1b[?1049h\x1b[2J\x1b[H"
      "\x1b[1;33;44mAB\x1b[0m"
      "\x1b[3;5H\x1b[5;91mC\x1b[0m"
      "\x1b[7;2H\x1b[7mR\x1b[0m"
      "\x1b[10;20H\xb0\xc4\xda\x93\x02\x7f"
      "\x1b[?25l\x1b[?1002h\x1b[8;50;80t"
      "\x1b[12;30H";
  // The text travels as an argument and is printed with %s, so printf does not interpret its
  // bytes. cat then blocks on reading the terminal, which is the state wait_until_idle looks for,
  // and keeps the program alive while the screen is checked.
  PtySession::Options o = shell("printf '%s' \"$1\"; exec cat");
  // "sh" fills $0, so that screen becomes $1.
  o.argv.insert(o.argv.end(), {"sh", screen});
  PtySession s(o);
  ASSERT_TRUE(s.wait_until_idle()) << s.screen_text();

  struct Expect {
    int col, row;
    const char* text;
    int fg, bg;
    bool bold, blink, reverse;
  };
  // Columns and rows count from 1, and -1 stands for the default colour. SGR 33 and 44 give
  // colours 3 and 4; the bright 91 gives 8 + 1 = 9.
  const Expect cells[] = {
      {1, 1, "A", 3, 4, true, false, false},     {2, 1, "B", 3, 4, true, false, false},
      {3, 1, "", -1, -1, false, false, false},   {5, 3, "C", 9, -1, false, true, false},
      {2, 7, "R", -1, -1, false, false, true},   {20, 10, "\u2591", -1, -1, false, false, false},
      {80, 25, "", -1, -1, false, false, false},
  };
  for (const Expect& e : cells) {
    SCOPED_TRACE(testing::Message() << "cell " << e.col << "," << e.row);
    PtySession::Cell c = s.cell(e.col, e.row);
    EXPECT_EQ(c.text, e.text);
    EXPECT_EQ(c.fg, e.fg);
    EXPECT_EQ(c.bg, e.bg);
    EXPECT_EQ(c.bold, e.bold);
    EXPECT_EQ(c.blink, e.blink);
    EXPECT_EQ(c.reverse, e.reverse);
  }
  EXPECT_EQ(s.row_text(1), "AB");
  // The six glyphs fill columns 20 to 25; reading eight columns from 19 takes in one blank on
  // either side.
  EXPECT_EQ(s.text_at(19, 10, 8), " \u2591\u2500\u250C\u00F4\u263B\u2302 ");
  // The pair is column first, while the sequence 12;30H names the row first.
  EXPECT_EQ(s.cursor(), std::make_pair(30, 12));
  EXPECT_FALSE(s.cursor_visible());
  EXPECT_EQ(s.mouse_mode(), pty_test::kMouseDrag);
  EXPECT_TRUE(s.alt_screen());
  EXPECT_EQ(s.unrecognised_csi(), std::vector<std::string>{"8;50;80t"});
  // The pty turns each newline into CR LF on output, so this exact match relies on screen having
  // no newline.
  EXPECT_EQ(s.raw_output(), screen);
  // Sequences after the last reset end in letters other than m, so they do not count.
  EXPECT_EQ(s.last_sgr(), "0");
  EXPECT_THROW(s.cell(81, 1), std::out_of_range);
}

TEST(HarnessSession, StartsInRawModeAndAnswersQueries) {
  // The reply to CSI 6n comes back as input; ESC is shown as E to keep it readable.
  PtySession s(
      shell("stty raw -echo; printf '\\033[5;7H\\033[6n';"
            "r=$(dd bs=1 count=6 2>/dev/null | tr '\\033' E); printf '\\033[1;1H%s' \"$r\"; exec cat",
            true));
  // With the cursor at row 5, column 7 the reply is ESC [5;7R, six bytes, which is what dd reads.
  // It has no newline, so the terminal must be raw for dd to receive it.
  EXPECT_TRUE(s.wait_for_text(1, 1, "E[5;7R")) << s.screen_text();
}

TEST(HarnessSession, TermiosRestoredOnlyWhenPutBackAsFound) {
  struct Case {
    const char* script;
    bool restored;
  };
  // The failing cases differ from the start in separate places: local flags, control characters
  // and input flags.
  const Case cases[] = {
      {"saved=$(stty -g); stty raw -echo; stty \"$saved\"", true},
      {"stty raw -echo", false},
      {"stty raw -echo; stty sane", false},  // defaults are not what it found
      {"stty erase '^?'", false},
      {"stty -iutf8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    PtySession s(shell(c.script));
    termios start = s.termios_at_start();
    // The cases rest on these starting values: if IUTF8 were already off, for instance, "stty
    // -iutf8" would change nothing and count as restored.
    EXPECT_EQ(start.c_cc[VERASE], 0x08);
    EXPECT_NE(start.c_iflag & IUTF8, 0u);
    EXPECT_NE(start.c_lflag & ICANON, 0u);
    EXPECT_EQ(s.wait_exit(), 0) << s.screen_text();
    // The session keeps its own slave descriptor open, so the settings can still be read after the
    // shell has ended.
    EXPECT_EQ(s.termios_restored(), c.restored);
  }
}

TEST(HarnessSession, ReportsExitStatusOrSignal) {
  struct Case {
    const char* script;
    int status;
  };
  const Case cases[] = {{"printf bye; exit 0", 0},
                        {"printf bye; exit 3", 3},
                        {"printf bye; kill -TERM $$", 128 + SIGTERM},
                        {"printf bye; kill -KILL $$", 128 + SIGKILL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    PtySession s(shell(c.script));
    EXPECT_EQ(s.wait_exit(), c.status);
    EXPECT_EQ(s.row_text(1), "bye");  // output written before exit is all in
  }
  // exec puts cat in the shell's place under the same pid, so the signal sent to that pid ends cat
  // itself.
  PtySession killed(shell("exec cat"));
  killed.kill(SIGTERM);
  EXPECT_EQ(killed.wait_exit(), 128 + SIGTERM);
  // ^C only reaches the program if the pty is its controlling terminal.
  PtySession interrupted(shell("exec cat"));
  interrupted.send("\x03");
  EXPECT_EQ(interrupted.wait_exit(), 128 + SIGINT);
}

TEST(HarnessSession, IdleOnlyOnceBlockedOnInputWithAllOutputIn) {
  // Quiet but not waiting for input at first (sleep), so a harness that took
  // a pause in output for idleness would return before "done" is shown.
  PtySession s(shell("stty raw -echo; sleep 0.2; printf done; exec cat", true));
  ASSERT_TRUE(s.wait_until_idle());
  EXPECT_EQ(s.row_text(1), "done");
  // Raw mode hands the bytes to cat without a newline, and with echo off they appear just once, as
  // cat's output.
  s.send("xyz");
  ASSERT_TRUE(s.wait_until_idle());
  EXPECT_EQ(s.row_text(1), "donexyz");
  EXPECT_EQ(s.cursor(), std::make_pair(8, 1));
}

TEST(HarnessSession, SleepingIsToldFromWaitingForInput) {
  // The check reads the system call of the session's own pid, so sleep must replace the shell and
  // not run as its child.
  PtySession sleeper(shell("exec sleep 30"));
  EXPECT_TRUE(sleeper.wait_until_sleeping());
  PtySession reader(shell("stty raw -echo; exec cat", true));
  ASSERT_TRUE(reader.wait_until_idle());
  // A false result here uses up the whole deadline, hence the short one.
  EXPECT_FALSE(reader.wait_until_sleeping(std::chrono::milliseconds{100}));
}

#if defined(__x86_64__)
TEST(HarnessSession, ClassifiesBlockingSyscalls) {
  struct Case {
    const char* line;
    bool waiting, sleeping;
  };
  // Each line holds the system call number, its six arguments, the stack pointer and the program
  // counter. For read, the first argument decides: only descriptor 0 counts as waiting for input.
  // "running" has no number, is taken as -1 and matches neither list.
  const Case cases[] = {
      {"0 0x0 0x7ffc1000 0x1 0x0 0x0 0x0 0x7ffc0ff8 0x7f12", true, false},   // read(0, ...)
      {"0 0x3 0x7ffc1000 0x1 0x0 0x0 0x0 0x7ffc0ff8 0x7f12", false, false},  // read(3, ...)
      {"7 0x7ffc1000 0x1 0xffffffff 0x0 0x0 0x0 0x7ffc0ff8 0x7f12", true, false},
      {"23 0x1 0x7ffc1000 0x0 0x0 0x0 0x0 0x7ffc0ff8 0x7f12", true, false},
      {"270 0x1 0x7ffc1000 0x0 0x0 0x0 0x0 0x7ffc0ff8 0x7f12", true, false},
      {"271 0x7ffc1000 0x1 0x0 0x0 0x8 0x0 0x7ffc0ff8 0x7f12", true, false},
      {"230 0x0 0x0 0x7ffc1000 0x0 0x0 0x0 0x7ffc0ff8 0x7f12", false, true},         // clock_nanosleep
      {"35 0x7ffc1000 0x0 0x0 0x0 0x0 0x0 0x7ffc0ff8 0x7f12", false, true},          // nanosleep
      {"61 0xffffffff 0x7ffc1000 0x0 0x0 0x0 0x0 0x7ffc0ff8 0x7f12", false, false},  // wait4
      {"running\n", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pty_test::syscall_line_waits_for_input(c.line), c.waiting) << c.line;
    EXPECT_EQ(pty_test::syscall_line_sleeps(c.line), c.sleeping) << c.line;
  }
}
#endif

TEST(HarnessSession, PassesDirectoryEnvironmentAndWindowSize) {
  PtySession::Options o = shell(
      "printf '%s|%s|%s\\n' \"$(pwd -P)\" \"$HARNESS_VAR\" \"$TERM\"; stty size;"
      "stty raw -echo; head -c 1 >/dev/null; stty size; exec cat");
  o.cwd = "/";
  o.env = {"HARNESS_VAR=ok"};
  o.wait_for_raw_mode = true;
  PtySession s(o);
  // stty size prints rows before columns, while resize takes columns first: resize(100, 30) must
  // show as "30 100".
  ASSERT_TRUE(s.wait_for_text(1, 2, "25 80")) << s.screen_text();
  EXPECT_EQ(s.row_text(1), "/|ok|xterm");
  s.resize(100, 30);
  // head holds the script until this byte arrives, so the second stty size runs after the resize.
  s.send("x");
  EXPECT_TRUE(s.wait_for_text(1, 3, "30 100")) << s.screen_text();
  EXPECT_NO_THROW(s.cell(100, 30));
}

TEST(HarnessSession, StartFailuresThrow) {
  PtySession::Options missing;
  missing.argv = {"/nonexistent/program"};
  PtySession::Options bad_dir;
  bad_dir.argv = {"/bin/cat"};
  bad_dir.cwd = "/nonexistent";
  // One fails in exec, the other in chdir. Both happen in the child after fork and reach the
  // constructor through its error pipe.
  for (const auto& o : {missing, bad_dir}) {
    EXPECT_THROW(PtySession{o}, std::runtime_error) << o.argv.back();
  }
  // A program that is over before raw mode could be seen is no start failure.
  PtySession quick(shell("exit 3", true));
  EXPECT_EQ(quick.wait_exit(), 3);
}

// What the child takes on before exec, as a shell sees it: a file size
// limit that fails a write instead of killing the writer, a file creation
// mask, and another account.
TEST(HarnessSession, StartsTheChildWithItsLimitMaskAndAccount) {
  const auto dir = pty_test::make_temp_dir("harness");
  // mkdtemp makes the folder for its owner alone. The child changes account before chdir, so
  // without this the other account could neither enter the folder nor create f.
  std::filesystem::permissions(dir, std::filesystem::perms::all);
  PtySession::Options o = shell("printf 0123456789abc > f; echo $? $(wc -c < f) $(umask) $(id -u) $(id -G)");
  o.cwd = dir.string();
  // The script writes 13 bytes, so the write crosses this limit after 10.
  o.file_size_limit = 10;
  o.umask = 027;
  std::string account;
  // Changing account needs root; otherwise the account stays unset and the ids printed are not
  // checked.
  if (geteuid() == 0) {
    o.account = PtySession::Account{4321, 4322, {4322, 4323}};
    // id -u prints the user, then id -G the groups, with 4322 listed once although it is both the
    // main group and in the list.
    account = " 4321 4322 4323";
  }
  PtySession s(o);
  EXPECT_EQ(s.wait_exit(), 0);
  // printf fails (status 1) after the ten bytes the limit lets through.
  EXPECT_NE(s.screen_text().find("1 10 0027" + account), std::string::npos) << s.screen_text();
  std::filesystem::remove_all(dir);
}

TEST(HarnessInput, BuildsMouseReports) {
  using namespace pty_test;
  // A click is a press ending in M followed by a release ending in m. Dragging adds 32 to the
  // button code, so the left button's 0 becomes 32; moving with no button is 3 + 32 = 35.
  EXPECT_EQ(left_click(3, 4), "\x1b[<0;3;4M\x1b[<0;3;4m");
  EXPECT_EQ(right_click(80, 25), "\x1b[<2;80;25M\x1b[<2;80;25m");
  EXPECT_EQ(mouse_press(kMiddle, 1, 2), "\x1b[<1;1;2M");
  EXPECT_EQ(mouse_drag(kLeft, 5, 6), "\x1b[<32;5;6M");
  EXPECT_EQ(mouse_release(kLeft, 5, 6), "\x1b[<0;5;6m");
  EXPECT_EQ(mouse_move(7, 8), "\x1b[<35;7;8M");
}

}  // namespace
