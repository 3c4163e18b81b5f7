// The test file reader and its text operations, on files in a fresh folder.
#include "quiz/quiz_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quiz/program.h"
#include "quiz/state.h"

namespace quiz {
namespace {

namespace fs = std::filesystem;

// These tests write small test files into a temporary folder, load them and compare what the
// loader kept with tables of expected values. A test using the fixture first writes a file, then
// calls load_test, which fills quiz_ with titles, mark ranges, question count and maximum total.
// Only after that do mark_for and read_question have something to work on, since both take the
// loaded Quiz. The text operations and the data prefix are checked first, without any file. The
// mark lines below cover the points 0 to 10 without gaps and stand in front of the questions in
// most files that test questions.
const std::string marks = "1 10 9\n2 8 7\n3 6 5\n4 4 3\n5 2 0\n";

// GoogleTest builds a new fixture object for each test, so each starts with its own folder and a
// default Quiz. Within one test both are shared by all the cases of a loop.
class QuizFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quiz_reader_XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs the string's own writable buffer, and the
    // finished name is read back from pattern. A failed ASSERT here keeps the test body from
    // running.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The prefix carries its own closing separator, just as the results of data_prefix do.
    quiz_.prefix = dir_.string() + "/";
    quiz_.test_file = "t.cfg";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write_test(const std::string& bytes) {
    // Binary mode keeps CR LF and bytes above 0x7F exactly as given. The stream is a temporary,
    // closed at the end of the statement, so the bytes are in the file before load_test opens it.
    // Opening truncates, so a loop can write one case over another.
    std::ofstream(dir_ / quiz_.test_file, std::ios::binary) << bytes;
  }
  // A test file with the given questions part after titles and mark lines.
  void write_questions(const std::string& questions) { write_test("T1\nT2\n" + marks + questions); }

  fs::path dir_;
  Quiz quiz_;
};

TEST(TextOperations, SplitFirstWord) {
  struct Case {
    std::string line, word, rest;
  };
  // The word ends at the first blank and just that one blank is dropped: "5 a  b " gives "5" and
  // leaves "a  b " with its inner and last blanks. A leading blank therefore means an empty word,
  // and "  x" leaves " x".
  const Case cases[] = {
      {"", "", ""},      {"abc", "abc", ""},  {"3 Bratislava", "3", "Bratislava"}, {"5 a  b ", "5", "a  b "},
      {"  x", "", " x"}, {"abc ", "abc", ""},
  };
  for (const Case& c : cases) {
    // split_first_word shortens its argument to the rest of the line, so it works on a copy and
    // c.line stays whole for the messages.
    std::string line = c.line;
    EXPECT_EQ(split_first_word(line), c.word) << '"' << c.line << '"';
    EXPECT_EQ(line, c.rest) << '"' << c.line << '"';
  }
}

TEST(TextOperations, ParseNumber) {
  struct Case {
    std::string text;
    int value;
  };
  // The whole text must be a number that fits 16 signed bits. Blanks may come before it but not
  // after it: "   7" is 7 and "7 " is 0. As 0 is also the answer for text that is no number, a
  // caller can't tell "0" from "x" by the result.
  const Case cases[] = {
      {"12", 12},
      {"-3", -3},
      {"+4", 4},
      {"   7", 7},
      {"007", 7},
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"x7", 0},
      {"7x", 0},
      {"1 2", 0},
      {"7 ", 0},
      {"32767", 32767},
      {"-32768", -32768},
      {"32768", 0},
      {"-32769", 0},
      {"99999999999999999999", 0},
      {"3\xa0", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextOperations, UpperAsciiChangesOnlyAToZ) {
  // The signs ` and { are the ASCII neighbours of a and z, and @ and [ those of A and Z, so a
  // range that is one too wide would show here.
  const std::pair<std::string, std::string> cases[] = {
      {"Dunaj", "DUNAJ"},
      {"a z`{@[", "A Z`{@["},
      {"\xa0\xe7\xec", "\xa0\xe7\xec"},  // accented letters stay as they are
      {" x ", " X "},
  };
  for (const auto& [text, upper] : cases) EXPECT_EQ(upper_ascii(text), upper);
}

TEST(TextOperations, AddPointsNeverWrapsRound) {
  // The sum is held at the ends of the 16-bit range: 32000 + 1000 = 33000 becomes 32767, and
  // -33000 becomes -32768.
  EXPECT_EQ(add_points(150, 150), 300);
  EXPECT_EQ(add_points(3, -1), 2);
  EXPECT_EQ(add_points(32000, 1000), 32767);
  EXPECT_EQ(add_points(-32000, -1000), -32768);
}

TEST(StartUp, DataPrefixIsThePathUpToItsLastBackslash) {
  // Only a backslash separates here; a path with forward slashes gives an empty prefix. The last
  // backslash itself belongs to the prefix.
  const std::pair<std::string, std::string> cases[] = {
      {"quiz", ""},
      {"/usr/local/bin/quiz", ""},
      {"C:\\TP\\QUIZ.EXE", "C:\\TP\\"},
      {"a\\b\\", "a\\b\\"},
      {"\\quiz", "\\"},
      {"", ""},
  };
  for (const auto& [path, prefix] : cases) EXPECT_EQ(data_prefix(path), prefix) << path;
}

TEST_F(QuizFileTest, LoadsTitlesAndMarkTable) {
  // The three numbers of a mark are read as words that may run over a line end: mark 3 has its
  // upper bound 199 on one line and its lower bound 150 on the next. Whatever follows the lower
  // bound on its line, such as "extra" or "x", is dropped. Several blanks or a tab separate as
  // well as one blank.
  write_test(
      "Prvy titul\r\nDruhy \xa0\r\n1 300  250 extra\r\n2 249 200\r\n  3\t199\n150 x\n4 149 100\n5 99 0\n+\n");
  load_test(quiz_);
  EXPECT_EQ(quiz_.title1, "Prvy titul");
  EXPECT_EQ(quiz_.title2, "Druhy \xa0");
  const std::vector<std::pair<int, int>> expected = {{300, 250}, {249, 200}, {199, 150}, {149, 100}, {99, 0}};
  // The marks table is indexed by the mark, 1 to 5, while expected counts from 0.
  for (std::size_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(quiz_.marks[i].upper, expected[i - 1].first) << "mark " << i;
    EXPECT_EQ(quiz_.marks[i].lower, expected[i - 1].second) << "mark " << i;
  }
  EXPECT_EQ(quiz_.question_count, 0);
}

TEST_F(QuizFileTest, MarkNumbersMissingAtTheEndReadAsZero) {
  // The file ends after the upper bound of mark 2. The end of the file is no failure, unlike a
  // word that is not a number.
  write_test("A\nB\n1 10 9\n2 8");
  load_test(quiz_);
  EXPECT_EQ(quiz_.marks[2].upper, 8);
  EXPECT_EQ(quiz_.marks[2].lower, 0);
  EXPECT_EQ(quiz_.marks[5].upper, 0);
  EXPECT_EQ(quiz_.question_count, 0);
}

TEST_F(QuizFileTest, BadMarkLinesEndWithFailure106) {
  const std::string cases[] = {
      "1 10 -9\n",    // a sign on a bound
      "1 -0 0\n",     // even on a zero
      "1 1O 9\n",     // a letter O for a zero
      "1 40000 0\n",  // beyond 16 bits
      "x 10 9\n",     // the mark number too must be a number
  };
  for (const std::string& line : cases) {
    write_test("A\nB\n" + line + "2 8 7\n3 6 5\n4 4 3\n5 2 0\n+\n");
    // EXPECT_EXIT runs load_test in a child process, which has to end with exit code 106. quiz_ in
    // this process stays untouched and the loop can go on.
    EXPECT_EXIT(load_test(quiz_), ::testing::ExitedWithCode(106), "") << line;
  }
}

TEST_F(QuizFileTest, ASignOnTheIgnoredMarkNumberIsAccepted) {
  // The first number of a mark line has to be a number but doesn't choose the row: the line
  // beginning with -1 still fills marks[1], because it comes first.
  write_test("A\nB\n-1 10 9\n2 8 7\n3 6 5\n4 4 3\n5 2 0\n+\n");
  load_test(quiz_);
  EXPECT_EQ(quiz_.marks[1].upper, 10);
}

TEST_F(QuizFileTest, CountsQuestionsAndTheirBestPoints) {
  struct Case {
    const char* what;
    std::string questions;
    int count, total;
  };
  // The total adds the best points of each closed question. In the first case Q1 gives 5, the best
  // of 3, 5 and 2, and Q2 gives 4, together 9. Without a final + the last question counts neither
  // in count nor in total, hence 1 and 3. In " 9 c" the line begins with a blank, so its points
  // word is empty and worth 0.
  const Case cases[] = {
      {"choice and typed", "+\nQ1\n-\n3 a\n5 b\n2 c\n+\nQ2\n-\n4 Dunaj\n+\n", 2, 9},
      {"one + only", "+\n", 0, 0},
      {"no + at all", "Q\n-\n3 a\n", 0, 0},
      {"no final +", "+\nQ1\n-\n3 a\n+\nQ2\n-\n7 a\n", 1, 3},
      {"points 0 or less add nothing", "+\nQ\n-\n-1 a\n-2 b\n+\nQ\n-\n0 x\n+\n", 2, 0},
      {"no 8-bit cut", "+\nQ\n-\n150 a\n1 b\n+\nQ\n-\n150 a\n+\n", 2, 300},
      {"a fifth answer is ignored", "+\nQ\n-\n1 a\n1 b\n1 c\n1 d\n9 e\n+\n", 1, 1},
      {"a question without its - line", "+\nQ\n3 a\n+\nQ\n-\n2 a\n+\n", 2, 2},
      {"a question without answers", "+\nQ\n-\n+\nQ\n-\n2 a\n+\n", 2, 2},
      {"points words that are not numbers", "+\nQ\n-\nx7 a\n7x b\n 9 c\n+\n", 1, 0},
      {"CR LF line ends", "+\r\nQ\r\n-\r\n3 a\r\n4 b\r\n+\r\n", 1, 4},
      {"lines before the first + are ignored", "Q\n4 x\n+\nQ\n-\n1 a\n+\n", 1, 1},
      {"a - among the answers is an answer", "+\nQ\n-\n2 a\n-\n+\n", 1, 2},
  };
  for (const Case& c : cases) {
    write_questions(c.questions);
    // Each case loads into a new Quiz that keeps only the file's place, so counts of one case
    // can't pass into the next.
    Quiz fresh;
    fresh.prefix = quiz_.prefix;
    fresh.test_file = quiz_.test_file;
    quiz_ = fresh;
    load_test(quiz_);
    EXPECT_EQ(quiz_.question_count, c.count) << c.what;
    EXPECT_EQ(quiz_.maximum_total, c.total) << c.what;
  }
}

TEST_F(QuizFileTest, MarkForTakesTheLastMatchingRangeOrFive) {
  // Mark 5 covers only 1 point here, so the results for 0, -1 and 11 come from the fallback to
  // five and not from a range. Marks 4 and 5 have equal bounds, which shows that both bounds
  // belong to the range.
  write_test("A\nB\n1 10 9\n2 9 6\n3 5 3\n4 2 2\n5 1 1\n+\n");
  load_test(quiz_);
  const std::pair<int, int> cases[] = {
      {10, 1}, {9, 2},  // 9 is in the ranges of marks 1 and 2: the later wins
      {6, 2},  {4, 3}, {2, 4}, {1, 5}, {0, 5}, {-1, 5}, {11, 5},
  };
  for (const auto& [points, mark] : cases) {
    EXPECT_EQ(mark_for(quiz_, static_cast<std::int16_t>(points)), mark) << points << " points";
  }
}

TEST_F(QuizFileTest, ReadsOneQuestionAtATime) {
  const std::string long_text(300, 'x');
  // A + both closes one question and opens the next. In question 5 the lines are longer than the
  // 255 bytes kept.
  write_questions(
      "+\nHlavne mesto\nSlovenska?\n\nkoniec\n-\n0 Ko\x9cice\n3 Bratislava  mesto\n1\n+\n"
      "Rieka?\n-\n4 Dunaj\n+\n"
      "Bez odpovedi\n+\n"
      "Pat\n-\n1 a\n2 b\n3 c\n4 d\n9 e\n+\n"
      "Dlhy\r\n" +
      long_text + "\r\n-\r\nx7 " + long_text + "\r\n5 b\r\n+\r\n");
  load_test(quiz_);
  ASSERT_EQ(quiz_.question_count, 5);

  struct Case {
    int q;
    std::vector<std::string> text;
    std::vector<std::string> answers;  // texts of answers 1 to n
    std::vector<int> points;           // entries 1 to 4 afterwards
    std::string correct;
  };
  const std::string cut = long_text.substr(0, 255);
  // Question 1 has the answer line "1", which gives 1 point and an empty text, so it has three
  // answers. In question 5 the cut to 255 takes in the points word: "x7 " uses 3 bytes and 252 x
  // remain, which is cut.substr(3). "x7" is no number and gives 0.
  const Case cases[] = {
      {1,
       {"Hlavne mesto", "Slovenska?", "", "koniec"},
       {"Ko\x9cice", "Bratislava  mesto", ""},
       {0, 3, 1, 0},
       ""},
      {2, {"Rieka?"}, {"Dunaj"}, {4, 0, 0, 0}, "Dunaj"},
      {3, {"Bez odpovedi"}, {}, {0, 0, 0, 0}, ""},
      {4, {"Pat"}, {"a", "b", "c", "d"}, {1, 2, 3, 4}, ""},
      {5, {"Dlhy", cut}, {cut.substr(3), "b"}, {0, 5, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    // Entries left from an earlier question must not survive.
    quiz_.answer_points = {9, 9, 9, 9, 9};
    std::vector<std::string> text;
    // read_question hands the text lines to the callback in file order and returns the answers,
    // while the points go into quiz_.answer_points. The points thus hold only until the next
    // question is read.
    const Question question =
        read_question(quiz_, c.q, [&text](const std::string& line) { text.push_back(line); });
    EXPECT_EQ(text, c.text) << "question " << c.q;
    ASSERT_EQ(question.answer_count, static_cast<int>(c.answers.size())) << "question " << c.q;
    for (std::size_t k = 1; k <= c.answers.size(); ++k) EXPECT_EQ(question.answers[k], c.answers[k - 1]);
    for (std::size_t k = 1; k <= 4; ++k)
      EXPECT_EQ(quiz_.answer_points[k], c.points[k - 1]) << "q " << c.q << " entry " << k;
    // correct is filled only for a question with exactly one answer, the kind that typed()
    // reports.
    EXPECT_EQ(question.correct, c.correct) << "question " << c.q;
    EXPECT_EQ(question.typed(), c.answers.size() == 1) << "question " << c.q;
  }
}

TEST_F(QuizFileTest, ATypedAnswerWithAnEmptyTextIsStillTyped) {
  // The line "3" has points but no text. The number of answer lines decides that a question is
  // typed, not what they say.
  write_questions("+\nQ\n-\n3\n+\n");
  load_test(quiz_);
  const Question question = read_question(quiz_, 1);
  EXPECT_TRUE(question.typed());
  EXPECT_EQ(question.correct, "");
  EXPECT_EQ(quiz_.answer_points[1], 3);
}

// Only a regular file counts: a link (even to a test file), a FIFO or a
// folder is no test file, and the test never waits on one.
TEST_F(QuizFileTest, FileExistsOnlyForReadableRegularFiles) {
  write_test("x");
  fs::create_directory(dir_ / "folder");
  // The link leads to a file that is itself accepted, so only its being a link can make it fail.
  fs::create_symlink(dir_ / "t.cfg", dir_ / "link.cfg");
  // Opening a FIFO for reading normally blocks until a writer comes, and there is none here.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.cfg").c_str(), 0644), 0);
  EXPECT_TRUE(file_exists(quiz_, "t.cfg"));
  for (const char* name : {"missing.cfg", "folder", "", "link.cfg", "fifo.cfg"}) {
    EXPECT_FALSE(file_exists(quiz_, name)) << name;
  }
}

}  // namespace
}  // namespace quiz
