// The programs through pcterm in a real terminal: tmux, read back with
// capture-pane, and the bytes pcterm sent with pipe-pane. Each test has a
// tmux server of its own. pcterm runs in the locale a test names: C.UTF-8,
// an ISO-8859-2 locale made for the tests, or C.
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

#include "pcterm/charset.h"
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
// What the shell around pcterm writes once pcterm has ended.
constexpr std::string_view kEnd = "[end]";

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

// The locale pcterm runs in: its environment and the terminal's set.
struct Locale {
  std::vector<std::string> env;
  bool utf8 = false;
};

const Locale kUtf8{{"LC_ALL=C.UTF-8"}, true};
const Locale kC{{"LC_ALL=C"}, false};

// sk_SK.ISO-8859-2, the older Slovak locale, made once per test process
// with localedef into a folder of its own that LOCPATH names: the system's
// locales stay as they are, and no root is needed. The folder goes when
// the process ends.
const Locale& latin2() {
  struct Made {
    fs::path dir = pty_test::make_temp_dir("pcterm-locales");
    Locale locale{{"LC_ALL=sk_SK.ISO-8859-2", "LOCPATH=" + dir.string()}, false};
    Made() { run({"localedef", "-i", "sk_SK", "-f", "ISO-8859-2", (dir / "sk_SK.ISO-8859-2").string()}); }
    ~Made() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
    Made(const Made&) = delete;
    Made& operator=(const Made&) = delete;
  };
  static const Made made;
  return made.locale;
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
// size, in a fresh directory and the given locale. A shell around it notes
// the terminal settings before and after, and pcterm's exit status; it
// starts pcterm once everything the pane is sent goes to a file too.
class TmuxRun {
 public:
  TmuxRun(const Locale& locale, int cols, int rows, const std::vector<std::string>& program,
          const std::function<void(const fs::path&)>& prepare = {})
      : locale_(locale) {
    static int count = 0;
    socket_ = "pcterm-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    dir_ = pty_test::make_temp_dir(socket_);
    if (prepare) prepare(dir_);
    // The shell stays (reading a line) so that the pane can still be read.
    const std::string script = "read go; stty -g >.before; \"$@\"; s=$?; stty -g >.after; printf '%s' '" +
                               std::string(kEnd) +
                               "'; "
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
                                    "sh",          "env"};
    cmd.insert(cmd.end(), locale.env.begin(), locale.env.end());
    cmd.emplace_back(PCTERM_PATH);
    cmd.insert(cmd.end(), program.begin(), program.end());
    int status = 0;
    run(cmd, &status);
    if (status != 0) throw std::runtime_error("tmux did not start");
    tmux({"pipe-pane", "-O", "-t", "t", "cat >>'" + (dir_ / ".sent").string() + "'"});
    key("Enter");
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
  // Types bytes as they are, as a terminal of a single-byte set sends them.
  void type_bytes(const std::string& bytes) const {
    std::vector<std::string> args = {"send-keys", "-t", "t", "-H"};
    for (const char c : bytes) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
      args.emplace_back(hex);
    }
    tmux(args);
  }
  // Everything sent to the pane since pcterm was started, as bytes.
  std::string sent() const { return read_file(dir_ / ".sent"); }
  // Waits until the bytes sent to the pane hold these.
  bool wait_for_sent(const std::string& bytes) const {
    return wait_until([&] { return sent().find(bytes) != std::string::npos; });
  }
  const Locale& locale() const { return locale_; }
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

  const Locale& locale_;
  std::string socket_;
  fs::path dir_;
};

// After the program's end: its status, the terminal as it was found, and
// on a terminal that is not UTF-8 not one byte 0x80-0x9F (C1 controls).
void expect_clean_end(const TmuxRun& t, int status = 0) {
  EXPECT_EQ(t.exit_status(), status) << t.screen_text();
  EXPECT_TRUE(t.terminal_settings_restored());
  EXPECT_EQ(t.modes(), "cursor 1 mouse 0\n");
  if (t.locale().utf8) return;
  // The shell's mark after pcterm shows that all of pcterm's bytes are in.
  ASSERT_TRUE(wait_until([&] { return t.sent().ends_with(kEnd); }));
  const std::string sent = t.sent();
  const auto c1 = std::find_if(sent.begin(), sent.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 && b <= 0x9F;
  });
  EXPECT_EQ(c1, sent.end()) << "byte " << (c1 == sent.end() ? 0 : static_cast<unsigned char>(*c1)) << " at "
                            << (c1 - sent.begin());
}

// A line of CP852 as a terminal of the locale's set gets it from pcterm.
std::string as_sent(const Locale& locale, const std::string& cp852) {
  if (locale.utf8) return pty_test::cp852_to_utf8(cp852);
  const cp852::Charset set = cp852::Charset::named(locale.env == kC.env ? "ANSI_X3.4-1968" : "ISO-8859-2");
  std::string out;
  for (const char c : cp852) out += set.shown(static_cast<unsigned char>(c));
  return out;
}

// The table's row r as chartable writes it: ten codes from 32 + 10 r.
std::string table_row(int r) {
  std::string bytes;
  for (int code = 32 + r * 10; code <= 255 && code < 42 + r * 10; ++code) {
    const std::string n = std::to_string(code);
    bytes += std::string(3 - n.size(), ' ') + n + " - " + static_cast<char>(code) + " ";
  }
  return bytes;
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(PctermInTmux, ChartableShowsEveryCharacterAsThePcDoes) {
  TmuxRun t(kUtf8, 80, 25, {CHARTABLE_PATH});
  ASSERT_TRUE(t.wait_for_row(24, "ESC   - koniec")) << t.screen_text();
  // The table's first two rows have scrolled off the top.
  for (int r = 1; r <= 21; ++r) EXPECT_EQ(t.row(r), trimmed(as_sent(kUtf8, table_row(r + 1)))) << "row " << r;
  EXPECT_TRUE(t.wait_for_text(41, 8, "127 - \u2302")) << t.row(8);
  EXPECT_TRUE(t.wait_for_text(49, 17, "218 - \u250c")) << t.row(17);
  t.key("Escape");
  expect_clean_end(t);
}

TEST(PctermInTmux, ChartableInASingleByteLocaleShowsItsCharactersAndStandIns) {
  struct Case {
    const Locale& locale;
    std::vector<std::string> entries;  // as sent
  };
  const Case cases[] = {
      {latin2(),
       {"127 - .", "159 - \xe8 ", "155 - \xab ", "160 - \xe1 ", "218 - + ", "176 - : ", "177 - # ",
        "205 - - "}},
      {kC, {"127 - .", "159 - c ", "155 - T ", "160 - a ", "218 - + ", "176 - : ", "177 - # ", "205 - - "}},
  };
  for (const Case& c : cases) {
    TmuxRun t(c.locale, 80, 25, {CHARTABLE_PATH});
    ASSERT_TRUE(t.wait_for_row(24, "ESC   - koniec")) << t.screen_text();
    // Row by row, but for the one with 127, after which the console places
    // the cursor itself.
    for (int r = 0; r < 23; ++r) {
      if (r == 9) continue;
      EXPECT_TRUE(t.wait_for_sent(trimmed(as_sent(c.locale, table_row(r)))))
          << c.locale.env[0] << " row " << r;
    }
    for (const auto& entry : c.entries) EXPECT_NE(t.sent().find(entry), std::string::npos) << entry;
    if (&c.locale == &kC) {
      // All of it ASCII, so tmux shows it as it came.
      for (int r = 1; r <= 21; ++r)
        EXPECT_EQ(t.row(r), trimmed(as_sent(kC, table_row(r + 1)))) << "row " << r;
    }
    t.key("Escape");
    expect_clean_end(t);
  }
}

TEST(PctermInTmux, MinefieldShowsItsGridAndCoveredSquares) {
#ifndef MINEFIELD_PATH
  GTEST_SKIP() << "minefield is not built";
#else
  struct Case {
    const Locale& locale;
    const char *top, *squares, *top_right, *bottom;
  };
  const Case cases[] = {
      {kUtf8, "┌───┬───┬", "│░▒░│░▒░│", "┬───┐", "└───┴"},
      {latin2(), "+---+---+", "|:#:|:#:|", "+---+", "+---+"},
      {kC, "+---+---+", "|:#:|:#:|", "+---+", "+---+"},
  };
  for (const Case& c : cases) {
    TmuxRun t(c.locale, 80, 50, {MINEFIELD_PATH});
    ASSERT_TRUE(t.wait_for_text(4, 2, c.top)) << t.screen_text();
    EXPECT_TRUE(t.wait_for_text(4, 3, c.squares));
    EXPECT_TRUE(t.wait_for_text(60, 2, c.top_right));
    EXPECT_TRUE(t.wait_for_text(4, 46, c.bottom));
    EXPECT_TRUE(t.wait_for_text(68, 3, "  ROZBUSKA"));  // rows come trimmed
    t.key("Escape");
    ASSERT_TRUE(t.wait_for_text(16, 49, " -*- TRAFIL SI MINU -*-")) << t.screen_text();
    t.key("x");
    expect_clean_end(t);
  }
#endif
}

TEST(PctermInTmux, PlantlifeShowsPlantsAndEmptyCells) {
#ifndef PLANTLIFE_PATH
  GTEST_SKIP() << "plantlife is not built";
#else
  struct Case {
    const Locale& locale;
    const char *empty_row, *plant_row;
  };
  const Case cases[] = {
      {kUtf8, "⌂   ⌂", "⌂   ☻   ⌂"},
      {latin2(), ".   .", ".   @   ."},
      {kC, ".   .", ".   @   ."},
  };
  for (const Case& c : cases) {
    TmuxRun t(c.locale, 80, 25, {PLANTLIFE_PATH});
    ASSERT_TRUE(t.wait_for_row(1, "Zadajte pocet rastlin (maximalne 10)")) << t.screen_text();
    t.type("1");
    t.key("Enter");
    ASSERT_TRUE(t.wait_for_row(1, "Zadajte polohu 1. rastliny (v tvare x,y)")) << t.screen_text();
    t.type("5 5");
    t.key("Enter");
    ASSERT_TRUE(t.wait_for_text(56, 24, "1. rok (stlac ENTER)")) << t.screen_text();
    EXPECT_TRUE(t.wait_for_text(4, 2, c.empty_row)) << t.screen_text();
    EXPECT_TRUE(t.wait_for_text(16, 10, c.plant_row));
    t.key("Escape");
    expect_clean_end(t);
  }
#endif
}

TEST(PctermInTmux, QuizStoresATypedNameInCp852) {
#ifndef QUIZ_PATH
  GTEST_SKIP() << "quiz is not built";
#else
  struct Case {
    const Locale& locale;
    std::string typed;       // the name as the terminal sends it
    std::string registered;  // as quiz stores it
    std::string title;       // as the terminal is sent it
  };
  const Case cases[] = {
      {kUtf8, "Jano Kov\xc3\xa1\xc4\x8d", "Jano Kov\xa0\x9f", "Vybran\xc3\xa9 ot\xc3\xa1zky"},
      {latin2(), "Jano Kov\xe1\xe8", "Jano Kov\xa0\x9f", "Vybran\xe9 ot\xe1zky"},
      // ASCII has no accented letters: they are not typed at all.
      {kC, "Jano Kov\xc3\xa1\xc4\x8d", "Jano Kov", "Vybrane otazky"},
  };
  for (const Case& c : cases) {
    // A test without questions: the name goes straight to the register.
    TmuxRun t(c.locale, 80, 25, {QUIZ_PATH}, [](const fs::path& dir) {
      std::ofstream(dir / "kvizuj.cfg", std::ios::binary)
          << "Vybran\x82 ot\xa0zky\nTrieda 5.A\n1 10 9\n2 8 7\n3 6 5\n4 4 3\n5 2 0\n+\n";
    });
    ASSERT_TRUE(t.wait_for_text(10, 7, "1. Spusti test")) << t.screen_text();
    EXPECT_TRUE(t.wait_for_sent(c.title)) << c.locale.env[0];
    t.type("1");
    ASSERT_TRUE(t.wait_for_text(10, 6, "Zadaj svoje meno:")) << t.screen_text();
    t.type_bytes(c.typed);
    t.key("Enter");
    const fs::path pupils = t.dir() / "ziaci.txt";
    EXPECT_TRUE(wait_until([&] { return read_file(pupils) == "1 " + c.registered + "\n"; }))
        << read_file(pupils);
    EXPECT_TRUE(t.wait_for_sent("Meno ziaka  : " + as_sent(c.locale, c.registered))) << c.locale.env[0];
    if (c.locale.utf8) {
      EXPECT_TRUE(t.wait_for_text(10, 8, "Meno ziaka  : Jano Kováč")) << t.screen_text();
    }
    t.key("Enter");
    ASSERT_TRUE(t.wait_for_text(10, 9, "3. Koniec")) << t.screen_text();
    t.type("3");
    expect_clean_end(t);
  }
#endif
}

}  // namespace
