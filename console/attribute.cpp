// The attribute byte as the terminal's colour sequence.
#include "console/attribute.h"

namespace con {

namespace {
constexpr char terminal_color[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
}

std::string sgr_for(std::uint8_t attribute) {
  std::string s = "\x1b[0";
  if (attribute & 128) s += ";5";
  s += (attribute & 8) != 0 ? ";9" : ";3";
  s += terminal_color[attribute & 7];
  s += ";4";
  s += terminal_color[(attribute >> 4) & 7];
  s += 'm';
  return s;
}

}  // namespace con
