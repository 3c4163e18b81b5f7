// The board's rules: laying the mines, counting neighbours, uncovering
// (with its spread), marking, and showing the mines at the end.
#pragma once

#include <cstdint>
#include <functional>

#include "minefield/state.h"

namespace minefield {

// A uniform draw from 0 to n - 1.
using Draw = std::function<int(int)>;

// Clears the board and lays count mines, seeding from the clock.
void lay_mines(Minefield& m, std::int16_t count);
// The same with the draws supplied: x (0-14) is always drawn before y (0-21).
void lay_mines(Minefield& m, std::int16_t count, const Draw& draw);

bool on_board(std::int16_t x, std::int16_t y);
std::int16_t count_neighbours(const Minefield& m, std::int16_t x, std::int16_t y);
void goto_square(Minefield& m, std::int16_t x, std::int16_t y);
void uncover(Minefield& m, std::int16_t x, std::int16_t y);
void mark_square(Minefield& m, std::int16_t x, std::int16_t y);
void show_mine(Minefield& m, std::int16_t x, std::int16_t y);
void reveal_mines(Minefield& m);
Outcome player_uncover(Minefield& m, std::int16_t x, std::int16_t y);

}  // namespace minefield
