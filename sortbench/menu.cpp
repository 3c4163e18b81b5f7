// The method menu and the three timed runs of a chosen method.
#include "sortbench/menu.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "console/console.h"
#include "console/keys.h"
#include "sortbench/number_file.h"
#include "sortbench/sorting.h"

namespace sortbench {

namespace {

constexpr std::int16_t first_row = 2;
constexpr std::int16_t last_row = 6;

// CP852: 0x93 is ô, 0x82 é, 0xA1 í.
constexpr std::string_view menu_lines[] = {
    "Vyberte si sp\x93sob triedenia (ESC-Koniec):",
    " TRMAX     - (triedenie cez maximum)",
    " BUBLE     - (bublikov\x82 triedenie)",
    " BUBLESORT - (BUBLE s pr\xA1znakom)",
};

struct Method {
  void (*sort)(std::int16_t numbers[], int n);
  std::string_view titles[3];
};

void bublesort(std::int16_t numbers[], int n) { BUBLESORT(numbers, n); }

// By menu row, from row 2.
const Method methods[] = {
    {TRMAX, {"Triedenie cisel", "Triedenie cisel zdola hore", "Triedenie1 z hora dole"}},
    {BUBLE, {"Triedenie roznych cisel", "Triedenie cisel z dola hore", "Triedenie2 cisel z hora dole"}},
    {bublesort, {"Triedenie roznych cisel", "Triedenie cisel z dola hore", "Triedenie3 cisel z hora dole"}},
};

void draw_menu(const SortBench& bench) {
  con::clear_screen();
  con::go_to(1, 1);
  for (const std::string_view line : menu_lines) {
    con::write(line);
    con::new_line();
  }
  con::go_to(1, bench.menu_row);
}

// Three timed runs, each on a fresh load of the number file. The time holds
// the sort and the line "Triedim ...", which is shown before sorting starts.
void run_set(SortBench& bench, const Method& method) {
  for (const std::string_view title : method.titles) {
    load_number_file(bench);
    bench.start_time = clock_seconds();
    con::write("Triedim ...");
    con::new_line();
    con::console().flush();
    method.sort(bench.numbers.data(), bench.number_count);
    bench.end_time = clock_seconds();
    show_report(bench, title, run_seconds(bench.start_time, bench.end_time));
  }
}

}  // namespace

void read_number_count(SortBench& bench) {
  for (;;) {
    con::clear_screen();
    con::write("Zadaj pocet cisel:");
    const con::NumberRead count = con::console().read_number();
    con::skip_line();
    if (count.ok) {
      bench.number_count = static_cast<std::int16_t>(
          std::clamp<long long>(count.value, std::numeric_limits<std::int16_t>::min(), numbers_capacity));
      break;
    }
  }
  write_number_file(bench.number_count);
}

void menu_loop(SortBench& bench) {
  for (;;) {
    draw_menu(bench);
    // One read a pass: an extended key's 0 only redraws the menu, and its
    // scan code acts in the next pass.
    bench.last_key = con::read_key();
    if (bench.last_key == con::scan::down && bench.menu_row < last_row) ++bench.menu_row;
    if (bench.last_key == con::scan::up && bench.menu_row > first_row) --bench.menu_row;
    if (bench.last_key == con::key::enter) {
      read_number_count(bench);
      const int method = bench.menu_row - first_row;
      if (method < static_cast<int>(std::size(methods))) run_set(bench, methods[method]);
    }
    if (bench.last_key == con::key::esc) return;
  }
}

}  // namespace sortbench
