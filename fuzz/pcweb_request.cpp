// What a browser sends pcweb besides typing: the request target with its
// class code, the Origin and Host headers, and the resize message. The
// input's first byte says where it splits into two texts.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "pcweb/net/request_text.h"
#include "pcweb/sessions/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = data[0] % (all.size() + 1);
  const std::string_view first = all.substr(0, split);
  const std::string_view second = all.substr(split);

  // The code read from a target never grows: %XX and + only shrink.
  if (const auto code = pcweb::query_code(all))
    fuzz::require(code->size() <= all.size(), "decoded code grew");
  fuzz::require(pcweb::codes_match(first, first), "a code does not match itself");
  fuzz::require(pcweb::codes_match(first, second) == (first == second), "codes match when they differ");

  if (const auto window = pcweb::parse_resize(all)) {
    fuzz::require(pcweb::is_resize_message(all), "a resize that is no resize message");
    fuzz::require(window->cols >= 1 && window->cols <= pcweb::kMaxCols && window->rows >= 1 &&
                      window->rows <= pcweb::kMaxRows,
                  "a window size out of range");
    const std::string_view numbers = all.substr(7);
    fuzz::require(numbers.find_first_not_of("0123456789 ") == std::string_view::npos &&
                      numbers.find(' ') == numbers.rfind(' '),
                  "a resize message with more than two numbers");
  }

  // An origin is the host's own only when it is the scheme and the host.
  if (pcweb::same_origin(first, second)) {
    fuzz::require(first.size() == second.size() + 7 || first.size() == second.size() + 8,
                  "origin of another length");
  }
  pcweb::host_is_loopback(all);
  return 0;
}
