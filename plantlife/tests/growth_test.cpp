// The yearly growth rule on known fields and on random ones.
#include "plantlife/growth.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

namespace {

using plantlife::Cell;
using plantlife::field_size;
using Field = plantlife::Grid<Cell>;
using plantlife::PlantLife;

// A picture of the field: one text row per field row y, from the top, one
// character per column x: 'o' a plant, '.' empty.
std::string picture(const Field& g) {
  std::string s;
  for (int y = 1; y <= field_size; ++y) {
    for (int x = 1; x <= field_size; ++x)
      s += g(x, y) == Cell::plant ? 'o' : g(x, y) == Cell::empty ? '.' : '?';
    s += '\n';
  }
  return s;
}

// Two pictures side by side, "before after" on each line.
struct BeforeAfter {
  Field before;
  Field after;
};

BeforeAfter parse(const char* both) {
  BeforeAfter r;
  std::istringstream lines(both);
  std::string left;
  std::string right;
  for (int y = 1; y <= field_size && lines >> left >> right; ++y) {
    for (int x = 1; x <= field_size; ++x) {
      r.before(x, y) = left.at(static_cast<std::size_t>(x - 1)) == 'o' ? Cell::plant : Cell::empty;
      r.after(x, y) = right.at(static_cast<std::size_t>(x - 1)) == 'o' ? Cell::plant : Cell::empty;
    }
  }
  return r;
}

struct RuleCase {
  const char* name;
  int years;
  const char* field;  // before and after, side by side
};

const RuleCase rule_cases[] = {
    {"empty field stays empty", 1, R"(
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........)"},
    {"lone plant dies", 1, R"(
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ....o.....  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........)"},
    {"line of three dies", 1, R"(
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ...ooo....  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........)"},
    {"L of three dies", 1, R"(
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ...o......  ..........
        ...oo.....  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........)"},
    {"square of four sows all around", 1, R"(
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ...oooo...
        ....oo....  ...oooo...
        ....oo....  ...oooo...
        ..........  ...oooo...
        ..........  ..........
        ..........  ..........
        ..........  ..........)"},
    // Dead plants are sown again only by survivors visited after them.
    {"square of four after two years", 2, R"(
        ..........  ..........
        ..........  ..........
        ..........  ..oooooo..
        ..........  ..oo.ooo..
        ....oo....  ..o..o.o..
        ....oo....  ..oo.ooo..
        ..........  ..oo.ooo..
        ..........  ..oooooo..
        ..........  ..........
        ..........  ..........)"},
    {"square in the corner sows only onto the field", 1, R"(
        oo........  ooo.......
        oo........  ooo.......
        ..........  ooo.......
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........
        ..........  ..........)"},
    {"square of nine: the dead are sown again by later corners", 1, R"(
        ..........  ..........
        ..........  ..........
        ..........  ..ooooo...
        ...ooo....  ..ooooo...
        ...ooo....  ..ooooo...
        ...ooo....  ..ooooo...
        ..........  ..ooooo...
        ..........  ..........
        ..........  ..........
        ..........  ..........)"},
    {"full field keeps ten plants", 1, R"(
        oooooooooo  o.......oo
        oooooooooo  ........o.
        oooooooooo  ..........
        oooooooooo  ..........
        oooooooooo  ..........
        oooooooooo  ..........
        oooooooooo  ..........
        oooooooooo  ..........
        oooooooooo  o.......oo
        oooooooooo  o.......oo)"},
};

TEST(GrowthRule, KnownFields) {
  for (const RuleCase& c : rule_cases) {
    const BeforeAfter f = parse(c.field);
    PlantLife p;
    p.field = f.before;
    for (int year = 0; year < c.years; ++year) plantlife::update_year(p);
    EXPECT_EQ(picture(p.field), picture(f.after)) << c.name;
  }
}

// The plant at (5, 5) with its first n neighbours planted, in the order of
// these directions; whether it survives shows right after thin_and_sow,
// before a later survivor could sow into its cell.
TEST(GrowthRule, SurvivalDependsOnlyOnTheNeighbourCount) {
  constexpr int around[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
  const struct {
    int neighbours;
    bool survives;
  } cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {4, true}, {5, false}, {6, false}, {8, false}};
  for (const auto& c : cases) {
    PlantLife p;
    p.field(5, 5) = Cell::plant;
    for (int i = 0; i < c.neighbours; ++i) p.field(5 + around[i][0], 5 + around[i][1]) = Cell::plant;
    plantlife::count_plant_neighbours(p);
    EXPECT_EQ(p.plant_neighbours(5, 5), c.neighbours);
    plantlife::thin_and_sow(p);
    EXPECT_EQ(p.field(5, 5) == Cell::plant, c.survives) << c.neighbours << " neighbours";
  }
}

// The rule said another way: a cell holds a plant at the end of the year
// when its plant survives, or when a surviving neighbour finds it empty at
// its turn: empty from the start, or left by a plant that died earlier in
// the column-by-column walk.
Field restated_year(const Field& start) {
  auto neighbours = [&](int x, int y) {
    int n = 0;
    for (int nx = 1; nx <= field_size; ++nx) {
      for (int ny = 1; ny <= field_size; ++ny) {
        if ((nx != x || ny != y) && std::abs(nx - x) <= 1 && std::abs(ny - y) <= 1 &&
            start(nx, ny) == Cell::plant) {
          ++n;
        }
      }
    }
    return n;
  };
  auto survives = [&](int x, int y) {
    const int n = neighbours(x, y);
    return start(x, y) == Cell::plant && (n == 3 || n == 4);
  };
  auto turn = [](int x, int y) { return (x - 1) * field_size + (y - 1); };
  Field end;
  for (int x = 1; x <= field_size; ++x) {
    for (int y = 1; y <= field_size; ++y) {
      bool grows = survives(x, y);
      for (int sx = x - 1; sx <= x + 1 && !grows; ++sx) {
        for (int sy = y - 1; sy <= y + 1 && !grows; ++sy) {
          if ((sx == x && sy == y) || !plantlife::inside(sx, sy) || !survives(sx, sy)) continue;
          grows = start(x, y) == Cell::empty || turn(x, y) < turn(sx, sy);
        }
      }
      end(x, y) = grows ? Cell::plant : Cell::empty;
    }
  }
  return end;
}

TEST(GrowthRule, MatchesTheRuleOnRandomFields) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    const std::uint32_t density = 10 + seed % 9 * 10;  // percent of cells planted
    PlantLife p;
    for (int x = 1; x <= field_size; ++x) {
      for (int y = 1; y <= field_size; ++y)
        p.field(x, y) = random() % 100 < density ? Cell::plant : Cell::empty;
    }
    for (int year = 1; year <= 5; ++year) {
      const Field expected = restated_year(p.field);
      const std::string before = picture(p.field);
      plantlife::update_year(p);
      ASSERT_EQ(picture(p.field), picture(expected)) << "seed " << seed << ", year " << year << ", from\n"
                                                     << before;
    }
  }
}

}  // namespace
