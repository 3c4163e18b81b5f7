// The register line's number, as entering a pupil and the results browser
// both read it.
#include "quiz/register.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quiz {
namespace {

// The tests feed register lines and answer sheets to the readers and compare the parsed fields.
// Number parsing and sheet names are checked on plain strings. The fixture further down puts files
// into a temporary folder and passes their full paths to read_sheet and read_register. A missing
// number or missing points is an empty optional, which keeps it apart from a real 0.
TEST(Register, PupilNumberIsTheWholeNumberALineBeginsWith) {
  struct Case {
    std::string line;
    std::optional<std::int16_t> number;
  };
  const Case cases[] = {
      {"3 Eva", 3},
      {"3\tEva", 3},  // any byte 0 to 32 ends the number
      {" 3 Eva", 3},  // and may come before it
      {"\t \x01"
       "12 Jan",
       12},
      {"3", 3},
      {"0003 Eva", 3},
      {"+7 Eva", 7},
      {"-5 Eva", -5},
      {"32767 X", 32767},
      {"32768 X", std::nullopt},  // beyond 16 bits
      {"99999999999999999999 X", std::nullopt},
      {"3x Eva", std::nullopt},
      {"bez cisla", std::nullopt},
      {"- Eva", std::nullopt},
      {"", std::nullopt},
      {"  \t ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pupil_number(c.line), c.number) << '"' << c.line << '"';
}

TEST(Register, SheetNameIsTheNumberAndTes) {
  EXPECT_EQ(sheet_name(1), "1.tes");
  EXPECT_EQ(sheet_name(32767), "32767.tes");
}

namespace fs = std::filesystem;

class RegisterFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quiz_register_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Writes the bytes unchanged, replacing an earlier file of that name, and returns the full path
  // the readers take. The file is closed before the return.
  std::string put(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }
  fs::path dir_;
};

TEST_F(RegisterFiles, ASheetReadWhole) {
  struct Case {
    const char* what;
    std::string bytes;
    int question_count;
    std::vector<std::string> answers;
    int answer_lines;
    std::optional<std::int16_t> points;
  };
  // A sheet holds the name, a line for each answer with the question's number in front, and at the
  // end the points alone. Without the points line the sheet is broken off and points stays empty.
  // question_count limits the answers kept but not answer_lines: with two answer lines and a count
  // of 1, one answer is kept and answer_lines is 2.
  const Case cases[] = {
      {"finished", "Eva\n1 2\n2 Dunaj\n7\n", 2, {"2", "Dunaj"}, 2, 7},
      {"a typed answer's own blanks stay", "Eva\n1 2\n2  Dunaj \n0\n", 2, {"2", " Dunaj "}, 2, 0},
      {"an empty typed answer", "Eva\n1 \n3\n", 1, {""}, 1, 3},
      {"broken off", "Eva\n1 2\n", 2, {"2"}, 1, {}},
      {"broken off before any answer", "Eva\n", 2, {}, 0, {}},
      {"more answers than questions", "Eva\n1 2\n2 Dunaj\n7\n", 1, {"2"}, 2, 7},
      {"a test of no question", "Eva\n0\n", 0, {}, 0, 0},
      {"CR LF", "Eva\r\n1 2\r\n5\r\n", 1, {"2"}, 1, 5},
  };
  for (const Case& c : cases) {
    const AnswerSheet sheet = read_sheet(put("1.tes", c.bytes), c.question_count);
    EXPECT_EQ(sheet.name, "Eva") << c.what;
    EXPECT_EQ(sheet.answers, c.answers) << c.what;
    EXPECT_EQ(sheet.answer_lines, c.answer_lines) << c.what;
    EXPECT_EQ(sheet.points, c.points) << c.what;
  }
}

TEST_F(RegisterFiles, TheRegisterLineByLine) {
  const std::string path = put("ziaci.txt", "1 Eva\n\n2 J\xa0n Nov\xa0k\r\nbez cisla\n3\n4 X\n");
  bool more = false;
  const std::vector<RegisterEntry> entries = read_register(path, 4, more);
  // The size must be certain before the entries are indexed below, so a wrong one ends the test
  // here.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_TRUE(more);
  EXPECT_EQ(entries[0].line, 1);
  EXPECT_EQ(entries[1].line, 3);
  EXPECT_EQ(entries[1].number, 2);
  EXPECT_EQ(entries[1].name, "J\xa0n Nov\xa0k");
  EXPECT_EQ(entries[2].line, 4);
  // A line without a number is kept, with the whole line as its name.
  EXPECT_FALSE(entries[2].number);
  EXPECT_EQ(entries[2].name, "bez cisla");
  EXPECT_EQ(entries[3].number, 3);
  EXPECT_EQ(entries[3].name, "");
}

}  // namespace
}  // namespace quiz
