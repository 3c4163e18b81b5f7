// The resize message and the close reason of pcweb's socket.
#include "pcweb/sessions/protocol.h"

#include <gtest/gtest.h>

namespace pcweb {
namespace {

TEST(Protocol, ResizeMessages) {
  const struct {
    const char* text;
    // Depends only on the text beginning with "resize " in lower case, space included: "resize 0
    // 25" still counts, "resize" alone does not.
    bool is_resize;
    // Columns, then rows; empty when columns fall outside 1 to 500 or rows outside 1 to 300, or on
    // a sign, a doubled or trailing space, or a missing number.
    std::optional<std::pair<int, int>> size;
  } cases[] = {
      {"resize 80 25", true, std::pair{80, 25}}, {"resize 500 300", true, std::pair{500, 300}},
      {"resize 1 1", true, std::pair{1, 1}},     {"resize 0 25", true, std::nullopt},
      {"resize 501 25", true, std::nullopt},     {"resize 80 301", true, std::nullopt},
      {"resize -80 25", true, std::nullopt},     {"resize +80 25", true, std::nullopt},
      {"resize 80  25", true, std::nullopt},     {"resize 80 25 ", true, std::nullopt},
      {"resize 80", true, std::nullopt},         {"resize 99999999999 25", true, std::nullopt},
      {"resize ", true, std::nullopt},           {"resize", false, std::nullopt},
      {"Resize 80 25", false, std::nullopt},     {"abc", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_resize_message(c.text), c.is_resize) << c.text;
    const auto size = parse_resize(c.text);
    EXPECT_EQ(size.has_value(), c.size.has_value()) << c.text;
    // A failed EXPECT_EQ does not end the test, so both optionals are checked before they are
    // dereferenced.
    if (size && c.size) {
      EXPECT_EQ(std::pair(size->cols, size->rows), *c.size) << c.text;
    }
  }
}

// A status above 128 stays a plain decimal number; no signal name replaces it.
TEST(Protocol, ExitReason) {
  EXPECT_EQ(exit_reason(0), "exit 0");
  EXPECT_EQ(exit_reason(129), "exit 129");
}

}  // namespace
}  // namespace pcweb
