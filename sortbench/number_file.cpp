// The number file and the stopwatch.
#include "sortbench/number_file.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "console/clock.h"
#include "console/console.h"
#include "console/text_file.h"

namespace sortbench {

// With count below 1 the loop never runs, so random_below only gets bounds of 1 or more, and the
// file is created and closed empty.
void write_number_file(std::int16_t count) {
  con::TextFile file;
  file.create(number_file_name);
  con::randomize();
  for (int k = 1; k <= count; ++k) {
    file.write_number(con::random_below(count));
    file.write_line();
  }
  file.close();
}

void load_number_file(SortBench& bench) {
  con::TextFile file;
  file.open_read(number_file_name);
  // Lines past the array's end are left unread; a value beyond 16 bits is
  // stored as the nearest 16-bit value.
  for (int k = 1; k <= numbers_capacity && !file.eof(); ++k) {
    const long long value = file.read_number();
    // The value is limited before the cast, so 40000 is stored as 32767 instead of wrapping to
    // -25536.
    bench.numbers[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(std::clamp<long long>(
        value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
    // Drops whatever follows the number on its line, so "4 junk" gives 4 and the next read starts
    // on a new line.
    file.skip_line();
  }
  file.close();
}

double clock_seconds() {
  const con::TimeOfDay t = con::time_of_day();
  return (t.hours * 3600 + t.minutes * 60 + t.seconds) + t.hundredths / 100.0;
}

double run_seconds(double start_time, double end_time) {
  constexpr double seconds_per_day = 86400;
  const double seconds = end_time - start_time;
  // A negative difference means the clock passed midnight: 86399.9 to 0.15 gives -86399.75, plus
  // 86400 is 0.25. One day at most is added back, so a run must be shorter than a day.
  return seconds < 0 ? seconds + seconds_per_day : seconds;
}

std::string report_values(const SortBench& bench) {
  std::string text;
  for (int k = 1; k <= bench.number_count; ++k) {
    if (k > 1) text += ',';
    text += std::to_string(bench.numbers[static_cast<std::size_t>(k)]);
  }
  return text;
}

std::string report_time(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%5.5f", seconds);
  return text;
}

void show_report(const SortBench& bench, std::string_view title, double seconds) {
  con::clear_screen();
  con::write("Zotriedene:");
  con::new_line();
  con::write(report_values(bench));
  con::new_line();
  con::new_line();
  con::write(title);
  con::write(" trvalo ");
  con::write(report_time(seconds));
  con::write(" sekund. (stlac ENTER)");
  con::new_line();
  // Holds the report on screen; run_set has read end_time by now, so the wait is not timed.
  con::read_line();
}

}  // namespace sortbench
