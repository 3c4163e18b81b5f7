// The screen as the console wrote it, and the bytes that draw it again.
#include "console/screen_copy.h"

#include <algorithm>

#include "console/attribute.h"

namespace con {

namespace {

// The stride of cells_: a stored row takes 255 cells however narrow the window is.
constexpr std::size_t columns = ScreenCopy::max_columns;

}  // namespace

std::string csi_position(int column, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// Screen row r starts out in stored row r - 1. From then on stored_row_ is only rotated, so it
// stays a permutation and no two screen rows share cells.
ScreenCopy::ScreenCopy() : cells_(columns * max_rows) {
  for (std::size_t i = 0; i < stored_row_.size(); ++i) stored_row_[i] = static_cast<std::uint8_t>(i);
}

// Does not check row: it must be 1 to 255, which callers ensure by testing or clamping first.
ScreenCopy::Cell* ScreenCopy::row_cells(int row) {
  return cells_.data() + stored_row_[static_cast<std::size_t>(row - 1)] * columns;
}

const ScreenCopy::Cell* ScreenCopy::row_cells(int row) const {
  return cells_.data() + stored_row_[static_cast<std::size_t>(row - 1)] * columns;
}

void ScreenCopy::put(int column, int row, std::uint8_t byte, std::uint8_t attribute) {
  if (column < 1 || row < 1 || column > max_columns || row > max_rows) return;
  row_cells(row)[column - 1] = {byte, attribute};
}

void ScreenCopy::clear(std::uint8_t attribute) {
  std::fill(cells_.begin(), cells_.end(), Cell{' ', attribute});
}

void ScreenCopy::scroll_up(int rows, std::uint8_t attribute) {
  if (rows < 1) return;
  const auto n = static_cast<std::size_t>(std::min(rows, max_rows));
  // With rows = 25, entries 2 to 25 move up one and the old top row's storage becomes row 25,
  // still holding its old text until the fill below. Rows from 26 on keep their places.
  std::rotate(stored_row_.begin(), stored_row_.begin() + 1,
              stored_row_.begin() + static_cast<std::ptrdiff_t>(n));
  // A window taller than the copy brings in a row that was never kept.
  const Cell blank = rows > max_rows ? Cell{} : Cell{' ', attribute};
  Cell* last = row_cells(static_cast<int>(n));
  std::fill(last, last + columns, blank);
}

ScreenCopy::Cell ScreenCopy::at(int column, int row) const {
  if (column < 1 || row < 1 || column > max_columns || row > max_rows) return {};
  return row_cells(row)[column - 1];
}

ScreenCopy::Drawing ScreenCopy::drawing(int window_columns, int window_rows) const {
  Drawing d;
  const int last_column = std::min(window_columns, max_columns);
  const int last_row = std::min(window_rows, max_rows);
  // A negative window size counts as 0 here; converted to size_t unclamped, it would ask for a
  // huge reserve.
  d.bytes.reserve(static_cast<std::size_t>(std::max(last_column, 0) * std::max(last_row, 0)) * 2);
  for (int row = 1; row <= last_row; ++row) {
    const Cell* cells = row_cells(row);
    bool placed = false;  // the terminal's cursor stands on this cell
    for (int column = 1; column <= last_column; ++column) {
      const Cell c = cells[column - 1];
      // Skipping a cell leaves the terminal's cursor behind, so the next written cell needs its
      // own placement.
      if (c.byte == 0) {
        placed = false;
        continue;
      }
      if (!placed) d.bytes += csi_position(column, row);
      // The initial -1 equals no attribute byte, so the first drawn cell sets its colours; later
      // ones, across rows too, only on a change.
      if (c.attribute != d.attribute) {
        d.bytes += sgr_for(c.attribute);
        d.attribute = c.attribute;
      }
      d.bytes += static_cast<char>(c.byte);
      // A terminal without the PC glyphs may not move its cursor for these.
      placed = c.byte != 0x02 && c.byte != 0x7F;
    }
  }
  return d;
}

}  // namespace con
