/*
 * Turns endpoints and times into text for people to read, and writes log lines to standard error.
 */
#include "pcweb/net/net.h"

#include <cstdio>
#include <ctime>

namespace pcweb {

std::string peer_text(const tcp::endpoint& e) {
  const auto address = e.address();
  // Appended piece by piece: GCC 12 at -O3 takes "[" + string for an overlapping copy.
  std::string text;
  // The brackets keep an IPv6 address's own colons apart from the one before the port.
  if (address.is_v6()) text += '[';
  text += address.to_string();
  if (address.is_v6()) text += ']';
  text += ':';
  text += std::to_string(e.port());
  return text;
}

std::string local_time(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  // Fills the caller's own tm, not a shared static one.
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

void say(const std::string& line) {
  std::fprintf(stderr, "pcweb: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace pcweb
