// sortbench under faults: a number file that cannot be written, and the
// program ended in the middle of a sort.
#include <signal.h>

#include <fstream>
#include <string>

#include "faults/fault_fixture.h"

namespace faults {
namespace {

namespace keys = pty_test::keys;

class SortbenchFaults : public FaultTest {
 protected:
  // From the start to the count prompt of the method on menu row `row`.
  std::unique_ptr<PtySession> at_count_prompt(int row) const {
    auto s = start(SORTBENCH_PATH);
    EXPECT_TRUE(s->wait_for([&] { return s->cursor() == std::pair{1, 2} && !s->row_text(4).empty(); }));
    for (int r = 2; r < row; ++r) s->send(keys::down);
    EXPECT_TRUE(s->wait_for([&] { return s->cursor() == std::pair{1, row}; })) << s->screen_text();
    s->send(keys::enter);
    EXPECT_TRUE(s->wait_for_text(1, 1, "Zadaj pocet cisel:")) << s->screen_text();
    return s;
  }
};

TEST_F(SortbenchFaults, ANumberFileOnAFullDiskIsRuntimeError101) {
  fs::create_symlink("/dev/full", dir_ / "cisla.txt");
  auto s = at_count_prompt(2);
  s->send("5\r");
  expect_end(*s, 101);
  EXPECT_NE(s->raw_output().find("Runtime error 101: "), std::string::npos);
}

// Whether the process is running on a processor, not waiting.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'R';
}

// The terminal closed (SIGHUP) or SIGTERM in the middle of a long sort: the
// program ends at once with the terminal put back, the number file whole.
TEST_F(SortbenchFaults, ASortBrokenOffBySignalEndsAtOnce) {
  for (const int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    auto s = at_count_prompt(3);  // BUBLE
    s->send("32000\r");
    ASSERT_TRUE(s->wait_for([&] { return s->screen_text().find("Triedim ...") != std::string::npos; }))
        << s->screen_text();
    ASSERT_TRUE(s->wait_for([&] { return running(s->pid()); })) << "the sort is not running";
    s->kill(sig);
    expect_end(*s, 128 + sig);
    std::ifstream numbers(dir_ / "cisla.txt");
    int lines = 0;
    for (std::string line; std::getline(numbers, line);) ++lines;
    EXPECT_EQ(lines, 32000);
  }
}

}  // namespace
}  // namespace faults
