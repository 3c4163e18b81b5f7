// The yearly growth rule, pass by pass.
#include "plantlife/growth.h"

namespace plantlife {

namespace {

// The eight directions to a neighbour.
constexpr int offsets[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};

}  // namespace

bool inside(int x, int y) { return x >= 1 && x <= field_size && y >= 1 && y <= field_size; }

void count_plant_neighbours(PlantLife& p) {
  for (std::int16_t x = 1; x <= field_size; ++x) {
    for (std::int16_t y = 1; y <= field_size; ++y) {
      std::int16_t n = 0;
      for (const auto& d : offsets) {
        const int nx = x + d[0];
        const int ny = y + d[1];
        if (inside(nx, ny) && p.field(nx, ny) == Cell::plant) ++n;
      }
      p.plant_neighbours(x, y) = n;
    }
  }
}

// Works in place and in visiting order on purpose: a plant that died earlier
// in the pass leaves an empty cell that a later survivor sows into, while a
// plant still standing when its neighbour sows gets no seed.
void thin_and_sow(PlantLife& p) {
  for (std::int16_t x = 1; x <= field_size; ++x) {
    for (std::int16_t y = 1; y <= field_size; ++y) {
      if (p.field(x, y) != Cell::plant) continue;
      const std::int16_t n = p.plant_neighbours(x, y);
      if (n <= 2 || n >= 5) {
        p.field(x, y) = Cell::empty;
      } else {
        sow_seeds(p, x, y);
      }
    }
  }
}

void sow_seeds(PlantLife& p, std::int16_t x, std::int16_t y) {
  for (const auto& d : offsets) {
    const int nx = x + d[0];
    const int ny = y + d[1];
    if (inside(nx, ny) && p.field(nx, ny) == Cell::empty) p.field(nx, ny) = Cell::seed;
  }
}

void ripen_seeds(PlantLife& p) {
  for (std::int16_t x = 1; x <= field_size; ++x) {
    for (std::int16_t y = 1; y <= field_size; ++y) {
      if (p.field(x, y) == Cell::seed) p.field(x, y) = Cell::plant;
    }
  }
}

void update_year(PlantLife& p) {
  count_plant_neighbours(p);
  thin_and_sow(p);
  ripen_seeds(p);
}

}  // namespace plantlife
