// The teacher's results as an Excel workbook, end to end over real sockets:
// a pupil takes the quiz in pcweb to its end, the teacher downloads
// /ucitel/results.xlsx, and openpyxl reads it back as a spreadsheet would.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "pcweb/tests/class_server.h"
#include "pcweb/tests/pcweb_process.h"
#include "pcweb/tests/quiz_test_file.h"
#include "pcweb/tests/web_socket_client.h"
#include "testing/command.h"
#include "testing/files.h"

namespace {

namespace fs = std::filesystem;
using pcweb_test::http_exchange;
using pcweb_test::HttpAnswer;
using pcweb_test::PcwebProcess;
using pcweb_test::WebSocketClient;
using namespace std::chrono_literals;

using pcweb_test::header;
using pcweb_test::kClassCode;
using pcweb_test::kTeacherCode;
const std::string kWorkbookType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// Neither test starts the server in SetUp, since each needs its own temporary directory. Call
// start first: get and log_in both take their port from server_. Every request asks for the
// connection to be closed, so no state passes between calls except the cookie line the caller
// hands on.
class TeacherWorkbook : public pcweb_test::ClassServerTest {
 protected:
  PcwebProcess& start(const fs::path& tmpdir) { return start_server({}, tmpdir); }
  // cookie: one more header line, the login's cookie or another.
  HttpAnswer get(const std::string& target, const std::string& cookie) {
    // The cookie argument needs to be one complete header line without its line end. An empty
    // string would end the headers one line early and leave a stray blank line after them.
    return http_exchange(server_->port(),
                         "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) +
                             "\r\nConnection: close\r\n" + cookie + "\r\n\r\n");
  }
  // Logs in as the page's form does: the cookie header line.
  std::string log_in() {
    // The code goes into the form body as it stands, without percent-encoding, so it has to
    // consist of characters a form leaves alone.
    const std::string body = "code=" + kTeacherCode;
    const HttpAnswer a = http_exchange(
        server_->port(), "POST /ucitel/login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) +
                             "\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // method returns a string.
    EXPECT_EQ(a.status, 303) << a.head;
    const std::string cookie = header(a, "Set-Cookie");
    // Only the name=value pair goes back to the server: "a=b; Path=/" becomes "Cookie: a=b".
    // Without a semicolon, find gives npos and the whole value is kept.
    return "Cookie: " + cookie.substr(0, cookie.find(';'));
  }
};

TEST_F(TeacherWorkbook, APupilsFinishedQuizReadsBackFromTheWorkbook) {
  auto& server = start(tmp_);
  // The Accept line merely fills the header slot, so this request carries no login.
  EXPECT_EQ(get("/ucitel/results.xlsx", "Accept: */*").status, 403) << "the teacher's alone";
  const std::string cookie = log_in();
  const HttpAnswer page = get("/ucitel", cookie);
  EXPECT_NE(page.body.find("<a href=\"/ucitel/results.xlsx\" download>výsledky.xlsx</a>"), std::string::npos)
      << page.body;

  WebSocketClient::Options o;
  o.target = "/ws/quiz?code=" + kClassCode;
  WebSocketClient pupil(server.port(), o);
  ASSERT_TRUE(pupil.opened());
  ASSERT_TRUE(pupil.wait_for_row(7, "         1. Spusti test")) << pupil.screen().screen_text();
  ASSERT_TRUE(pupil.send_binary("1"));
  // The prompt is 18 characters long, counting the space after the colon.
  ASSERT_TRUE(pupil.wait_for([&] { return pupil.screen().text_at(10, 6, 18) == "Zadaj svoje meno: "; }));
  ASSERT_TRUE(pupil.send_binary("J\u00e1n Kov\u00e1\u010d\r"));
  ASSERT_TRUE(pupil.wait_for_row(6, "         Otazka      : 1 z 2")) << pupil.screen().screen_text();
  ASSERT_TRUE(pupil.send_binary("b"));
  ASSERT_TRUE(pupil.wait_for_row(6, "         Otazka      : 2 z 2")) << pupil.screen().screen_text();
  ASSERT_TRUE(pupil.send_binary("Dunaj\r"));
  // Waiting for the mark before downloading matters: asked for sooner, the workbook might not hold
  // the finished result yet.
  ASSERT_TRUE(pupil.wait_for_row(9, "         Znamka      : 1")) << pupil.screen().screen_text();

  const HttpAnswer a = get("/ucitel/results.xlsx", cookie);
  ASSERT_EQ(a.status, 200) << a.head << a.body;
  EXPECT_EQ(header(a, "Content-Type"), kWorkbookType);
  EXPECT_EQ(header(a, "Content-Disposition"), "attachment; filename=\"vysledky.xlsx\"");
  const fs::path book = tmp_ / "stiahnuty.xlsx";
  pty_test::write_file(book, a.body);
  const pty_test::CommandResult read = pty_test::run_command({{SYSTEM_PYTHON3, READ_XLSX, book.string()}});
  ASSERT_EQ(read.status, 0) << read.err;
  const auto rows = nlohmann::json::parse(read.out)["rows"];
  // One heading row and one pupil.
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  EXPECT_EQ(rows[0][1], "meno");
  // The whole row is compared, so an added or moved column fails too. The answers' 3 and 4 points
  // add up to the 7 reached out of 7; null is an empty cell.
  EXPECT_EQ(rows[1],
            nlohmann::json::parse(R"([1, "Ján Kováč", 7, 7, 1, "hotový", null, "b", 3, "Dunaj", 4])"))
      << rows.dump();
  fs::remove(book);

  // Nothing was written in the class directory, nothing is left in TMPDIR.
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(class_dir_)) files.insert(entry.path().filename().string());
  // Comparing whole sets catches a missing file as well as an extra one, whatever order the
  // directory is listed in.
  EXPECT_EQ(files, (std::set<std::string>{"1.tes", "kvizuj.cfg", "ziaci.txt"}));
  for (const auto& entry : fs::directory_iterator(tmp_)) {
    // rfind from position 0 can match only at the start, so it returns 0 exactly for names
    // beginning with "quizkit-".
    EXPECT_NE(entry.path().filename().string().rfind("quizkit-", 0), 0u) << entry.path();
  }
}

TEST_F(TeacherWorkbook, AWorkbookThatCannotBeWrittenIsSaidInSlovak) {
  pty_test::write_file(class_dir_ / "ziaci.txt", "1 Eva\n");
  // A directory that is not there, for any account the server runs as.
  const std::string missing = "/pcweb-workbook-test-nie";
  // The server still has to start and accept the login with this directory; the failure is
  // expected only when the workbook is requested.
  start(missing);
  const HttpAnswer a = get("/ucitel/results.xlsx", log_in());
  EXPECT_EQ(a.status, 409);
  EXPECT_EQ(a.body,
            "quizkit: zošit sa nedá vytvoriť: priečinok pre dočasné súbory " + missing + " neexistuje\n");
}

}  // namespace
