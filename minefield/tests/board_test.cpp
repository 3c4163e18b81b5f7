// The board on its own: mines laid by scripted draws or placed directly,
// squares drawn into a recorder.
#include "minefield/board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "console/clock.h"

namespace minefield {
namespace {

// One write: where the cursor was, the colour in force and the text.
struct Drawn {
  // The order matters: cell() and the recorder fill these members by position, as column, row,
  // colour, then text.
  int column, row, color;
  std::string text;
  // Comparing whole vectors of writes therefore checks position, colour, text and the order of
  // drawing at once.
  bool operator==(const Drawn&) const = default;
};

// GoogleTest finds this by its name and argument type, so a failed comparison prints a write
// readably: count(1, 1, 1) appears as (5,3 c7 ' 1 ').
void PrintTo(const Drawn& d, std::ostream* os) {
  *os << "(" << d.column << "," << d.row << " c" << d.color << " '" << d.text << "')";
}

// Position and colour are kept as state and recorded with each write. A move or colour change with
// no write after it leaves no trace in the log, and the cursor does not advance after a write.
class Recorder : public Screen {
 public:
  void set_text_color(int color) override { color_ = color; }
  void go_to(int column, int row) override { column_ = column, row_ = row; }
  void write(std::string_view text) override { drawn.push_back({column_, row_, color_, std::string(text)}); }
  // Tests clear this to drop the drawing of their set-up; the cursor and colour stay as they were.
  std::vector<Drawn> drawn;

 private:
  int column_ = 0, row_ = 0, color_ = 0;
};

using Square = std::pair<int, int>;

// The cell of square (x, y) and what it shows.
Drawn cell(int x, int y, int color, std::string text) {
  // Squares are 4 columns by 2 rows apart and the text starts just right of the wall: (2, 5) is
  // written at column 9, row 11, and (15, 22) at column 61, row 45.
  return {4 * x + 1, 2 * y + 1, color, std::move(text)};
}
Drawn count(int x, int y, int n) { return cell(x, y, 7, n == 0 ? "   " : " " + std::to_string(n) + " "); }

struct Board : ::testing::Test {
  // Declared before m, which keeps a pointer to it, so the recorder is built first and destroyed
  // last.
  Recorder screen;
  Minefield m{screen};

  // Mines placed by hand, the board otherwise as lay_mines leaves it.
  void place(const std::vector<Square>& squares) {
    // A count of 0 asks for the clearing alone; the draw is there to select the overload that does
    // not seed from the clock.
    lay_mines(m, 0, [](int) { return 0; });
    // The squares must be distinct and on the board. A repeated one would set a single mine but be
    // subtracted twice below, and one in the margin would upset the neighbour counts.
    for (auto [x, y] : squares) m.mines[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = 1;
    // Laying 0 mines counts all 330 squares as mine-free, so the total is lowered by hand: two
    // mines leave 328.
    m.safe_left = static_cast<std::int16_t>(square_count - static_cast<int>(squares.size()));
  }
  std::uint8_t state(int x, int y) const {
    return m.squares[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
  }
  // Sums the margin too, so a mine that strayed off the board would show up in the total.
  int mines_laid() const {
    int n = 0;
    for (const auto& column : m.mines)
      for (auto b : column) n += b;
    return n;
  }
};

// Draws handed out in turn: 0-based x, then 0-based y, for each mine.
Draw scripted(std::vector<int> values, std::vector<int>* bounds) {
  // The position i lives in the closure and moves on with each call. Running out of values throws
  // from at(), so a draw too many fails the test, and bounds must outlive the returned Draw.
  return [values = std::move(values), bounds, i = std::size_t{0}](int n) mutable {
    bounds->push_back(n);
    return values.at(i++);
  };
}

// Draws are 0-based and squares 1-based: 4, 2 means (5, 3). Drawn three times, it fills (5, 3),
// then passes on to (6, 3), then over both to (7, 3).
TEST_F(Board, ATakenSquarePassesTheMineOnToTheNextFreeOne) {
  struct Case {
    const char* name;
    std::vector<int> draws;
    std::vector<Square> mines;
  } cases[] = {
      {"free squares", {0, 0, 14, 21, 6, 9}, {{1, 1}, {15, 22}, {7, 10}}},
      {"to the right", {4, 2, 4, 2, 4, 2}, {{5, 3}, {6, 3}, {7, 3}}},
      {"(15, y) goes on at (1, y + 1)", {14, 4, 14, 4}, {{15, 5}, {1, 6}}},
      {"(15, 22) goes on at (1, 1)", {14, 21, 14, 21, 14, 21}, {{15, 22}, {1, 1}, {2, 1}}},
      {"past several taken", {0, 0, 1, 0, 0, 0}, {{1, 1}, {2, 1}, {3, 1}}},
  };
  for (const auto& c : cases) {
    std::vector<int> bounds;
    const auto count = static_cast<std::int16_t>(c.mines.size());
    lay_mines(m, count, scripted(c.draws, &bounds));
    // With the total right and each listed square holding a mine, no mine can be anywhere else.
    EXPECT_EQ(mines_laid(), static_cast<int>(c.mines.size())) << c.name;
    for (auto [x, y] : c.mines)
      EXPECT_EQ(m.mines[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)], 1)
          << c.name << " " << x << "," << y;
    EXPECT_EQ(m.safe_left, 330 - count) << c.name;
    // One pair of bounds per mine, even when its square was taken: a collision moves the mine
    // along and does not draw again.
    std::vector<int> x_then_y;
    for (std::size_t i = 0; i < c.mines.size(); ++i) x_then_y.insert(x_then_y.end(), {15, 22});
    EXPECT_EQ(bounds, x_then_y) << c.name << ": x is drawn before y";
  }
  // The recorder was not cleared between the cases, so this covers all of them: laying mines draws
  // nothing.
  EXPECT_TRUE(screen.drawn.empty());
}

TEST_F(Board, LayingClearsTheBoardAndAlwaysLaysThirtyMines) {
  for (std::uint32_t seed : {0u, 1u, 42u, 1700000000u}) {
    // Leaves a mark and uncovered squares behind for the next laying to clear, on the field of the
    // previous seed from the second pass on.
    mark_square(m, 3, 3);
    uncover(m, 9, 9);
    con::seed_random(seed);
    lay_mines(m, 30, con::random_below);
    EXPECT_EQ(mines_laid(), 30) << seed;
    EXPECT_EQ(m.safe_left, 300);
    // The values are unsigned, so a sum of 0 means that both margin squares are empty. The two
    // loops together go round the whole margin, corners included.
    for (int x = 0; x <= 16; ++x)
      EXPECT_EQ(m.mines[static_cast<std::size_t>(x)][0] + m.mines[static_cast<std::size_t>(x)][23], 0);
    for (int y = 0; y <= 23; ++y)
      EXPECT_EQ(m.mines[0][static_cast<std::size_t>(y)] + m.mines[16][static_cast<std::size_t>(y)], 0);
    for (int x = 1; x <= 15; ++x)
      for (int y = 1; y <= 22; ++y) ASSERT_EQ(state(x, y), covered) << seed;
  }
}

TEST_F(Board, OnBoardIsTheFifteenByTwentyTwoRectangle) {
  // The corners are the last squares inside. -32768 is the lowest 16-bit value, where a range test
  // that subtracts in 16 bits would wrap round.
  const std::pair<Square, bool> cases[] = {
      {{1, 1}, true},   {{15, 22}, true}, {{15, 1}, true},  {{1, 22}, true},   {{0, 5}, false},
      {{16, 5}, false}, {{5, 0}, false},  {{5, 23}, false}, {{-1, -1}, false}, {{-32768, 5}, false},
  };
  for (auto [square, expected] : cases)
    EXPECT_EQ(on_board(static_cast<std::int16_t>(square.first), static_cast<std::int16_t>(square.second)),
              expected)
        << square.first << "," << square.second;
}

TEST_F(Board, NeighboursAreCountedWithoutTheSquareItself) {
  std::vector<Square> all;
  for (int x = 1; x <= 15; ++x)
    for (int y = 1; y <= 22; ++y) all.push_back({x, y});
  // With a mine on every square the count equals the number of neighbours on the board: 3 in a
  // corner, 5 at an edge, 8 inside. Counting the square itself would give one more.
  place(all);
  const std::pair<Square, int> cases[] = {
      {{1, 1}, 3}, {{15, 1}, 3}, {{1, 22}, 3}, {{15, 22}, 3}, {{1, 10}, 5}, {{8, 22}, 5}, {{8, 10}, 8},
  };
  for (auto [square, expected] : cases)
    EXPECT_EQ(count_neighbours(m, static_cast<std::int16_t>(square.first),
                               static_cast<std::int16_t>(square.second)),
              expected)
        << square.first << "," << square.second;

  // A lone mine counts 0 for its own square, 1 for those touching it, even diagonally, and 0 two
  // squares away.
  place({{2, 2}});
  EXPECT_EQ(count_neighbours(m, 2, 2), 0);
  EXPECT_EQ(count_neighbours(m, 1, 1), 1);
  EXPECT_EQ(count_neighbours(m, 3, 3), 1);
  EXPECT_EQ(count_neighbours(m, 4, 4), 0);
}

TEST_F(Board, ANumberedSquareUncoversAloneAndOnlyOnce) {
  place({{5, 5}, {6, 6}});
  uncover(m, 5, 6);
  EXPECT_EQ(screen.drawn, std::vector{count(5, 6, 2)});
  EXPECT_EQ(m.safe_left, 327);
  EXPECT_EQ(state(5, 6), uncovered);
  // The first is already uncovered, the rest lie in the margin. (16, 1) and (1, 23) are beyond the
  // squares array, so the bounds test has to come before the state is read.
  for (auto [x, y] : std::vector<Square>{{5, 6}, {0, 1}, {16, 1}, {1, 0}, {1, 23}})
    uncover(m, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
  EXPECT_EQ(screen.drawn.size(), 1u) << "nothing more is drawn";
  EXPECT_EQ(m.safe_left, 327);
}

// Mines fill column 3, so the spread from (1, 1) runs down column 1 and
// picks up column 2 on the way back.
TEST_F(Board, TheSpreadDrawsDepthFirstAndTakesMarksWithIt) {
  std::vector<Square> wall;
  for (int y = 1; y <= 22; ++y) wall.push_back({3, y});
  // 22 mines leave 308 squares to uncover, 44 of them on this side of the wall.
  place(wall);
  mark_square(m, 1, 7);
  mark_square(m, 2, 12);
  mark_square(m, 4, 4);  // beyond the wall: stays marked
  ASSERT_EQ(m.marked_count, 3);
  screen.drawn.clear();

  uncover(m, 1, 1);
  std::vector<Drawn> expected;
  // Neighbours are visited column by column, so (1, 1) goes on to (1, 2) before column 2. At the
  // bottom (1, 22) takes (2, 21) and (2, 22); then each (1, y) on the way back adds (2, y - 1).
  for (int y = 1; y <= 22; ++y) expected.push_back(count(1, y, 0));
  expected.push_back(count(2, 21, 3));
  expected.push_back(count(2, 22, 2));
  for (int y = 20; y >= 2; --y) expected.push_back(count(2, y, 3));
  expected.push_back(count(2, 1, 2));
  EXPECT_EQ(screen.drawn, expected);
  EXPECT_EQ(m.safe_left, 330 - 22 - 44);
  EXPECT_EQ(m.marked_count, 1);
  EXPECT_EQ(state(1, 7), uncovered);
  EXPECT_EQ(state(2, 12), uncovered);
  EXPECT_EQ(state(4, 4), marked);
}

TEST_F(Board, MarkingActsOnlyOnACoveredBoardSquare) {
  place({{1, 1}, {10, 10}});
  // (9, 9) touches the mine at (10, 10), so it counts 1 and does not spread over (4, 4), which is
  // marked next.
  uncover(m, 9, 9);
  mark_square(m, 4, 4);
  screen.drawn.clear();
  const Square ignored[] = {{9, 9}, {4, 4}, {0, 4}, {16, 4}, {4, 0}, {4, 23}};
  for (auto [x, y] : ignored) mark_square(m, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
  EXPECT_TRUE(screen.drawn.empty());
  EXPECT_EQ(m.marked_count, 1);

  mark_square(m, 1, 1);
  EXPECT_EQ(screen.drawn, std::vector{cell(1, 1, 12, "\xB0\xB0\xB1")});
  EXPECT_EQ(m.marked_count, 2);
  EXPECT_EQ(state(1, 1), marked);

  uncover(m, 4, 4);  // uncovering directly removes the mark
  // (4, 4) counts 0 and spreads, yet the mark on (1, 1) stays: the squares round that mine count 1
  // and stop the spread.
  EXPECT_EQ(m.marked_count, 1);
  EXPECT_EQ(state(4, 4), uncovered);
}

TEST_F(Board, ThePlayersUncoverGivesItsOutcome) {
  place({{1, 1}, {2, 2}});
  EXPECT_EQ(player_uncover(m, 0, 1), Outcome::go_on);
  EXPECT_EQ(player_uncover(m, 3, 1), Outcome::go_on);
  EXPECT_EQ(player_uncover(m, 3, 1), Outcome::go_on);
  EXPECT_EQ(m.safe_left, 327);
  screen.drawn.clear();

  // (1, 1) touches the mine at (2, 2), so its count of 1 is drawn before the mine.
  EXPECT_EQ(player_uncover(m, 1, 1), Outcome::lost);
  EXPECT_EQ(screen.drawn, (std::vector{count(1, 1, 1), cell(1, 1, 12, "<*>")}))
      << "the mine replaces its count";
  EXPECT_EQ(m.safe_left, 327) << "a mine square is not a safe one";
}

// A mine with no neighbouring mine spreads to its neighbours; the game is
// lost all the same and only the safe squares count.
TEST_F(Board, AMineWithoutNeighbouringMinesSpreadsAndLoses) {
  place({{8, 10}});
  EXPECT_EQ(player_uncover(m, 8, 10), Outcome::lost);
  std::vector<Drawn> expected{count(8, 10, 0)};
  for (auto [x, y] : std::vector<Square>{{7, 9}, {7, 10}, {7, 11}, {8, 9}, {8, 11}, {9, 9}, {9, 10}, {9, 11}})
    expected.push_back(count(x, y, 1));
  expected.push_back(cell(8, 10, 12, "<*>"));
  EXPECT_EQ(screen.drawn, expected);
  EXPECT_EQ(m.safe_left, 329 - 8);
}

struct Ending {
  const char* name;
  std::vector<Square> safe;  // every other square holds a mine
  Square click;
  Outcome outcome;
  int safe_left;
};

TEST_F(Board, TheGameIsWonWhenTheLastSafeSquareGoesEvenByTheSpread) {
  // In the last case (2, 2) is a mine whose eight neighbours are the mine-free squares. It counts
  // 0, its spread uncovers all eight, and the loss still goes before the win.
  const Ending cases[] = {
      {"the last safe square clicked", {{4, 4}}, {4, 4}, Outcome::won, 0},
      {"one safe left after the click", {{4, 4}, {9, 9}}, {4, 4}, Outcome::go_on, 1},
      {"a mine takes the last safe squares with it",
       {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 3}, {3, 1}, {3, 2}, {3, 3}},
       {2, 2},
       Outcome::lost,
       0},
  };
  for (const auto& c : cases) {
    std::vector<Square> mines;
    for (int x = 1; x <= 15; ++x)
      for (int y = 1; y <= 22; ++y)
        if (std::find(c.safe.begin(), c.safe.end(), Square{x, y}) == c.safe.end()) mines.push_back({x, y});
    place(mines);
    EXPECT_EQ(player_uncover(m, static_cast<std::int16_t>(c.click.first),
                             static_cast<std::int16_t>(c.click.second)),
              c.outcome)
        << c.name;
    EXPECT_EQ(m.safe_left, c.safe_left) << c.name;
  }

  // One mine in a corner: the first click spreads over the whole board.
  place({{15, 22}});
  // The marked square is one the spread reaches, so its mark has to go. The mine stays covered
  // because its three neighbours count 1.
  mark_square(m, 15, 21);
  EXPECT_EQ(player_uncover(m, 1, 1), Outcome::won);
  EXPECT_EQ(m.safe_left, 0);
  EXPECT_EQ(m.marked_count, 0);
  EXPECT_EQ(state(15, 22), covered);
}

TEST_F(Board, RevealingShowsEveryMineColumnByColumnOverMarks) {
  // Listed out of order on purpose of the check: the expected drawing runs by x, then by y. The
  // marked (7, 7) holds no mine and is not drawn.
  place({{2, 5}, {1, 9}, {2, 1}, {15, 22}});
  mark_square(m, 2, 5);
  mark_square(m, 7, 7);
  screen.drawn.clear();
  reveal_mines(m);
  EXPECT_EQ(screen.drawn, (std::vector{cell(1, 9, 12, "<*>"), cell(2, 1, 12, "<*>"), cell(2, 5, 12, "<*>"),
                                       cell(15, 22, 12, "<*>")}));
}

}  // namespace
}  // namespace minefield
