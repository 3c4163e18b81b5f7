// The console's copy of what it has put on the screen: a character and an
// attribute per cell, as the PC's video memory holds them.
//
// A terminal whose window changes size may lose or reflow what it showed;
// the console draws the screen again from this copy. The copy follows the
// console's own rules, not the terminal's: it is written cell by cell where
// the console writes, cleared in the attribute of the clear, and scrolled
// with the window's rows when a line feed leaves the bottom row.
//
// It holds 255 x 255 cells, the largest screen the PC's video service can
// name (its row and column registers are bytes), whatever size the window
// has: a window made smaller keeps the cells it no longer shows, and gets
// them back when it grows again. Cells of a larger window are not kept, so
// an absurd window size costs no memory. A cell the console has never
// written (before the first clear) is not drawn: the terminal keeps what
// it had there.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace con {

class ScreenCopy {
 public:
  static constexpr int max_columns = 255;
  static constexpr int max_rows = 255;

  struct Cell {
    std::uint8_t byte = 0;  // 0: never written
    std::uint8_t attribute = 0;
    bool operator==(const Cell&) const = default;
  };

  // What draws the kept cells of a window, and the attribute the terminal
  // is left in (-1 when nothing was drawn).
  struct Drawing {
    std::string bytes;
    int attribute = -1;
  };

  ScreenCopy();

  // A byte written at the 1-based position; outside the copy it is not kept.
  void put(int column, int row, std::uint8_t byte, std::uint8_t attribute);
  // Every cell blank in the attribute, as a clear screen leaves it.
  void clear(std::uint8_t attribute);
  // Rows 2 to `rows` move up one; the last of them comes in blank.
  void scroll_up(int rows, std::uint8_t attribute);
  Cell at(int column, int row) const;

  // The kept cells that fit a window of columns x rows, each row from its
  // own cursor placement, in as few colour changes as the cells allow.
  Drawing drawing(int columns, int rows) const;

 private:
  Cell* row_cells(int row);
  const Cell* row_cells(int row) const;

  std::vector<Cell> cells_;
  // Where each screen row is stored: scrolling moves these, not the cells.
  std::array<std::uint8_t, max_rows> stored_row_{};
};

// The terminal's cursor placement, 1-based (CSI row;column H).
std::string csi_position(int column, int row);

}  // namespace con
