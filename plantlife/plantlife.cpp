// plantlife: plants placed by the user grow on a 10 by 10 field, one year
// per key press; Esc ends.
//
// Entry: the number of plants, then x and y of each, separated by blanks,
// line ends or a comma. A typo, a count beyond 16 bits or a position off the
// field clears the screen and asks the same question again.
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "console/console.h"
#include "plantlife/growth.h"
#include "plantlife/state.h"

namespace plantlife {

namespace {

// The PC's small house and filled smiling face.
constexpr std::string_view empty_glyph = "\x7f";
constexpr std::string_view plant_glyph = "\x02";

constexpr std::string_view count_prompt = "Zadajte pocet rastlin (maximalne 10)";

// The number of plants, asked until it is a whole number that fits 16 bits.
std::int16_t read_plant_total() {
  for (;;) {
    con::write(count_prompt);
    con::new_line();
    const con::NumberRead n = con::console().read_number();
    con::skip_line();
    if (n.ok && n.value >= std::numeric_limits<std::int16_t>::min() &&
        n.value <= std::numeric_limits<std::int16_t>::max()) {
      return static_cast<std::int16_t>(n.value);
    }
    con::clear_screen();
  }
}

struct Position {
  std::int16_t x;
  std::int16_t y;
};

// x and y of one plant; nothing for a typo or a cell off the field. The
// prompt shows the form x,y, so a comma separates them as well.
std::optional<Position> read_position() {
  const con::NumberRead x = con::console().read_number(",");
  if (!x.ok) {
    con::skip_line();
    return std::nullopt;
  }
  const con::NumberRead y = con::console().read_number(",");
  con::skip_line();
  if (!y.ok || x.value < 1 || x.value > field_size || y.value < 1 || y.value > field_size) {
    return std::nullopt;
  }
  return Position{static_cast<std::int16_t>(x.value), static_cast<std::int16_t>(y.value)};
}

void enter_plants(PlantLife& p) {
  for (p.year = 1; p.year <= p.plant_total; ++p.year) {
    std::optional<Position> at;
    while (!at) {
      con::clear_screen();
      con::write("Zadajte polohu ");
      con::write_number(p.year);
      con::write(". rastliny (v tvare x,y)");
      con::new_line();
      at = read_position();
    }
    p.field(at->x, at->y) = Cell::plant;
  }
}

void draw_field(const PlantLife& p) {
  con::clear_screen();
  for (std::int16_t x = 1; x <= field_size; ++x) {
    for (std::int16_t y = 1; y <= field_size; ++y) {
      if (p.field(x, y) == Cell::empty) {
        con::set_text_color(con::color::dark_grey);
        con::go_to(4 * x, 2 * y);
        con::write(empty_glyph);
      } else if (p.field(x, y) == Cell::plant) {
        con::set_text_color(con::color::green);
        con::go_to(4 * x, 2 * y);
        con::write(plant_glyph);
      }
    }
  }
}

// Draws year after year until Esc; the field of the update made on Esc is
// not drawn.
void year_loop(PlantLife& p) {
  p.year = 1;
  for (;;) {
    draw_field(p);
    con::set_text_color(con::color::white);
    con::go_to(56, 24);
    con::write_number(p.year);
    con::write(". rok (stlac ENTER)");
    ++p.year;
    p.year_key = con::read_key();
    update_year(p);
    if (p.year_key == con::key::esc) return;
  }
}

}  // namespace

}  // namespace plantlife

int main() {
  con::start();
  plantlife::PlantLife p;
  con::clear_screen();
  con::set_text_color(con::color::white);
  p.plant_total = plantlife::read_plant_total();
  plantlife::enter_plants(p);
  plantlife::year_loop(p);
  return 0;
}
