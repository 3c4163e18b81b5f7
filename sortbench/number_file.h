// The number file, the stopwatch and the report of one run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sortbench/state.h"

namespace sortbench {

inline constexpr const char* number_file_name = "cisla.txt";

// Writes count random values from 0 to count - 1, one a line, into a new
// number file (an empty one when count < 1), seeded from the clock anew.
void write_number_file(std::int16_t count);

// Fills numbers from position 1 with the file's values in line order, at
// most numbers_capacity of them; number_count stays as it is.
void load_number_file(SortBench& bench);

// Seconds since midnight, to the hundredth.
double clock_seconds();

// Seconds between two readings; a run over midnight still takes the time
// it took.
double run_seconds(double start_time, double end_time);

// The values of positions 1 to number_count, separated by commas.
std::string report_values(const SortBench& bench);

// The time as the report shows it: 5 decimals.
std::string report_time(double seconds);

// The sorted values and the time of one run; returns once Enter is pressed.
void show_report(const SortBench& bench, std::string_view title, double seconds);

}  // namespace sortbench
