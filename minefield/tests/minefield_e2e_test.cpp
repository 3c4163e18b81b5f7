// minefield run in a pseudo-terminal and played with SGR mouse reports.
//
// The program seeds its mines from the clock in whole seconds. The test
// lays the board for every second the start could have taken, with the same
// board code and generator, and when more than one field is possible it
// tells them apart by uncovering a square whose count differs between them.
// From then on a model board follows every move the test makes.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "console/clock.h"
#include "console/text.h"
#include "minefield/board.h"
#include "testing/cp852.h"
#include "testing/pty_session.h"

namespace minefield {
namespace {

using pty_test::PtySession;
namespace k = pty_test::keys;

// The program writes code page bytes, but the screen is read back as Unicode text, so the expected
// cells are spelled in Unicode.
const std::string covered_cell = "\u2591\u2592\u2591";  // ░▒░
const std::string marked_cell = "\u2591\u2591\u2592";   // ░░▒
const std::string lost_message = " -*- TRAFIL SI MINU -*- ";
const std::string won_message = " -*- GRATULUJEM -*- ";

// The default is the smallest window the game starts in without first showing its message about
// the size.
PtySession::Options options(int cols = 80, int rows = 50) {
  PtySession::Options o;
  o.argv = {MINEFIELD_PATH};
  o.cols = cols;
  o.rows = rows;
  return o;
}

// Lets the real board code run as a model: the state changes as in the program, while the drawing
// goes nowhere.
class NullScreen : public Screen {
 public:
  void set_text_color(int) override {}
  void go_to(int, int) override {}
  void write(std::string_view) override {}
};

using Square = std::pair<std::int16_t, std::int16_t>;

std::int16_t i16(int v) { return static_cast<std::int16_t>(v); }
std::size_t at(int v) { return static_cast<std::size_t>(v); }
// Reads the array directly, without a bounds test; x and y must stay within the board and its
// margin.
bool mine(const Minefield& m, int x, int y) { return m.mines[at(x)][at(y)] != 0; }
std::uint8_t state(const Minefield& m, int x, int y) { return m.squares[at(x)][at(y)]; }

// Where a square is clicked: the middle of its cell.
int column_of(int x) { return 4 * x + 2; }
// Square (3, 5) is clicked at column 14, row 11. The program divides the 0-based position by the
// size of a square: 13 / 4 = 3 and 10 / 2 = 5.
int row_of(int y) { return 2 * y + 1; }

// What the cell of (x, y) should show; mines only once the game is over.
std::string expected_cell(const Minefield& m, int x, int y, bool over) {
  // This comes first because the closing display draws mines over marks and counts. Before the end
  // a mine looks like any other covered or marked square.
  if (over && mine(m, x, y)) return "<*>";
  if (state(m, x, y) == covered) return covered_cell;
  if (state(m, x, y) == marked) return marked_cell;
  const int n = count_neighbours(m, i16(x), i16(y));
  return n == 0 ? "   " : " " + std::to_string(n) + " ";
}

// 15 pieces of three dashes, each followed by a joint or, at the last, by the right end: 61
// columns with the left end.
std::string frame_line(const char* left, const char* joint, const char* right) {
  std::string s = left;
  for (int j = 1; j <= 15; ++j) s += std::string("\u2500\u2500\u2500") + (j < 15 ? joint : right);
  return s;
}

std::string square_row() {
  std::string s = "\u2502";
  for (int j = 1; j <= 15; ++j) s += covered_cell + "\u2502";
  return s;
}

// The third counter is the last thing the first pass of the game loop writes, after the grid, the
// laying of the mines, the panel and the mouse set-up. Once it shows 30, the program is ready for
// clicks.
bool board_is_up(const PtySession& s) { return s.text_at(77, 7, 3) == " 30"; }

// The frame and panel in yellow on blue, the rest of the screen brown. PC
// yellow is the terminal's bright colour 11 (SGR 93), never bold; blue is 4,
// brown 3.
void expect_colours(const PtySession& s) {
  // Two opposite corners of the frame, a cell in the first and in the last row of squares, the
  // panel's title and a counter.
  for (auto [col, row] : {std::pair{4, 2}, {6, 3}, {64, 46}, {68, 3}, {79, 7}, {6, 45}}) {
    const auto c = s.cell(col, row);
    EXPECT_EQ(std::tuple(c.fg, c.bold, c.bg), std::tuple(11, false, 4)) << col << "," << row;
  }
  for (auto [col, row] : {std::pair{1, 1}, {66, 10}, {3, 20}, {66, 40}, {80, 50}})
    EXPECT_EQ(s.cell(col, row).bg, 3) << col << "," << row;
}

TEST(MinefieldScreen, DrawsTheFrameAndThePanelOnBrown) {
  PtySession s(options());
  ASSERT_TRUE(s.wait_for([&] { return board_is_up(s); })) << s.screen_text();
  EXPECT_EQ(s.row_text(1), "");
  EXPECT_EQ(s.row_text(2), "   " + frame_line("\u250c", "\u252c", "\u2510"));
  // Odd rows hold squares and even rows the lines between them. Row 45 is the last row of squares;
  // the line below it has its own ends and is checked after the loop.
  for (int row = 3; row <= 45; row += 2) {
    EXPECT_EQ(s.text_at(1, row, 64), "   " + square_row()) << row;
    if (row < 45) {
      EXPECT_EQ(s.text_at(1, row + 1, 64), "   " + frame_line("\u251c", "\u253c", "\u2524")) << row + 1;
    }
  }
  EXPECT_EQ(s.row_text(46), "   " + frame_line("\u2514", "\u2534", "\u2518"));
  for (int row = 47; row <= 50; ++row) EXPECT_EQ(s.row_text(row), "") << row;

  // The labels are 9 characters from column 68, so the counters follow at column 77. 330 squares
  // less 30 mines give the 300.
  const std::pair<int, std::string> panel[] = {
      {3, "  ROZBUSKA  "}, {5, "Najst   :300"}, {6, "Oznacene:  0"}, {7, "Nezname : 30"}};
  for (const auto& [row, text] : panel) EXPECT_EQ(s.text_at(68, row, 12), text) << row;
  for (int row : {1, 2, 4, 8, 46}) EXPECT_EQ(s.text_at(65, row, 16), std::string(16, ' ')) << row;

  expect_colours(s);
  // Reports of movement with a button down are what lets a held button act on the squares it
  // passes over.
  EXPECT_EQ(s.mouse_mode(), pty_test::kMouseDrag);
  EXPECT_FALSE(s.cursor_visible());
  EXPECT_TRUE(s.unrecognised_csi().empty()) << "an 80 x 50 window is not asked to resize";
}

std::string small_window_message(int cols, int rows) {
  return "Okno je prilis male: treba aspon 80 x 50 znakov, teraz je " + std::to_string(cols) + " x " +
         std::to_string(rows) + ". Zvacsite ho, alebo stlacte Esc.";
}

// Joins the rows because the message wraps at the window's edge: the 98 characters for 80 x 25
// take two rows, the 99 for 100 x 40 fit in one row of 100.
std::string first_rows(const PtySession& s, int cols, int rows) {
  std::string text;
  for (int row = 1; row <= rows; ++row) text += s.text_at(1, row, cols);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(MinefieldScreen, ASmallWindowWaitsUntilItIsLargeEnough) {
  PtySession s(options(80, 25));
  ASSERT_TRUE(s.wait_for([&] { return first_rows(s, 80, 2) == small_window_message(80, 25); }))
      << s.screen_text();
  // Held by reference and searched again after the program has ended, when the request for the
  // first size must have been added.
  const auto& asked = s.unrecognised_csi();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "8;50;80t"), asked.end())
      << "the window is asked for 80 x 50";

  // Wide enough but still too low, so the message must be written anew with the new size.
  s.resize(100, 40);
  EXPECT_TRUE(s.wait_for([&] { return first_rows(s, 100, 1) == small_window_message(100, 40); }))
      << s.screen_text();
  // The waiting loop reads and drops keys other than Esc, so this one must neither end the program
  // nor disturb the game that starts next.
  s.send("x");
  s.resize(80, 50);
  ASSERT_TRUE(s.wait_for([&] { return board_is_up(s); })) << s.screen_text();
  EXPECT_EQ(s.text_at(4, 2, 1), "\u250c");

  // Giving up leaves the outcome at go_on, and the closing message is the losing one for
  // everything but a win. Its row is one above the bottom of the 50.
  s.send(k::escape);
  ASSERT_TRUE(s.wait_for_text(16, 49, lost_message)) << s.screen_text();
  s.send("q");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(s.termios_restored());
  EXPECT_NE(std::find(asked.begin(), asked.end(), "8;25;80t"), asked.end()) << "the first size is asked back";
}

// Esc here returns from main before the board is drawn, so no closing message or further key is
// waited for.
TEST(MinefieldScreen, EscAtTheSmallWindowMessageEnds) {
  PtySession s(options(60, 20));
  ASSERT_TRUE(s.wait_for([&] { return first_rows(s, 60, 2) == small_window_message(60, 20); }))
      << s.screen_text();
  s.send(k::escape);
  EXPECT_EQ(s.wait_exit(), 0) << s.screen_text();
  EXPECT_TRUE(s.termios_restored());
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_EQ(s.mouse_mode(), pty_test::kMouseNone);
}

TEST(MinefieldScreen, SignalsEndTheGameWithTheTerminalPutBack) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    // Starting at 30 rows makes the first size differ from the one played in, so that the request
    // to go back to it can be told from the request for 50 rows.
    PtySession s(options(80, 30));
    ASSERT_TRUE(s.wait_for([&] { return first_rows(s, 80, 2) == small_window_message(80, 30); }));
    s.resize(80, 50);
    ASSERT_TRUE(s.wait_for([&] { return board_is_up(s); })) << s.screen_text();
    // The signal should arrive while the program sleeps waiting for input, not in the middle of
    // drawing.
    ASSERT_TRUE(s.wait_until_idle());
    s.kill(sig);
    // An ordinary exit with the shell's convention for signals, 143 for SIGTERM: the program has
    // to catch the signal and clean up, not die from it.
    EXPECT_EQ(s.wait_exit(), 128 + sig) << strsignal(sig);
    EXPECT_TRUE(s.termios_restored()) << strsignal(sig);
    EXPECT_TRUE(s.cursor_visible()) << strsignal(sig);
    EXPECT_EQ(s.mouse_mode(), pty_test::kMouseNone) << strsignal(sig);
    const auto& asked = s.unrecognised_csi();
    EXPECT_EQ(asked.empty() ? "" : asked.back(), "8;30;80t")
        << strsignal(sig) << ": the first size is asked back";
  }
}

// A game in progress, with a model board that follows every move.
class MinefieldGame : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the program starts; the second reading comes when the board is up. The second
    // used as the seed must lie between the two, both included.
    const auto first = std::time(nullptr);
    s = std::make_unique<PtySession>(options());
    ASSERT_TRUE(s->wait_for([&] { return board_is_up(*s); })) << s->screen_text();
    const auto last = std::time(nullptr);
    std::vector<Minefield> fields;
    for (auto t = first; t <= last; ++t) {
      // null is the fixture's silent screen, not a null pointer. It outlives these boards and the
      // model copied from them.
      Minefield f{null};
      con::seed_random(static_cast<std::uint32_t>(t));
      lay_mines(f, mine_count, con::random_below);
      // Equal fields are kept once. Two copies would agree in every count, and telling them apart
      // would fail.
      if (std::none_of(fields.begin(), fields.end(), [&](const Minefield& g) { return g.mines == f.mines; }))
        fields.push_back(f);
    }
    // Each round drops at least one field, since the chosen square counts differently in some. The
    // assertion leaves SetUp when a round fails, which would otherwise repeat for ever.
    while (fields.size() > 1) {
      ASSERT_NO_FATAL_FAILURE(tell_apart(fields));
    }
    model = fields.front();
  }

  // Uncovers a square that is safe in every field but counts differently in
  // some, and keeps the fields whose count the screen shows. A square that
  // spreads in none of them is taken first, to leave most squares covered.
  void tell_apart(std::vector<Minefield>& fields) {
    // The first pass accepts squares that count above 0 in all the fields; the second also allows
    // a spread.
    for (int pass = 0; pass < 2; ++pass) {
      for (int x = 1; x <= 15; ++x) {
        for (int y = 1; y <= 22; ++y) {
          bool usable = true, differs = false;
          for (const auto& f : fields) {
            const auto n = count_neighbours(f, i16(x), i16(y));
            usable = usable && !mine(f, x, y) && state(f, x, y) == covered && (pass == 1 || n > 0);
            // Comparing with the first field is enough: if none differs from it, none differ from
            // each other.
            differs = differs || n != count_neighbours(fields[0], i16(x), i16(y));
          }
          if (usable && differs) return uncover_to_tell(fields, x, y);
        }
      }
    }
    FAIL() << "the possible fields cannot be told apart";
  }

  void uncover_to_tell(std::vector<Minefield>& fields, int x, int y) {
    s->send(pty_test::left_click(column_of(x), row_of(y)));
    ASSERT_TRUE(s->wait_for([&] { return s->text_at(4 * x + 1, row_of(y), 3) != covered_cell; }));
    // The clicked cell changes first, but a spread may still be drawing the others.
    ASSERT_TRUE(s->wait_until_idle());
    const std::string shown = s->text_at(4 * x + 1, row_of(y), 3);
    // The move is made on each field before it is judged, so the one that remains has followed the
    // program's board, spread included.
    std::erase_if(fields, [&](Minefield& f) {
      player_uncover(f, i16(x), i16(y));
      return expected_cell(f, x, y, false) != shown;
    });
    ASSERT_FALSE(fields.empty()) << "no possible field shows " << shown;
  }

  // Differences between the screen and the model: board cells and counters.
  std::string differences(bool over = false) const {
    std::string out;
    for (int x = 1; x <= 15; ++x) {
      for (int y = 1; y <= 22; ++y) {
        const std::string want = expected_cell(model, x, y, over);
        const std::string got = s->text_at(4 * x + 1, row_of(y), 3);
        if (got != want)
          out += "(" + std::to_string(x) + "," + std::to_string(y) + ") '" + got + "' not '" + want + "'\n";
      }
    }
    const std::pair<int, int> counters[] = {
        {5, model.safe_left}, {6, model.marked_count}, {7, 30 - model.marked_count}};
    for (auto [row, value] : counters) {
      // The width of 3 is a minimum. A value such as -100 takes four columns, so the screen is
      // read for as many as the wanted text has.
      const std::string want = con::number_text(value, 3);
      const std::string got = s->text_at(77, row, static_cast<int>(want.size()));
      if (got != want) out += "counter row " + std::to_string(row) + " '" + got + "' not '" + want + "'\n";
    }
    return out;
  }

  void settle() { ASSERT_TRUE(s->wait_until_idle()); }

  // Sends mouse reports a few at a time, each part taken in before the next.
  // A long burst would reach the program in pieces, and an Esc left alone
  // at the end of one for 10 ms is a key of its own.
  void play(std::string_view reports) {
    constexpr std::size_t part = 256;
    while (!reports.empty()) {
      std::size_t n = reports.size();
      // Cuts in front of the last report that starts within the first 256 bytes, so that no report
      // is split. The line below falls back to a plain cut when no such start exists, which also
      // keeps the loop advancing.
      if (n > part) n = reports.rfind('\x1b', part);
      if (n == 0 || n == std::string_view::npos) n = std::min(part, reports.size());
      s->send(reports.substr(0, n));
      reports.remove_prefix(n);
      ASSERT_NO_FATAL_FAILURE(settle());
    }
  }

  // Covered squares in reading order that satisfy pred.
  template <typename Pred>
  std::vector<Square> covered_squares(Pred pred) const {
    // A snapshot of the model: later moves do not change it. It leaves out squares that SetUp
    // uncovered to find the field, and front() is the topmost square, back() the lowest.
    std::vector<Square> out;
    for (int y = 1; y <= 22; ++y)
      for (int x = 1; x <= 15; ++x)
        if (state(model, x, y) == covered && pred(x, y)) out.push_back({i16(x), i16(y)});
    return out;
  }
  std::vector<Square> safe_squares() const {
    return covered_squares([&](int x, int y) { return !mine(model, x, y); });
  }
  // Safe squares that uncover alone, without a spread.
  std::vector<Square> numbered_squares() const {
    // A left click on one of these changes a single cell, which keeps the other squares a test has
    // picked covered.
    return covered_squares(
        [&](int x, int y) { return !mine(model, x, y) && count_neighbours(model, i16(x), i16(y)) > 0; });
  }
  // Mines already marked are not covered and so are left out.
  std::vector<Square> mine_squares() const {
    return covered_squares([&](int x, int y) { return mine(model, x, y); });
  }

  // Ends the game with the closing message, checks the final screen and that
  // a key then ends the program with the terminal put back.
  void expect_end(const std::string& message, std::string_view key) {
    ASSERT_TRUE(s->wait_for_text(16, 49, message)) << s->screen_text();
    settle();
    // The model must have made the same last move by now, since its counters are compared as well
    // as the cells.
    EXPECT_EQ(differences(true), "");
    const auto c = s->cell(16, 49);
    EXPECT_EQ(c.fg, 9) << "light red";
    EXPECT_FALSE(c.bold);
    EXPECT_TRUE(c.blink);
    // The closing text sets its own colour but no background, so the blue of the frame is still in
    // force.
    EXPECT_EQ(c.bg, 4);
    // Checked before the key is sent; otherwise a program that ended by itself would pass.
    EXPECT_FALSE(s->exit_status().has_value()) << "the program waits for a key";

    s->send(key);
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_TRUE(s->termios_restored());
    EXPECT_TRUE(s->cursor_visible());
    EXPECT_EQ(s->mouse_mode(), pty_test::kMouseNone);
    EXPECT_EQ(s->row_text(3), "") << "the closing mode request clears the screen";
    EXPECT_TRUE(s->raw_output().ends_with("\x1b[0m")) << "the shell gets the terminal's own colours back";
  }

  // Stands before the model, which stores its address on construction.
  NullScreen null;
  Minefield model{null};
  // A pointer, because the program may start only inside SetUp, after the first clock reading.
  std::unique_ptr<PtySession> s;
};

// Where a click lands: on a square (0 for none) and with which button.
struct Click {
  const char* name;
  // Terminal positions, counted from 1.
  int column, row;
  pty_test::MouseButton button;
  // When false, the whole screen must stay as it was.
  bool acts;
};

TEST_F(MinefieldGame, AFrameLineBelongsToTheSquareLeftOfAndAboveIt) {
  // Left clicks go to numbered squares and right clicks to mines, so no click uncovers a square
  // that another one is to mark, or ends the game.
  const auto safe = numbered_squares();
  const auto any = mine_squares();  // marked by the right button
  ASSERT_GE(safe.size(), 2u);
  ASSERT_GE(any.size(), 3u);
  using pty_test::kLeft, pty_test::kRight;
  const auto [ax, ay] = any[0];
  const auto [bx, by] = any[any.size() - 1];
  const auto [cx, cy] = any[any.size() / 2];
  const auto [dx, dy] = safe[0];
  const auto [ex, ey] = safe[safe.size() - 1];
  // For square (3, 5) the line to the right is column 16, and 15 / 4 is still 3; the line below is
  // row 12, and 11 / 2 is still 5. The left line, column 4, gives 3 / 4 = 0, off the board, as
  // does the top one. Column 65 gives 16 and row 47 gives 23, both one too far.
  const Click clicks[] = {
      {"frame line right of a square", 4 * ax + 4, row_of(ay), kRight, true},
      {"frame line below a square", 4 * bx + 2, 2 * by + 2, kRight, true},
      {"joint below and right", 4 * cx + 4, 2 * cy + 2, kRight, true},
      {"left click right of a square", 4 * dx + 4, row_of(dy), kLeft, true},
      {"left click on the joint", 4 * ex + 4, 2 * ey + 2, kLeft, true},
      {"left frame line", 4, row_of(ay), kRight, false},
      {"left frame line, left button", 4, row_of(dy), kLeft, false},
      {"top frame line", column_of(ax), 2, kRight, false},
      {"top frame line, left button", column_of(dx), 2, kLeft, false},
      {"row 1", column_of(dx), 1, kLeft, false},
      {"column 65", 65, row_of(ay), kRight, false},
      {"the panel", 70, 5, kLeft, false},
      {"the panel, right button", 78, 7, kRight, false},
      {"below the frame", column_of(dx), 47, kLeft, false},
      {"bottom row", column_of(ax), 50, kRight, false},
  };
  for (const auto& c : clicks) {
    const std::string before = s->screen_text();
    play(pty_test::mouse_press(c.button, c.column, c.row) +
         pty_test::mouse_release(c.button, c.column, c.row));
    ASSERT_NO_FATAL_FAILURE(settle());
    // The same whole-number division as in the program, there done in eighths of a cell.
    const auto x = i16((c.column - 1) / 4), y = i16((c.row - 1) / 2);
    if (c.acts) {
      if (c.button == pty_test::kLeft) {
        EXPECT_EQ(player_uncover(model, x, y), Outcome::go_on) << c.name;
      } else {
        mark_square(model, x, y);
      }
    } else {
      EXPECT_EQ(s->screen_text(), before) << c.name;
    }
    EXPECT_EQ(differences(), "") << c.name;
  }
  // One mark for each right click that acts, and none from those beside the board.
  EXPECT_EQ(model.marked_count, 3);
}

TEST_F(MinefieldGame, RepeatedClicksOnAnUncoveredOrMarkedSquareChangeNothing) {
  const auto numbered = numbered_squares();
  ASSERT_GE(numbered.size(), 2u);
  const auto [ux, uy] = numbered.front();
  const auto [mx, my] = numbered.back();
  play(pty_test::left_click(column_of(ux), row_of(uy)) + pty_test::right_click(column_of(mx), row_of(my)));
  player_uncover(model, ux, uy);
  mark_square(model, mx, my);
  ASSERT_TRUE(s->wait_for([&] { return differences().empty(); })) << differences();
  settle();
  // The text includes the panel, so a counter that moved without a cell changing would be noticed
  // too.
  const std::string before = s->screen_text();
  // Three cases: uncovering an uncovered square, marking a marked one and marking an uncovered
  // one.
  play(pty_test::left_click(column_of(ux), row_of(uy)) + pty_test::right_click(column_of(mx), row_of(my)) +
       pty_test::right_click(column_of(ux), row_of(uy)));
  settle();
  EXPECT_EQ(s->screen_text(), before);
}

TEST_F(MinefieldGame, HoldingAButtonActsOnEverySquarePassedOver) {
  // Left: over safe squares, and over the frame lines that belong to them.
  auto run = numbered_squares();
  ASSERT_GE(run.size(), 4u);
  // The reports jump from one square to the next, so nothing lying between them is touched.
  run.resize(4);
  std::string reports =
      pty_test::mouse_press(pty_test::kLeft, column_of(run[0].first), row_of(run[0].second));
  for (const auto& [x, y] : run) {
    reports += pty_test::mouse_drag(pty_test::kLeft, 4 * x + 1, row_of(y));
    // The joint at the lower right corner still belongs to the same square, so the held button
    // acts on it again and nothing may change; the model uncovers it once.
    reports += pty_test::mouse_drag(pty_test::kLeft, 4 * x + 4, 2 * y + 2);
    player_uncover(model, x, y);
  }
  // play() waits until the program sleeps: it must, with the button held.
  play(reports);
  play(pty_test::mouse_release(pty_test::kLeft, 4 * run.back().first + 4, row_of(run.back().second)));
  ASSERT_TRUE(s->wait_for([&] { return differences().empty(); })) << differences();

  // Right: over every square in reading order; covered ones get marked.
  // The panel's third value goes below 0 and then needs four columns.
  reports = pty_test::mouse_press(pty_test::kRight, column_of(1), row_of(1));
  int passed = 0;
  for (int y = 1; y <= 22; ++y) {
    for (int x = 1; x <= 15; ++x) {
      reports += pty_test::mouse_drag(pty_test::kRight, column_of(x), row_of(y));
      mark_square(model, i16(x), i16(y));
      // Compares once on the way, after 100 squares, so that a divergence is seen early and not
      // only at the end.
      if (++passed == 100) {
        play(reports);
        reports.clear();
        ASSERT_TRUE(s->wait_for([&] { return differences().empty(); })) << differences();
      }
    }
  }
  play(reports + pty_test::mouse_release(pty_test::kRight, column_of(15), row_of(22)));
  ASSERT_TRUE(s->wait_for([&] { return differences().empty(); })) << differences();
  // More than 129 marks are needed for this. With just the four squares above uncovered, 326 marks
  // would give 30 - 326 = -296.
  EXPECT_LT(30 - model.marked_count, -99);
  EXPECT_EQ(s->text_at(77, 7, 4), con::number_text(30 - model.marked_count));
}

TEST_F(MinefieldGame, BothButtonsTheMiddleOneOrTheExtraOnesDoNothing) {
  // Mines are included, so an uncover or a mark on any of them would change the screen.
  const auto squares = covered_squares([](int, int) { return true; });
  ASSERT_GE(squares.size(), 4u);
  settle();
  const std::string before = s->screen_text();
  using pty_test::mouse_drag, pty_test::mouse_press, pty_test::mouse_release;
  // Pressed beside the board, because between the two presses a single button is down and would
  // act on a square. Together they read as 1 + 2 = 3, which the game loop matches with neither
  // button.
  std::string both = mouse_press(pty_test::kLeft, 70, 20) + mouse_press(pty_test::kRight, 70, 20);
  std::string middle = mouse_press(pty_test::kMiddle, column_of(squares[0].first), row_of(squares[0].second));
  for (const auto& [x, y] : squares) {
    both += mouse_drag(pty_test::kLeft, column_of(x), row_of(y)) +
            mouse_drag(pty_test::kRight, column_of(x), row_of(y));
    middle += mouse_drag(pty_test::kMiddle, column_of(x), row_of(y));
  }
  // Back beside the board before letting go, since after the first release one button is held
  // alone again.
  both += mouse_drag(pty_test::kLeft, 70, 20) + mouse_release(pty_test::kRight, 70, 20) +
          mouse_release(pty_test::kLeft, 70, 20);
  middle += mouse_release(pty_test::kMiddle, 70, 20);
  // Buttons 8-11 (back, forward...) come with bit 7 set: none of them is a
  // PC mouse button, whatever their low bits say.
  std::string extra;
  // The low two bits of 128 to 131 run from 0 to 3, so 128 would pass for the left button and 130
  // for the right if bit 7 were ignored.
  for (int code = 128; code <= 131; ++code) {
    const auto [x, y] = squares[static_cast<std::size_t>(code - 128)];
    extra += pty_test::sgr_mouse(code, column_of(x), row_of(y), false);
    // Adding 32 marks a report as movement with the button held.
    for (const auto& [dx, dy] : squares)
      extra += pty_test::sgr_mouse(code + 32, column_of(dx), row_of(dy), false);
    extra += pty_test::sgr_mouse(code, 70, 20, true);
  }
  for (const auto& reports : {both, middle, extra}) {
    play(reports);
    settle();
    EXPECT_EQ(s->screen_text(), before);
  }
}

// A window made smaller mid-game loses the lower board rows; made large
// again, it gets the whole board back, and the game goes on there.
TEST_F(MinefieldGame, TheBoardIsWholeAgainAfterTheWindowShrinksAndGrows) {
  // The first square whose row is beyond 30, which means y of 15 or more: 2 * 15 + 1 = 31. Those
  // are the squares a window of 30 rows cuts off.
  const auto low = [](const std::vector<Square>& squares) {
    const auto it =
        std::find_if(squares.begin(), squares.end(), [](const Square& q) { return row_of(q.second) > 30; });
    return it == squares.end() ? std::optional<Square>{} : std::optional<Square>{*it};
  };
  // A mark in the part that is cut off shows whether changed squares come back, not just the
  // freshly drawn board.
  const auto mark = low(mine_squares());
  ASSERT_TRUE(mark.has_value());
  play(pty_test::right_click(column_of(mark->first), row_of(mark->second)));
  mark_square(model, mark->first, mark->second);
  ASSERT_TRUE(s->wait_for([&] { return differences().empty(); })) << differences();
  settle();
  const std::string before = s->screen_text();

  // Measured before the resize, so that any growth afterwards comes from drawing the smaller
  // window.
  const std::size_t written = s->raw_output().size();
  s->resize(80, 30);
  ASSERT_TRUE(s->wait_for([&] { return s->raw_output().size() > written; })) << "the smaller window is drawn";
  settle();
  EXPECT_EQ(s->text_at(4, 2, 1), "\u250c");
  s->resize(80, 50);
  ASSERT_TRUE(s->wait_for([&] { return s->screen_text() == before; })) << s->screen_text();
  EXPECT_EQ(differences(), "");
  // The comparison above covers text alone; colours need their own check.
  expect_colours(*s);
  EXPECT_FALSE(s->cursor_visible());

  // A click in the rows that had been lost shows that the mouse reaches them again.
  const auto uncover = low(numbered_squares());
  ASSERT_TRUE(uncover.has_value());
  play(pty_test::left_click(column_of(uncover->first), row_of(uncover->second)));
  player_uncover(model, uncover->first, uncover->second);
  ASSERT_TRUE(s->wait_for([&] { return differences().empty(); })) << differences();
}

TEST_F(MinefieldGame, OtherKeysAreIgnoredAndEscGivesUp) {
  const auto mines = mine_squares();
  ASSERT_FALSE(mines.empty());
  play(pty_test::right_click(column_of(mines[0].first), row_of(mines[0].second)));
  mark_square(model, mines[0].first, mines[0].second);
  ASSERT_TRUE(s->wait_for([&] { return differences().empty(); })) << differences();
  settle();
  const std::string before = s->screen_text();
  // The arrow, F5 and the modified arrow are sent as sequences that begin with the Esc byte, and
  // must not be taken for the Esc key, which would end the game.
  for (std::string_view key :
       {std::string_view("x"), k::up, k::f5, k::enter, std::string_view("\x1b[1;5A")}) {
    // Sent one by one with a check after each, so a failure names the key.
    play(key);
    settle();
    EXPECT_EQ(s->screen_text(), before) << key.substr(1);
  }
  play(k::escape);
  // The closing wait accepts any key, here the Down arrow, which is several bytes long.
  expect_end(lost_message, "\x1b[B");
}

TEST_F(MinefieldGame, UncoveringAMineLosesAndShowsEveryMine) {
  const auto mines = mine_squares();
  const auto safe = safe_squares();
  ASSERT_GE(mines.size(), 2u);
  ASSERT_FALSE(safe.empty());
  const auto [mx, my] = mines[0];
  const auto [sx, sy] = safe[0];
  const auto [hx, hy] = mines[1];
  // A marked mine and a marked safe square, then the mine that is hit.
  play(pty_test::right_click(column_of(mx), row_of(my)) + pty_test::right_click(column_of(sx), row_of(sy)) +
       pty_test::left_click(column_of(hx), row_of(hy)));
  // In the order of the clicks: if the mine that is hit has no mine beside it, its spread may take
  // the mark off the safe square, in the model as on the screen.
  mark_square(model, mx, my);
  mark_square(model, sx, sy);
  EXPECT_EQ(player_uncover(model, hx, hy), Outcome::lost);
  expect_end(lost_message, "z");
}

TEST_F(MinefieldGame, UncoveringEverySafeSquareWins) {
  const auto mines = mine_squares();
  ASSERT_FALSE(mines.empty());
  // The mark stays to the end, because the squares round a mine count at least 1 and no spread
  // goes on from them.
  std::string reports = pty_test::right_click(column_of(mines[0].first), row_of(mines[0].second));
  mark_square(model, mines[0].first, mines[0].second);
  // The list dates from before the first move, hence the test for squares that a spread has
  // uncovered since.
  for (const auto& [x, y] : safe_squares()) {
    if (state(model, x, y) != covered) continue;  // uncovered by an earlier spread
    reports += pty_test::left_click(column_of(x), row_of(y));
    const Outcome outcome = player_uncover(model, x, y);
    // The win must come with the very click that brings the count to 0, not before or after.
    EXPECT_EQ(outcome, model.safe_left == 0 ? Outcome::won : Outcome::go_on);
  }
  ASSERT_EQ(model.safe_left, 0);
  // The whole game is worked out on the model first and then sent, so the screen is compared at
  // the end only.
  play(reports);
  // Esc serves as the closing key here and must end the program like any other.
  expect_end(won_message, k::escape);
}

}  // namespace
}  // namespace minefield
