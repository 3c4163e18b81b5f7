// minefield's program-wide state: 15 x 22 squares hiding 30 mines, what the
// player has found out about them, the two counters the side panel shows,
// and the game loop's mouse and outcome.
//
// Squares are (x, y), x the column 1 to 15, y the row 1 to 22. Every change
// of a square is drawn at once in its cell, through the Screen the state
// was made with.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace minefield {

inline constexpr std::int16_t board_width = 15;
inline constexpr std::int16_t board_height = 22;
inline constexpr std::int16_t square_count = board_width * board_height;
inline constexpr std::int16_t mine_count = 30;

// What a square holds in `squares`.
inline constexpr std::uint8_t covered = 0;
inline constexpr std::uint8_t uncovered = 1;
inline constexpr std::uint8_t marked = 2;

// The outcome of the player's uncover.
enum class Outcome { go_on, won, lost };

// Where the squares are drawn: the console when playing, a recorder in tests.
class Screen {
 public:
  virtual ~Screen() = default;
  virtual void set_text_color(int color) = 0;
  virtual void go_to(int column, int row) = 0;
  virtual void write(std::string_view text) = 0;
};

// The whole program's state, zero at start.
struct Minefield {
  explicit Minefield(Screen& s) : screen(&s) {}

  Screen* screen;
  // 1 for a mine, with a margin one square wide that always holds 0, so the
  // neighbour count needs no bounds tests. Indexed [x][y], x 0-16, y 0-23.
  std::array<std::array<std::uint8_t, board_height + 2>, board_width + 2> mines{};
  // covered, uncovered or marked; indexed [x][y] from 1 (index 0 unused).
  std::array<std::array<std::uint8_t, board_height + 1>, board_width + 1> squares{};
  std::int16_t safe_left = 0;     // squares without a mine still to uncover
  std::int16_t marked_count = 0;  // squares in the marked state

  // The game loop's part.
  bool game_over = false;
  std::uint16_t saved_mode = 0;
  std::int16_t mouse_x = 0;  // square coordinates of the pointer
  std::int16_t mouse_y = 0;
  std::int16_t mouse_buttons = 0;
  Outcome outcome = Outcome::go_on;
};

}  // namespace minefield
