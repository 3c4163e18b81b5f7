// quizkit's pieces on small files in a fresh folder: the check of a test,
// the character sets, the conversion, the command line, and the class's
// results as CSV, JSON, the workbook and the report's figures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quizkit/check.h"
#include "quizkit/class_results.h"
#include "quizkit/convert.h"
#include "quizkit/listing.h"
#include "quizkit/program.h"
#include "quizkit/report.h"
#include "quizkit/text.h"
#include "quizkit/workbook.h"
#include "testing/command.h"
#include "testing/files.h"

namespace quizkit {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own. ClassFolder below builds on it and adds a whole
// class.
class QuizkitFiles : public ::testing::Test {
 protected:
  // Runs before the suite's first test, since the library reads files within this process.
  // ClassFolder inherits it, so it runs for that suite as well.
  static void SetUpTestSuite() { catch_read_failures(); }
  void SetUp() override { dir_ = pty_test::make_temp_dir("quizkit_test"); }
  void TearDown() override { fs::remove_all(dir_); }
  // Writes a file into the test's folder and returns its full path. Using a name again replaces
  // the content, which the tests below rely on to swap a register or a sheet.
  std::string put(const std::string& name, const std::string& bytes) const {
    pty_test::write_file(dir_ / name, bytes);
    return (dir_ / name).string();
  }
  fs::path dir_;
};

// Marks for a test worth 5 points at most, one line each, every total covered once.
const std::string marks5 = "1 5 5\n2 4 4\n3 3 3\n4 2 2\n5 1 0\n";
// Lines 8 to 17: a choice question worth 0 or 3 and a typed one worth 2.
const std::string two_questions = "+\nQ1\n-\n0 a\n3 b\n+\nQ2\n-\n2 Dunaj\n+\n";

using Found = std::vector<std::pair<Flaw, int>>;

// The problems as pairs of flaw and line, in a fixed order, so a comparison does not depend on the
// order in which the check reports them.
Found found(const CheckResult& result) {
  Found f;
  for (const Problem& p : result.problems) f.emplace_back(p.flaw, p.line);
  std::sort(f.begin(), f.end(), [](const auto& a, const auto& b) {
    return a.second < b.second || (a.second == b.second && a.first < b.first);
  });
  return f;
}

TEST_F(QuizkitFiles, CheckFindsEachSlipOnItsLine) {
  using enum Flaw;
  // Longer than the 255 characters a line may have.
  const std::string long_text(300, 'x');
  struct Case {
    const char* what;
    std::string file;
    Found expected;
  };
  const Case cases[] = {
      {"a sound test", "T1\nT2\n" + marks5 + two_questions, {}},
      {"a CP852 title is no UTF-8", "Vedomostn\xec kv\xa1z\nT2\n" + marks5 + two_questions, {}},
      {"a bound with a sign",
       "T1\nT2\n1 5 -5\n2 4 4\n3 3 3\n4 2 2\n5 1 0\n" + two_questions,
       {{unreadable_mark, 3}}},
      {"a bound that is no number",
       "T1\nT2\n1 5 5\n2 4 4\n3 x 3\n4 2 2\n5 1 0\n" + two_questions,
       {{unreadable_mark, 5}}},
      {"a bound above 255",
       "T1\nT2\n1 300 5\n2 4 4\n3 3 3\n4 2 2\n5 1 0\n" + two_questions,
       {{bound_above_255, 3}, {mark_beyond_maximum, 3}}},
      {"0 points have no mark",
       "T1\nT2\n1 5 5\n2 4 4\n3 3 3\n4 2 2\n5 1 1\n" + two_questions,
       {{uncovered_points, 7}}},
      {"3 points in two ranges",
       "T1\nT2\n1 5 5\n2 4 3\n3 3 3\n4 2 2\n5 1 0\n" + two_questions,
       {{overlapping_marks, 5}}},
      {"a mark beyond the maximum",
       "T1\nT2\n1 9 8\n2 7 4\n3 3 3\n4 2 2\n5 1 0\n" + two_questions,
       {{mark_out_of_reach, 3}, {mark_beyond_maximum, 4}}},
      {"an empty range",
       "T1\nT2\n1 5 5\n2 3 4\n3 3 3\n4 2 2\n5 1 0\n" + two_questions,
       {{empty_mark_range, 4}, {uncovered_points, 7}}},
      {"no closing +",
       "T1\nT2\n" + marks5 + "+\nQ1\n-\n0 a\n5 b\n+\nQ2\n-\n2 Dunaj\n",
       {{unclosed_question, 13}}},
      {"blank lines after the last + are no question", "T1\nT2\n" + marks5 + two_questions + "\n\n", {}},
      {"a question without -", "T1\nT2\n" + marks5 + "+\nQ1\n-\n0 a\n5 b\n+\nQ2\n+\n", {{no_answers, 13}}},
      {"a question without answers",
       "T1\nT2\n" + marks5 + "+\nQ1\n-\n0 a\n5 b\n+\nQ2\n-\n+\n",
       {{no_answers, 15}}},
      {"answer lines past the fourth",
       "T1\nT2\n" + marks5 + "+\nQ1\n-\n0 a\n5 b\n0 c\n0 d\n9 e\n0 f\n+\n",
       {{ignored_answers, 15}}},
      {"points that are no number",
       "T1\nT2\n" + marks5 + "+\nQ1\n-\nx7 a\n5 b\n+\n",
       {{points_not_a_number, 11}}},
      {"a choice that earns nothing",
       "T1\nT2\n" + marks5 + "+\nQ1\n-\n0 a\n5 b\n+\nQ2\n-\n0 a\n-1 b\n+\n",
       {{no_points, 15}}},
      {"a typed answer worth nothing, one without text",
       "T1\nT2\n" + marks5 + "+\nQ1\n-\n5 a\n0 b\n+\nQ2\n-\n0 Dunaj\n+\nQ3\n-\n0\n+\n",
       {{no_points, 16}, {no_points, 20}, {empty_typed_answer, 20}}},
      {"a line cut at 255", "T1\nT2\n" + marks5 + "+\n" + long_text + "\n-\n0 a\n5 b\n+\n", {{long_line, 9}}},
      {"a UTF-8 file", "T1\nVedomostn\xc3\xbd kv\xc3\xadz\n" + marks5 + two_questions, {{utf8_file, 2}}},
      {"answers in the notes",
       "T1\nT2\n" + marks5 + "-\n5 x\n" + two_questions,
       {{uncovered_points, 7}, {answers_in_notes, 8}}},
      {"no + at all",
       "T1\nT2\n" + marks5 + "Q1\n",
       {{mark_out_of_reach, 3},
        {mark_out_of_reach, 4},
        {mark_out_of_reach, 5},
        {mark_out_of_reach, 6},
        {mark_beyond_maximum, 7},
        {no_plus_line, 7}}},
      {"one + only",
       "T1\nT2\n1 0 0\n2 0 0\n3 0 0\n4 0 0\n5 0 0\n+\n",
       {{overlapping_marks, 7}, {no_questions, 8}}},
      {"CR LF line ends count as one",
       "T1\r\nT2\r\n1 5 5\r\n2 4 4\r\n3 3 3\r\n4 2 2\r\n5 1 0\r\n+\r\nQ\r\n-\r\nx a\r\n5 b\r\n+\r\n",
       {{points_not_a_number, 11}}},
  };
  for (const Case& c : cases) {
    // The same file name in each round: the next case overwrites the last.
    const CheckResult result = check_test(put("t.cfg", c.file));
    EXPECT_EQ(found(result), c.expected) << c.what;
  }
}

TEST_F(QuizkitFiles, CheckSaysWhatItFoundAsFileLineMessage) {
  const std::string path =
      put("t.cfg", "Test\nTrieda \xa0\n1 5 5\n2 4 4\n3 3 3\n4 2 2\n5 1 1\n" + two_questions);
  const CheckResult result = check_test(path);
  EXPECT_TRUE(result.loaded);
  EXPECT_EQ(result.quiz.question_count, 2);
  // 3 for the choice plus 2 for the typed answer.
  EXPECT_EQ(result.quiz.maximum_total, 5);
  const OutputCharset utf8("UTF-8");
  // The problem's line begins with the path as given and the line number. The mark 5 line is the
  // seventh of the file and covers 1 to 1, so 0 is left over.
  EXPECT_EQ(check_listing(result, path, utf8),
            "Test:  Test\n       Trieda á\nOtázok: 2, najviac bodov: 5\n"
            "Známky: 1: 5, 2: 4, 3: 3, 4: 2, 5: 1\nProblémy: 1\n" +
                path + ":7: body 0 nepokrýva žiadny riadok známok: dostanú známku 5\n");
  // A terminal without the accented letters gets stand-ins, never bytes it cannot show.
  const std::string ascii = check_listing(result, path, OutputCharset("ANSI_X3.4-1968"));
  // The accented letter becomes one "?", not one for each of its bytes.
  EXPECT_NE(ascii.find("Trieda ?\n"), std::string::npos) << ascii;
  EXPECT_TRUE(
      std::all_of(ascii.begin(), ascii.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

// The command turns such a failure into status 2 and a test's problems into status 1, so the
// library has to keep the two apart: it throws here and returns no CheckResult.
TEST_F(QuizkitFiles, AFileThatCannotBeReadIsAFailureNotAProblem) {
  fs::create_directory(dir_ / "folder");
  // The link points to a sound test, so it can be refused only for being a link.
  fs::create_symlink(put("real.cfg", "T1\nT2\n" + marks5 + two_questions), dir_ / "link.cfg");
  // A FIFO without a writer would block a plain open for reading, and this test would then hang.
  ASSERT_EQ(mkfifo((dir_ / "fifo.cfg").c_str(), 0600), 0);
  for (const char* name : {"missing.cfg", "folder", "link.cfg", "fifo.cfg"}) {
    EXPECT_THROW(check_test((dir_ / name).string()), ReadFailure) << name;
  }
}

TEST(Charset, Utf8CharactersAreDecodedStrictly) {
  struct Case {
    std::string bytes;
    char32_t code_point;
    std::size_t length;  // 0: not UTF-8
  };
  // The first four take one to four bytes. The rest must be refused: a character cut short, "/"
  // written in two and in three bytes where one is enough, the surrogate U+D800, a value above
  // U+10FFFF, a continuation byte on its own, and a lead byte followed by a plain letter.
  const Case cases[] = {
      {"a", U'a', 1},
      {"\xc3\xa1", U'á', 2},
      {"\xe2\x80\x93", U'–', 3},
      {"\xf0\x9f\x98\x80", U'\U0001F600', 4},
      {"\xc3", 0, 0},
      {"\xc0\xaf", 0, 0},
      {"\xe0\x80\xaf", 0, 0},
      {"\xed\xa0\x80", 0, 0},
      {"\xf4\x90\x80\x80", 0, 0},
      {"\x80", 0, 0},
      {"\xc3\x41", 0, 0},
  };
  for (const Case& c : cases) {
    const auto decoded = decode_utf8(c.bytes, 0);
    // Fatal, so that a character wrongly taken or refused stops the test at its bytes.
    ASSERT_EQ(decoded.has_value(), c.length > 0) << c.bytes;
    if (decoded) {
      EXPECT_EQ(decoded->code_point, c.code_point);
      EXPECT_EQ(decoded->length, c.length);
    }
  }
}

TEST(Charset, TheTerminalGetsItsOwnSetWithStandIns) {
  // Ž and č exist in ISO-8859-2 but not in ASCII, while the dash and the euro sign are in neither.
  // So the sets below differ in what they can keep.
  const std::string text = "Žiak č. 1 – €";
  EXPECT_EQ(OutputCharset("UTF-8").text(text), text);
  EXPECT_EQ(OutputCharset("ANSI_X3.4-1968").text(text), "?iak ?. 1 ? ?");
  // A page need not lose characters: what the set lacks becomes a numeric reference, as Ž, U+017D,
  // becomes &#381;.
  EXPECT_EQ(OutputCharset("ANSI_X3.4-1968").html(text), "&#381;iak &#269;. 1 &#8211; &#8364;");
  // Ž and č come out as the single bytes 0xAE and 0xE8, and the dash and the euro sign as "?".
  EXPECT_EQ(OutputCharset("ISO-8859-2").text(text), "\xaeiak \xe8. 1 ? ?");
  // A set nobody knows is treated like plain ASCII and is no error.
  EXPECT_EQ(OutputCharset("no-such-set").text(text), "?iak ?. 1 ? ?");
  // Control bytes from a file never reach the terminal as they are.
  EXPECT_EQ(cp852_to_display("J\xa0n\x1b[2J\x07"), "Ján?[2J?");
  // The tab is the control character that is kept. The byte 0x9F is above 0x7F and is a letter in
  // CP852, so it is converted and not replaced.
  EXPECT_EQ(cp852_to_utf8("a\tb\x9f"), "a\tbč");
}

TEST(Charset, Utf8EvidenceSeesAnEditorsFileAcrossPieces) {
  struct Case {
    std::vector<std::string> pieces;
    bool utf8;
    int line;
  };
  const Case cases[] = {
      {{"plain ASCII\n"}, false, 0},          {{"CP852 \xa0\n"}, false, 0},
      {{"a\r\nb\nc\xc3", "\xa1\n"}, true, 3}, {{"a\n\xc3\xa1\n\xa0"}, false, 0},
      {{"ends inside \xc3"}, false, 0},       {{"\xc3\xa1 and then ends inside \xc3"}, false, 0},
  };
  for (const Case& c : cases) {
    // A new object for each case, because it carries an unfinished character and the line count
    // from one piece to the next.
    Utf8Evidence evidence;
    for (const std::string& piece : c.pieces) evidence.feed(piece);
    EXPECT_EQ(evidence.is_utf8(), c.utf8) << c.pieces.front();
    // The line is checked only where UTF-8 was found.
    if (c.utf8) {
      EXPECT_EQ(evidence.first_line(), c.line);
    }
  }
}

TEST(Convert, BothWaysGiveTheSameBytesBack) {
  // Mixes CR LF with bare LF and includes a tab: the conversion changes the letters and leaves
  // line ends and control characters as they are.
  const std::string cp852 = "Vedomostn\xec kv\xa1z\r\n1 22 20\n+\nKto\xa7 \x9f\x9c\xa7\n\t- \xd2\n";
  const Converted utf8 = to_utf8(cp852);
  ASSERT_TRUE(utf8.problems.empty());
  EXPECT_EQ(utf8.bytes, "Vedomostný kvíz\r\n1 22 20\n+\nKtož čťž\n\t- Ď\n");
  // Without dropping the mark's three bytes the result could not equal the original, since CP852
  // has no such character.
  const Converted back = to_cp852("\xef\xbb\xbf" + utf8.bytes);  // an editor's byte order mark goes
  ASSERT_TRUE(back.problems.empty());
  EXPECT_EQ(back.bytes, cp852);
}

TEST(Convert, WhatCannotBeConvertedIsReportedByLine) {
  const Converted euro = to_cp852("a\nza 5 \xe2\x82\xac\nb \xa0 c\n");
  ASSERT_EQ(euro.problems.size(), 2u);
  EXPECT_EQ(euro.problems[0].line, 2);
  EXPECT_EQ(euro.problems[0].message, "znak „€“ (U+20AC) v CP852 nie je");
  EXPECT_EQ(euro.problems[1].line, 3);
  EXPECT_EQ(euro.problems[1].message, "bajt 0xA0 nie je UTF-8 (nie je súbor už v CP852?)");

  // Text that is UTF-8 already is refused. Taken for CP852, the two bytes of "ž" would turn into
  // two wrong characters.
  const Converted twice = to_utf8("a\nu\xc5\xbe UTF-8\n");
  ASSERT_EQ(twice.problems.size(), 1u);
  EXPECT_EQ(twice.problems[0].line, 2);

  std::string many;
  // One problem on each of 150 lines. The list stops at its limit and one more entry counts the
  // rest: 150 less the 100 listed leaves 50.
  for (int i = 0; i < 150; ++i) many += "\xe2\x82\xac\n";
  const Converted flood = to_cp852(many);
  ASSERT_EQ(flood.problems.size(), convert_problems_listed + 1);
  EXPECT_EQ(flood.problems.back().message, "a ďalšie: 50");
}

TEST(CommandLine, EachCommandWithItsArguments) {
  struct Case {
    std::vector<std::string> args;
    // False by default, so a command line that must be refused is written with its arguments
    // alone. Its other fields are not compared.
    bool ok = false;
    Command command = Command::help;
    std::string test_file = {}, class_dir = {}, output = {}, input = {};
    Format format = Format::text;
    bool to_cp852 = false;
  };
  using enum Command;
  // The accepted lines show that options may stand before or after the folder, and that after "--"
  // a name may begin with a dash. The refused ones are no command or an unknown one, too many
  // names, an option of another command, two formats at once, -o missing where a file is needed or
  // given where the output is text, and a conversion without exactly one direction or with the
  // wrong number of files.
  const Case cases[] = {
      {{"check"}, true, check, "kvizuj.cfg", ".", "", "", Format::text, false},
      {{"check", "a.cfg"}, true, check, "a.cfg", ".", "", "", Format::text, false},
      {{"show", "--", "-a.cfg"}, true, show, "-a.cfg", ".", "", "", Format::text, false},
      {{"results", "trieda", "--csv"}, true, results, "kvizuj.cfg", "trieda", "", "", Format::csv, false},
      {{"results", "--json", "--test", "t.cfg"}, true, results, "t.cfg", ".", "", "", Format::json, false},
      {{"results", "--xlsx", "-o", "v.xlsx"},
       true,
       results,
       "kvizuj.cfg",
       ".",
       "v.xlsx",
       "",
       Format::xlsx,
       false},
      {{"report", "-o", "r.html", "trieda"},
       true,
       report,
       "kvizuj.cfg",
       "trieda",
       "r.html",
       "",
       Format::text,
       false},
      {{"convert", "--to-cp852", "in.txt", "out.cfg"},
       true,
       convert,
       "kvizuj.cfg",
       ".",
       "out.cfg",
       "in.txt",
       Format::text,
       true},
      {{"convert", "--to-utf8", "in.cfg"},
       true,
       convert,
       "kvizuj.cfg",
       ".",
       "",
       "in.cfg",
       Format::text,
       false},
      {{"--help"}, true, help, "kvizuj.cfg", ".", "", "", Format::text, false},
      {{}},
      {{"grade"}},
      {{"check", "a", "b"}},
      {{"check", "--csv"}},
      {{"results", "--csv", "--json"}},
      {{"results", "--xlsx", "--csv", "-o", "v.xlsx"}},
      {{"results", "--xlsx"}},
      {{"results", "--csv", "-o", "v.csv"}},
      {{"report"}},
      {{"report", "-o"}},
      {{"convert", "in.cfg"}},
      {{"convert", "--to-utf8"}},
      {{"convert", "--to-utf8", "--to-cp852", "in"}},
      {{"convert", "--to-utf8", "a", "b", "c"}},
  };
  for (const Case& c : cases) {
    // A new QuizKit for each case, so fields the command line does not set show their defaults and
    // nothing is left from the case before.
    QuizKit kit;
    std::string error;
    const std::string what = c.args.empty() ? "(none)" : c.args.front() + " ... " + c.args.back();
    // Fatal, because the fields compared below mean nothing once the parser has judged the line
    // wrongly.
    ASSERT_EQ(parse_command_line(c.args, kit, error), c.ok) << what << ": " << error;
    if (!c.ok) {
      // A refusal must come with a message, as it is what the user gets to see.
      EXPECT_FALSE(error.empty()) << what;
      continue;
    }
    EXPECT_EQ(kit.command, c.command) << what;
    EXPECT_EQ(kit.test_file, c.test_file) << what;
    EXPECT_EQ(kit.class_dir, c.class_dir) << what;
    EXPECT_EQ(kit.output, c.output) << what;
    EXPECT_EQ(kit.input, c.input) << what;
    EXPECT_EQ(kit.format, c.format) << what;
    EXPECT_EQ(kit.to_cp852, c.to_cp852) << what;
  }
}

// A class of five: every kind of sheet, and names a spreadsheet or a CSV
// reader could trip on.
class ClassFolder : public QuizkitFiles {
 protected:
  void SetUp() override {
    // First of all, since it makes the folder that put() writes into.
    QuizkitFiles::SetUp();
    // The best answers are worth 3 and 2, so the maximum is 5.
    put("kvizuj.cfg", "Test\nTrieda\n" + marks5 + two_questions);
    // The fourth line is blank and is passed over without a word. The sixth has no number and
    // gives a note. Pupil 4 gets no sheet below.
    put("ziaci.txt", "1 Eva\n2 J\xa0n \"Kov\xa0\x9f\", ml.\n3 =1+1\n\n4 Fero\nbez \x9f\xa1sla\n5 Mia\n");
    put("1.tes", "Eva\n1 2\n2 dunaj\n5\n");
    // The two spaces after the question's number are on purpose: one separates, the other belongs
    // to the answer. " Dunaj" is not "Dunaj" and earns nothing.
    put("2.tes", "J\xa0n\n1 1\n2  Dunaj\n0\n");
    // Without a total line this sheet counts as broken off.
    put("3.tes", "=1+1\n1 2\n");
    put("5.tes", "Mia\nodpove\xd0\n");
  }
  // Reads the folder anew on each call, so a test may first replace files with put() and then see
  // its own class.
  ClassResults read() const {
    std::string failed;
    return read_class(dir_.string(), "kvizuj.cfg", failed);
  }
};

TEST_F(ClassFolder, EveryPupilOfTheRegisterWithWhatTheSheetHolds) {
  const ClassResults results = read();
  ASSERT_EQ(results.pupils.size(), 5u);
  struct Expected {
    int number;
    SheetState state;
    std::optional<int> points, mark;
  };
  // Pupil 1 has 3 + 2 = 5 points and mark 1. Pupil 3 keeps the 3 points earned so far but gets no
  // mark. Pupils 4 and 5 have neither points nor mark.
  const Expected expected[] = {
      {1, SheetState::complete, 5, 1},     {2, SheetState::complete, 0, 5},
      {3, SheetState::broken_off, 3, {}},  {4, SheetState::missing, {}, {}},
      {5, SheetState::unreadable, {}, {}},
  };
  for (std::size_t i = 0; i < 5; ++i) {
    const PupilResult& p = results.pupils[i];
    EXPECT_EQ(p.number, expected[i].number);
    EXPECT_EQ(p.state, expected[i].state) << p.number;
    // No points and 0 points are different things: a pupil without a readable sheet must not look
    // like one who answered everything wrongly.
    EXPECT_EQ(p.points ? std::optional<int>(*p.points) : std::nullopt, expected[i].points) << p.number;
    EXPECT_EQ(p.mark, expected[i].mark) << p.number;
  }
  EXPECT_EQ(results.pupils[4].failure, 106);
  ASSERT_EQ(results.notes.size(), 1u);
  EXPECT_EQ(results.notes[0], "ziaci.txt:6: riadok nezačína číslom žiaka, vynechaný");
}

TEST_F(ClassFolder, CsvQuotesAsRfc4180AndKeepsFormulasInert) {
  // The name with quotes and a comma is put in quotes, with its own quotes doubled. The leading
  // space of " Dunaj" needs none. Pupils 4 and 5 keep their number, name, maximum and state, and
  // each row still has its eleven cells.
  EXPECT_EQ(results_csv(read()),
            "číslo,meno,body,najviac,známka,stav,súčet na hárku,odpoveď 1,body 1,odpoveď 2,body 2\r\n"
            "1,Eva,5,5,1,hotový,,b,3,dunaj,2\r\n"
            "2,\"Ján \"\"Kováč\"\", ml.\",0,5,5,hotový,,a,0, Dunaj,0\r\n"
            "3,'=1+1,3,5,,nedokončený,,b,3,,\r\n"
            "4,Fero,,5,,chýba hárok,,,,,\r\n"
            "5,Mia,,5,,nečitateľný hárok,,,,,\r\n");
}

// The cells of one column of a CSV whose cells hold no comma, quote or line end.
std::vector<std::string> csv_column(const std::string& csv, std::size_t column) {
  std::vector<std::string> cells;
  // Starts after the heading row and goes on by two past each row's CR LF.
  for (std::size_t at = csv.find("\r\n") + 2; at < csv.size();) {
    const std::size_t end = csv.find("\r\n", at);
    const std::string row = csv.substr(at, end - at);
    std::size_t from = 0;
    // Steps over one comma for each column to skip: in "1,Eva,5" column 1 starts at 2, just after
    // the first comma.
    for (std::size_t i = 0; i < column; ++i) from = row.find(',', from) + 1;
    // In the last column no comma follows. The length is then huge, and substr cuts it to what is
    // left of the row.
    cells.push_back(row.substr(from, row.find(',', from) - from));
    at = end + 2;
  }
  return cells;
}

// The quote is set when =, +, - or @ comes first, also after spaces, no-break spaces or soft
// hyphens, and when a tab stands among the leading blanks. The same signs further on are harmless,
// as in "Eva-Mia" or "a =1". A control byte turns into "?", and as the cell then begins with that,
// it needs no quote.
TEST_F(ClassFolder, CsvCellsThatASpreadsheetWouldRunGetAQuote) {
  // Names as a register edited by hand may hold them (CP852: 0xFF no-break
  // space, 0xF0 soft hyphen); each as its cell comes out.
  const std::pair<std::string, std::string> cases[] = {
      {"=1+1", "'=1+1"},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"  =1+1", "'  =1+1"},
      {"\xff=1+1", "'\u00a0=1+1"},
      {"\xf0+1", "'\u00ad+1"},
      {" \xff\xf0 \xff@SUM(A1)", "' \u00a0\u00ad \u00a0@SUM(A1)"},
      {"\t-1", "'\t-1"},
      {" \t=1", "' \t=1"},
      {"\t", "'\t"},
      {"Eva-Mia", "Eva-Mia"},
      {"a =1", "a =1"},
      {" Eva", " Eva"},
      {"\xff\xf0", "\u00a0\u00ad"},
      {"\xff", "\u00a0"},
      {"\x1b=1", "?=1"},
      {" \x07=1", " ?=1"},
  };
  std::string names;
  std::vector<std::string> expected;
  for (const auto& [name, cell] : cases) {
    // Numbers the pupils from 1 in the order of the cases, so row n of the CSV belongs to the n-th
    // case.
    names += std::to_string(expected.size() + 1) + " " + name + "\n";
    expected.push_back(cell);
  }
  // Only the register is replaced. The sheets from SetUp still apply to some of these numbers, but
  // just the names are looked at.
  put("ziaci.txt", names);
  EXPECT_EQ(csv_column(results_csv(read()), 1), expected);
}

TEST_F(ClassFolder, CsvOfAHostileRegisterHoldsNoControlBytes) {
  using namespace std::string_literals;
  // Escape sequences that would set a terminal's title, colours and
  // clipboard (OSC 52), a bell and a NUL, in names and in answers of both kinds.
  const std::string osc52 = "\x1b]52;c;cm0gLXJmIH4=\x07";
  // The s after these literals makes them std::string with their full length. As plain C strings
  // they would end at the NUL byte and the rest of the text would be lost.
  put("ziaci.txt", "1 Eva"s + osc52 + "\n2 \x1b]0;title\x1b\\\x1b[31mJ\xa0n\x00\x07\n"s + "3 \x1b[2J=1+1\n"s);
  // Question 1 is a choice, and its answer here is no number at all. The sheet is still read, and
  // the cell shows the text with its control bytes replaced.
  put("1.tes", "Eva\n1 "s + osc52 + "\n2 Dunaj\x1b[5m\x00\n3\n"s);
  put("2.tes", "J\xa0n\n1 \x07\x07\x07\n2 \x1b]52;c;?\x07\n0\n"s);
  put("3.tes", "x\n1 2\n2 dunaj\n5\n");
  const std::string csv = results_csv(read());
  std::size_t rows = 0;
  for (std::size_t i = 0; i < csv.size(); ++i) {
    const auto b = static_cast<unsigned char>(csv[i]);
    if (b == '\r') {
      // CR LF only as a row's end: no cell holds a line end.
      ASSERT_TRUE(i + 1 < csv.size() && csv[i + 1] == '\n') << i;
      ++rows;
      // Steps over the line feed just checked. Left to the next round, it would fail the check
      // below, which allows a line feed only after CR.
      ++i;
      continue;
    }
    // A tab may stand in a cell. Other bytes below 0x20 may not, a lone line feed included.
    EXPECT_FALSE(b < 0x20 && b != '\t') << "byte " << int{b} << " at " << i << " of\n" << csv;
  }
  // The heading and three pupils.
  EXPECT_EQ(rows, 4u);
  EXPECT_EQ(csv_column(csv, 1),
            (std::vector<std::string>{"Eva?]52;c;cm0gLXJmIH4=?", "?]0;title?\\?[31mJán??", "?[2J=1+1"}));
  EXPECT_EQ(csv_column(csv, 7), (std::vector<std::string>{"?]52;c;cm0gLXJmIH4=?", "???", "b"}));
  EXPECT_EQ(csv_column(csv, 9), (std::vector<std::string>{"Dunaj?[5m?", "?]52;c;??", "dunaj"}));
}

TEST_F(ClassFolder, ASheetsTotalIsWhatItsAnswersEarn) {
  // Pupil 1's answers earn nothing but the sheet says 22; pupil 2's say 5
  // and earn 5; pupil 3 broke off (no total line) and stays as such.
  put("ziaci.txt", "1 Eva\n2 Jan\n3 Mia\n");
  put("1.tes", "Eva\n1 1\n2 Vah\n22\n");
  put("2.tes", "Jan\n1 2\n2 dunaj\n5\n");
  put("3.tes", "Mia\n1 2\n");
  const ClassResults results = read();
  ASSERT_EQ(results.pupils.size(), 3u);
  const PupilResult& forged = results.pupils[0];
  // The points come from the answers, a and "Vah", which earn 0. The sheet's own 22 is kept beside
  // them and does not count.
  EXPECT_EQ(forged.points, 0);
  EXPECT_EQ(forged.written_points, 22);
  EXPECT_EQ(forged.mark, 5);  // marks5: 0 points get mark 5, 22 none but 5 either
  EXPECT_TRUE(forged.total_differs());
  EXPECT_FALSE(results.pupils[1].total_differs());
  EXPECT_EQ(results.pupils[1].mark, 1);
  EXPECT_EQ(results.pupils[2].state, SheetState::broken_off);
  EXPECT_EQ(results.pupils[2].points, 3);
  // There is no total line, so there is nothing to disagree with. An absent total is not taken for
  // 0, which would differ from the 3 earned.
  EXPECT_FALSE(results.pupils[2].written_points);
  EXPECT_FALSE(results.pupils[2].total_differs());

  const OutputCharset utf8("UTF-8");
  EXPECT_EQ(results_listing(results, utf8),
            "  č.  meno  body  známka  odpovede: otázka:odpoveď(body)\n"
            "   1  Eva    0/5  5       1:a(0)  2:\"Vah\"(0)  [súčet na hárku je 22, nesedí s odpoveďami]\n"
            "   2  Jan    5/5  1       1:b(3)  2:\"dunaj\"(2)\n"
            "   3  Mia    3/5  -       1:b(3)  [nedokončený test]\n");
  EXPECT_EQ(csv_column(results_csv(results), 2), (std::vector<std::string>{"0", "5", "3"}));
  EXPECT_EQ(csv_column(results_csv(results), 4), (std::vector<std::string>{"5", "1", ""}));
  // The cell is filled only where the sheet's total disagrees. Pupil 2's sheet says 5 and the
  // answers earn 5, so it stays empty.
  EXPECT_EQ(csv_column(results_csv(results), 6), (std::vector<std::string>{"22", "", ""}));

  // Unlike the CSV, JSON gives the written total even where it agrees and says separately whether
  // it differs.
  const auto pupils = nlohmann::json::parse(results_json(results));
  EXPECT_EQ(pupils[0]["points"], 0);
  EXPECT_EQ(pupils[0]["written_points"], 22);
  EXPECT_EQ(pupils[0]["points_differ"], true);
  EXPECT_EQ(pupils[0]["mark"], 5);
  EXPECT_EQ(pupils[1]["written_points"], 5);
  EXPECT_EQ(pupils[1]["points_differ"], false);
  EXPECT_TRUE(pupils[2]["written_points"].is_null());
  EXPECT_EQ(pupils[2]["points_differ"], false);

  // The time is passed in, so the page does not depend on when the test runs.
  const std::string html = report_html(results, summarize(results), utf8, LocalTime{2026, 12, 18, 8, 45});
  EXPECT_NE(html.find("<td class=\"cislo\">0 z 5</td><td class=\"cislo\">5</td><td class=\"nesedi\">súčet na "
                      "hárku je 22, nesedí s odpoveďami</td>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<td class=\"cislo\">5 z 5</td><td class=\"cislo\">1</td><td></td>"),
            std::string::npos);
  // The mark that counts is the one for the points earned: one pupil with 5 and one with 1. The
  // pupil who broke off is in no column.
  EXPECT_EQ(summarize(results).marks, (std::array<int, 6>{0, 1, 0, 0, 0, 1}));
}

TEST_F(ClassFolder, JsonHasOneObjectPerPupil) {
  const auto pupils = nlohmann::json::parse(results_json(read()));
  ASSERT_TRUE(pupils.is_array());
  ASSERT_EQ(pupils.size(), 5u);
  EXPECT_EQ(pupils[1]["name"], "Ján \"Kováč\", ml.");
  EXPECT_EQ(pupils[1]["mark"], 5);
  // The leading space is kept: it is the reason this answer earned nothing.
  EXPECT_EQ(pupils[1]["answers"][1]["answer"], " Dunaj");
  EXPECT_EQ(pupils[2]["status"], "broken_off");
  EXPECT_TRUE(pupils[2]["mark"].is_null());
  EXPECT_TRUE(pupils[2]["answers"][1]["answer"].is_null());
  EXPECT_EQ(pupils[3]["status"], "missing");
  // A missing sheet gives null, not 0, while the maximum is a property of the test and stands with
  // each pupil.
  EXPECT_TRUE(pupils[3]["points"].is_null());
  EXPECT_EQ(pupils[0]["maximum"], 5);
}

TEST_F(ClassFolder, TheReportsFigures) {
  const ClassSummary summary = summarize(read());
  EXPECT_EQ(summary.marks, (std::array<int, 6>{0, 1, 0, 0, 0, 1}));
  // Question 2 (typed) was right once in two, question 1 twice in three.
  ASSERT_EQ(summary.success.size(), 2u);
  EXPECT_EQ(summary.success[0].question, 2);
  // In points this is 2 of 4, since pupil 3 did not reach the question and pupils 4 and 5 have no
  // answers to count. Question 1 has three answers: 3 + 0 + 3 = 6 of 9.
  EXPECT_DOUBLE_EQ(summary.success[0].rate, 0.5);
  EXPECT_EQ(summary.success[1].question, 1);
  EXPECT_DOUBLE_EQ(summary.success[1].rate, 2.0 / 3.0);
  // Both were given once, and with equal counts the answer to the earlier question comes first
  // here.
  ASSERT_EQ(summary.wrong.size(), 2u);
  EXPECT_EQ(summary.wrong[0].question, 1);
  EXPECT_EQ(summary.wrong[0].label, "a");
  EXPECT_EQ(summary.wrong[1].label, " Dunaj");
}

TEST_F(ClassFolder, TypedAnswersWrongInTheSameWayAreCountedTogether) {
  // Replaces the register of five by three pupils, each with a new sheet.
  put("ziaci.txt", "1 A\n2 B\n3 C\n");
  put("1.tes", "A\n1 1\n2 Vah\n0\n");
  put("2.tes", "B\n1 1\n2 VAH\n0\n");
  put("3.tes", "C\n1 1\n2 Hron\n0\n");
  const ClassSummary summary = summarize(read());
  // Three kinds of wrong answer from six: a three times, "Vah" twice, "Hron" once. "VAH" joins the
  // "Vah" typed before it, and the first spelling gives the label.
  ASSERT_EQ(summary.wrong.size(), 3u);
  EXPECT_EQ(summary.wrong[0].label, "a");
  EXPECT_EQ(summary.wrong[0].pupils, 3);
  EXPECT_EQ(summary.wrong[1].label, "Vah");
  EXPECT_EQ(summary.wrong[1].pupils, 2);
}

TEST(Report, SaysWhenItWasMadeAsTheClockOnTheWallDoes) {
  // The minute has two digits, as in 14:05, while hour, day and month are written without a
  // leading zero.
  const std::pair<LocalTime, std::string> cases[] = {
      {{2026, 12, 18, 8, 45}, "Vytvorené 18. 12. 2026 o 8:45"},
      {{2027, 1, 2, 14, 5}, "Vytvorené 2. 1. 2027 o 14:05"},
      {{2027, 6, 30, 0, 0}, "Vytvorené 30. 6. 2027 o 0:00"},
  };
  for (const auto& [made, text] : cases) EXPECT_EQ(made_text(made), text);
  // A class without pupils or questions must still give figures and a page.
  const ClassResults nobody;
  EXPECT_NE(report_html(nobody, summarize(nobody), OutputCharset("UTF-8"), cases[0].first)
                .find("<p id=\"vytvorene\">Vytvorené 18. 12. 2026 o 8:45</p>"),
            std::string::npos);
}

// results_xlsx with its private directory made under tmp ($TMPDIR), which is
// as it was afterwards.
bool workbook_in(const fs::path& tmp, const ClassResults& results, std::string& bytes, std::string& error) {
  const char* before = std::getenv("TMPDIR");
  // The value is copied because the pointer from getenv may no longer hold after setenv changes
  // the variable.
  const std::optional<std::string> saved =
      before != nullptr ? std::optional<std::string>(before) : std::nullopt;
  // The environment belongs to the whole process, so nothing between here and the restoring below
  // may return early.
  setenv("TMPDIR", tmp.c_str(), 1);
  const bool written = results_xlsx(results, bytes, error);
  if (saved) {
    setenv("TMPDIR", saved->c_str(), 1);
  } else {
    // A variable that was not set is removed again. Setting it to an empty text would not be the
    // same.
    unsetenv("TMPDIR");
  }
  return written;
}

// The workbook as a spreadsheet reads it (openpyxl): the CSV's table, numbers
// as numbers, a pupil's text never a formula, control bytes shown as "?".
TEST_F(ClassFolder, TheWorkbookHoldsTheCsvsTableWithNumbersAsNumbers) {
  // Adds a sixth pupil, whose name holds an escape sequence and who has no sheet.
  put("ziaci.txt", pty_test::read_file(dir_ / "ziaci.txt") + "6 \x1b]0;x\x07Ida\n");
  const fs::path tmp = dir_ / "tmp";
  // An empty folder just for this, so that anything the workbook's making leaves behind is seen.
  fs::create_directory(tmp);
  std::string bytes, error;
  ASSERT_TRUE(workbook_in(tmp, read(), bytes, error)) << error;
  EXPECT_TRUE(fs::is_empty(tmp)) << "the private directory is gone";
  // The workbook comes back as bytes in memory, so it is written to a file for openpyxl to open.
  const std::string path = put("vysledky.xlsx", bytes);
  const pty_test::CommandResult read_back = pty_test::run_command({{SYSTEM_PYTHON3, READ_XLSX, path}});
  ASSERT_EQ(read_back.status, 0) << read_back.err;
  const auto book = nlohmann::json::parse(read_back.out);
  using nlohmann::json;
  EXPECT_EQ(book["sheets"], json::array({"Výsledky"}));
  // The name "=1+1" stands here without the quote that the CSV puts before it. A cell of a
  // workbook has a type, so text remains text, and the list of formulas below is empty.
  EXPECT_EQ(book["rows"], json::parse(R"([
    ["číslo", "meno", "body", "najviac", "známka", "stav", "súčet na hárku",
     "odpoveď 1", "body 1", "odpoveď 2", "body 2"],
    [1, "Eva", 5, 5, 1, "hotový", null, "b", 3, "dunaj", 2],
    [2, "Ján \"Kováč\", ml.", 0, 5, 5, "hotový", null, "a", 0, " Dunaj", 0],
    [3, "=1+1", 3, 5, null, "nedokončený", null, "b", 3, null, null],
    [4, "Fero", null, 5, null, "chýba hárok", null, null, null, null, null],
    [5, "Mia", null, 5, null, "nečitateľný hárok", null, null, null, null, null],
    [6, "?]0;x?Ida", null, 5, null, "chýba hárok", null, null, null, null, null]
  ])"))
      << book["rows"].dump();
  EXPECT_EQ(book["formulas"], json::array());
  // One entry for each heading: seven fixed columns and two for each of the two questions.
  EXPECT_EQ(book["bold"], json(std::vector<bool>(11, true)));
  // Frozen at A2, the first row stays in view while the pupils scroll.
  EXPECT_EQ(book["frozen"], "A2");
  // The name column as wide as its longest name, the rest within bounds.
  const auto widths = book["widths"].get<std::vector<double>>();
  ASSERT_EQ(widths.size(), 11u);
  // That name has 16 characters, so the column leaves at least one to spare.
  EXPECT_GE(widths[1], 17.0);  // Ján "Kováč", ml.
  for (const double w : widths) {
    EXPECT_GE(w, 6.0);
    EXPECT_LE(w, 40.0);
  }

  // Where no private directory can be made, nothing is written and the
  // teacher is told where.
  EXPECT_FALSE(workbook_in(dir_ / "nie", read(), bytes, error));
  // The string still held the workbook made above, so this also shows that a failure empties it
  // and leaves no old bytes for the caller.
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(error, "zošit sa nedá vytvoriť: priečinok pre dočasné súbory " + (dir_ / "nie").string() +
                       " neexistuje");
}

}  // namespace
}  // namespace quizkit
