// sortbench run in a pseudo-terminal, its screen read through libvterm.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/program_dir.h"
#include "testing/pty_session.h"

namespace {

namespace fs = std::filesystem;
namespace keys = pty_test::keys;
using pty_test::PtySession;

// Rows 1 to 4 of the menu as the terminal displays them, so accented letters are compared here as
// characters; the bytes the program sends for them are checked in MenuTextsAreCp852Bytes.
const std::string menu_text[] = {
    "Vyberte si sp\u00f4sob triedenia (ESC-Koniec):",
    " TRMAX     - (triedenie cez maximum)",
    " BUBLE     - (bublikov\u00e9 triedenie)",
    " BUBLESORT - (BUBLE s pr\u00edznakom)",
};
const std::string prompt = "Zadaj pocet cisel:";

// Each test runs the program in a directory of its own.
class Sortbench : public pty_test::ProgramDirTest {
 protected:
  // The qualified call is needed: this function hides the base class's options, so an unqualified
  // call with an argument would not compile.
  PtySession::Options options() const { return ProgramDirTest::options(SORTBENCH_PATH); }

  std::vector<int> number_file() const {
    const std::string text = get("cisla.txt");
    // Checked on its own because getline also returns a last line that has no line feed, so the
    // loop below would not notice. It is an EXPECT since ASSERT needs a function returning void.
    // An empty file passes and gives no values.
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "every line ends with a line feed";
    std::vector<int> values;
    std::istringstream lines(text);
    // std::stoi throws on an empty line or one that does not start with a number, which ends the
    // test as failed.
    for (std::string line; std::getline(lines, line);) values.push_back(std::stoi(line));
    return values;
  }
};

bool shows_menu(const PtySession& s) {
  for (int row = 1; row <= 4; ++row) {
    if (s.row_text(row) != menu_text[row - 1]) return false;
  }
  // Row 5 carries no text although the cursor can stand on it, so text left there from another
  // screen means that the menu is not yet redrawn.
  return s.row_text(5).empty();
}

// The menu is up, with the cursor on `row`, and nothing more is coming.
void expect_menu_at(PtySession& s, int row) {
  // The cursor is a pair of column and row, both counted from 1.
  ASSERT_TRUE(s.wait_for([&] {
    return shows_menu(s) && s.cursor() == std::pair{1, row};
  })) << s.screen_text();
  // After a key that leaves the cursor where it was, the old screen already meets the condition
  // above. Waiting for quiet and checking again catches a move or redraw that comes late.
  ASSERT_TRUE(s.wait_until_idle());
  EXPECT_TRUE(shows_menu(s)) << s.screen_text();
  EXPECT_EQ(s.cursor(), (std::pair{1, row}));
}

void expect_prompt(PtySession& s) {
  ASSERT_TRUE(s.wait_for([&] { return s.row_text(1) == prompt && s.row_text(2).empty(); }))
      << s.screen_text();
  // The prompt has 18 characters, so the cursor waits in column 19.
  EXPECT_EQ(s.cursor(), (std::pair{19, 1}));
}

// From the menu with the cursor on row 2: Enter on `row`, up to the prompt.
void enter_on_row(PtySession& s, int row) {
  // Sends row - 2 downs: none for row 2, three for row 5. A cursor that starts lower would end on
  // the wrong row.
  for (int r = 2; r < row; ++r) s.send(keys::down);
  expect_menu_at(s, row);
  s.send(keys::enter);
  expect_prompt(s);
}

TEST_F(Sortbench, MenuTextsAreCp852Bytes) {
  PtySession s(options());
  expect_menu_at(s, 2);
  const std::string& raw = s.raw_output();
  // In code page 852 the bytes 93, 82 and A1 are the letters ô, é and í. A hex escape takes in
  // every hex digit that follows it, so these literals work because s, a space and z are not hex
  // digits.
  EXPECT_NE(raw.find("sp\x93sob"), std::string::npos);
  EXPECT_NE(raw.find("bublikov\x82 "), std::string::npos);
  EXPECT_NE(raw.find("pr\xA1znakom"), std::string::npos);
}

TEST_F(Sortbench, CursorMovesOverRowsTwoToSix) {
  struct Step {
    std::string key;
    int row;
  };
  // One continuous walk: each expected row depends on the steps before it, so a step cannot be
  // moved or dropped alone. The letters H and P act like the up and down arrows, and the cursor
  // stops at rows 2 and 6 instead of wrapping.
  const Step steps[] = {
      {std::string(keys::up), 2},
      {"H", 2},
      {std::string(keys::down), 3},
      {"P", 4},
      {std::string(keys::down_ss3), 5},
      {std::string(keys::down), 6},
      {std::string(keys::down), 6},
      {"P", 6},
      {"x", 6},
      {"p", 6},  // other keys, lower-case p too, only redraw
      {std::string(keys::up), 5},
      {"H", 4},
      {std::string(keys::up_ss3), 3},
      {std::string(keys::left), 3},
      {std::string(keys::up), 2},
      {std::string(keys::up), 2},
  };
  PtySession s(options());
  expect_menu_at(s, 2);
  for (const Step& step : steps) {
    s.send(step.key);
    // Only the last character of the key is shown, which leaves out the escape byte that starts an
    // arrow key's sequence.
    SCOPED_TRACE("after " + step.key.substr(step.key.size() - 1));
    expect_menu_at(s, step.row);
  }
  EXPECT_FALSE(fs::exists(dir_ / "cisla.txt")) << "moving writes no file";
}

TEST_F(Sortbench, EnterOnAnEmptyRowWritesANewFileOnly) {
  // Both sessions share one directory, so the second finds the first one's file; four values
  // rather than eight show that it is replaced.
  for (const int row : {5, 6}) {
    PtySession s(options());
    expect_menu_at(s, 2);
    enter_on_row(s, row);
    s.send("4\r");
    expect_menu_at(s, row);
    // The raw output is searched because it keeps text that has since been cleared from the
    // screen.
    EXPECT_EQ(s.raw_output().find("Triedim"), std::string::npos) << "nothing is sorted";
    const std::vector<int> values = number_file();
    ASSERT_EQ(values.size(), 4u) << row;
    for (const int v : values) EXPECT_TRUE(v >= 0 && v < 4) << v;
  }
}

// Rows 2 to 4 and the titles of their three runs.
struct Set {
  int row;
  std::string titles[3];
};
const Set sets[] = {
    {2, {"Triedenie cisel", "Triedenie cisel zdola hore", "Triedenie1 z hora dole"}},
    {3, {"Triedenie roznych cisel", "Triedenie cisel z dola hore", "Triedenie2 cisel z hora dole"}},
    {4, {"Triedenie roznych cisel", "Triedenie cisel z dola hore", "Triedenie3 cisel z hora dole"}},
};

// Runs the set on `row` with `count` numbers, checking its three reports
// against the number file sorted.
void run_set(PtySession& s, const Set& set, const std::string& count,
             const std::function<std::vector<int>()>& file) {
  enter_on_row(s, set.row);
  s.send(count + "\r");
  for (const std::string& title : set.titles) {
    SCOPED_TRACE(title);
    // The title goes into the pattern unescaped, so it must hold no regex metacharacters. The
    // whole row has to match: "Triedenie cisel" therefore does not match the longer "Triedenie
    // cisel zdola hore", and a report still on screen cannot pass for the next one.
    const std::regex time_line(title + " trvalo [0-9]+\\.[0-9]{5} sekund\\. \\(stlac ENTER\\)");
    ASSERT_TRUE(s.wait_for([&] { return std::regex_match(s.row_text(4), time_line); })) << s.screen_text();
    std::vector<int> values = file();
    std::sort(values.begin(), values.end());
    std::string expected;
    // Values 3, 1, 3 give "1,3,3": repeats stay and no comma leads or trails. An empty file gives
    // an empty row.
    for (const int v : values) expected += (expected.empty() ? "" : ",") + std::to_string(v);
    EXPECT_EQ(s.row_text(1), "Zotriedene:");
    EXPECT_EQ(s.row_text(2), expected);
    EXPECT_EQ(s.row_text(3), "");
    EXPECT_EQ(s.cursor(), (std::pair{1, 5}));
    // Enter leads to the next run's report, and after the third one back to the menu.
    s.send(keys::enter);
  }
  expect_menu_at(s, set.row);
}

TEST_F(Sortbench, ASetShowsThreeReportsOfTheSortedNumbers) {
  for (const Set& set : sets) {
    SCOPED_TRACE("row " + std::to_string(set.row));
    PtySession s(options());
    expect_menu_at(s, 2);
    run_set(s, set, "5", [&] { return number_file(); });
    EXPECT_EQ(number_file().size(), 5u);
    const std::string& raw = s.raw_output();
    std::size_t sorting_lines = 0;
    // Counts the line in the raw output, once per run, since a report may already have replaced it
    // on the screen.
    for (std::size_t at = raw.find("Triedim ..."); at != std::string::npos;
         at = raw.find("Triedim ...", at + 1)) {
      ++sorting_lines;
    }
    EXPECT_EQ(sorting_lines, 3u);
  }
}

TEST_F(Sortbench, CountZeroOrLessGivesAnEmptyFileAndReportsWithoutValues) {
  PtySession s(options());
  expect_menu_at(s, 2);
  for (const std::string count : {"0", "-7"}) {
    run_set(s, sets[2], count, [&] { return number_file(); });
    EXPECT_TRUE(fs::exists(dir_ / "cisla.txt"));
    EXPECT_TRUE(number_file().empty());
    // The cursor stays on row 4 after the set, and run_set counts its downs from row 2, so the
    // next round needs it back there.
    s.send(keys::up);
    s.send(keys::up);
    expect_menu_at(s, 2);
  }
}

TEST_F(Sortbench, ATypoAtTheCountPromptAsksAgain) {
  PtySession s(options());
  expect_menu_at(s, 2);
  enter_on_row(s, 5);
  for (const char* typo : {"abc", "12x", "-", "1.5"}) {
    s.send(std::string(typo) + "\r");
    // The prompt is already on the screen, so waiting for it would succeed before the typo is
    // handled; only quiet shows that the answer was processed.
    ASSERT_TRUE(s.wait_until_idle());
    ASSERT_FALSE(s.exit_status().has_value()) << typo;
    EXPECT_EQ(s.row_text(1), prompt) << typo;
    EXPECT_EQ(s.row_text(2), "") << typo << ": the screen was cleared";
    EXPECT_EQ(s.cursor(), (std::pair{19, 1})) << typo;
  }
  EXPECT_FALSE(fs::exists(dir_ / "cisla.txt"));
  // A blank ends the number, so 3 is accepted here while "12x" above is refused.
  s.send("3 and the rest\r");
  expect_menu_at(s, 5);
  EXPECT_EQ(number_file().size(), 3u);
}

TEST_F(Sortbench, ACountAbove32000Is32000) {
  PtySession s(options());
  expect_menu_at(s, 2);
  enter_on_row(s, 6);
  // Too large for a 32-bit integer as well, so the limit must hold for input that would overflow
  // on conversion.
  s.send("99999999999\r");
  expect_menu_at(s, 6);
  const std::vector<int> values = number_file();
  EXPECT_EQ(values.size(), 32000u);
  EXPECT_LT(*std::max_element(values.begin(), values.end()), 32000);
}

TEST_F(Sortbench, EscEnds) {
  PtySession s(options());
  expect_menu_at(s, 2);
  s.send(keys::down);
  // Waiting for row 3 first makes sure that Esc is pressed away from the starting row.
  expect_menu_at(s, 3);
  s.send(keys::escape);
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(s.termios_restored());
}

// Failures of the number file end the program with the terminal restored.
TEST_F(Sortbench, NumberFileFailuresEndWithTheirRuntimeError) {
  struct Case {
    const char* what;
    std::function<int()> prepare;  // after the menu is up; gives a descriptor to close at the end, or -1
    int status;
  };
  const fs::path file = dir_ / "cisla.txt";
  // Each status is expected twice, as the exit status and in the "Runtime error" text on the
  // screen.
  const Case cases[] = {
      {"the directory is gone",
       [&] {
         // The running program keeps its removed working directory, but no file can be created in
         // it any more.
         fs::remove_all(dir_);
         return -1;
       },
       2},
      {"the name is a directory",
       [&] {
         fs::create_directory(file);
         return -1;
       },
       5},
      // A pipe in place of the file hands the program a line it did not write.
      {"a line is not a number",
       [&] {
         EXPECT_EQ(mkfifo(file.c_str(), 0600), 0);
         // Opened for both reading and writing, the pipe neither waits for a partner nor loses its
         // content while the descriptor is open. The line is queued before the program writes its
         // own, so it is the first one read back.
         const int fd = open(file.c_str(), O_RDWR | O_NONBLOCK);
         EXPECT_EQ(write(fd, "abc\n", 4), 4);
         return fd;
       },
       106},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case ends by removing the directory, and the program needs one to start in.
    fs::create_directories(dir_);
    PtySession s(options());
    expect_menu_at(s, 2);
    const int fd = c.prepare();
    enter_on_row(s, 2);
    s.send("3\r");
    EXPECT_EQ(s.wait_exit(), c.status);
    EXPECT_NE(s.screen_text().find("Runtime error " + std::to_string(c.status)), std::string::npos)
        << s.screen_text();
    EXPECT_TRUE(s.termios_restored());
    // Closed only after the program has ended, because the pipe must keep its line until it is
    // read.
    if (fd >= 0) close(fd);
    fs::remove_all(dir_);
  }
}

}  // namespace
