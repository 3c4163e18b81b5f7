// chartable run in a pseudo-terminal, its screen read through libvterm.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "testing/cp852.h"
#include "testing/pty_session.h"

namespace {

using pty_test::PtySession;

// The column count stays at the session's default, and the expected rows rely on it being 80: ten
// entries of 8 characters fill a row exactly.
PtySession::Options options(int rows = 25) {
  PtySession::Options o;
  o.argv = {CHARTABLE_PATH};
  o.rows = rows;
  return o;
}

// Table row r (1 to 23) as the screen shows it: entries of 8 characters.
std::string table_row(int r) {
  std::string bytes;
  // Row r starts at code 32 + (r - 1) * 10, so row 3 starts at 52. Row 23 starts at 252 and the
  // first bound ends it after four entries.
  for (int code = 32 + (r - 1) * 10; code <= 255 && code < 42 + (r - 1) * 10; ++code) {
    std::string n = std::to_string(code);
    bytes += std::string(3 - n.size(), ' ') + n + " - " + static_cast<char>(code) + " ";
  }
  // Converted after the row is built, since the padding counts bytes and one CP852 byte can become
  // several in UTF-8.
  std::string text = pty_test::cp852_to_utf8(bytes);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Holds for 25 rows only. The line is written on row 25 and reaches row 24 with the program's last
// line feed, so both scrolls are over by then.
bool table_is_up(PtySession& s) { return s.row_text(24) == "ESC   - koniec"; }

TEST(Chartable, ShowsTheTableAndKeyLinesScrolledByTwoRows) {
  PtySession s(options());
  ASSERT_TRUE(s.wait_for([&] { return table_is_up(s); })) << s.screen_text();
  // The table takes 23 rows, and the line feeds after the two key lines each scroll once at row
  // 25. Screen row 1 therefore shows table row 3.
  for (int row = 1; row <= 21; ++row) EXPECT_EQ(s.row_text(row), table_row(row + 2)) << "row " << row;
  EXPECT_EQ(s.row_text(22), "");
  EXPECT_EQ(s.row_text(23), "Sipky - roluj hore,dole");
  EXPECT_EQ(s.row_text(25), "");
  EXPECT_EQ(s.cursor(), (std::pair{1, 25}));
  // In " 52 - 4 " the character itself is in column 7. Colour 7 on 0 is the console's start
  // attribute.
  const auto c = s.cell(7, 1);
  EXPECT_EQ(c.text, "4") << "row 1 starts with code 52";
  EXPECT_EQ(c.fg, 7);
  EXPECT_EQ(c.bg, 0);
  EXPECT_FALSE(c.bold);
}

TEST(Chartable, TheTableIsWholeAgainAfterTheWindowShrinksAndGrows) {
  PtySession s(options());
  ASSERT_TRUE(s.wait_for([&] { return table_is_up(s); }));
  ASSERT_TRUE(s.wait_until_idle());
  const std::string before = s.screen_text();
  const auto cursor = s.cursor();
  ASSERT_EQ(cursor, (std::pair{1, 25}));
  // Taken before the shrink, because the smaller window is expected to cut rows off at column 60,
  // not wrap them again.
  std::vector<std::string> left_part;  // what a window of 60 x 20 can show
  for (int row = 1; row <= 20; ++row) left_part.push_back(s.text_at(1, row, 60));

  s.resize(60, 20);
  EXPECT_TRUE(s.wait_for([&] {
    for (int row = 1; row <= 20; ++row) {
      if (s.text_at(1, row, 60) != left_part[static_cast<std::size_t>(row - 1)]) return false;
    }
    // Row 25 is clamped to 20, while the console remembers 25 for when the window grows.
    return s.cursor() == std::pair{1, 20};
  })) << s.screen_text();

  s.resize(80, 25);
  // The cursor returns to row 25 only because nothing has moved it since the shrink.
  EXPECT_TRUE(s.wait_for([&] { return s.screen_text() == before && s.cursor() == cursor; }))
      << s.screen_text();
  const auto c = s.cell(7, 1);
  EXPECT_EQ(std::tuple(c.fg, c.bg, c.bold), std::tuple(7, 0, false));

  s.send(pty_test::keys::escape);
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.screen_text(), before);
}

TEST(Chartable, OnATallerScreenTheFirstEntriesStay) {
  PtySession s(options(30));
  // 23 table rows, a blank row and two key lines end at row 26, so nothing scrolls on 30 rows.
  ASSERT_TRUE(s.wait_for([&] { return s.row_text(26) == "ESC   - koniec"; })) << s.screen_text();
  EXPECT_EQ(s.text_at(1, 1, 16), " 32 -    33 - ! ");
  EXPECT_EQ(s.text_at(1, 11, 8), "132 - \u00e4 ") << "codes above 127 are CP852 characters";
  // Row 10 starts at code 122, and column 41 begins its sixth entry: 122 + 5 = 127.
  EXPECT_EQ(s.text_at(41, 10, 8), "127 - \u2302 ") << "127 is the PC's house glyph";
  EXPECT_EQ(s.row_text(23), table_row(23));
  EXPECT_EQ(s.row_text(24), "");
  EXPECT_EQ(s.row_text(25), "Sipky - roluj hore,dole");
}

TEST(Chartable, OtherKeysChangeNothingAndEscEnds) {
  PtySession s(options());
  ASSERT_TRUE(s.wait_for([&] { return table_is_up(s); }));
  ASSERT_TRUE(s.wait_until_idle());
  const std::string before = s.screen_text();
  const auto cursor = s.cursor();
  namespace k = pty_test::keys;
  // The arrows and the letters H and P do reach the scroll request, which must leave the screen
  // alone. The rest must neither end the program nor have their leading escape byte taken for Esc.
  const std::string keys[] = {
      std::string(k::up),
      std::string(k::down),
      std::string(k::up_ss3),
      std::string(k::down_ss3),
      "HPhp",
      std::string(k::del),
      std::string(k::home),
      std::string(k::f5),
      std::string(k::f12),
      std::string(k::page_down),
      std::string(k::insert),
      "\x1b[1;5A",
      "\x1bx",   // Alt+x
      "\r\x03",  // Enter, Ctrl+C
      pty_test::left_click(10, 5),
  };
  for (const std::string& key : keys) {
    s.send(key);
    ASSERT_TRUE(s.wait_until_idle());
    // The messages drop the first byte, which for most of these keys is a raw escape.
    ASSERT_FALSE(s.exit_status().has_value()) << "ended by " << key.substr(1);
    EXPECT_EQ(s.screen_text(), before) << key.substr(1);
    EXPECT_EQ(s.cursor(), cursor);
  }
  s.send(k::escape);
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(s.termios_restored());
  EXPECT_EQ(s.screen_text(), before) << "the screen is left as it was";
}

TEST(Chartable, EscAsTheFirstKeyEnds) {
  PtySession s(options());
  // Sent without waiting for the table, so the key may arrive before the program first reads
  // input.
  s.send(pty_test::keys::escape);
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(s.termios_restored());
}

// Piped input: an Esc that is the last byte is a key, not lost in the end
// of the input.
TEST(Chartable, AnEscAtTheEndOfPipedInputEnds) {
  // The shell's printf turns \033 into the Esc byte, and its end closes the pipe right behind it.
  const std::string command = "printf '\\033' | exec " + std::string(CHARTABLE_PATH) + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // std::system gives a wait status, which has to be decoded. Exit code 0 tells an end by Esc from
  // the hang-up that ended input otherwise causes.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(Chartable, SignalsRestoreTheTerminalAndEndAsTheSignalWould) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    PtySession s(options());
    ASSERT_TRUE(s.wait_for([&] { return table_is_up(s); }));
    ASSERT_TRUE(s.wait_until_idle());
    s.kill(sig);
    // For example 143 for SIGTERM, which is 15.
    EXPECT_EQ(s.wait_exit(), 128 + sig) << strsignal(sig);
    EXPECT_TRUE(s.termios_restored()) << strsignal(sig);
  }
}

// A signal that comes while the program is ending, as it puts the terminal
// back, must not leave it half restored. Esc Esc makes the first Esc a key
// at once, and the signal follows it hard.
TEST(Chartable, ASignalWhileEndingLeavesTheTerminalRestored) {
  // Where the signal lands varies from run to run, so one pass would prove little.
  constexpr int runs = 200;
  // The leak check at exit would stretch the end; without it the signal
  // lands nearer the restore itself.
  PtySession::Options o = options();
  o.env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
  for (int run = 1; run <= runs; ++run) {
    PtySession s(o);
    s.send("\x1b\x1b");
    s.kill(SIGTERM);
    const auto status = s.wait_exit();
    // Either end may win the race: 0 when Esc finishes first, 143 when the signal does.
    ASSERT_TRUE(status == 0 || status == 128 + SIGTERM) << "run " << run << ": " << status.value_or(-1);
    ASSERT_TRUE(s.termios_restored()) << "run " << run;
    // No sequence at all is fine, as the program may end before it sends a colour. Otherwise the
    // reset must come last.
    const auto sgr = s.last_sgr();
    ASSERT_TRUE(!sgr || *sgr == "0") << "run " << run << ": the last colours are " << *sgr;
  }
}

}  // namespace
