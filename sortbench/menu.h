// The menu of sorting methods and the timed runs behind it.
#pragma once

#include <cstdint>
#include <string_view>

#include "sortbench/state.h"

namespace sortbench {

// Reads the count of numbers until a whole number is typed (other text asks
// again), limits it to what the array holds, and writes a new number file.
void read_number_count(SortBench& bench);

// Until Esc: the menu, one key at a time.
void menu_loop(SortBench& bench);

}  // namespace sortbench
