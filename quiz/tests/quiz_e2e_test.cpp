// quiz run in a pseudo-terminal in a fresh folder, its screen read through
// libvterm and its files compared byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/cp852.h"
#include "testing/files.h"
#include "testing/program_dir.h"
#include "testing/pty_session.h"

namespace {

namespace fs = std::filesystem;
using pty_test::PtySession;

// PC colours as the screen shows them: terminal colours 0-7 are PC colours
// 0, 4, 2, 6, 1, 5, 3, 7 (the map is its own inverse), and 8-15 the bright
// ones in the same order. Bold is never sent: a bold cell has no PC colour.
int pc_color(int terminal) {
  // The mask keeps the low three bits, so a bright colour gives its dark partner's number:
  // terminal 4 gives map[4] = 1 (blue), and terminal 11 becomes 3 and gives 6, to which text_color
  // adds the 8.
  static constexpr int map[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return map[terminal & 7];
}
// Terminal colour 11 becomes 11 & 7 = 3, then 6, plus 8 for the bright half: 14, which is yellow.
// The -1 for a bold cell equals none of the colour constants, so a comparison with one of them
// fails.
int text_color(const PtySession::Cell& c) {
  if (c.bold) return -1;
  return pc_color(c.fg) + (c.fg >= 8 ? 8 : 0);
}
// The bright half is dropped here: terminal backgrounds 4 and 12 both read as 1. A test cannot
// tell a bright background from a dark one with this.
int background(const PtySession::Cell& c) { return pc_color(c.bg); }

// PC numbers, not terminal ones, so they may be compared only with what text_color and background
// return.
constexpr int blue = 1, green = 2, red = 4, grey = 7, yellow = 14;

// Test files and typed names are CP852 bytes while the screen is compared as UTF-8, so an expected
// row with an accented letter has to pass through here.
std::string utf8(std::string_view cp852) { return pty_test::cp852_to_utf8(cp852); }

// Each line is a mark, its upper bound and its lower bound, fitted to the 7 points of kTest: 7
// earns mark 1, 5 earns mark 2, and 1 or 0 earns mark 5. The first line is six characters long,
// which the substr(6) further down relies on. It must stay above kTest, which is built from it.
const std::string kMarks = "1 7 7\n2 6 5\n3 4 3\n4 2 2\n5 1 0\n";
// Two questions: a choice worth 0, 3 or 1 and a typed answer worth 4; "Ko\xe7ice"
// and "Trieda \xa0" are CP852 for "Košice" and "Trieda á".
const std::string kTest = "Skusobny test\nTrieda \xa0\n" + kMarks +
                          "+\nHlavne mesto\nSlovenska?\n-\n0 Ko\xe7ice\n3 Bratislava\n1 Nitra\n+\n"
                          "Ktora rieka tecie cez Bratislavu?\n-\n4 Dunaj\n+\n";
// Stands in row 22 wherever the program waits for a key after a message, a result or a reviewed
// question. Tests wait for it as the sign that the screen is up.
const std::string kPrompt = "Stlac klaves <ENTER> pre pokracovanie.";
// Takes the same row 22 as the other prompt, so the text found there tells the pupil list from the
// "no results" screen.
const std::string kListPrompt = "Stlac 0 az 9 pre vyber ziaka. o-stranka vpred, p-stranka vzad";

// Runs the program in the test's own folder dir_ and moves it between known screens. A failed
// ASSERT inside one of these helpers leaves just the helper: the calling test carries on with the
// failure recorded.
class QuizTest : public pty_test::ProgramDirTest {
 protected:
  std::unique_ptr<PtySession> start(const std::vector<std::string>& args = {}) const {
    return ProgramDirTest::start(QUIZ_PATH, args);
  }

  // Compares the whole row, leading blanks included: nine of them mean that the text starts at
  // column 10. Trailing blanks do not count, so a test that needs them reads the cells with
  // text_at. Waiting matters for the first check of a new screen, because the program draws while
  // the test runs.
  static bool row_is(PtySession& s, int row, const std::string& text) {
    return s.wait_for([&] { return s.row_text(row) == text; });
  }
  static void expect_menu(PtySession& s) {
    ASSERT_TRUE(row_is(s, 7, "         1. Spusti test")) << s.screen_text();
    EXPECT_EQ(s.row_text(8), "         2. Zobraz vysledky ziakov");
    EXPECT_EQ(s.row_text(9), "         3. Koniec");
  }
  // Types the name at the prompt of a test run started from the menu.
  static void begin_test(PtySession& s, const std::string& name) {
    expect_menu(s);
    s.send("1");
    ASSERT_TRUE(s.wait_for_text(10, 6, "Zadaj svoje meno: ")) << s.screen_text();
    s.send(name + "\r");
  }
  // Doubles as the check that the program came back to the menu in working order. The exit has to
  // be awaited before the terminal settings and the last output bytes are looked at, since both
  // are final only then.
  static void end_at_menu(PtySession& s) {
    expect_menu(s);
    s.send("3");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_TRUE(s.termios_restored());
    EXPECT_TRUE(s.raw_output().ends_with("\x1b[0m")) << "the shell gets the terminal's own colours back";
  }
};

TEST_F(QuizTest, MenuFrameWithTitlesAndKeysThatOnlyRedraw) {
  put("kvizuj.cfg", kTest);
  auto s = start();
  expect_menu(*s);
  EXPECT_EQ(s->text_at(10, 4, 13), "Skusobny test");
  EXPECT_EQ(s->row_text(5), "         " + utf8("Trieda \xa0"));
  EXPECT_EQ(s->row_text(6), "");
  // The title is 13 characters long from column 10, so 10 and 22 are its first and last cells; 9
  // and 23, checked below, lie just outside.
  for (int col : {10, 22}) {
    EXPECT_EQ(text_color(s->cell(col, 4)), yellow);
    EXPECT_EQ(background(s->cell(col, 4)), blue);
  }
  EXPECT_EQ(background(s->cell(9, 4)), 0) << "only the title's characters are on blue";
  EXPECT_EQ(background(s->cell(23, 4)), 0);
  EXPECT_EQ(text_color(s->cell(10, 7)), grey);
  EXPECT_EQ(background(s->cell(10, 7)), 0);

  // The snapshot must wait until drawing has stopped, or output still on its way would look like a
  // change caused by the first key.
  ASSERT_TRUE(s->wait_until_idle());
  const std::string menu = s->screen_text();
  namespace k = pty_test::keys;
  for (const std::string_view key : {std::string_view("x"), std::string_view("4"), std::string_view("0"),
                                     std::string_view("\r"), k::escape, k::down, k::f1}) {
    s->send(key);
    ASSERT_TRUE(s->wait_until_idle());
    EXPECT_EQ(s->screen_text(), menu);
  }
  s->send("3");
  EXPECT_EQ(s->wait_exit(), 0);
  EXPECT_TRUE(s->termios_restored());
  EXPECT_EQ(s->screen_text(), std::string(24, '\n')) << "the screen is cleared at the end";
}

// A name that is no test file is reported as missing: nothing there, a
// folder, a FIFO (which would stop the open), a link (to a test elsewhere,
// or to a device that never ends).
TEST_F(QuizTest, AMissingTestFileIsReportedAndEndsTheProgram) {
  fs::create_directory(dir_ / "adresar");
  ASSERT_EQ(::mkfifo((dir_ / "fifo.cfg").c_str(), 0644), 0);
  const auto elsewhere = pty_test::make_temp_dir("quiz_elsewhere");
  // The link's target is a valid test, so the refusal can come only from its being a link, not
  // from its content.
  pty_test::write_file(elsewhere / "test.cfg", kTest);
  fs::create_symlink(elsewhere / "test.cfg", dir_ / "odkaz.cfg");
  fs::create_symlink("/dev/zero", dir_ / "nuly.cfg");
  struct Case {
    std::vector<std::string> args;
    std::string shown_name;
  };
  // Without an argument the program falls back on kvizuj.cfg, which this test leaves out of the
  // folder.
  const Case cases[] = {
      {{}, "kvizuj.cfg"},         {{"nic.cfg"}, "nic.cfg"},     {{"adresar"}, "adresar"},
      {{"fifo.cfg"}, "fifo.cfg"}, {{"odkaz.cfg"}, "odkaz.cfg"}, {{"nuly.cfg"}, "nuly.cfg"},
  };
  for (const Case& c : cases) {
    auto s = start(c.args);
    // The prompt is awaited first and the message rows are then compared at once, which relies on
    // the message being written before the prompt.
    ASSERT_TRUE(row_is(*s, 22, "         " + kPrompt)) << s->screen_text();
    EXPECT_EQ(s->row_text(5), "         Subor s testom " + c.shown_name + " neexistuje.");
    EXPECT_EQ(s->row_text(6), "         Nebude mozne pokracovat v programe.");
    EXPECT_EQ(text_color(s->cell(10, 5)), grey);
    EXPECT_EQ(background(s->cell(10, 5)), 0);
    EXPECT_EQ(s->row_text(7), "") << "no menu";
    s->send("x");
    EXPECT_EQ(s->wait_exit(), 0) << c.shown_name;
    EXPECT_TRUE(s->termios_restored());
    EXPECT_EQ(s->screen_text(), std::string(24, '\n'));
  }
  // This folder lies outside dir_, so the test has to remove it itself.
  fs::remove_all(elsewhere);
}

TEST_F(QuizTest, AMarkBoundWithASignEndsWithRuntimeError106) {
  // Replaces the first mark line, "1 7 7", by one whose lower bound is -7; the other four lines
  // stay valid, so the sign alone is at fault.
  put("kvizuj.cfg", "A\nB\n1 7 -7\n" + kMarks.substr(6) + "+\n");
  PtySession::Options o;
  o.argv = {QUIZ_PATH};
  o.cwd = dir_.string();
  // The program ends by itself while loading the test, so the session must not hold out for raw
  // mode. That is why the options are filled in here instead of calling start().
  o.wait_for_raw_mode = false;
  PtySession s(o);
  EXPECT_EQ(s.wait_exit(), 106);
  EXPECT_NE(s.screen_text().find("Runtime error 106"), std::string::npos) << s.screen_text();
  EXPECT_TRUE(s.termios_restored());
}

TEST_F(QuizTest, ATestRunShowsEachQuestionAndTheMark) {
  put("kvizuj.cfg", kTest);
  auto s = start();
  begin_test(*s, "J\xa0n");

  // Question 1: the frame, the question text flowed from two lines, the answers.
  ASSERT_TRUE(row_is(*s, 6, "         Otazka      : 1 z 2")) << s->screen_text();
  // The best points of both questions together: 3 for Bratislava and 4 for Dunaj.
  EXPECT_EQ(s->row_text(7), "         Pocet bodov : spolu 7");
  // The label takes 14 columns, the name 3 and the blanks after it 4, which makes 21. text_at is
  // needed because a row comparison would not show those blanks.
  EXPECT_EQ(s->text_at(10, 8, 21), utf8("Meno ziaka  : J\xa0n    "));
  EXPECT_EQ(s->row_text(9), "");
  // Flow position 1, 1 is screen column 11, row 11. The column carries over between calls of
  // flow_text, so the second file line goes on behind the first. One row step after the text
  // leaves row 12 empty, and each answer steps once more before it is written, which puts them in
  // rows 13 to 15.
  EXPECT_EQ(s->row_text(11), "          Hlavne mesto Slovenska?");
  EXPECT_EQ(s->row_text(12), "");
  EXPECT_EQ(s->row_text(13), utf8("          a) Ko\xe7ice"));
  EXPECT_EQ(s->row_text(14), "          b) Bratislava");
  EXPECT_EQ(s->row_text(15), "          c) Nitra");
  EXPECT_EQ(s->row_text(22), "");
  // The text is 23 characters long and fills columns 11 to 33. flow_text writes a blank after each
  // word, so column 34 is coloured as well and 35 is the first cell that is not.
  for (int col : {11, 34}) {  // the blank after the last word too
    EXPECT_EQ(text_color(s->cell(col, 11)), yellow);
    EXPECT_EQ(background(s->cell(col, 11)), blue);
  }
  EXPECT_EQ(background(s->cell(35, 11)), 0);
  EXPECT_EQ(text_color(s->cell(11, 14)), grey);
  EXPECT_EQ(background(s->cell(11, 14)), 0);

  // Keys that are no answer of this question change nothing: d on a
  // three-answer question, and F7, whose scan code is the code of "A".
  ASSERT_TRUE(s->wait_until_idle());
  const std::string question1 = s->screen_text();
  // letter_place gives 4 for d and D, which is past the three answers, and 0 for a digit, so
  // ask_answer keeps reading keys.
  for (const std::string key : {"d", "D", "x", "1", "\r", "\x1b[18~"}) {
    s->send(key);
    ASSERT_TRUE(s->wait_until_idle());
    EXPECT_EQ(s->screen_text(), question1) << key;
  }

  // A capital counts like the small letter: B is place 2, worth 3 points, and goes into the sheet
  // as the digit 2.
  s->send("B");
  ASSERT_TRUE(row_is(*s, 6, "         Otazka      : 2 z 2")) << s->screen_text();
  EXPECT_EQ(s->row_text(11), "          Ktora rieka tecie cez Bratislavu?");
  EXPECT_EQ(s->row_text(12), "");
  EXPECT_EQ(s->row_text(13), "          Odpoved:");
  // Column first, then row. The label starts at column 11 and takes eight characters and a blank,
  // so typing begins at 11 + 9 = 20.
  EXPECT_EQ(s->cursor(), (std::pair{20, 13}));
  // Typed in small letters although the test file has "Dunaj"; the full 7 points below show that
  // case does not matter.
  s->send("dunaj\r");

  ASSERT_TRUE(row_is(*s, 22, "         " + kPrompt)) << s->screen_text();
  EXPECT_EQ(s->row_text(6), "         Otazka      : 2 z 2");
  EXPECT_EQ(s->row_text(7), "         Pocet bodov : 7 z 7");
  EXPECT_EQ(s->text_at(10, 8, 21), utf8("Meno ziaka  : J\xa0n    "));
  EXPECT_EQ(s->row_text(9), "         Znamka      : 1");
  EXPECT_EQ(get("ziaci.txt"), "1 J\xa0n\n");
  // The sheet holds the name, a line with number and answer for each question, and the earned
  // points last. The typed answer stays as the pupil wrote it.
  EXPECT_EQ(get("1.tes"), "J\xa0n\n1 2\n2 dunaj\n7\n");

  s->send("\x1b[B");  // any key, an extended one too, ends the wait
  end_at_menu(*s);
}

TEST_F(QuizTest, AnswersAreRecordedAsGivenAndScored) {
  struct Case {
    const char* what;
    std::string name, choice, typed;
    std::string sheet, points_row, mark;
  };
  // With the choices worth 0, 3 and 1 and the typed answer 4, the rows add up to 3 + 4 = 7, 0 + 0
  // = 0, 1 + 0 = 1 and 1 + 4 = 5. Both 0 and 1 lie within mark 5. In "2  Dunaj" the first blank
  // separates the number and the second is the pupil's own.
  const Case cases[] = {
      {"best choice, typed answer in other case", "Eva", "b", "DUNAJ", "Eva\n1 2\n2 DUNAJ\n7\n", "7 z 7",
       "1"},
      {"a leading blank is not accepted", "Eva", "a", " Dunaj", "Eva\n1 1\n2  Dunaj\n0\n", "0 z 7", "5"},
      {"an accented letter must match", "Eva", "C", "D\xa3naj", "Eva\n1 3\n2 D\xa3naj\n1\n", "1 z 7", "5"},
      {"empty name", "", "c", "Dunaj", "\n1 3\n2 Dunaj\n5\n", "5 z 7", "2"},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case: with the register of the case before, the pupil would get
    // number 2 and the checks on 1.tes would read the wrong sheet.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    put("kvizuj.cfg", kTest);
    auto s = start();
    begin_test(*s, c.name);
    ASSERT_TRUE(row_is(*s, 6, "         Otazka      : 1 z 2")) << c.what;
    EXPECT_EQ(s->text_at(10, 8, 18 + static_cast<int>(c.name.size())), "Meno ziaka  : " + c.name + "    ");
    s->send(c.choice);
    ASSERT_TRUE(s->wait_for_text(11, 13, "Odpoved: ")) << c.what;
    s->send(c.typed + "\r");
    ASSERT_TRUE(row_is(*s, 22, "         " + kPrompt)) << c.what << "\n" << s->screen_text();
    EXPECT_EQ(s->row_text(7), "         Pocet bodov : " + c.points_row) << c.what;
    EXPECT_EQ(s->row_text(9), "         Znamka      : " + c.mark) << c.what;
    EXPECT_EQ(get("ziaci.txt"), "1 " + c.name + "\n") << c.what;
    EXPECT_EQ(get("1.tes"), c.sheet) << c.what;
    s->send("\r");
    end_at_menu(*s);
  }
}

TEST_F(QuizTest, LongTextsFlowOntoFurtherRows) {
  std::string first, second, answer_words, wrapped;
  // Builds w01 to w10 as one file line and w11 to w20 as the next, with no blank at the start of
  // either, and x01 to x20 as a single long answer. Two-digit numbers keep each word at three
  // letters, so the wrap can be counted.
  for (int i = 1; i <= 20; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    (i <= 10 ? first : second) += (i % 10 == 1 ? "" : " ") + ("w" + n);
    answer_words += (i == 1 ? "" : " ") + ("x" + n);
  }
  put("kvizuj.cfg",
      "T\nU\n" + kMarks + "+\n" + first + "\n" + second + "\n-\n1 kratka\n2 " + answer_words + "\n+\n");
  auto s = start();
  begin_test(*s, "Eva");
  ASSERT_TRUE(row_is(*s, 6, "         Otazka      : 1 z 1")) << s->screen_text();
  // Words of 3 letters: 16 fit in columns 11 to 75, the two file lines flow on.
  EXPECT_EQ(s->row_text(11), "          w01 w02 w03 w04 w05 w06 w07 w08 w09 w10 w11 w12 w13 w14 w15 w16");
  EXPECT_EQ(s->row_text(12), "          w17 w18 w19 w20");
  EXPECT_EQ(s->row_text(13), "");
  EXPECT_EQ(s->row_text(14), "          a) kratka");
  // An answer goes on at column 14, under the text after its letter.
  EXPECT_EQ(s->row_text(15), "          b) x01 x02 x03 x04 x05 x06 x07 x08 x09 x10 x11 x12 x13 x14 x15");
  EXPECT_EQ(s->row_text(16), "             x16 x17 x18 x19 x20");
}

TEST_F(QuizTest, ATestWithoutQuestionsGoesStraightToTheResult) {
  // A lone plus line and a file with no plus line must both give a question count of 0, so that
  // the question loop is not entered.
  for (const std::string questions : {"+\n", "no plus line at all\n"}) {
    put("kvizuj.cfg", "T\nU\n" + kMarks + questions);
    fs::remove(dir_ / "ziaci.txt");
    auto s = start();
    begin_test(*s, "Eva");
    ASSERT_TRUE(row_is(*s, 22, "         " + kPrompt)) << s->screen_text();
    EXPECT_EQ(s->row_text(6), "         Otazka      : 0 z 0");
    EXPECT_EQ(s->row_text(7), "         Pocet bodov : 0 z 0");
    // Mark 5 runs from 1 down to 0, so a total of 0 falls inside it even when no points were on
    // offer.
    EXPECT_EQ(s->row_text(9), "         Znamka      : 5");
    EXPECT_EQ(get("1.tes"), "Eva\n0\n");
    s->send("x");
    end_at_menu(*s);
  }
}

TEST_F(QuizTest, QuestionsWithoutAnswersTakeAnyKey) {
  // The first question has no "-" line, so "3 a" belongs to its text and is not an answer worth 3.
  // The second has the "-" line but nothing after it. Neither adds to the best total, which is the
  // 1 point of the third.
  put("kvizuj.cfg",
      "T\nU\n" + kMarks + "+\nBez pomlcky\n3 a\n+\nBez odpovedi\n-\n+\nPosledna\n-\n0 a\n1 b\n+\n");
  auto s = start();
  begin_test(*s, "Eva");
  const std::pair<std::string, std::string> screens[] = {
      {"          Bez pomlcky 3 a", "x"}, {"          Bez odpovedi", "\x1b[A"}, {"          Posledna", "b"}};
  for (int q = 1; q <= 3; ++q) {
    ASSERT_TRUE(row_is(*s, 6, "         Otazka      : " + std::to_string(q) + " z 3")) << s->screen_text();
    EXPECT_EQ(s->row_text(11), screens[q - 1].first);
    s->send(screens[q - 1].second);
  }
  ASSERT_TRUE(row_is(*s, 22, "         " + kPrompt)) << s->screen_text();
  EXPECT_EQ(s->row_text(7), "         Pocet bodov : 1 z 1");
  // An empty answer is still recorded: the line keeps its number and the blank after it, so the
  // sheet has a line for each question.
  EXPECT_EQ(get("1.tes"), "Eva\n1 \n2 \n3 2\n1\n");
}

TEST_F(QuizTest, PointsAreNotCutTo8Bits) {
  // The total of 300 does not fit in 8 bits. Choosing b earns -1 and the typed answer 150, which
  // gives 149: the exact lower bound of mark 2. The case therefore also covers a negative running
  // total and an inclusive bound.
  put("kvizuj.cfg",
      "T\nU\n1 300 250\n2 249 149\n3 148 100\n4 99 50\n5 49 0\n"
      "+\nQ1\n-\n150 a\n-1 b\n+\nQ2\n-\n150 x\n+\n");
  auto s = start();
  begin_test(*s, "Eva");
  ASSERT_TRUE(row_is(*s, 7, "         Pocet bodov : spolu 300")) << s->screen_text();
  s->send("b");
  ASSERT_TRUE(s->wait_for_text(11, 13, "Odpoved: "));
  s->send("X\r");
  ASSERT_TRUE(row_is(*s, 22, "         " + kPrompt)) << s->screen_text();
  EXPECT_EQ(s->row_text(7), "         Pocet bodov : 149 z 300");
  EXPECT_EQ(s->row_text(9), "         Znamka      : 2");
  EXPECT_EQ(get("1.tes"), "Eva\n1 2\n2 X\n149\n");
}

TEST_F(QuizTest, TheShippedSampleTestLoads) {
  fs::copy_file(QUIZ_SAMPLE, dir_ / "kvizuj.cfg");
  auto s = start();
  expect_menu(*s);
  EXPECT_EQ(s->text_at(10, 4, 16), "Vedomostný kvíz ");
  begin_test(*s, "Eva");
  ASSERT_TRUE(row_is(*s, 6, "         Otazka      : 1 z 9")) << s->screen_text();
  EXPECT_EQ(s->row_text(7), "         Pocet bodov : spolu 22");
  // The answers to questions 1 and 2 go out together; what the program has not read yet waits in
  // the terminal until question 2 asks for it.
  for (const char* key : {"b", "dunaj\r"}) s->send(key);
  ASSERT_TRUE(row_is(*s, 6, "         Otazka      : 3 z 9")) << s->screen_text();
  // The wrap counts one column for an accented letter. "je" starts at flow column 62 and ends the
  // row; "to" would start at 65, and 65 + 2 = 67 passes the limit of 65.
  EXPECT_EQ(s->row_text(11), "          Ktorý z týchto živočíchov žije vo vode, dýcha žiabrami a nie je");
  EXPECT_EQ(s->row_text(12), "          to cicavec?");
}

// The register's numbering, with lines a user may have edited by hand and
// answer sheets the register does not name: a new pupil never takes a
// number that a line or a sheet has, and no sheet is replaced.
TEST_F(QuizTest, ANewPupilNeverTakesTheNumberOfAnother) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // none: no register yet
    std::vector<int> sheets;            // there before the run
    int number;
    std::string after;
  };
  const Case cases[] = {
      {"first pupil", std::nullopt, {}, 1, "1 Eva\n"},
      {"consecutive", "1 A\n2 B\n", {1, 2}, 3, "1 A\n2 B\n3 Eva\n"},
      {"a line deleted", "1 A\n3 C\n", {1, 3}, 4, "1 A\n3 C\n4 Eva\n"},
      {"a line without a number", "1 A\nbez cisla\n", {1}, 3, "1 A\nbez cisla\n3 Eva\n"},
      {"no line end at the end", "1 A\r\n2 B", {1, 2}, 3, "1 A\r\n2 B\n3 Eva\n"},
      {"a tab after the number", "1 A\n3\tC\n", {1, 3}, 4, "1 A\n3\tC\n4 Eva\n"},
      {"a blank before the number", "1 A\n 3 C\n", {1, 3}, 4, "1 A\n 3 C\n4 Eva\n"},
      {"a sheet without a register line", "1 A\n2 B\n", {1, 2, 3}, 4, "1 A\n2 B\n4 Eva\n"},
      {"the sheets of a register deleted", std::nullopt, {1, 2}, 3, "3 Eva\n"},
      {"the sheets of a register emptied", "", {1, 2}, 3, "3 Eva\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    // A test without questions goes from the name straight to the result, so each case needs just
    // the name to be typed, and the new sheet is the name and a 0.
    put("kvizuj.cfg", "T\nU\n" + kMarks + "+\n");
    if (c.before) put("ziaci.txt", *c.before);
    // The old sheets carry another name than the new pupil's, so one that was overwritten would
    // show in the last check.
    const auto sheet = [](int n) { return "Ziak " + std::to_string(n) + "\n0\n"; };
    for (const int n : c.sheets) put(std::to_string(n) + ".tes", sheet(n));
    auto s = start();
    begin_test(*s, "Eva");
    ASSERT_TRUE(row_is(*s, 22, "         " + kPrompt)) << s->screen_text();
    EXPECT_EQ(get("ziaci.txt"), c.after);
    EXPECT_EQ(get(std::to_string(c.number) + ".tes"), "Eva\n0\n");
    for (const int n : c.sheets) EXPECT_EQ(get(std::to_string(n) + ".tes"), sheet(n));
  }
}

// Another run holds the register while this one enters its pupil: the
// typed name stays in sight, and the run goes on as soon as the lock is let
// go (here after 2 s, well within the wait), after the other run's line.
TEST_F(QuizTest, ARunWaitsForTheRegisterWhileAnotherHoldsIt) {
  put("kvizuj.cfg", "T\nU\n" + kMarks + "+\n");
  // The file has to exist before the lock can be taken on it, and it must be empty so that the
  // number expected below comes from the other run's line alone.
  put("ziaci.txt", "");
  // An flock belongs to the open file, not to the process, so the program's own open of the
  // register has to wait for this one. O_CLOEXEC keeps the descriptor out of the program started
  // below: an inherited copy would hold the lock even after the close here.
  const int fd = ::open((dir_ / "ziaci.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // another run in the middle of registering

  auto s = start();
  begin_test(*s, "Eva");
  ASSERT_TRUE(s->wait_until_sleeping()) << "quiz does not wait for the lock";
  EXPECT_EQ(s->text_at(10, 6, 21), "Zadaj svoje meno: Eva");
  // The test has no questions, so a run that ignored the lock would reach the result and its
  // prompt in row 22 almost at once. That row staying empty for two seconds is the proof of
  // waiting.
  EXPECT_FALSE(s->wait_for([&] { return !s->row_text(22).empty(); }, std::chrono::seconds{2}))
      << "quiz went on while the register was locked";
  put("ziaci.txt", "1 Ina\n");  // what the other run appends before it lets go
  ::close(fd);
  ASSERT_TRUE(row_is(*s, 22, "         " + kPrompt)) << s->screen_text();
  // Number 2 shows that the lines are counted after the lock is gained. A count made before it
  // would have found an empty register and given 1 a second time.
  EXPECT_EQ(get("ziaci.txt"), "1 Ina\n2 Eva\n");
  EXPECT_EQ(get("2.tes"), "Eva\n0\n");
}

TEST_F(QuizTest, ATestBrokenOffKeepsItsAnswers) {
  put("kvizuj.cfg", kTest);
  auto s = start();
  begin_test(*s, "Eva");
  ASSERT_TRUE(row_is(*s, 6, "         Otazka      : 1 z 2"));
  s->send("b");
  // The sheet line of question 1 is written before question 2 is drawn, so once this row shows,
  // the answer is in the file and the signal cannot come too early.
  ASSERT_TRUE(row_is(*s, 6, "         Otazka      : 2 z 2"));
  s->kill(SIGHUP);
  // The shell's way of reporting a signal: 128 plus its number, so 129 for SIGHUP.
  EXPECT_EQ(s->wait_exit(), 128 + SIGHUP);
  EXPECT_TRUE(s->termios_restored());
  EXPECT_EQ(get("ziaci.txt"), "1 Eva\n");
  // The points line is missing because run_test writes it after the last question.
  EXPECT_EQ(get("1.tes"), "Eva\n1 2\n");
}

// --- run by a host: the exam and its events -------------------------------

// The quiz as a host runs it: in exam mode, telling its events on a pipe
// whose write end the child inherits.
class ExamTest : public QuizTest {
 protected:
  void SetUp() override {
    QuizTest::SetUp();
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    events_ = fds[0];
    // Gives the lowest free descriptor from 10 up. The copy starts without the close-on-exec flag
    // that pipe2 set, while the reading end keeps it and stays out of the child.
    writer_ = fcntl(fds[1], F_DUPFD, 10);  // without close-on-exec: for the child
    close(fds[1]);
  }
  void TearDown() override {
    // Still open only when the test has not called start_exam, which closes it and sets it to -1.
    if (writer_ >= 0) close(writer_);
    close(events_);
    QuizTest::TearDown();
  }
  std::unique_ptr<PtySession> start_exam() {
    auto o = options(QUIZ_PATH);
    // An inherited descriptor keeps its number in the child, so the number known here can be
    // passed on as text.
    o.env = {"QUIZ_EXAM=1", "QUIZ_EVENTS_FD=" + std::to_string(writer_)};
    auto s = std::make_unique<PtySession>(o);
    close(writer_);  // the child's copy alone: the pipe ends with the quiz
    writer_ = -1;
    return s;
  }
  // Every event line, once the quiz has ended.
  std::string events() const {
    std::string text;
    char buffer[4096];
    // read gives 0 only when no write end is left open. It would block here if the quiz were still
    // running or this process had kept its own copy, so tests wait for the exit first.
    for (ssize_t n; (n = read(events_, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }
  int events_ = -1, writer_ = -1;
};

TEST_F(ExamTest, AnExamKeepsTheResultsClosedAndRunsOneTest) {
  put("kvizuj.cfg", kTest);
  // Jana has a register line and a complete sheet, so when choice 2 is refused it is because of
  // the exam and not for want of results.
  put("ziaci.txt", "1 Jana\n");
  put("1.tes", "Jana\n1 2\n2 dunaj\n7\n");
  auto s = start_exam();
  expect_menu(*s);
  s->send("2");
  ASSERT_TRUE(row_is(*s, 11, "         Vysledky ziakov ukazuje ucitel.")) << s->screen_text();
  EXPECT_EQ(s->row_text(7), "         1. Spusti test") << "still the menu";
  s->send("x");
  ASSERT_TRUE(row_is(*s, 11, "")) << "until the next key";

  // A blank name is asked again; the register is not touched meanwhile.
  s->send("1");
  ASSERT_TRUE(s->wait_for_text(10, 6, "Zadaj svoje meno: ")) << s->screen_text();
  // Both the empty line and one of nothing but blanks count as blank. Checking the register in
  // each round shows that a refused name uses up no number.
  for (const std::string name : {"", "   "}) {
    s->send(name + "\r");
    ASSERT_TRUE(row_is(*s, 8, "         Meno nesmie byt prazdne.")) << s->screen_text();
    ASSERT_TRUE(s->wait_for_text(10, 6, "Zadaj svoje meno: ")) << s->screen_text();
    EXPECT_EQ(get("ziaci.txt"), "1 Jana\n");
  }
  s->send("Eva\r");
  ASSERT_TRUE(row_is(*s, 6, "         Otazka      : 1 z 2")) << s->screen_text();
  s->send("b");
  ASSERT_TRUE(row_is(*s, 6, "         Otazka      : 2 z 2"));
  s->send("Dunaj\r");
  ASSERT_TRUE(row_is(*s, 9, "         Znamka      : 1")) << s->screen_text();
  // The result's key ends the run: no way back to the menu and another test.
  s->send("1");
  EXPECT_EQ(s->wait_exit(), 0);
  EXPECT_TRUE(s->termios_restored());
  EXPECT_EQ(get("ziaci.txt"), "1 Jana\n2 Eva\n");
  // A question event has its number and the count; the answered event has the number without the
  // answer given; the finished event has the points earned, the best total and the mark. The
  // single registered line shows that the two refused names were not reported.
  EXPECT_EQ(events(),
            "registered 2 Eva\nquestion 1 2\nanswered 1\nquestion 2 2\nanswered 2\nfinished 7 7 1\nended\n");
}

// Without the variables the quiz is its plain self: menu 2 opens the
// results, and after a test the menu comes back.
TEST_F(QuizTest, WithoutAHostTheMenuStaysOpen) {
  put("kvizuj.cfg", kTest);
  auto s = start();
  begin_test(*s, "");
  ASSERT_TRUE(row_is(*s, 6, "         Otazka      : 1 z 2")) << "an empty name is a name here";
  s->send("a");
  ASSERT_TRUE(row_is(*s, 6, "         Otazka      : 2 z 2"));
  // A wrong typed answer serves as well as a right one, since the test is about where the program
  // goes afterwards.
  s->send("x\r");
  ASSERT_TRUE(row_is(*s, 22, "         " + kPrompt));
  s->send("\r");
  expect_menu(*s);
  s->send("2");
  ASSERT_TRUE(row_is(*s, 22, "         " + kListPrompt)) << s->screen_text();
}

// A pupil who pastes a whole test's keys, and more, in one go gets one test
// in the register.
TEST_F(ExamTest, KeysAfterTheTestStartNoOther) {
  put("kvizuj.cfg", kTest);
  auto s = start_exam();
  expect_menu(*s);
  // One whole run is 1, the name, b, dunaj and a key for the result. The rest would start tests
  // for Bob and Cyril if the program went back to its menu. It is all sent at once, so the surplus
  // is already waiting when the first test ends.
  s->send("1Ada\rbdunaj\r\r1Bob\rb\r2\r1Cyril\r");
  EXPECT_EQ(s->wait_exit(), 0);
  EXPECT_EQ(get("ziaci.txt"), "1 Ada\n");
  EXPECT_EQ(events().find("registered 2"), std::string::npos);
}

// --- the results browser ---------------------------------------------------

class BrowserTest : public QuizTest {
 protected:
  // Eleven pupils; sheets only for those the test names.
  void SetUp() override {
    // The base has to go first: it sets up the folder that the files below are put into.
    QuizTest::SetUp();
    put("kvizuj.cfg", kTest);
    std::string reg;
    // Eleven is one more than a page holds, so the list has a full first page and a second page
    // with a single pupil.
    for (int n = 1; n <= 11; ++n) reg += std::to_string(n) + " Ziak " + std::to_string(n) + "\n";
    put("ziaci.txt", reg);
  }
  static std::string list_row(int n) {
    return "          " + std::to_string(n) + ". Ziak " + std::to_string(n);
  }
  static void open_list(PtySession& s) {
    expect_menu(s);
    s.send("2");
    ASSERT_TRUE(row_is(s, 22, "         " + kListPrompt)) << s.screen_text();
  }
};

TEST_F(BrowserTest, PagesOfTenWithOForwardAndPBack) {
  put("12.tes", "Nikto\n0\n");  // a sheet alone does not make a pupil
  auto s = start();
  open_list(*s);
  const auto expect_page = [&](int first, int last) {
    ASSERT_TRUE(row_is(*s, 7, list_row(first))) << s->screen_text();
    for (int row = 7; row <= 16; ++row) {
      // Row 7 holds the first pupil of the page. On the second page row 8 would be pupil 12, which
      // is past the last one, so it has to be blank; this also catches rows left over from the
      // page before.
      const int n = first + row - 7;
      EXPECT_EQ(s->row_text(row), n <= last ? list_row(n) : "") << "row " << row;
    }
    EXPECT_EQ(s->row_text(22), "         " + kListPrompt);
  };
  expect_page(1, 10);
  EXPECT_EQ(s->row_text(6), "");
  EXPECT_EQ(s->text_at(10, 4, 13), "Skusobny test");

  // Keys that move nowhere or choose no pupil with a sheet leave the list.
  ASSERT_TRUE(s->wait_until_idle());
  const std::string page1 = s->screen_text();
  // Page keys work in small letters only, so O and P do nothing, and p has no earlier page to go
  // to. Pupil 5 is in the list but has no sheet.
  for (const char* key : {"p", "O", "P", "5", "x", "\r", "\x1b[A"}) {
    s->send(key);
    ASSERT_TRUE(s->wait_until_idle());
    EXPECT_EQ(s->screen_text(), page1) << key;
  }
  s->send("o");
  expect_page(11, 11);
  ASSERT_TRUE(s->wait_until_idle());
  const std::string page2 = s->screen_text();
  for (const char* key : {"o", "2", "0"}) {  // pupil 12 and 20 are not in the register
    s->send(key);
    ASSERT_TRUE(s->wait_until_idle());
    EXPECT_EQ(s->screen_text(), page2) << key;
  }
  s->send("p");
  expect_page(1, 10);
}

TEST_F(BrowserTest, ReviewMarksTheBestAnswerGreenAndAWrongOneRed) {
  struct Case {
    const char* what;
    bool second_page;
    char digit;
    std::string sheet;
    std::string points1, mark;
    int bg_a, bg_b, bg_c;
    std::string points2, wrong_line;  // wrong_line "" when the typed answer was right
  };
  // The points row shows what the question earned out of the total on the sheet. Choice 4 of three
  // answers earns 0 and marks nothing red, while the total of 4 still gives mark 3. A sheet broken
  // off has no total, so it shows 0 z 0 and mark 5, and its missing second answer appears as a
  // bare label in red.
  const Case cases[] = {
      {"wrong choice, typed answer with a leading blank", true, '1', "Ziak 11\n1 3\n2  dunaj\n1\n", "1 z 1",
       "5", 0, green, red, "0 z 1", "Odpoved:  dunaj"},
      {"all right", false, '0', "Ziak 10\n1 2\n2 dunaj\n7\n", "3 z 7", "1", 0, green, 0, "4 z 7", ""},
      {"a choice beyond the answers", false, '3', "Ziak 3\n1 4\n2 Dunaj\n4\n", "0 z 4", "3", 0, green, 0,
       "4 z 4", ""},
      {"a run broken off", false, '4', "Ziak 4\n1 1\n", "0 z 0", "5", red, green, 0, "0 z 0", "Odpoved:"},
  };
  for (const Case& c : cases) {
    // A digit picks a row on the page shown, with 0 for the tenth: 0 on the first page is pupil
    // 10, and 1 on the second page is 10 + 1 = 11.
    const std::string n = std::to_string((c.second_page ? 10 : 0) + (c.digit == '0' ? 10 : c.digit - '0'));
    put(n + ".tes", c.sheet);
    auto s = start();
    open_list(*s);
    if (c.second_page) {
      s->send("o");
      ASSERT_TRUE(row_is(*s, 7, list_row(11)));
    }
    s->send(std::string(1, c.digit));

    ASSERT_TRUE(row_is(*s, 6, "         Otazka      : 1 z 2")) << c.what << "\n" << s->screen_text();
    EXPECT_EQ(s->row_text(7), "         Pocet bodov : " + c.points1) << c.what;
    EXPECT_EQ(s->text_at(10, 8, 23 + static_cast<int>(n.size())), "Meno ziaka  : Ziak " + n + "    ")
        << c.what;
    EXPECT_EQ(s->row_text(9), "         Znamka      : " + c.mark) << c.what;
    EXPECT_EQ(s->row_text(11), "          Hlavne mesto Slovenska?");
    EXPECT_EQ(s->row_text(14), "          b) Bratislava");
    EXPECT_EQ(s->row_text(22), "         " + kPrompt);
    const int bgs[] = {c.bg_a, c.bg_b, c.bg_c};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(background(s->cell(11, 13 + k)), bgs[k]) << c.what << ": answer " << k + 1;
      // The marking changes the background alone; the text stays grey on green and red too.
      EXPECT_EQ(text_color(s->cell(11, 13 + k)), grey);
    }

    s->send("x");
    ASSERT_TRUE(row_is(*s, 6, "         Otazka      : 2 z 2")) << c.what;
    EXPECT_EQ(s->row_text(7), "         Pocet bodov : " + c.points2) << c.what;
    EXPECT_EQ(s->row_text(11), "          Ktora rieka tecie cez Bratislavu?");
    EXPECT_EQ(s->row_text(13), "          Spravne: Dunaj");
    EXPECT_EQ(background(s->cell(11, 13)), green);
    EXPECT_EQ(s->row_text(14), c.wrong_line.empty() ? "" : "          " + c.wrong_line) << c.what;
    if (!c.wrong_line.empty()) {
      EXPECT_EQ(background(s->cell(11, 14)), red) << c.what;
    }
    EXPECT_EQ(s->row_text(22), "         " + kPrompt);

    s->send("x");
    end_at_menu(*s);
    fs::remove(dir_ / (n + ".tes"));
  }
}

TEST_F(QuizTest, WithoutResultsTheBrowserSaysSoAndReturns) {
  put("kvizuj.cfg", kTest);
  for (const char* reg : {"", "\n  \n"}) {
    // In the first round nothing is written, so the register does not exist at all. The second
    // round has blank lines only, which do not count as pupils. The existing but empty file has
    // its own check at the end.
    if (*reg != '\0' || has("ziaci.txt")) put("ziaci.txt", reg);
    auto s = start();
    expect_menu(*s);
    s->send("2");
    ASSERT_TRUE(row_is(*s, 22, "         " + kPrompt)) << s->screen_text();
    EXPECT_EQ(s->row_text(7), "         Zatial nie su ulozene ziadne vysledky.");
    EXPECT_EQ(s->text_at(10, 4, 13), "Skusobny test");
    s->send("x");
    end_at_menu(*s);
  }
  put("ziaci.txt", "");
  auto s = start();
  s->send("2");
  ASSERT_TRUE(row_is(*s, 7, "         Zatial nie su ulozene ziadne vysledky.")) << "an empty register";
}

TEST_F(QuizTest, ARegisterLineWithoutANumberIsRuntimeError106) {
  put("kvizuj.cfg", kTest);
  // Registering puts up with a line that has no number, but the browser needs one to find the
  // sheet, so here the same kind of line ends the program.
  put("ziaci.txt", "1 A\nB\n");
  auto s = start();
  expect_menu(*s);
  s->send("2");
  EXPECT_EQ(s->wait_exit(), 106);
  EXPECT_TRUE(s->termios_restored());
}

TEST_F(QuizTest, ATakenTestCanBeReviewed) {
  put("kvizuj.cfg", kTest);
  auto s = start();
  begin_test(*s, "Eva");
  s->send("a");
  ASSERT_TRUE(s->wait_for_text(11, 13, "Odpoved: "));
  // Two leading blanks make the typed answer wrong, and choice a is worth 0, so the total on the
  // sheet is 0 and the review shows 0 z 0.
  s->send("  Dunaj\r");
  ASSERT_TRUE(row_is(*s, 22, "         " + kPrompt));
  s->send("\r");
  expect_menu(*s);
  s->send("2");
  ASSERT_TRUE(row_is(*s, 7, "          1. Eva")) << s->screen_text();
  s->send("1");
  ASSERT_TRUE(row_is(*s, 7, "         Pocet bodov : 0 z 0")) << s->screen_text();
  EXPECT_EQ(background(s->cell(11, 13)), red);
  s->send("\r");
  ASSERT_TRUE(row_is(*s, 13, "          Spravne: Dunaj")) << s->screen_text();
  // Three blanks follow the label: its own and the two the pupil typed.
  EXPECT_EQ(s->row_text(14), "          Odpoved:   Dunaj") << "judged wrong, as in the test run";
  s->send("\r");
  end_at_menu(*s);
}

}  // namespace
