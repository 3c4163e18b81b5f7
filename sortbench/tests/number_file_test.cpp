// The number file, the stopwatch arithmetic and the report texts.
#include "sortbench/number_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using sortbench::SortBench;

// Each test works in a directory of its own, where the number file lives.
class NumberFile : public ::testing::Test {
 protected:
  // The number file's name is relative, so changing the current directory is what keeps a test
  // away from a real number file. Process id and test name keep tests that run at the same time
  // apart, and remove_all clears what an earlier run with the same id may have left.
  void SetUp() override {
    home_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("sortbench_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leaves the directory before removing it, so the process is never left in a current directory
    // that no longer exists.
    fs::current_path(home_);
    fs::remove_all(dir_);
  }

  static std::string contents() {
    std::ifstream in(sortbench::number_file_name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void put(const std::string& text) {
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // the tested function opens it.
    std::ofstream(sortbench::number_file_name, std::ios::binary) << text;
  }

  fs::path home_;
  fs::path dir_;
};

std::vector<int> lines_as_numbers(const std::string& text) {
  std::vector<int> values;
  std::istringstream in(text);
  // A final line feed adds no extra value, while an empty line in the middle makes stoi throw and
  // fails the test.
  for (std::string line; std::getline(in, line);) values.push_back(std::stoi(line));
  return values;
}

TEST_F(NumberFile, HoldsCountValuesBelowCountOneALine) {
  for (const int count : {-3, 0, 1, 5, 200}) {
    // Old contents must be gone afterwards, even for -3 and 0, where no line is written.
    put("stale\n");
    sortbench::write_number_file(static_cast<std::int16_t>(count));
    const std::string text = contents();
    const std::vector<int> values = lines_as_numbers(text);
    ASSERT_EQ(static_cast<int>(values.size()), std::max(count, 0)) << count;
    // Rebuilding the text from the parsed values catches what stoi would accept, such as leading
    // blanks, a plus sign or a carriage return.
    std::string expected;
    for (const int v : values) {
      EXPECT_GE(v, 0) << count;
      EXPECT_LT(v, count) << count;
      expected += std::to_string(v) + "\n";
    }
    EXPECT_EQ(text, expected) << "plain digits and line feeds only";
  }
  // Below 1 there is only 0, so here the whole file is known in advance.
  sortbench::write_number_file(1);
  EXPECT_EQ(contents(), "0\n");
}

// Write calls this thread has made, as the kernel counts them (syscw in
// /proc/thread-self/io); -1 when the kernel does not tell.
long long write_calls() {
  std::ifstream io("/proc/thread-self/io");
  // The file holds pairs of a name and a number; reading up to white space leaves the colon on the
  // name.
  for (std::string name; io >> name;) {
    long long value = 0;
    io >> value;
    if (name == "syscw:") return value;
  }
  return -1;
}

// The file is written in a few large writes, not one a line: counted by
// the kernel around the very function the program calls.
TEST_F(NumberFile, AFullFileTakesAtMostTenWriteCalls) {
  const long long before = write_calls();
  ASSERT_GE(before, 0) << "the kernel does not count write calls in /proc/thread-self/io";
  sortbench::write_number_file(32000);
  const long long calls = write_calls() - before;
  EXPECT_LE(calls, 10);
  // At least one call must show up, as a counter that stood still would also pass the upper limit.
  EXPECT_GE(calls, 1);
  EXPECT_EQ(lines_as_numbers(contents()).size(), 32000U);
}

TEST_F(NumberFile, LoadsValuesInLineOrder) {
  struct Case {
    const char* file;
    std::vector<std::int16_t> expected;  // positions 1, 2, ...; the rest keep 77
  };
  // Covers an empty file, both line endings, a last line without one, blanks and text around a
  // number, and values beyond 16 bits. The last of those does not even fit a long long and still
  // has to come out as 32767.
  const Case cases[] = {
      {"", {}},
      {"3\n1\n2\n", {3, 1, 2}},
      {"3\r\n1\r\n2", {3, 1, 2}},
      {"  4 junk\n-5\n", {4, -5}},
      {"40000\n-40000\n99999999999999999999\n", {32767, -32768, 32767}},
      {"6\n\n", {6, 0}},  // an empty last line reads as 0
  };
  for (const Case& c : cases) {
    put(c.file);
    SortBench bench;
    // 77 occurs in none of the files, so a position that still holds it was not written.
    bench.numbers.fill(77);
    sortbench::load_number_file(bench);
    for (std::size_t k = 0; k < c.expected.size(); ++k)
      EXPECT_EQ(bench.numbers[k + 1], c.expected[k]) << c.file;
    // The position after the last expected value shows that loading stopped there; for the empty
    // file that is position 1.
    EXPECT_EQ(bench.numbers[c.expected.size() + 1], 77) << c.file;
    EXPECT_EQ(bench.number_count, 0) << "loading leaves the count alone";
  }
}

TEST_F(NumberFile, LoadsTheFirst32000ValuesOfALongerFileAndIgnoresTheRest) {
  std::string text;
  for (int k = 1; k <= 32005; ++k) text += std::to_string(k % 30000) + "\n";
  // Reading this line would end the program, as "x7" does in the bad value test, so getting past
  // the load shows that it was left unread.
  text += "not a number\n";
  put(text);
  SortBench bench;
  sortbench::load_number_file(bench);
  EXPECT_EQ(bench.numbers[1], 1);
  EXPECT_EQ(bench.numbers[29999], 29999);
  EXPECT_EQ(bench.numbers[30000], 0);
  EXPECT_EQ(bench.numbers[32000], 2000);
}

TEST_F(NumberFile, LoadingTwiceGivesTheSameNumbers) {
  sortbench::write_number_file(300);
  SortBench first;
  sortbench::load_number_file(first);
  SortBench second = first;
  // The file holds only 0 to 299, so -1 cannot come from it; equal arrays mean the second load
  // wrote position 5 again.
  second.numbers[5] = -1;
  sortbench::load_number_file(second);
  EXPECT_EQ(first.numbers, second.numbers);
}

TEST_F(NumberFile, AMissingFileOrABadValueEndsTheProgram) {
  static SortBench bench;
  // Must come before put, while the fresh directory has no number file. EXPECT_EXIT runs the load
  // in a child process, so the test itself goes on after the exit.
  EXPECT_EXIT(sortbench::load_number_file(bench), ::testing::ExitedWithCode(2), "");
  put("12\nx7\n");
  EXPECT_EXIT(sortbench::load_number_file(bench), ::testing::ExitedWithCode(106), "");
}

TEST(Stopwatch, ARunOverMidnightTakesTheTimeItTook) {
  struct Case {
    double start, end, seconds;
  };
  // Equal readings must give 0 and not a full day. From 86000 to 400 the difference is -85600, and
  // adding 86400 gives 800.
  const Case cases[] = {
      {100.25, 100.25, 0},
      {100.25, 101.5, 1.25},
      {86399.9, 0.15, 0.25},
      {86000, 400, 800},
  };
  for (const Case& c : cases) EXPECT_NEAR(sortbench::run_seconds(c.start, c.end), c.seconds, 1e-6) << c.start;
}

TEST(Stopwatch, ReadsSecondsSinceMidnightToTheHundredth) {
  const double seconds = sortbench::clock_seconds();
  EXPECT_GE(seconds, 0);
  EXPECT_LT(seconds, 86400);
  // Times 100 the reading must be a whole number; the tolerance is there because most hundredths
  // have no exact binary form.
  EXPECT_NEAR(seconds * 100, static_cast<double>(std::llround(seconds * 100)), 1e-6);
}

TEST(Report, TextsOfValuesAndTime) {
  SortBench bench;
  bench.numbers[1] = 1;
  bench.numbers[2] = 2;
  bench.numbers[3] = 4;
  bench.numbers[4] = -32768;
  // Position 4 is already filled but lies beyond the count, so the first text must stop at 4.
  bench.number_count = 3;
  EXPECT_EQ(sortbench::report_values(bench), "1,2,4");
  bench.number_count = 4;
  EXPECT_EQ(sortbench::report_values(bench), "1,2,4,-32768");
  for (const int count : {0, -3}) {
    bench.number_count = static_cast<std::int16_t>(count);
    EXPECT_EQ(sortbench::report_values(bench), "");
  }

  struct Case {
    double seconds;
    const char* text;
  };
  // 86399.99 is the last hundredth before midnight.
  const Case cases[] = {{0, "0.00000"}, {0.05, "0.05000"}, {12.5, "12.50000"}, {86399.99, "86399.99000"}};
  for (const Case& c : cases) EXPECT_EQ(sortbench::report_time(c.seconds), c.text);
}

}  // namespace
