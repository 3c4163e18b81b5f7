// plantlife: the program's whole state, in one place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace plantlife {

inline constexpr std::int16_t field_size = 10;

// What a cell of the field holds.
enum class Cell : std::int16_t { empty = 0, seed = 1, plant = 2 };

// 10 by 10 values indexed (x, y), both from 1 to field_size, as the field
// counts them.
template <typename T>
struct Grid {
  std::array<T, field_size * field_size> cells{};

  T& operator()(int x, int y) { return cells[index(x, y)]; }
  T operator()(int x, int y) const { return cells[index(x, y)]; }
  bool operator==(const Grid&) const = default;

 private:
  static std::size_t index(int x, int y) {
    const int i = (x - 1) * field_size + (y - 1);
    return static_cast<std::size_t>(i);
  }
};

struct PlantLife {
  Grid<Cell> field{};                     // every cell empty at start
  Grid<std::int16_t> plant_neighbours{};  // plants around each cell at the start of the year
  std::int16_t plant_total = 0;           // plants the user asked for
  // While the plants are entered: the plant being asked for; then the year
  // being shown. Wider than the other counters, so that a long run of key
  // presses never turns the year shown negative.
  std::int32_t year = 0;
  std::uint8_t year_key = 0;  // key code read last in the year loop
};

}  // namespace plantlife
