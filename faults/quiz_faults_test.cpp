// quiz under faults and hostile input: result files that cannot be written,
// a run broken off, many pupils registering at once, control bytes and huge
// lines in the test file.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "faults/quiz_fixture.h"
#include "testing/cp852.h"

namespace faults {
namespace {

class QuizFaults : public QuizFaultTest {
 protected:
  std::unique_ptr<PtySession> start_quiz() const { return start(QUIZ_PATH); }
};

// A result file that cannot be written (a file size limit stands for the
// full disk) ends the run with run-time error 101 naming it; what the
// register and the other pupils' sheets held stays.
TEST_F(QuizFaults, AResultFileThatCannotBeWrittenEndsTheRunAndLosesNothing) {
  const std::string reg = "1 Ada\n2 Bob\n";
  struct Case {
    const char* what;
    rlim_t limit;
    std::string file, register_after, sheet_begins;
  };
  const Case cases[] = {
      {"the register", reg.size(), "ziaci.txt", reg, ""},
      {"the new sheet", reg.size() + 6, "3.tes", reg + "3 Eva\n", "Eva\n1 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    put("kvizuj.cfg", kTest);
    put("ziaci.txt", reg);
    put("1.tes", "Ada\n1 2\n2 Dunaj\n7\n");
    put("2.tes", "Bob\n1 1\n");

    PtySession::Options o = options(QUIZ_PATH);
    o.file_size_limit = c.limit;
    PtySession s(o);
    to_name_prompt(s);
    s.send("Eva\r");
    if (c.file == "3.tes") {
      ASSERT_TRUE(row_is(s, 6, question_row(1, 2))) << s.screen_text();
      s.send("b");
      ASSERT_TRUE(row_is(s, 6, question_row(2, 2))) << s.screen_text();
      s.send("Dunaj, ktory je dlhsi, nez sa zmesti\r");
    }
    expect_end(s, 101);
    EXPECT_NE(s.raw_output().find("Runtime error 101: disk write error: " + c.file), std::string::npos)
        << s.raw_output();
    EXPECT_EQ(get("ziaci.txt"), c.register_after);
    EXPECT_TRUE(get("3.tes").starts_with(c.sheet_begins)) << get("3.tes");
    EXPECT_EQ(get("1.tes"), "Ada\n1 2\n2 Dunaj\n7\n");
    EXPECT_EQ(get("2.tes"), "Bob\n1 1\n");
  }
}

TEST_F(QuizFaults, ARegisterWhoseNameIsADirectoryIsRuntimeError5) {
  put("kvizuj.cfg", kTest);
  fs::create_directory(dir_ / "ziaci.txt");
  auto s = start_quiz();
  to_name_prompt(*s);
  s->send("Eva\r");
  expect_end(*s, 5);
  EXPECT_NE(s->raw_output().find("Runtime error 5: "), std::string::npos);
}

// The terminal closed (SIGHUP) or the program told to end (SIGTERM) in the
// middle of a test: it ends at once, and the answers given are on the sheet.
TEST_F(QuizFaults, ATestBrokenOffBySignalKeepsTheAnswersGiven) {
  for (const int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    put("kvizuj.cfg", kTest);
    auto s = start_quiz();
    to_name_prompt(*s);
    s->send("Eva\r");
    ASSERT_TRUE(row_is(*s, 6, question_row(1, 2)));
    s->send("b");
    ASSERT_TRUE(row_is(*s, 6, question_row(2, 2)));
    s->send("Dun");  // half typed
    ASSERT_TRUE(s->wait_until_idle());
    s->kill(sig);
    expect_end(*s, 128 + sig);
    EXPECT_EQ(get("ziaci.txt"), "1 Eva\n");
    EXPECT_EQ(get("1.tes"), "Eva\n1 2\n");
  }
}

// Twenty runs register at the same moment: each gets a number of its own
// and its own sheet.
TEST_F(QuizFaults, PupilsRegisteringAtTheSameMomentGetNumbersOfTheirOwn) {
  constexpr int runs = 20;
  put("kvizuj.cfg", "Test\nTrieda\n" + kMarks + "+\n");
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (int i = 0; i < runs; ++i) {
    sessions.push_back(start_quiz());
    to_name_prompt(*sessions.back());
  }
  for (int i = 0; i < runs; ++i)
    sessions[static_cast<std::size_t>(i)]->send("Ziak" + std::to_string(i) + "\r");
  for (auto& s : sessions) ASSERT_TRUE(row_is(*s, 22, kPrompt)) << s->screen_text();

  std::istringstream reg(get("ziaci.txt"));
  std::set<int> numbers;
  std::set<std::string> names;
  for (std::string line; std::getline(reg, line);) {
    const auto blank = line.find(' ');
    ASSERT_NE(blank, std::string::npos) << line;
    const int number = std::stoi(line.substr(0, blank));
    const std::string name = line.substr(blank + 1);
    numbers.insert(number);
    names.insert(name);
    EXPECT_EQ(get(std::to_string(number) + ".tes"), name + "\n0\n") << "the sheet of " << line;
  }
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(runs));
  EXPECT_EQ(names.size(), static_cast<std::size_t>(runs));
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), runs);
  for (auto& s : sessions) {
    s->send("\r");
    ASSERT_TRUE(row_is(*s, 7, "         1. Spusti test"));
    s->send("3");
    expect_end(*s, 0);
  }
}

// Every escape sequence in the output is one the console itself sends.
std::string foreign_sequences(const std::string& raw) {
  static const std::regex own(R"(^\x1b\[(\d+(;\d+)*)?[mHJt]|^\x1b\[\?(25|1002|1006)[hl])");
  std::string found;
  for (std::size_t i = raw.find('\x1b'); i != std::string::npos; i = raw.find('\x1b', i + 1)) {
    std::smatch m;
    const std::string rest = raw.substr(i, 16);
    if (!std::regex_search(rest, m, own)) found += "ESC" + rest.substr(1, 8) + " ";
  }
  return found;
}

// Control bytes in the test's texts are shown as "?" and never reach the
// terminal. Bytes 0x80-0x9F are CP852 letters (0x9B is "Ť"), not C1
// controls: they go out unchanged and show as their letters.
TEST_F(QuizFaults, ControlBytesInTheTestFileNeverReachTheTerminal) {
  put("kvizuj.cfg",
      "Titul \x1b]2;zle\x07 \x0e\x0f\x05 \x9b"
      "6n\n"
      "Trieda \x1b"
      "c \x1b[6n\n" +
          kMarks +
          "+\nOtazka \x1b[2J \x1b[?1049h \x1bP1$r\x1b\\?\n-\n1 \x1b[31mcervena\n2 \x1b(0q\n+\n"
          "Napis\n-\n4 \x1b[5n\n+\n");
  auto s = start_quiz();
  to_name_prompt(*s);
  ASSERT_EQ(s->row_text(4), "         Titul ?]2;zle ??? Ť6n");
  EXPECT_EQ(s->row_text(5), "         Trieda ?c ?[6n");
  s->send("Eva\r");
  ASSERT_TRUE(row_is(*s, 6, question_row(1, 2))) << s->screen_text();
  EXPECT_EQ(s->row_text(11), "          Otazka ?[2J ?[?1049h ?P1$r?\\?");
  EXPECT_EQ(s->row_text(13), "          a) ?[31mcervena");
  EXPECT_EQ(s->row_text(14), "          b) ?(0q");
  s->send("a");
  ASSERT_TRUE(row_is(*s, 6, question_row(2, 2))) << s->screen_text();
  s->send("x\r");
  ASSERT_TRUE(row_is(*s, 22, kPrompt)) << s->screen_text();
  s->send("\r");
  ASSERT_TRUE(row_is(*s, 7, "         1. Spusti test"));
  s->send("3");
  expect_end(*s, 0);

  const std::string& raw = s->raw_output();
  EXPECT_EQ(foreign_sequences(raw), "");
  for (const char c : {'\x0e', '\x0f', '\x05'}) {
    EXPECT_EQ(raw.find(c), std::string::npos) << "byte " << int(c);
  }
  EXPECT_FALSE(s->alt_screen());
  EXPECT_TRUE(s->unrecognised_csi().empty());
}

// The largest memory the process has held, in kB; 0 when unknown.
long peak_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

// A test of `count` questions, each with two answers; the first one's text
// is `first_text`.
std::string test_of(const std::string& first_text, int count) {
  std::string test = "Test\nTrieda\n" + kMarks + "+\n" + first_text + "\n-\n1 a\n2 b\n+\n";
  for (int q = 2; q <= count; ++q) test += "Otazka " + std::to_string(q) + "\n-\n1 a\n2 b\n+\n";
  return test;
}

// A 10 MB line is cut at 255 characters, and a test of 10,000 questions with
// it takes no more memory than a small one: nothing is held but the line.
TEST_F(QuizFaults, AHugeLineIsCutAt255AndAHugeTestNeedsNoMoreMemory) {
  std::string cut_here;
  for (int i = 0; i < 84; ++i) cut_here += "ab ";
  cut_here += "xyZ";  // characters 253 to 255
  struct Case {
    std::string first_text;
    int count;
    long peak_kb = 0;
  };
  Case cases[] = {{"ab", 2}, {cut_here + std::string(10 << 20, '#'), 10000}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.count);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    put("kvizuj.cfg", test_of(c.first_text, c.count));
    auto s = start_quiz();
    to_name_prompt(*s);
    s->send("Eva\r");
    constexpr std::chrono::seconds slow{60};  // the sanitizers read 10 MB slowly
    ASSERT_TRUE(s->wait_for([&] { return s->row_text(6) == question_row(1, c.count); }, slow))
        << s->screen_text();
    if (c.count > 2) {
      EXPECT_EQ(s->row_text(15), "          xyZ") << s->screen_text();
    }
    s->send("a");
    ASSERT_TRUE(s->wait_for([&] { return s->row_text(6) == question_row(2, c.count); }, slow))
        << s->screen_text();
    ASSERT_TRUE(s->wait_until_idle(slow));
    c.peak_kb = peak_kb(s->pid());
    s->kill(SIGTERM);
    expect_end(*s, 128 + SIGTERM);
    EXPECT_EQ(s->raw_output().find('#'), std::string::npos) << "nothing past character 255";
  }
  EXPECT_GT(cases[0].peak_kb, 0);
  EXPECT_LT(cases[1].peak_kb - cases[0].peak_kb, 4 * 1024)
      << cases[0].peak_kb << " kB, then " << cases[1].peak_kb;
}

}  // namespace
}  // namespace faults
