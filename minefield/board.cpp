// The board's rules: mines, neighbour counts, uncovering with its spread,
// marks, and the mines shown at the end.
#include "minefield/board.h"

#include "console/attribute.h"
#include "console/clock.h"

namespace minefield {

namespace {

constexpr int uncovered_color = con::color::light_grey;
constexpr int mine_color = con::color::light_red;
constexpr std::string_view marked_cell = "\xB0\xB0\xB1";  // ░░▒
constexpr std::string_view mine_cell = "<*>";

std::int16_t add(std::int16_t a, int b) { return static_cast<std::int16_t>(a + b); }

}  // namespace

void lay_mines(Minefield& m, std::int16_t count) {
  // Whole seconds: two runs started within one second get the same field.
  con::randomize();
  lay_mines(m, count, con::random_below);
}

void lay_mines(Minefield& m, std::int16_t count, const Draw& draw) {
  m.safe_left = static_cast<std::int16_t>(square_count - count);
  for (auto& column : m.mines) column.fill(0);
  for (auto& column : m.squares) column.fill(covered);
  for (std::int16_t i = 1; i <= count; ++i) {
    auto x = static_cast<std::int16_t>(draw(board_width) + 1);
    auto y = static_cast<std::int16_t>(draw(board_height) + 1);
    // A taken square passes the mine on to the next one, row by row, and
    // from the last square back to the first.
    while (m.mines[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] != 0) {
      x = add(x, 1);
      if (x > board_width) {
        y = add(y, 1);
        x = 1;
      }
      if (y > board_height) y = 1;
    }
    m.mines[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = 1;
  }
}

bool on_board(std::int16_t x, std::int16_t y) {
  return x >= 1 && x <= board_width && y >= 1 && y <= board_height;
}

namespace {

std::uint8_t mine_at(const Minefield& m, std::int16_t x, std::int16_t y) {
  return m.mines[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
}

std::uint8_t& square(Minefield& m, std::int16_t x, std::int16_t y) {
  return m.squares[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
}

// The eight neighbours, in the order the spread visits them.
constexpr int neighbour_dx[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
constexpr int neighbour_dy[8] = {-1, 0, 1, -1, 1, -1, 0, 1};

}  // namespace

std::int16_t count_neighbours(const Minefield& m, std::int16_t x, std::int16_t y) {
  std::int16_t n = 0;
  for (int k = 0; k < 8; ++k) n = add(n, mine_at(m, add(x, neighbour_dx[k]), add(y, neighbour_dy[k])));
  return n;
}

void goto_square(Minefield& m, std::int16_t x, std::int16_t y) { m.screen->go_to(4 * x + 1, 2 * y + 1); }

void uncover(Minefield& m, std::int16_t x, std::int16_t y) {
  if (!on_board(x, y)) return;
  if (square(m, x, y) == uncovered) return;
  if (square(m, x, y) == marked) m.marked_count = add(m.marked_count, -1);
  const std::int16_t n = count_neighbours(m, x, y);
  // A mine square counts here too: the player's uncover puts that right.
  m.safe_left = add(m.safe_left, -1);
  square(m, x, y) = uncovered;
  m.screen->set_text_color(uncovered_color);
  goto_square(m, x, y);
  const char cell[] = {' ', n == 0 ? ' ' : static_cast<char>('0' + n), ' '};  // n is one digit, 0 to 8
  m.screen->write(std::string_view(cell, sizeof cell));
  if (n == 0) {
    // Depth first: each neighbour's whole spread before the next neighbour.
    for (int k = 0; k < 8; ++k) uncover(m, add(x, neighbour_dx[k]), add(y, neighbour_dy[k]));
  }
}

void mark_square(Minefield& m, std::int16_t x, std::int16_t y) {
  // There is no unmarking: only uncovering removes a mark.
  if (!on_board(x, y) || square(m, x, y) != covered) return;
  square(m, x, y) = marked;
  m.marked_count = add(m.marked_count, 1);
  m.screen->set_text_color(mine_color);
  goto_square(m, x, y);
  m.screen->write(marked_cell);
}

void show_mine(Minefield& m, std::int16_t x, std::int16_t y) {
  m.screen->set_text_color(mine_color);
  goto_square(m, x, y);
  if (mine_at(m, x, y) != 0) m.screen->write(mine_cell);
}

void reveal_mines(Minefield& m) {
  for (std::int16_t x = 1; x <= board_width; ++x) {
    for (std::int16_t y = 1; y <= board_height; ++y) show_mine(m, x, y);
  }
}

Outcome player_uncover(Minefield& m, std::int16_t x, std::int16_t y) {
  if (!on_board(x, y)) return Outcome::go_on;
  uncover(m, x, y);
  const bool over = m.safe_left == 0;
  if (mine_at(m, x, y) != 0) {
    show_mine(m, x, y);
    m.safe_left = add(m.safe_left, 1);  // the mine square is not a safe one
    return Outcome::lost;
  }
  return over ? Outcome::won : Outcome::go_on;
}

}  // namespace minefield
