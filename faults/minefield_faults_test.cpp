// minefield flooded with mouse reports: 100,000 in one burst.
#include <string>
#include <utility>
#include <vector>

#include "faults/fault_fixture.h"

namespace faults {
namespace {

const std::string covered_cell = "\u2591\u2592\u2591";  // ░▒░
const std::string marked_cell = "\u2591\u2591\u2592";   // ░░▒

int column_of(int x) { return 4 * x + 2; }
int row_of(int y) { return 2 * y + 1; }
bool to_mark(int x, int y) { return (x + y) % 2 == 0; }

// The board's rows of squares as they should show: every other square
// marked.
std::string square_row(int y) {
  std::string s = "\u2502";
  for (int x = 1; x <= 15; ++x) s += (to_mark(x, y) ? marked_cell : covered_cell) + "\u2502";
  return s;
}

// A right click on every other square, each after some 600 moves without a
// button held over the squares left covered: 100,000 reports, of which only
// the clicks change anything, and each of them must.
std::string burst(int& clicks) {
  constexpr int reports = 100000;
  std::vector<std::pair<int, int>> targets, others;
  for (int y = 1; y <= 22; ++y) {
    for (int x = 1; x <= 15; ++x) (to_mark(x, y) ? targets : others).push_back({x, y});
  }
  clicks = static_cast<int>(targets.size());
  const int moves_each = (reports - 2 * clicks) / clicks;
  int moves_left = reports - 2 * clicks;
  std::string out;
  std::size_t other = 0;
  for (const auto& [x, y] : targets) {
    for (int m = 0; m < moves_each; ++m, --moves_left) {
      const auto& [ox, oy] = others[other++ % others.size()];
      out += pty_test::mouse_move(column_of(ox), row_of(oy));
    }
    out += pty_test::right_click(column_of(x), row_of(y));
  }
  for (; moves_left > 0; --moves_left) out += pty_test::mouse_move(70, 20);  // over the panel
  return out;
}

class MinefieldFaults : public FaultTest {};

TEST_F(MinefieldFaults, EveryReportOfABurstIsAppliedAndEscStillAnswers) {
  auto s = start(MINEFIELD_PATH, {}, 50);
  ASSERT_TRUE(s->wait_for([&] { return s->text_at(77, 7, 3) == " 30"; })) << s->screen_text();
  ASSERT_TRUE(s->wait_until_idle());
  std::vector<std::string> frame_lines;
  for (int y = 1; y <= 23; ++y) frame_lines.push_back(s->text_at(4, 2 * y, 61));

  int clicks = 0;
  s->send(burst(clicks));
  auto consistent = [&] {
    for (int y = 1; y <= 22; ++y) {
      if (s->text_at(4, row_of(y), 61) != square_row(y)) return false;
    }
    return s->text_at(77, 5, 3) == "300" && s->text_at(77, 6, 3) == std::to_string(clicks) &&
           s->text_at(77, 7, 4) == std::to_string(30 - clicks);
  };
  ASSERT_TRUE(s->wait_for(consistent, std::chrono::seconds(120))) << s->screen_text();
  ASSERT_TRUE(s->wait_until_idle());
  EXPECT_TRUE(consistent()) << s->screen_text();
  for (int y = 1; y <= 23; ++y)
    EXPECT_EQ(s->text_at(4, 2 * y, 61), frame_lines[static_cast<std::size_t>(y - 1)]);

  s->send(pty_test::keys::escape);
  ASSERT_TRUE(s->wait_for_text(16, 49, " -*- TRAFIL SI MINU -*- ")) << s->screen_text();
  s->send("x");
  expect_end(*s, 0);
}

}  // namespace
}  // namespace faults
