// The yearly growth rule: plants with too few or too many neighbouring
// plants die, the others sow seeds into the empty cells around them, and
// the seeds grow into plants by the end of the year.
#pragma once

#include <cstdint>

#include "plantlife/state.h"

namespace plantlife {

// Whether (x, y) lies on the field; there is nothing beyond its edges.
bool inside(int x, int y);

// Fills plant_neighbours from field.
void count_plant_neighbours(PlantLife& p);
// Kills and sows on field in place, column by column, each from the top.
void thin_and_sow(PlantLife& p);
// A seed into every empty neighbour of the plant at (x, y).
void sow_seeds(PlantLife& p, std::int16_t x, std::int16_t y);
// Every seed becomes a plant.
void ripen_seeds(PlantLife& p);

// One year: the three passes, in their order.
void update_year(PlantLife& p);

}  // namespace plantlife
