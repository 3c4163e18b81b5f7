// quizkit on a class folder that quiz itself filled: pupils take the test
// in the pseudo-terminal harness, then each quizkit command reads the
// folder back. The CSV goes through Python's csv module, the workbook
// through openpyxl, the report page through headless Chromium.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "quizkit/class_results.h"
#include "quizkit/program.h"
#include "testing/command.h"
#include "testing/files.h"
#include "testing/pty_session.h"

namespace {

namespace fs = std::filesystem;
using pty_test::CommandResult;
using pty_test::PtySession;

// Two questions: a choice worth 0, 3 or 1 and a typed answer worth 4;
// "Ko\xe7ice" and "Trieda \xa0" are CP852 for "Košice" and "Trieda á".
const std::string kTest =
    "Skusobny test\nTrieda \xa0\n1 7 7\n2 6 5\n3 4 3\n4 2 2\n5 1 0\n"
    "+\nHlavne mesto\nSlovenska?\n-\n0 Ko\xe7ice\n3 Bratislava\n1 Nitra\n+\n"
    "Ktora rieka tecie cez Bratislavu?\n-\n4 Dunaj\n+\n";

// The locale quizkit() runs under unless a test asks otherwise. LC_ALL outranks LANG and the other
// LC_ variables, so the machine's own settings do not change the expected text.
const std::string kUtf8 = "LC_ALL=C.UTF-8";

// Waits until the whole row equals the text, so a half-drawn row does not pass. The leading spaces
// are part of the comparison.
bool row_is(PtySession& s, int row, const std::string& text) {
  // The row is read anew on each call of the lambda. Comparing a single reading would race with
  // quiz, which draws while the test looks.
  return s.wait_for([&] { return s.row_text(row) == text; });
}

// quiz started in the folder, a pupil's name typed; it waits at question 1.
std::unique_ptr<PtySession> begin_test(const fs::path& dir, const std::string& name) {
  PtySession::Options o;
  o.argv = {QUIZ_PATH};
  // quiz works in its current directory: it takes kvizuj.cfg from there and leaves ziaci.txt and
  // the numbered sheets there.
  o.cwd = dir.string();
  auto s = std::make_unique<PtySession>(o);
  // EXPECT and not ASSERT in this helper: a fatal assertion returns without a value, which does
  // not compile in a function that returns the session.
  EXPECT_TRUE(row_is(*s, 7, "         1. Spusti test")) << s->screen_text();
  s->send("1");
  EXPECT_TRUE(s->wait_for_text(10, 6, "Zadaj svoje meno: ")) << s->screen_text();
  // A carriage return is what the Enter key sends on a terminal.
  s->send(name + "\r");
  // Callers may send the answer to question 1 as soon as this returns, so the question has to be
  // on the screen first.
  EXPECT_TRUE(row_is(*s, 6, "         Otazka      : 1 z 2")) << s->screen_text();
  return s;
}

// The typed answer of question 2, the result, and the end of quiz.
void finish_test(PtySession& s, const std::string& typed) {
  // A fatal assertion leaves this helper but not the test that called it. The caller carries on,
  // and the failure is still recorded.
  ASSERT_TRUE(s.wait_for_text(11, 13, "Odpoved: ")) << s.screen_text();
  s.send(typed + "\r");
  // The result page stays until Enter is pressed, and quiz then goes back to its menu. Each key is
  // sent once the screen that takes it has been seen.
  ASSERT_TRUE(row_is(s, 22, "         Stlac klaves <ENTER> pre pokracovanie.")) << s.screen_text();
  s.send("\r");
  ASSERT_TRUE(row_is(s, 7, "         1. Spusti test")) << s.screen_text();
  s.send("3");
  // Waiting for the exit means that the sheet has its total line before anyone reads the folder.
  ASSERT_EQ(s.wait_exit(), 0);
}

// One pupil takes the test: a name, a letter, a typed answer. Without a
// typed answer the run is broken off (the terminal hangs up) at question 2.
void take_test(const fs::path& dir, const std::string& name, const std::string& letter,
               const std::optional<std::string>& typed) {
  const auto s = begin_test(dir, name);
  // A choice takes the letter alone, without Enter. The typed answer in finish_test does need one.
  s->send(letter);
  // Question 2 on the screen shows that answer 1 was taken. Hanging up before that could leave a
  // sheet without its first answer.
  ASSERT_TRUE(row_is(*s, 6, "         Otazka      : 2 z 2")) << s->screen_text();
  if (!typed) {
    s->kill(SIGHUP);
    // 128 plus the signal's number is how a shell reports a process ended by a signal: SIGHUP is 1
    // on Linux, so 129 here.
    ASSERT_EQ(s->wait_exit(), 128 + SIGHUP);
    return;
  }
  finish_test(*s, *typed);
}

// Every file of a folder with its bytes and its modification time.
std::map<std::string, std::pair<std::string, long long>> snapshot(const fs::path& dir) {
  // Keyed by file name, since a directory iterator gives its entries in no set order and two
  // snapshots are compared as a whole.
  std::map<std::string, std::pair<std::string, long long>> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    struct stat st {};
    lstat(entry.path().c_str(), &st);
    // The time is kept besides the bytes because a rewrite with the same content would otherwise
    // go unseen. It is in nanoseconds: 2 s and 5 ns become 2000000005.
    files[entry.path().filename().string()] = {
        pty_test::read_file(entry.path()),
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return files;
}

// The lines that end in a line feed. What follows the last one is dropped: "a\nb" gives only "a".
// An output whose last line lacks its end therefore compares as one line short.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// How often a piece of text occurs. The search goes on one character after each hit, so
// overlapping hits count too: "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The report with the minute it was made left out: the command and the
// library each read the clock.
std::string undated(std::string page) {
  const std::size_t at = page.find("<p id=\"vytvorene\">");
  // The erased part runs from the opening tag up to the closing one, which stays. A page without
  // the paragraph comes back whole, so a missing date on one side still shows as a difference.
  if (at != std::string::npos) page.erase(at, page.find("</p>", at) - at);
  return page;
}

// The class folder is filled once for the suite, by five real runs of quiz, and shared by the
// tests. A test must leave it as it was: whatever it writes goes to its own out_, and whatever it
// changes is changed in copy_of_class().
class QuizkitClass : public ::testing::Test {
 protected:
  // The class: five pupils, the last one broken off.
  static void SetUpTestSuite() {
    class_dir_ = new fs::path(pty_test::make_temp_dir("quizkit_class"));
    pty_test::write_file(*class_dir_ / "kvizuj.cfg", kTest);
    // The order of these runs gives the pupils their numbers 1 to 5 in the register. The answers
    // are picked to cover full points, no points, a partly right choice, capitals in both kinds of
    // answer, and a run broken off.
    take_test(*class_dir_, "Eva", "b", "dunaj");
    take_test(*class_dir_, "J\xa0n", "a", "Vah");
    take_test(*class_dir_, "Mia", "c", "DUNAJ");
    take_test(*class_dir_, "Igor", "A", "vah");
    take_test(*class_dir_, "Fero", "b", std::nullopt);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*class_dir_);
    delete class_dir_;
  }
  // The test's own folder lies outside the class folder, so pages, workbooks and copies made by a
  // test never count as changes to the class.
  void SetUp() override { out_ = pty_test::make_temp_dir("quizkit_out"); }
  void TearDown() override { fs::remove_all(out_); }

  // quizkit with arguments, in the class folder unless cwd says otherwise.
  static CommandResult quizkit(const std::vector<std::string>& args, const std::string& locale = kUtf8,
                               const fs::path& cwd = {}) {
    pty_test::CommandRun run;
    run.argv = {QUIZKIT_PATH};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    // In the class folder a bare "results" finds the class by quizkit's defaults: folder "." and
    // test kvizuj.cfg.
    run.cwd = (cwd.empty() ? *class_dir_ : cwd).string();
    run.env = {locale};
    // Bounds a command that hangs. A test that expects quizkit to give up by itself must also see
    // timed_out unset, as the one with the locked register does.
    run.deadline = std::chrono::seconds(30);
    return pty_test::run_command(run);
  }
  // A copy of the class to change things in.
  fs::path copy_of_class() const {
    // The copy gets a new folder inside out_ and goes away with it. It takes the files lying
    // directly in the class folder, which is all that quiz puts there.
    fs::path copy = out_ / "trieda";
    fs::copy(*class_dir_, copy);
    return copy;
  }

  // A pointer, since the folder is made in SetUpTestSuite and its path is deleted in
  // TearDownTestSuite, not when the program starts and ends.
  static fs::path* class_dir_;
  fs::path out_;
};

fs::path* QuizkitClass::class_dir_ = nullptr;

// Pins down what quiz wrote before the other tests rest on it. If this one fails, look at quiz or
// the harness before quizkit.
TEST_F(QuizkitClass, QuizFilledTheFolderAsExpected) {
  EXPECT_EQ(pty_test::read_file(*class_dir_ / "ziaci.txt"), "1 Eva\n2 J\xa0n\n3 Mia\n4 Igor\n5 Fero\n");
  // A sheet is the name, a line "question answer" for each answer given, and the total. Fero's "1
  // 2" is question 1 answered with its second choice, b. He broke off at question 2, so that line
  // and the total are lacking.
  EXPECT_EQ(pty_test::read_file(*class_dir_ / "5.tes"), "Fero\n1 2\n");
}

TEST_F(QuizkitClass, ResultsListEveryPupilInTheRegistersOrder) {
  const CommandResult r = quizkit({"results"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Eva earns 3 + 4 = 7, inside the range 7 to 7 of mark 1. Mia earns 1 + 4 = 5, inside 5 to 6, so
  // mark 2. Ján and Igor have 0, inside 0 to 1, so mark 5. Fero's 3 points would fit mark 3, but
  // an unfinished test gets none. Typed answers appear as typed, though "dunaj" and "DUNAJ" earn
  // what "Dunaj" does.
  EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{
                                 "  č.  meno  body  známka  odpovede: otázka:odpoveď(body)",
                                 "   1  Eva    7/7  1       1:b(3)  2:\"dunaj\"(4)",
                                 "   2  Ján    0/7  5       1:a(0)  2:\"Vah\"(0)",
                                 "   3  Mia    5/7  2       1:c(1)  2:\"DUNAJ\"(4)",
                                 "   4  Igor   0/7  5       1:a(0)  2:\"vah\"(0)",
                                 "   5  Fero   3/7  -       1:b(3)  [nedokončený test]",
                             }));
}

TEST_F(QuizkitClass, ATerminalWithoutAccentedLettersGetsStandIns) {
  // Only the first element names its type, from which the list's type is deduced. The other two
  // are then built as the same kind of vector.
  for (const auto& args : {std::vector<std::string>{"results"}, {"show"}, {"check"}}) {
    const CommandResult r = quizkit(args, "LC_ALL=C");
    ASSERT_EQ(r.status, 0) << args[0] << r.err;
    // The cast matters where char is signed: there a byte such as 0xC3 is negative and would pass
    // as below 0x80.
    EXPECT_TRUE(
        std::all_of(r.out.begin(), r.out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        << args[0] << ":\n"
        << r.out;
  }
  // One letter gives one "?", although it takes two bytes in UTF-8, so the columns stay in line.
  EXPECT_NE(quizkit({"results"}, "LC_ALL=C").out.find("   2  J?n    0/7  5 "), std::string::npos);
}

TEST_F(QuizkitClass, CsvReadsBackThroughACsvParser) {
  const CommandResult r = quizkit({"results", "--csv"}, "LC_ALL=C");  // UTF-8 whatever the terminal
  ASSERT_EQ(r.status, 0) << r.err;
  pty_test::write_file(out_ / "vysledky.csv", r.out);
  const CommandResult parsed =
      pty_test::run_command({{"python3", READ_CSV, (out_ / "vysledky.csv").string()}});
  ASSERT_EQ(parsed.status, 0) << parsed.err;
  using Rows = std::vector<std::vector<std::string>>;
  // CSV has no types, so numbers come back as text and what is lacking as an empty cell: Fero's
  // mark and his question 2. The column for the sheet's total is empty here because no total
  // disagrees with its answers.
  EXPECT_EQ(nlohmann::json::parse(parsed.out).get<Rows>(),
            (Rows{
                {"číslo", "meno", "body", "najviac", "známka", "stav", "súčet na hárku", "odpoveď 1",
                 "body 1", "odpoveď 2", "body 2"},
                {"1", "Eva", "7", "7", "1", "hotový", "", "b", "3", "dunaj", "4"},
                {"2", "Ján", "0", "7", "5", "hotový", "", "a", "0", "Vah", "0"},
                {"3", "Mia", "5", "7", "2", "hotový", "", "c", "1", "DUNAJ", "4"},
                {"4", "Igor", "0", "7", "5", "hotový", "", "a", "0", "vah", "0"},
                {"5", "Fero", "3", "7", "", "nedokončený", "", "b", "3", "", ""},
            }));
}

TEST_F(QuizkitClass, AWorkbookReadsBackThroughOpenpyxl) {
  const fs::path book = out_ / "vysledky.xlsx";
  const CommandResult r = quizkit({"results", "--xlsx", "-o", book.string()}, "LC_ALL=C");
  ASSERT_EQ(r.status, 0) << r.err;
  // With -o the workbook goes to the file and standard output stays empty.
  EXPECT_EQ(r.out, "");
  const CommandResult parsed = pty_test::run_command({{SYSTEM_PYTHON3, READ_XLSX, book.string()}});
  ASSERT_EQ(parsed.status, 0) << parsed.err;
  // Unlike the CSV, the workbook keeps numbers as numbers, and an empty cell reads back as null.
  EXPECT_EQ(nlohmann::json::parse(parsed.out)["rows"], nlohmann::json::parse(R"([
    ["číslo", "meno", "body", "najviac", "známka", "stav", "súčet na hárku",
     "odpoveď 1", "body 1", "odpoveď 2", "body 2"],
    [1, "Eva", 7, 7, 1, "hotový", null, "b", 3, "dunaj", 4],
    [2, "Ján", 0, 7, 5, "hotový", null, "a", 0, "Vah", 0],
    [3, "Mia", 5, 7, 2, "hotový", null, "c", 1, "DUNAJ", 4],
    [4, "Igor", 0, 7, 5, "hotový", null, "a", 0, "vah", 0],
    [5, "Fero", 3, 7, null, "nedokončený", null, "b", 3, null, null]
  ])"));
  // A workbook is not written to standard output: leaving out -o is a mistake in the command line,
  // with status 2.
  const CommandResult to_terminal = quizkit({"results", "--xlsx"});
  EXPECT_EQ(to_terminal.status, 2);
  // Only the part before the usage text is compared, so the usage can be reworded without touching
  // this test.
  EXPECT_EQ(to_terminal.err.substr(0, to_terminal.err.find("Použitie:")),
            "quizkit: results --xlsx potrebuje -o SÚBOR.xlsx\n");
}

TEST_F(QuizkitClass, JsonHasAnObjectPerPupil) {
  const CommandResult r = quizkit({"results", "--json"}, "LC_ALL=C");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto pupils = nlohmann::json::parse(r.out);
  ASSERT_EQ(pupils.size(), 5u);
  EXPECT_EQ(pupils[1]["name"], "Ján");
  EXPECT_EQ(pupils[2]["points"], 5);
  EXPECT_EQ(pupils[2]["mark"], 2);
  EXPECT_EQ(pupils[2]["answers"][1]["answer"], "DUNAJ");
  EXPECT_EQ(pupils[4]["status"], "broken_off");
  // A broken-off pupil still has an entry for each question. The ones not reached hold null, so
  // the index keeps matching the question.
  EXPECT_TRUE(pupils[4]["answers"][1]["answer"].is_null());
}

TEST_F(QuizkitClass, TheReportOpensInABrowserWithTheTableAndBothCharts) {
  const fs::path page = out_ / "vysledky.html";
  const CommandResult r = quizkit({"report", "-o", page.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = pty_test::read_file(page);
  // Self-contained: nothing fetched, nothing run.
  EXPECT_EQ(count(html, "<script"), 0u);
  EXPECT_EQ(count(html, "src="), 0u);
  EXPECT_EQ(count(html, "href="), 0u);

  // A browser profile of the test's own, removed together with out_, so nothing from a user's
  // profile plays a part.
  const fs::path profile = out_ / "profil";
  const std::vector<std::string> chromium = {"chromium",
                                             "--headless",
                                             "--no-sandbox",
                                             "--disable-gpu",
                                             "--no-first-run",
                                             "--disable-background-networking",
                                             "--disable-component-update",
                                             "--disable-sync",
                                             "--user-data-dir=" + profile.string()};
  pty_test::CommandRun run;
  run.argv = chromium;
  // Prints the document after the browser has parsed it, so the checks below see what the browser
  // made of the page and not just the bytes quizkit wrote.
  run.argv.push_back("--dump-dom");
  run.argv.push_back("file://" + page.string());
  run.deadline = std::chrono::seconds(60);
  const CommandResult dom = pty_test::run_command(run);
  ASSERT_EQ(dom.status, 0) << dom.err;
  const std::string& d = dom.out;
  EXPECT_NE(d.find("<title>Výsledky: Skusobny test</title>"), std::string::npos) << d;
  EXPECT_NE(d.find("<p id=\"vytvorene\">Vytvorené "), std::string::npos) << d;
  // The class table: a row per pupil.
  const std::size_t table = d.find("<table id=\"trieda\">");
  ASSERT_NE(table, std::string::npos) << d;
  // Cut down to this one table, since the page has a second one for the wrong answers, whose rows
  // would be counted too.
  const std::string rows = d.substr(table, d.find("</table>", table) - table);
  EXPECT_EQ(count(rows, "<tr>"), 6u) << rows;  // the heading and five pupils
  EXPECT_NE(rows.find("<td class=\"meno\">Ján</td>"), std::string::npos);
  EXPECT_NE(rows.find("nedokončený test"), std::string::npos);
  // The marks chart: a bar for each mark. Eva 1, Mia 2, Ján and Igor 5.
  const std::size_t marks = d.find("<svg id=\"znamky\"");
  ASSERT_NE(marks, std::string::npos) << d;
  const std::string marks_svg = d.substr(marks, d.find("</svg>", marks) - marks);
  // Marks 3 and 4 have a bar as well, though nobody got them.
  EXPECT_EQ(count(marks_svg, "class=\"stlpec\""), 5u);
  EXPECT_NE(marks_svg.find("<title>Známka 5: 2 žiaci</title>"), std::string::npos) << marks_svg;
  // The success chart: question 1 (7 of 15 points) is harder than 2 (8 of 16).
  const std::size_t success = d.find("<svg id=\"uspesnost\"");
  ASSERT_NE(success, std::string::npos) << d;
  const std::string success_svg = d.substr(success, d.find("</svg>", success) - success);
  EXPECT_EQ(count(success_svg, "class=\"uspesnost\""), 2u);
  EXPECT_LT(success_svg.find("data-otazka=\"1\""), success_svg.find("data-otazka=\"2\""));
  // Five pupils answered question 1, worth 3 at best: 3 + 0 + 1 + 0 + 3 = 7 of 15, or 46.7 %,
  // shown as 47 %. Question 2 counts only the four who reached it: 4 + 0 + 4 + 0 = 8 of 16.
  // Counting Fero there would make it the harder one and turn the order round.
  EXPECT_NE(success_svg.find(">47 %<"), std::string::npos) << success_svg;
  // The wrong answers: "Vah" and "vah" are one answer, given twice.
  const std::size_t wrong = d.find("<table id=\"chyby\">");
  ASSERT_NE(wrong, std::string::npos) << d;
  // The label is the answer as first typed, "Vah" from pupil 2, with Igor's "vah" added to its
  // count.
  EXPECT_NE(d.find("<td>Vah</td><td class=\"cislo\">2</td>", wrong), std::string::npos) << d.substr(wrong);

  // A picture of the page, as the README shows it.
  run.argv = chromium;
  run.argv.push_back("--window-size=1000,1300");
  run.argv.push_back("--screenshot=" + std::string(REPORT_SCREENSHOT));
  run.argv.push_back("file://" + page.string());
  // Only the arguments were replaced, so the deadline of 60 seconds holds here too. The first
  // browser has ended by now and no longer uses the profile.
  const CommandResult shot = pty_test::run_command(run);
  ASSERT_EQ(shot.status, 0) << shot.err;
  // The eight bytes that open a PNG file.
  EXPECT_EQ(pty_test::read_file(REPORT_SCREENSHOT).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST_F(QuizkitClass, CheckAndShowTheClassTest) {
  const CommandResult check = quizkit({"check"});
  EXPECT_EQ(check.status, 0) << check.err;
  // The maximum is the best answer of each question added up: 3 + 4 = 7.
  EXPECT_EQ(check.out,
            "Test:  Skusobny test\n       Trieda á\nOtázok: 2, najviac bodov: 7\n"
            "Známky: 1: 7, 2: 5–6, 3: 3–4, 4: 2, 5: 0–1\nBez problémov.\n");
  const CommandResult show = quizkit({"show", "kvizuj.cfg"});
  EXPECT_EQ(show.status, 0) << show.err;
  // The letters follow the order of the answers in the file, and the star marks the best one.
  EXPECT_NE(show.out.find("1. Hlavne mesto Slovenska?\n     a) Košice  (0 b.)\n   * b) Bratislava  (3 b.)\n"
                          "     c) Nitra  (1 b.)\n"),
            std::string::npos)
      << show.out;
  EXPECT_NE(show.out.find("2. Ktora rieka tecie cez Bratislavu?\n     napíše: Dunaj  (4 b.)\n"),
            std::string::npos)
      << show.out;
}

TEST_F(QuizkitClass, ExitStatusesOfCheck) {
  // The last mark covers 1 to 1 and leaves a total of 0 without a mark. The question gives 0 or 7,
  // so a pupil can really end there.
  pty_test::write_file(out_ / "zly.cfg", "T\nT\n1 7 7\n2 6 5\n3 4 3\n4 2 2\n5 1 1\n+\nQ\n-\n0 a\n7 b\n+\n");
  const CommandResult bad = quizkit({"check", "zly.cfg"}, kUtf8, out_);
  // Status 1 means that the test was read and has problems. Status 2, below, means that the
  // command could not do its work: the file is missing or the command unknown.
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("zly.cfg:7: body 0 nepokrýva žiadny riadok známok: dostanú známku 5\n"),
            std::string::npos)
      << bad.out;
  const CommandResult missing = quizkit({"check", "nie.cfg"}, kUtf8, out_);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "quizkit: nie.cfg: súbor neexistuje\n");
  const CommandResult wrong = quizkit({"grade"}, kUtf8, out_);
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err.substr(0, wrong.err.find("Použitie:")), "quizkit: neznámy príkaz: grade\n");
}

TEST_F(QuizkitClass, ConvertBothWaysAndRefuseWhatCp852Lacks) {
  const std::string utf8 = (out_ / "utf8.cfg").string(), back = (out_ / "cp852.cfg").string();
  EXPECT_EQ(quizkit({"convert", "--to-utf8", "kvizuj.cfg", utf8}).status, 0);
  // 24 bytes, not characters: 14 for the first line, then 7 for "Trieda " with its space, 2 for
  // "á" and 1 for the line end.
  EXPECT_EQ(pty_test::read_file(utf8).substr(0, 24), "Skusobny test\nTrieda á\n");
  EXPECT_EQ(quizkit({"check", utf8}).status, 1) << "a UTF-8 test is a problem for quiz";
  EXPECT_EQ(quizkit({"convert", "--to-cp852", utf8, back}).status, 0);
  // The way there and back must give the original bytes.
  EXPECT_EQ(pty_test::read_file(back), kTest);

  pty_test::write_file(out_ / "euro.cfg", "Test\nza 5 \xe2\x82\xac\n");
  const std::string never = (out_ / "nikdy.cfg").string();
  const CommandResult euro = quizkit({"convert", "--to-cp852", (out_ / "euro.cfg").string(), never});
  EXPECT_EQ(euro.status, 1);
  // A single character without a CP852 counterpart stops the whole conversion, and OUT is not even
  // created.
  EXPECT_EQ(euro.err, (out_ / "euro.cfg").string() +
                          ":2: znak „€“ (U+20AC) v CP852 nie je\nquizkit: nič sa nezapísalo\n");
  EXPECT_FALSE(fs::exists(never));
  // Without OUT the result goes to standard output.
  EXPECT_EQ(quizkit({"convert", "--to-cp852", utf8}).out, kTest);
}

TEST_F(QuizkitClass, QuizkitWritesNothingInTheClassFolder) {
  // Names, bytes and times are compared together, so a file added, removed or merely rewritten
  // shows up. The commands below that make a file put it in out_.
  const auto before = snapshot(*class_dir_);
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"check"},
                                             {"show"},
                                             {"results"},
                                             {"results", "--csv"},
                                             {"results", "--json"},
                                             {"results", "--xlsx", "-o", (out_ / "v.xlsx").string()},
                                             {"report", ".", "-o", (out_ / "r.html").string()}}) {
    EXPECT_EQ(quizkit(args).status, 0) << args[0];
  }
  EXPECT_EQ(snapshot(*class_dir_), before);
}

TEST_F(QuizkitClass, ResultsWhileAPupilIsStillTesting) {
  const fs::path dir = copy_of_class();
  // quiz stays open in the copy while quizkit reads the same folder. In the shared folder the new
  // pupil would spoil the other tests' expectations.
  const auto s = begin_test(dir, "Zuzka");
  s->send("b");
  ASSERT_TRUE(row_is(*s, 6, "         Otazka      : 2 z 2"));

  const CommandResult r = quizkit({"results", dir.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Someone still testing looks just like someone who broke off: the points so far, here 3 for b,
  // and no mark.
  EXPECT_NE(r.out.find("   6  Zuzka   3/7  -       1:b(3)  [nedokončený test]\n"), std::string::npos)
      << r.out;

  finish_test(*s, "Dunaj");
  // finish_test returns after quiz has ended, so the sheet is complete: 3 + 4 = 7 points and mark
  // 1.
  EXPECT_NE(quizkit({"results", dir.string()}).out.find("   6  Zuzka   7/7  1 "), std::string::npos);
}

TEST_F(QuizkitClass, LinksAndSpecialFilesAreNotFollowedNorWaitedOn) {
  const fs::path dir = copy_of_class();
  // A sound sheet worth 7 points. Were the link followed, pupil 2 would show 7/7 and not a dash.
  pty_test::write_file(out_ / "cudzi.tes", "Cudzi\n1 2\n2 Dunaj\n7\n");
  fs::remove(dir / "2.tes");
  fs::create_symlink(out_ / "cudzi.tes", dir / "2.tes");
  fs::remove(dir / "3.tes");
  // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
  // does here. A plain open would hang until the deadline.
  ASSERT_EQ(mkfifo((dir / "3.tes").c_str(), 0600), 0);
  const CommandResult r = quizkit({"results", dir.string()});
  // A sheet that cannot be read costs only that pupil's result, and the command still succeeds.
  // The register is another matter: without it there is no class, hence status 2 below.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("   2  Ján    -/7  -       [hárok: nedá sa čítať: je to priečinok, symbolický odkaz"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("   3  Mia    -/7  -       [hárok: nedá sa čítať: je to priečinok, symbolický odkaz"),
            std::string::npos)
      << r.out;

  for (const bool fifo : {false, true}) {
    // The first round removes the copied file, the second the link made in the first. Removing a
    // link leaves its target alone, so the shared register is not touched.
    fs::remove(dir / "ziaci.txt");
    if (fifo) {
      ASSERT_EQ(mkfifo((dir / "ziaci.txt").c_str(), 0600), 0);
    } else {
      // The target is a good register, so the refusal comes from the link itself and not from what
      // it holds.
      fs::create_symlink(*class_dir_ / "ziaci.txt", dir / "ziaci.txt");
    }
    const CommandResult refused = quizkit({"results", dir.string()});
    EXPECT_EQ(refused.status, 2) << fifo;
    EXPECT_NE(refused.err.find("ziaci.txt: nedá sa čítať"), std::string::npos) << refused.err;
  }
}

// A server serves the library's outputs: they must be what the command
// writes, byte for byte, messages and exit status too.
TEST_F(QuizkitClass, TheLibraryGivesWhatTheCommandWrites) {
  // Here the library reads files inside the test's own process, so this comes before the first
  // call into it.
  quizkit::catch_read_failures();
  const fs::path dir = copy_of_class();
  // Igor's sheet claims 22 points his answers do not earn; a register line
  // without a number is a note on standard error; a name holds an escape
  // sequence.
  pty_test::write_file(dir / "4.tes", "Igor\n1 1\n2 vah\n22\n");
  // The added lines are 6 and 7 of the register: one for the note and one for pupil 6. Pupil 6 has
  // no sheet.
  pty_test::write_file(dir / "ziaci.txt",
                       pty_test::read_file(dir / "ziaci.txt") + "bez cisla\n6 \x1b]52;c;eA==\x07=1\n");
  pty_test::write_file(dir / "zly.cfg", "T\nT\n1 7 7\n2 6 5\n3 4 3\n4 2 2\n5 1 1\n+\nQ\n-\n0 a\n7 b\n+\n");
  const quizkit::OutputCharset utf8("UTF-8");
  const std::string d = dir.string();
  const fs::path page = out_ / "r.html";
  struct Case {
    std::vector<std::string> args;
    quizkit::Output expected;
  };
  using enum quizkit::ClassView;
  // The library's outputs are computed while the array is built, and the commands run afterwards.
  // Both read the same folder, which must not change in between.
  const Case cases[] = {
      {{"results", d}, quizkit::class_output(d, "kvizuj.cfg", text, utf8)},
      {{"results", d, "--csv"}, quizkit::class_output(d, "kvizuj.cfg", csv, utf8)},
      {{"results", d, "--json"}, quizkit::class_output(d, "kvizuj.cfg", json, utf8)},
      {{"report", d, "-o", page.string()}, quizkit::class_output(d, "kvizuj.cfg", report, utf8)},
      {{"results", d, "--test", "nie.cfg"}, quizkit::class_output(d, "nie.cfg", text, utf8)},
      {{"check", (dir / "kvizuj.cfg").string()}, quizkit::check_output((dir / "kvizuj.cfg").string(), utf8)},
      {{"check", (dir / "zly.cfg").string()}, quizkit::check_output((dir / "zly.cfg").string(), utf8)},
      {{"check", (dir / "nie.cfg").string()}, quizkit::check_output((dir / "nie.cfg").string(), utf8)},
  };
  for (const Case& c : cases) {
    const CommandResult r = quizkit(c.args);
    const std::string what = c.args[0] + " " + c.args.back();
    EXPECT_EQ(r.status, c.expected.status) << what;
    EXPECT_EQ(r.err, c.expected.errors) << what;
    if (c.args[0] == "report") {
      // The command wrote the page to a file, so that is compared with the library's bytes,
      // without the date, since the minute may change between the two.
      EXPECT_EQ(undated(pty_test::read_file(page)), undated(c.expected.bytes)) << what;
    } else {
      EXPECT_EQ(r.out, c.expected.bytes) << what;
    }
  }
  // These checks pick cases by position: 0 is the text listing, 4 the missing test in a class, 6
  // the test with a problem, 7 the missing file. A case added in front of them shifts the numbers.
  EXPECT_EQ(cases[0].expected.errors, "quizkit: ziaci.txt:6: riadok nezačína číslom žiaka, vynechaný\n");
  EXPECT_NE(cases[0].expected.bytes.find("0/7  5       1:a(0)  2:\"vah\"(0)  [súčet na hárku je 22, "
                                         "nesedí s odpoveďami]\n"),
            std::string::npos)
      << cases[0].expected.bytes;
  EXPECT_EQ(cases[4].expected.status, quizkit::status_failure);
  EXPECT_EQ(cases[6].expected.status, quizkit::status_problems);
  EXPECT_EQ(cases[7].expected.errors, "quizkit: " + (dir / "nie.cfg").string() + ": súbor neexistuje\n");
}

TEST_F(QuizkitClass, ARegisterLockedForGoodEndsTheWaitWithAMessage) {
  // A flock belongs to the open file and not to the process. O_CLOEXEC keeps the descriptor out of
  // the quizkit started below, which therefore has to ask for the lock itself.
  const int holder = open((*class_dir_ / "ziaci.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const CommandResult r = quizkit({"results"});
  // Closing the descriptor releases the lock. It happens before the checks, so the shared register
  // is free again for other tests whatever they find.
  close(holder);
  // quizkit gave up by itself, before the harness's deadline of 30 seconds would have ended it.
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "quizkit: ./ziaci.txt: súbor drží zamknutý iný program príliš dlho\n");
}

}  // namespace
