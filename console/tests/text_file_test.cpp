// Text files: opening, reading lines and numbers, writing, failures.
#include "console/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/io_error.h"

namespace {

namespace fs = std::filesystem;

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("textfile_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void put(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
  }
  std::string contents(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  fs::path dir_;
};

TEST_F(TextFileTest, WritesLinesThatReadBack) {
  con::TextFile f;
  f.create(path("a.txt"));
  f.write("x ");
  f.write_number(-12);
  f.write_line();
  f.write_number(5, 3);
  f.write_line();
  f.close();
  EXPECT_EQ(contents("a.txt"), "x -12\n  5\n");

  f.append(path("a.txt"));
  f.write_line("more");
  f.close();
  f.open_read(path("a.txt"));
  EXPECT_EQ(f.read_line(), "x -12");
  EXPECT_EQ(f.read_number(), 5);
  f.skip_line();
  EXPECT_EQ(f.read_line(), "more");
  EXPECT_TRUE(f.eof());
  EXPECT_EQ(f.read_line(), "") << "reading at the end gives an empty line";
  f.close();
}

// Lines gather until flush or close; flush puts them on disk at once, for a
// line that must survive the program being ended before it closes.
TEST_F(TextFileTest, FlushPutsTheLinesSoFarOnDisk) {
  con::TextFile f;
  f.create(path("sheet"));
  f.write_line("1 2");
  EXPECT_EQ(contents("sheet"), "") << "gathered, not yet written";
  f.flush();
  EXPECT_EQ(contents("sheet"), "1 2\n");
  f.write("3 ");
  f.write_line("4");
  f.flush();
  EXPECT_EQ(contents("sheet"), "1 2\n3 4\n");
  f.close();
}

// A long run of lines goes out in large pieces, each ending at a line end,
// so that the file never holds half a line.
TEST_F(TextFileTest, ManyLinesGoOutInPiecesOfWholeLines) {
  con::TextFile f;
  f.create(path("numbers"));
  std::string all;
  for (int k = 0; k < 30000; ++k) {
    f.write_number(k);
    f.write_line();
    all += std::to_string(k) + "\n";
  }
  const std::string before_close = contents("numbers");
  EXPECT_FALSE(before_close.empty()) << "160 kB are not held back";
  EXPECT_LT(before_close.size(), all.size());
  EXPECT_EQ(before_close.back(), '\n');
  EXPECT_EQ(before_close, all.substr(0, before_close.size()));
  f.close();
  EXPECT_EQ(contents("numbers"), all);
}

TEST_F(TextFileTest, ReadLineCutsAt255AndDropsTheRest) {
  put("long", std::string(300, 'q') + "\r\nnext\n");
  con::TextFile f;
  f.open_read(path("long"));
  EXPECT_EQ(f.read_line(), std::string(255, 'q'));
  EXPECT_EQ(f.read_line(), "next");
  f.close();
}

TEST_F(TextFileTest, ExistsOnlyForReadableFiles) {
  put("here", "");
  EXPECT_TRUE(con::TextFile::exists(path("here")));
  EXPECT_FALSE(con::TextFile::exists(path("absent")));
  EXPECT_FALSE(con::TextFile::exists(dir_.string())) << "a directory is no file";
}

// Lines are counted as they end, at LF, CR or CR LF.
TEST_F(TextFileTest, LineNumbersFollowEveryLineEnd) {
  put("here", "a\nb\rc\r\nd\n");
  con::TextFile f;
  f.open_read(path("here"));
  for (int line = 1; line <= 4; ++line) {
    EXPECT_EQ(f.line_number(), line);
    f.skip_line();
  }
  EXPECT_EQ(f.line_number(), 5);
  f.close();
}

// Each failure ends the program with its number as the exit status and a
// line that begins "Runtime error N" on standard output.
TEST_F(TextFileTest, FailuresEndTheProgramWithTheirNumber) {
  put("bad", "12x\n");
  struct Case {
    const char* what;
    int status;
    std::function<void()> action;
  } cases[] = {
      {"open a missing file", 2,
       [&] {
         con::TextFile f;
         f.open_read(path("absent"));
       }},
      {"append to a missing file", 2,
       [&] {
         con::TextFile f;
         f.append(path("absent"));
       }},
      {"read a directory", 5,
       [&] {
         con::TextFile f;
         f.open_read(dir_.string());
       }},
      {"create over a directory", 5,
       [&] {
         con::TextFile f;
         f.create(dir_.string());
       }},
      {"write to a full disk, at close", 101,
       [&] {
         con::TextFile f;
         f.create("/dev/full");
         f.write_line("x");
         f.close();
       }},
      {"write to a full disk, at flush", 101,
       [&] {
         con::TextFile f;
         f.create("/dev/full");
         f.write("x");
         f.flush();
       }},
      {"write to a full disk, past the gathered piece", 101,
       [&] {
         con::TextFile f;
         f.create("/dev/full");
         for (int k = 0; k < 100000; ++k) f.write_line("x");
         std::_Exit(0);  // never reached: the write fails before
       }},
      {"read a bad number", 106,
       [&] {
         con::TextFile f;
         f.open_read(path("bad"));
         (void)f.read_number();
       }},
      {"read a file never opened", 103,
       [&] {
         con::TextFile f;
         (void)f.read_line();
       }},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(c.action(), ::testing::ExitedWithCode(c.status), "") << c.what;
  }
}

TEST_F(TextFileTest, RunTimeErrorLineNamesNumberAndFile) {
  const std::string out = path("stdout");
  EXPECT_EXIT(
      {
        if (std::freopen(out.c_str(), "w", stdout) == nullptr) std::exit(99);
        con::TextFile f;
        f.open_read(path("absent"));
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_EQ(contents("stdout"), "Runtime error 2: file not found: " + path("absent") + "\r\n");
}

// A hook that throws turns the end of the program into an exception that
// the caller can catch: the process, and the files it holds, live on.
TEST_F(TextFileTest, ARunErrorHookThatThrowsKeepsTheProcessAlive) {
  struct Failure {
    int number;
  };
  con::set_run_error_hook([](int number) { throw Failure{number}; });
  put("bad", "12x\n");
  for (const auto& [name, number] : {std::pair{"absent", 2}, std::pair{"bad", 106}}) {
    try {
      con::TextFile f;
      f.open_read(path(name));
      (void)f.read_number();
      ADD_FAILURE() << name << " did not fail";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number, number) << name;
    }
  }
  con::set_run_error_hook(nullptr);
}

}  // namespace
