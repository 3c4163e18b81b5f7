// A new lesson and a new test from the teacher's page, end to end over
// real sockets: the lesson's files moved whole into their dated folder
// once no quiz runs, the next pupil numbered 1 again, the earlier lesson's
// results served by a strictly checked name; a test uploaded checked
// before it replaces the class's, stored in CP852.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pcweb/tests/class_server.h"
#include "pcweb/tests/pcweb_process.h"
#include "pcweb/tests/quiz_test_file.h"
#include "pcweb/tests/web_socket_client.h"
#include "testing/files.h"

namespace {

namespace fs = std::filesystem;
using pcweb_test::http_exchange;
using pcweb_test::HttpAnswer;
using pcweb_test::PcwebProcess;
using pcweb_test::WebSocketClient;
using namespace std::chrono_literals;

using pcweb_test::kBearer;
using pcweb_test::kClassCode;
using pcweb_test::run_output;
const std::string kMenu = "         1. Spusti test";

// The lesson folders in the class directory.
std::vector<std::string> lesson_folders(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("hodina-", 0) == 0 && entry.is_directory() && !entry.is_symlink()) names.push_back(name);
  }
  return names;
}

class LessonTest : public pcweb_test::ClassServerTest {
 protected:
  PcwebProcess& start() { return start_server(); }
  HttpAnswer request(const std::string& method, const std::string& target,
                     const std::vector<std::string>& headers = {}, const std::string& body = "") {
    std::string text = method + " " + target +
                       " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) +
                       "\r\nConnection: close\r\n";
    for (const auto& h : headers) text += h + "\r\n";
    if (method == "POST" || method == "PUT")
      text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return http_exchange(server_->port(), text + "\r\n" + body, 10s);
  }
  // A quiz in a browser with the pupil cookie (empty: none).
  std::unique_ptr<WebSocketClient> quiz(const std::string& cookie = {}) {
    WebSocketClient::Options o;
    o.target = "/ws/quiz?code=" + kClassCode;
    o.cookie = cookie;
    return std::make_unique<WebSocketClient>(server_->port(), o);
  }
  std::string get(const std::string& name) const { return pty_test::read_file(class_dir_ / name); }
};

TEST_F(LessonTest, ANewLessonWaitsForTheQuizThenMovesItsFilesWhole) {
  // Beside the lesson's files: a link and a FIFO by sheets' names, and a
  // file of the teacher's, which all stay.
  fs::create_symlink("kvizuj.cfg", class_dir_ / "7.tes");
  ASSERT_EQ(mkfifo((class_dir_ / "8.tes").c_str(), 0644), 0);
  pty_test::write_file(class_dir_ / "poznamky.txt", "moje\n");
  auto& server = start();
  const auto page = pcweb_test::http_get(server.port(), "/quiz");
  const auto at = page.head.find("Set-Cookie: pcweb_ziak=");
  ASSERT_NE(at, std::string::npos) << page.head;
  const std::string cookie = page.head.substr(at + 12, page.head.find(';', at) - at - 12);

  // Eva has finished, her quiz still shows her result: it lives.
  auto eva = quiz(cookie);
  ASSERT_TRUE(eva->wait_for_row(7, kMenu)) << eva->screen().screen_text();
  ASSERT_TRUE(eva->send_binary("1Eva\rbdunaj\r"));
  ASSERT_TRUE(eva->wait_for_row(9, "         Znamka      : 1")) << eva->screen().screen_text();
  const HttpAnswer refused = request("POST", "/ucitel/new-lesson", {kBearer});
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(refused.body.find("Kvíz ešte beží (1)"), std::string::npos) << refused.body;
  const HttpAnswer put_refused = request("PUT", "/ucitel/test", {kBearer}, pcweb_test::kQuizTest3);
  EXPECT_EQ(put_refused.status, 409) << put_refused.body;
  EXPECT_EQ(get("kvizuj.cfg"), pcweb_test::kQuizTest);
  ASSERT_TRUE(eva->send_binary("\r"));
  ASSERT_TRUE(eva->wait_closed());
  ASSERT_TRUE(server.wait_log("pupil 1 Eva")) << server.log();
  EXPECT_EQ(quiz(cookie)->refusal_status(), 409) << "her browser has taken the test";

  const std::string register_bytes = get("ziaci.txt"), sheet_bytes = get("1.tes");
  ASSERT_EQ(register_bytes, "1 Eva\n");
  const struct stat register_before = [&] {
    struct stat st {};
    stat((class_dir_ / "ziaci.txt").c_str(), &st);
    return st;
  }();
  const HttpAnswer moved = request("POST", "/ucitel/new-lesson",
                                   {kBearer, "Origin: http://127.0.0.1:" + std::to_string(server.port())});
  ASSERT_EQ(moved.status, 200) << moved.body;
  const auto folders = lesson_folders(class_dir_);
  ASSERT_EQ(folders.size(), 1U);
  const fs::path lesson = class_dir_ / folders[0];
  EXPECT_NE(moved.body.find(folders[0]), std::string::npos) << moved.body;
  EXPECT_NE(moved.body.find("7.tes: symbolický odkaz"), std::string::npos) << moved.body;
  EXPECT_NE(moved.body.find("8.tes: zvláštny súbor"), std::string::npos) << moved.body;
  EXPECT_TRUE(server.wait_log("the teacher began a new lesson: 2 files moved to " + folders[0]))
      << server.log();
  // Moved, not copied: the same file, byte for byte; the test stays and a
  // copy of it goes with the lesson.
  EXPECT_EQ(pty_test::read_file(lesson / "ziaci.txt"), register_bytes);
  EXPECT_EQ(pty_test::read_file(lesson / "1.tes"), sheet_bytes);
  struct stat register_after {};
  ASSERT_EQ(stat((lesson / "ziaci.txt").c_str(), &register_after), 0);
  EXPECT_EQ(register_after.st_ino, register_before.st_ino);
  EXPECT_EQ(pty_test::read_file(lesson / "kvizuj.cfg"), pcweb_test::kQuizTest);
  EXPECT_EQ(get("kvizuj.cfg"), pcweb_test::kQuizTest);
  for (const char* gone : {"ziaci.txt", "1.tes"}) EXPECT_FALSE(fs::exists(class_dir_ / gone)) << gone;
  EXPECT_TRUE(fs::is_symlink(class_dir_ / "7.tes"));
  EXPECT_TRUE(fs::is_fifo(class_dir_ / "8.tes"));
  EXPECT_EQ(get("poznamky.txt"), "moje\n");
  EXPECT_EQ(fs::status(lesson).permissions() & fs::perms::others_all, fs::perms::none);

  // The next lesson: the same browser may take the test, as number 1.
  auto ida = quiz(cookie);
  ASSERT_TRUE(ida->opened()) << ida->refusal_status() << " " << ida->refusal_body();
  ASSERT_TRUE(ida->wait_for_row(7, kMenu)) << ida->screen().screen_text();
  ASSERT_TRUE(ida->send_binary("1Ida\r"));
  ASSERT_TRUE(ida->wait_for_row(6, "         Otazka      : 1 z 2")) << ida->screen().screen_text();
  EXPECT_EQ(get("ziaci.txt"), "1 Ida\n");
  EXPECT_EQ(get("1.tes").substr(0, 4), "Ida\n");

  // The earlier lesson on the page, its results as quizkit makes them of its folder.
  const HttpAnswer desk = request("GET", "/ucitel", {kBearer});
  EXPECT_NE(desk.body.find("<li data-name=\"" + folders[0] + "\">"), std::string::npos) << desk.body;
  const HttpAnswer csv = request("GET", "/ucitel/lessons/" + folders[0] + "/results.csv", {kBearer});
  EXPECT_EQ(csv.status, 200) << csv.body;
  const std::string expected =
      run_output(std::string(QUIZKIT_PATH) + " results " + lesson.string() + " --csv");
  ASSERT_NE(expected.find("Eva"), std::string::npos) << expected;
  EXPECT_EQ(csv.body, expected);
  EXPECT_NE(csv.head.find("filename=\"vysledky-" + folders[0] + ".csv\""), std::string::npos) << csv.head;
  // The class's own results are this lesson's: each directory read and kept apart.
  const HttpAnswer now = request("GET", "/ucitel/results.csv", {kBearer});
  EXPECT_NE(now.body.find("Ida"), std::string::npos) << now.body;
  EXPECT_EQ(now.body.find("Eva"), std::string::npos) << now.body;
}

TEST_F(LessonTest, OnlyALessonFoldersOwnNameIsServed) {
  const fs::path real = class_dir_ / "hodina-2026-12-18-0845";
  fs::create_directory(real);
  pty_test::write_file(real / "kvizuj.cfg", pcweb_test::kQuizTest);
  pty_test::write_file(real / "ziaci.txt", "1 Eva\n");
  pty_test::write_file(real / "1.tes", "Eva\n1 2\n2 dunaj\n7\n");
  fs::create_directory_symlink(real, class_dir_ / "hodina-2026-12-18-0900");
  pty_test::write_file(class_dir_ / "hodina-2026-12-18-0930", "a file\n");
  auto& server = start();
  EXPECT_EQ(request("GET", "/ucitel/lessons/hodina-2026-12-18-0845/results.csv", {kBearer}).status, 200);
  EXPECT_EQ(request("GET", "/ucitel/lessons/hodina-2026-12-18-0845/report.html", {kBearer}).status, 200);
  // The workbook too: a zip, as an .xlsx is.
  const HttpAnswer workbook =
      request("GET", "/ucitel/lessons/hodina-2026-12-18-0845/results.xlsx", {kBearer});
  EXPECT_EQ(workbook.status, 200) << workbook.body;
  EXPECT_EQ(workbook.body.substr(0, 2), "PK");
  const char* const refused[] = {
      "..",
      "%2e%2e",
      ".",
      "hodina-2026-12-18-0900",  // a link to a lesson's folder
      "hodina-2026-12-18-0930",  // a file
      "hodina-2026-12-18-1000",  // no such folder
      "hodina-2026-12-18-845",
      "hodina-2026-12-18-0845-1",
      "hodina-2026-12-18-0845-02",
      "hodina-2026-12-18-0845-100",
      "hodina-2026-12-18-0845/..",
      "Hodina-2026-12-18-0845",
      "hodina-2026-12-18-0845%00",
  };
  for (const char* name : refused) {
    EXPECT_EQ(request("GET", std::string("/ucitel/lessons/") + name + "/results.csv", {kBearer}).status, 404)
        << name;
  }
  for (const char* file : {"ziaci.txt", "kvizuj.cfg", "1.tes", "", "results.csv/x"}) {
    EXPECT_EQ(request("GET", std::string("/ucitel/lessons/hodina-2026-12-18-0845/") + file, {kBearer}).status,
              404)
        << file;
  }
  EXPECT_EQ(request("GET", "/ucitel/lessons/hodina-2026-12-18-0845/results.csv").status, 403) << "no code";
  // The page lists the folder, not the link nor the file.
  const HttpAnswer desk = request("GET", "/ucitel", {kBearer});
  EXPECT_NE(desk.body.find("18. 12. 2026 8:45"), std::string::npos) << desk.body;
  EXPECT_EQ(desk.body.find("hodina-2026-12-18-0900"), std::string::npos);
  EXPECT_EQ(desk.body.find("hodina-2026-12-18-0930"), std::string::npos);
  EXPECT_EQ(server.log().find("AddressSanitizer"), std::string::npos);
}

TEST_F(LessonTest, AnUploadedTestIsCheckedThenStoredInCp852) {
  auto& server = start();
  const std::string own = "Origin: http://127.0.0.1:" + std::to_string(server.port());
  // In UTF-8 with a byte order mark, accented as the teacher types it.
  const std::string utf8_test =
      "\xEF\xBB\xBFSkúšobný test\nTrieda A\n1 7 7\n2 6 5\n3 4 3\n4 2 2\n5 1 0\n"
      "+\nHlavné mesto Slovenska?\n-\n0 Košice\n3 Bratislava\n1 Nitra\n+\nKtorá rieka tečie cez "
      "Bratislavu?\n-\n"
      "4 Dunaj\n+\n";
  const struct {
    const char* what;
    std::vector<std::string> headers;
    std::string body;
    int status;
    const char* says;
  } refused[] = {
      {"marks the quiz cannot read", {kBearer}, "Test\nA\nx y z\n+\nOtazka\n-\n1 a\n+\n", 422, "chybou 106"},
      {"a character CP852 lacks", {kBearer}, "Test €\nA\n1 1 1\n+\nOtazka\n-\n1 a\n+\n", 422, "U+20AC"},
      {"too big", {kBearer}, std::string(1024 * 1024 + 1, 'x'), 413, "priveľký"},
      {"another site's page", {kBearer, "Origin: http://evil.example"}, utf8_test, 403, "Prístup zamietnutý"},
      {"no code", {}, utf8_test, 403, "najprv sa prihláste"},
  };
  for (const auto& r : refused) {
    const HttpAnswer a = request("PUT", "/ucitel/test", r.headers, r.body);
    EXPECT_EQ(a.status, r.status) << r.what << ": " << a.body;
    EXPECT_NE(a.body.find(r.says), std::string::npos) << r.what << ": " << a.body;
    EXPECT_EQ(get("kvizuj.cfg"), pcweb_test::kQuizTest) << r.what;
  }

  // A stranger may not make the server hold a megabyte: past every
  // request's small bound the connection is refused, the test kept.
  const HttpAnswer stranger = request("PUT", "/ucitel/test", {}, std::string(64 * 1024, 'x'));
  // (A 403 would mean the body was taken in whole before the answer.)
  EXPECT_TRUE(stranger.status == 400 || stranger.status == 0) << stranger.status << " " << stranger.body;
  EXPECT_EQ(get("kvizuj.cfg"), pcweb_test::kQuizTest);

  // Stored as quizkit converts it.
  pty_test::write_file(tmp_ / "utf8.cfg", utf8_test);
  ASSERT_EQ(std::system((std::string(QUIZKIT_PATH) + " convert --to-cp852 " + (tmp_ / "utf8.cfg").string() +
                         " " + (tmp_ / "cp852.cfg").string())
                            .c_str()),
            0);
  const std::string cp852 = pty_test::read_file(tmp_ / "cp852.cfg");
  ASSERT_NE(cp852.find("Ko\xe7ice"), std::string::npos);
  const HttpAnswer stored = request("PUT", "/ucitel/test", {kBearer, own}, utf8_test);
  EXPECT_EQ(stored.status, 200) << stored.body;
  EXPECT_NE(stored.body.find("Test je uložený (prevedený z UTF-8 do CP852)"), std::string::npos)
      << stored.body;
  EXPECT_EQ(get("kvizuj.cfg"), cp852);
  const HttpAnswer desk = request("GET", "/ucitel", {kBearer});
  EXPECT_NE(desk.body.find("Test je v poriadku"), std::string::npos) << desk.body;
  EXPECT_NE(desk.body.find("Skúšobný test"), std::string::npos);
  ASSERT_TRUE(server.wait_log("the teacher put in a new test")) << server.log();

  // CP852 as it is, with the quiz's tolerated slips: stored, the page says so.
  const std::string slips = "Test\nA\n1 9 9\n2 8 8\n3 7 7\n4 6 6\n5 0 0\n+\nOtazka\n-\n1 a\n+\n";
  const HttpAnswer warned = request("PUT", "/ucitel/test", {kBearer}, slips);
  EXPECT_EQ(warned.status, 200) << warned.body;
  EXPECT_EQ(get("kvizuj.cfg"), slips);
  EXPECT_NE(request("GET", "/ucitel", {kBearer}).body.find("Test má chyby"), std::string::npos);
  // Only the test: nothing else left in the class directory or in TMPDIR.
  EXPECT_EQ(std::distance(fs::directory_iterator(class_dir_), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp_), fs::directory_iterator()), 2)
      << "utf8.cfg, cp852.cfg";
}

}  // namespace
