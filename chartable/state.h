// chartable's program-wide state.
#pragma once

#include <cstdint>

namespace chartable {

struct CharTable {
  std::int16_t code = 0;  // the character code being written
  std::uint8_t key = 0;   // the key code read last
};

}  // namespace chartable
