// The programs through pcterm in a real terminal: tmux, read back with
// capture-pane. Each test has a tmux server of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "testing/cp852.h"
#include "testing/files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using pty_test::read_file;

constexpr std::chrono::milliseconds kDeadline{10000};
// tmux has no way to wait for a screen, so a wait asks again this often.
constexpr std::chrono::milliseconds kPollInterval{20};

// Runs a command to its end; its standard output.
std::string run(const std::vector<std::string>& argv, int* status = nullptr) {
  int out[2];
  // Close-on-exec, so that the tmux server started here does not hold it.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int st = -1;
  if (err == 0) waitpid(pid, &st, 0);
  if (status != nullptr) *status = st;
  return text;
}

// Waits until pred() holds or the deadline passes.
bool wait_until(const std::function<bool()>& pred) {
  const auto end = Clock::now() + kDeadline;
  while (!pred()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

// One program run through pcterm in a detached tmux session of the given
// size, in a fresh directory. A shell around it notes the terminal settings
// before and after, and pcterm's exit status.
class TmuxRun {
 public:
  TmuxRun(int cols, int rows, const std::vector<std::string>& program,
          const std::function<void(const fs::path&)>& prepare = {}) {
    static int count = 0;
    socket_ = "pcterm-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    dir_ = pty_test::make_temp_dir(socket_);
    if (prepare) prepare(dir_);
    // The shell stays (reading a line) so that the pane can still be read.
    const std::string script =
        "stty -g >.before; \"$@\"; s=$?; stty -g >.after; "
        "echo $s >.status.new; mv .status.new .status; read x";
    std::vector<std::string> cmd = {"tmux",        "-u",
                                    "-f",          "/dev/null",
                                    "-L",          socket_,
                                    "new-session", "-d",
                                    "-s",          "t",
                                    "-x",          std::to_string(cols),
                                    "-y",          std::to_string(rows),
                                    "-c",          dir_.string(),
                                    "--",          "/bin/sh",
                                    "-c",          script,
                                    "sh",          PCTERM_PATH};
    cmd.insert(cmd.end(), program.begin(), program.end());
    int status = 0;
    run(cmd, &status);
    if (status != 0) throw std::runtime_error("tmux did not start");
  }
  ~TmuxRun() {
    try {
      tmux({"kill-server"});
    } catch (const std::exception&) {
      // The server is gone already; nothing is left to stop.
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {"tmux", "-u", "-L", socket_});
    return run(args);
  }
  // The screen, one string per row, trailing blanks trimmed.
  std::vector<std::string> screen() const {
    std::vector<std::string> rows;
    std::istringstream in(tmux({"capture-pane", "-p", "-t", "t"}));
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
  }
  std::string row(int r) const {
    const auto rows = screen();
    return r >= 1 && r <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(r - 1)] : "";
  }
  std::string screen_text() const {
    std::string all;
    for (const auto& r : screen()) all += r + "\n";
    return all;
  }
  bool wait_for_row(int r, const std::string& text) const {
    return wait_until([&] { return row(r) == text; });
  }
  // Waits until the row holds text (UTF-8) starting at the 1-based column.
  bool wait_for_text(int col, int r, const std::string& text) const {
    return wait_until([&] { return cells(row(r), col).starts_with(text); });
  }
  void type(const std::string& utf8) const { tmux({"send-keys", "-t", "t", "-l", utf8}); }
  void key(const std::string& name) const { tmux({"send-keys", "-t", "t", name}); }
  // pcterm's exit status once the shell around it has noted it.
  std::optional<int> exit_status() const {
    if (!wait_until([&] { return fs::exists(dir_ / ".status"); })) return std::nullopt;
    return std::stoi(read_file(dir_ / ".status"));
  }
  bool terminal_settings_restored() const {
    const std::string before = read_file(dir_ / ".before");
    return !before.empty() && before == read_file(dir_ / ".after");
  }
  // The pane's cursor visibility and mouse reporting, as tmux holds them.
  std::string modes() const {
    return tmux({"display-message", "-p", "-t", "t", "cursor #{cursor_flag} mouse #{mouse_any_flag}"});
  }
  const fs::path& dir() const { return dir_; }

 private:
  // The part of a UTF-8 row from a 1-based column on, a character a column.
  static std::string cells(const std::string& row, int col) {
    std::size_t i = 0;
    for (int c = 1; c < col && i < row.size(); ++c) {
      ++i;
      while (i < row.size() && (static_cast<unsigned char>(row[i]) & 0xC0) == 0x80) ++i;
    }
    return row.substr(std::min(i, row.size()));
  }

  std::string socket_;
  fs::path dir_;
};

// After the program's end: its status, and the terminal as it was found.
void expect_clean_end(const TmuxRun& t, int status = 0) {
  EXPECT_EQ(t.exit_status(), status) << t.screen_text();
  EXPECT_TRUE(t.terminal_settings_restored());
  EXPECT_EQ(t.modes(), "cursor 1 mouse 0\n");
}

TEST(PctermInTmux, ChartableShowsEveryCharacterAsThePcDoes) {
  TmuxRun t(80, 25, {CHARTABLE_PATH});
  ASSERT_TRUE(t.wait_for_row(24, "ESC   - koniec")) << t.screen_text();
  // The table's first two rows have scrolled off the top.
  for (int r = 1; r <= 21; ++r) {
    std::string bytes;
    for (int code = 32 + (r + 1) * 10; code <= 255 && code < 42 + (r + 1) * 10; ++code) {
      const std::string n = std::to_string(code);
      bytes += std::string(3 - n.size(), ' ') + n + " - " + static_cast<char>(code) + " ";
    }
    std::string text = pty_test::cp852_to_utf8(bytes);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    EXPECT_EQ(t.row(r), text) << "row " << r;
  }
  EXPECT_TRUE(t.wait_for_text(41, 8, "127 - \u2302")) << t.row(8);
  EXPECT_TRUE(t.wait_for_text(49, 17, "218 - \u250c")) << t.row(17);
  t.key("Escape");
  expect_clean_end(t);
}

TEST(PctermInTmux, MinefieldShowsItsGridAndCoveredSquares) {
#ifndef MINEFIELD_PATH
  GTEST_SKIP() << "minefield is not built";
#else
  TmuxRun t(80, 50, {MINEFIELD_PATH});
  ASSERT_TRUE(t.wait_for_text(4, 2, "┌───┬───┬")) << t.screen_text();
  EXPECT_TRUE(t.wait_for_text(4, 3, "│░▒░│░▒░│"));
  EXPECT_TRUE(t.wait_for_text(60, 2, "┬───┐"));
  EXPECT_TRUE(t.wait_for_text(4, 46, "└───┴"));
  EXPECT_TRUE(t.wait_for_text(68, 3, "  ROZBUSKA"));  // rows come trimmed
  t.key("Escape");
  ASSERT_TRUE(t.wait_for_text(16, 49, " -*- TRAFIL SI MINU -*-")) << t.screen_text();
  t.key("x");
  expect_clean_end(t);
#endif
}

TEST(PctermInTmux, PlantlifeShowsPlantsAndEmptyCells) {
#ifndef PLANTLIFE_PATH
  GTEST_SKIP() << "plantlife is not built";
#else
  TmuxRun t(80, 25, {PLANTLIFE_PATH});
  ASSERT_TRUE(t.wait_for_row(1, "Zadajte pocet rastlin (maximalne 10)")) << t.screen_text();
  t.type("1");
  t.key("Enter");
  ASSERT_TRUE(t.wait_for_row(1, "Zadajte polohu 1. rastliny (v tvare x,y)")) << t.screen_text();
  t.type("5 5");
  t.key("Enter");
  ASSERT_TRUE(t.wait_for_text(56, 24, "1. rok (stlac ENTER)")) << t.screen_text();
  EXPECT_TRUE(t.wait_for_text(4, 2, "⌂   ⌂")) << t.screen_text();
  EXPECT_TRUE(t.wait_for_text(16, 10, "⌂   ☻   ⌂"));
  t.key("Escape");
  expect_clean_end(t);
#endif
}

TEST(PctermInTmux, QuizStoresATypedNameInCp852) {
#ifndef QUIZ_PATH
  GTEST_SKIP() << "quiz is not built";
#else
  // A test without questions: the name goes straight to the register.
  TmuxRun t(80, 25, {QUIZ_PATH}, [](const fs::path& dir) {
    std::ofstream(dir / "kvizuj.cfg", std::ios::binary)
        << "Vybran\x82 ot\xa0zky\nTrieda 5.A\n1 10 9\n2 8 7\n3 6 5\n4 4 3\n5 2 0\n+\n";
  });
  ASSERT_TRUE(t.wait_for_text(10, 7, "1. Spusti test")) << t.screen_text();
  EXPECT_TRUE(t.wait_for_text(10, 4, "Vybrané otázky"));
  t.type("1");
  ASSERT_TRUE(t.wait_for_text(10, 6, "Zadaj svoje meno:")) << t.screen_text();
  t.type("Jano Kováč");
  t.key("Enter");
  const fs::path pupils = t.dir() / "ziaci.txt";
  EXPECT_TRUE(wait_until([&] { return read_file(pupils) == "1 Jano Kov\xa0\x9f\n"; })) << read_file(pupils);
  EXPECT_TRUE(t.wait_for_text(10, 8, "Meno ziaka  : Jano Kováč")) << t.screen_text();
  t.key("Enter");
  ASSERT_TRUE(t.wait_for_text(10, 9, "3. Koniec")) << t.screen_text();
  t.type("3");
  expect_clean_end(t);
#endif
}

}  // namespace
