// The teacher's page end to end over real sockets: who may open it, the
// results byte for byte as quizkit makes them, the test checked at start,
// the class live while pupils take the quiz, and ending a pupil's session.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pcweb/tests/class_server.h"
#include "pcweb/tests/live_socket.h"
#include "pcweb/tests/pcweb_process.h"
#include "pcweb/tests/quiz_test_file.h"
#include "pcweb/tests/web_socket_client.h"
#include "testing/command.h"
#include "testing/files.h"

namespace {

namespace fs = std::filesystem;
using pcweb_test::http_exchange;
using pcweb_test::http_get;
using pcweb_test::HttpAnswer;
using pcweb_test::PcwebProcess;
using pcweb_test::WebSocketClient;
using namespace std::chrono_literals;

using pcweb_test::header;
using pcweb_test::kClassCode;
using pcweb_test::kTeacherCode;
using pcweb_test::LiveSocket;
using pcweb_test::run_output;

// The report with the minute it was made left out: the server and quizkit
// each read the clock.
std::string undated(std::string page) {
  // Erases from the opening tag up to, but not including, its closing tag. A text without the
  // paragraph, such as the CSV or JSON, comes back unchanged.
  const std::size_t at = page.find("<p id=\"vytvorene\">");
  if (at != std::string::npos) page.erase(at, page.find("</p>", at) - at);
  return page;
}

// Requests are written out by hand over a plain socket, so a test can choose each header and the
// source address. A test must start a server before it calls request or log_in, since both use
// server_.
class TeacherTest : public pcweb_test::ClassServerTest {
 protected:
  PcwebProcess& start() { return start_server(); }
  // From the loopback address source (empty: 127.0.0.1).
  HttpAnswer request(const std::string& method, const std::string& target,
                     const std::vector<std::string>& headers = {}, const std::string& body = "",
                     const std::string& source = {}) {
    std::string text = method + " " + target +
                       " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) +
                       "\r\nConnection: close\r\n";
    for (const auto& h : headers) text += h + "\r\n";
    // Sent even for an empty body, as 0, so the server knows that a POST without data is complete.
    if (method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return http_exchange(server_->port(), text + "\r\n" + body, 5s, source);
  }
  // Logs in as the page's form does; the cookie header to send from now on.
  std::string log_in() {
    const HttpAnswer a = request("POST", "/ucitel/login", {"Content-Type: application/x-www-form-urlencoded"},
                                 "code=" + kTeacherCode);
    EXPECT_EQ(a.status, 303) << a.head;
    // The login sets two cookies with the same token, and header gives both in one string. Cutting
    // at the first semicolon keeps just the name and token of the first. Tests that open a socket
    // strip the leading "Cookie: " again, which is 8 characters.
    const std::string cookie = header(a, "Set-Cookie");
    return "Cookie: " + cookie.substr(0, cookie.find(';'));
  }
};

// Every address of the teacher, as a browser or a script asks for it.
const struct {
  // The first letter is enough to tell POST from the rest, which the test without a teacher's code
  // relies on.
  const char* method;
  const char* target;
} kTeacherAddresses[] = {
    {"GET", "/ucitel"},
    {"HEAD", "/ucitel"},
    {"GET", "/ucitel/results.csv"},
    {"GET", "/ucitel/results.json"},
    {"GET", "/ucitel/report.html"},
    {"GET", "/ucitel/sessions.json"},
    {"GET", "/ucitel/ucitel.js"},
    {"POST", "/ucitel/logout"},
    {"POST", "/ucitel/end-lesson"},
    {"POST", "/ucitel/sessions/1/end"},
    {"GET", "/ws/ucitel/live"},
    {"GET", "/ws/ucitel/watch/1"},
};

// The answer must be 403 for each address, also for session 1, which does not exist here: an
// outsider must not learn from a 404 whether a session is there.
TEST_F(TeacherTest, NoCodeAPupilsCodeOrAWrongCodeOpensNothing) {
  // Wrong codes count against the address, as wrong class codes do: a
  // fresh server for each kind keeps each within the limit of 10.
  const struct {
    const char* name;
    std::vector<std::string> headers;
  } kinds[] = {
      {"no code", {}},
      {"a forged cookie", {"Cookie: pcweb_ucitel=" + std::string(64, 'a')}},
      {"the pupils' code", {"Authorization: Bearer " + kClassCode}},
      {"a wrong code", {"Authorization: Bearer ucitel-78"}},
  };
  // The 12 addresses go in batches of 5, 5 and 2, each on its own server, so at most five wrong
  // codes are counted by one server.
  constexpr std::size_t kPerServer = 5;
  for (const auto& kind : kinds) {
    for (std::size_t first = 0; first < std::size(kTeacherAddresses); first += kPerServer) {
      start();
      // The last batch is shorter, so the end is held to the size of the table.
      for (std::size_t i = first; i < std::min(first + kPerServer, std::size(kTeacherAddresses)); ++i) {
        const auto& a = kTeacherAddresses[i];
        const HttpAnswer answer = request(a.method, a.target, kind.headers);
        EXPECT_EQ(answer.status, 403) << kind.name << ": " << a.method << " " << a.target;
        EXPECT_EQ(answer.body.find("Kov"), std::string::npos);
      }
      // The old server goes before the next one starts on the same class folder.
      server_.reset();
    }
  }
  // The pupils' code typed into the login form opens nothing either.
  start();
  // Sent to the form rather than as a header, since the two ways of giving a code are read by
  // different code.
  EXPECT_EQ(request("POST", "/ucitel/login", {}, "code=" + kClassCode).status, 403);
  server_.reset();
  // The tenth wrong code within a minute shuts the address out, the right code too.
  start();
  for (int i = 0; i < 10; ++i) request("POST", "/ucitel/login", {}, "code=wrong" + std::to_string(i));
  EXPECT_EQ(request("POST", "/ucitel/login", {}, "code=" + kTeacherCode).status, 429);
  // The form and the Authorization header share one count, so a script cannot go on guessing where
  // the form has stopped.
  EXPECT_EQ(request("GET", "/ucitel/results.csv", {"Authorization: Bearer " + kTeacherCode}).status, 429);
  EXPECT_EQ(server_->log().find(kTeacherCode), std::string::npos) << "codes are never logged";
}

// Wrong teacher's codes from six addresses spend the whole server's budget;
// the teacher still logs in from this computer and from an address that
// logged in before, while an address new to the server is turned away.
TEST_F(TeacherTest, GuessesFromElsewhereNeverShutOutTheTeacher) {
  auto& server = start();
  const auto log_in_from = [&](const std::string& source, const std::string& code) {
    return request("POST", "/ucitel/login", {}, "code=" + code, source).status;
  };
  // This login has to come before the guesses: it is what makes the address known to the server.
  EXPECT_EQ(log_in_from("127.0.5.1", kTeacherCode), 303) << "logged in before";
  // Ten guesses from each of six addresses are 60 in all. Each is still answered 403, so no single
  // address is shut out while it guesses; only the sum is too much.
  for (int address = 1; address <= 6; ++address) {
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(log_in_from("127.0.6." + std::to_string(address), "wrong-guess-" + std::to_string(i)), 403);
    }
  }
  // This address has never sent a wrong code, so a refusal can only come from the server-wide
  // count. The right code does not help either.
  EXPECT_EQ(log_in_from("127.0.7.1", kTeacherCode), 429) << "new to the server, during the lockdown";
  EXPECT_EQ(log_in_from("127.0.0.1", kTeacherCode), 303) << "this computer";
  EXPECT_EQ(log_in_from("127.0.5.1", kTeacherCode), 303) << "logged in before";
  // The exemption holds for the code in a header as well as for the form.
  EXPECT_EQ(
      request("GET", "/ucitel/sessions.json", {"Authorization: Bearer " + kTeacherCode}, "", "127.0.5.1")
          .status,
      200);
  // The successful logins in between do not lift the lockdown for addresses the server does not
  // know.
  EXPECT_EQ(log_in_from("127.0.7.1", kTeacherCode), 429);
  EXPECT_EQ(server.log().find(kTeacherCode), std::string::npos) << "codes are never logged";
}

// The teacher's code opens every pupil's answers: a short one is refused at
// start, without being repeated; --teacher makes one and prints it once.
TEST_F(TeacherTest, AShortCodeIsRefusedAtStartAndAMadeOneIsPrintedOnce) {
  // Port 0 lets the system choose a free one. The code has 6 characters where 12 are needed, so
  // the program should end by itself instead of serving.
  const auto refused = pty_test::run_command({{PCWEB_PATH, "--listen", "127.0.0.1:0", "--class-dir",
                                               class_dir_.string(), "--teacher-code", "ucit77"},
                                              "",
                                              {},
                                              10s});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("teacher's code has 12 to 64 characters"), std::string::npos) << refused.err;
  // The message states the rule but not the code, which might otherwise end up in a log or on a
  // shared screen.
  EXPECT_EQ(refused.err.find("ucit77"), std::string::npos) << refused.err;

  server_ = std::make_unique<PcwebProcess>(
      std::vector<std::string>{"--class-dir", class_dir_.string(), "--code", kClassCode, "--teacher"},
      std::vector<std::string>{"TMPDIR=" + tmp_.string()});
  const std::string said = "pcweb: teacher's code ";
  const std::string log = server_->log();
  const auto at = log.find(said);
  ASSERT_NE(at, std::string::npos) << log;
  // The code runs from the end of the announcement to the next space, so the length is that
  // space's position less the code's start.
  const std::string code = log.substr(at + said.size(), log.find(' ', at + said.size()) - at - said.size());
  EXPECT_EQ(code.size(), 16U) << code;
  // The alphabet leaves out l, o, 0 and 1, which are easily confused when a code is copied by
  // hand.
  EXPECT_EQ(code.find_first_not_of("abcdefghijkmnpqrstuvwxyz23456789"), std::string::npos) << code;
  EXPECT_EQ(request("POST", "/ucitel/login", {}, "code=" + code).status, 303);
  EXPECT_EQ(request("GET", "/ucitel/sessions.json", {"Authorization: Bearer " + code}).status, 200);
  // Counted after the code was used both in the form and in a header, so a line logged for either
  // request would show up as a second occurrence.
  EXPECT_EQ(pcweb_test::occurrences(server_->log(), code), 1) << "printed once, never logged";
}

TEST_F(TeacherTest, TheLoginIsAnHttpOnlyStrictCookieForThePagesAndTheirSockets) {
  start();
  const HttpAnswer login = request("POST", "/ucitel/login", {}, "code=" + kTeacherCode);
  ASSERT_EQ(login.status, 303);
  EXPECT_EQ(header(login, "Location"), "/ucitel");
  const std::string cookies = header(login, "Set-Cookie");
  // "pcweb_ucitel=" is 13 characters long and the token after it 64 hex digits, 4 bits each.
  const std::string token = cookies.substr(13, 64);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << "256 random bits";
  // Compares the complete text, so an added, missing or reordered attribute fails too.
  EXPECT_EQ(cookies, "pcweb_ucitel=" + token + "; Path=/ucitel; HttpOnly; SameSite=Strict\npcweb_ucitel=" +
                         token + "; Path=/ws/ucitel; HttpOnly; SameSite=Strict");
  EXPECT_EQ(server_->log().find(token), std::string::npos);
  const std::string cookie = "Cookie: pcweb_ucitel=" + token;

  const HttpAnswer page = request("GET", "/ucitel", {cookie});
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Test je v poriadku"), std::string::npos) << page.body;
  const HttpAnswer head = request("HEAD", "/ucitel", {cookie});
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty()) << "HEAD has no body";
  // HEAD announces the length that GET would send, although no body follows.
  EXPECT_EQ(header(head, "Content-Length"), std::to_string(page.body.size()));
  // Another site's page cannot post with the cookie.
  EXPECT_EQ(request("POST", "/ucitel/end-lesson", {cookie, "Origin: http://evil.example"}).status, 403);
  // A script sends the code itself.
  EXPECT_EQ(request("GET", "/ucitel/sessions.json", {"Authorization: Bearer " + kTeacherCode}).status, 200);

  const HttpAnswer out = request("POST", "/ucitel/logout", {cookie});
  EXPECT_EQ(out.status, 303);
  EXPECT_NE(header(out, "Set-Cookie").find("Max-Age=0"), std::string::npos);
  // The cookie is sent again by hand, so this shows that the server has forgotten the login, and
  // not just that a browser would have dropped the cookie.
  EXPECT_EQ(request("GET", "/ucitel/sessions.json", {cookie}).status, 403) << "logged out";
}

TEST_F(TeacherTest, WithoutATeachersCodeThereIsNoTeachersPage) {
  server_ = std::make_unique<PcwebProcess>(std::vector<std::string>{"--class-dir", class_dir_.string()},
                                           std::vector<std::string>{"TMPDIR=" + tmp_.string()});
  for (const auto& a : kTeacherAddresses) {
    // The addresses behave as if they did not exist: 405 for a POST and 404 for the others. A 403
    // would give away that there is something to log in to.
    EXPECT_EQ(request(a.method, a.target).status, a.method[0] == 'P' ? 405 : 404) << a.target;
  }
}

TEST_F(TeacherTest, TheResultsAreQuizkitsByteForByte) {
  // Two pupils: one finished, one broken off, with a name a hand has edited.
  pty_test::write_file(class_dir_ / "ziaci.txt", "1 J\xa0n Kov\xa0\x9f\n2 Eva \x1b]0;x\x07\n");
  // A pupil's file holds the name, a line for each answer with the question's number, and the
  // points once the test is finished. Here 3 + 4 = 7, and the typed dunaj counts in lower case.
  pty_test::write_file(class_dir_ / "1.tes", "J\xa0n Kov\xa0\x9f\n1 2\n2 dunaj\n7\n");
  // No line of points at the end, which is what marks this test as broken off.
  pty_test::write_file(class_dir_ / "2.tes", "Eva\n1 1\n");
  start();
  const std::string auth = "Authorization: Bearer " + kTeacherCode;
  const std::string report = (tmp_ / "report.html").string();
  // quizkit writes the report to a file, while its results go to standard output. Both run on the
  // same folder as the server, so the expected text is never kept by hand.
  run_output(std::string(QUIZKIT_PATH) + " report " + class_dir_.string() + " -o " + report);
  const struct {
    const char* target;
    std::string expected;
    const char* type;
    const char* disposition;
  } files[] = {
      {"/ucitel/results.csv",
       run_output(std::string(QUIZKIT_PATH) + " results " + class_dir_.string() + " --csv"),
       "text/csv; charset=utf-8", "attachment; filename=\"vysledky.csv\""},
      {"/ucitel/results.json",
       run_output(std::string(QUIZKIT_PATH) + " results " + class_dir_.string() + " --json"),
       "application/json", "attachment; filename=\"vysledky.json\""},
      {"/ucitel/report.html", pty_test::read_file(report), "text/html; charset=utf-8",
       "inline; filename=\"vysledky.html\""},
  };
  for (const auto& f : files) {
    const HttpAnswer a = request("GET", f.target, {auth});
    EXPECT_EQ(a.status, 200) << f.target;
    // Without this, a failed quizkit run and an empty answer would compare as equal.
    ASSERT_FALSE(f.expected.empty()) << f.target;
    // Only the report contains the time it was made; the other two are compared unchanged.
    EXPECT_EQ(undated(a.body), undated(f.expected)) << f.target;
    EXPECT_EQ(header(a, "Content-Type"), f.type);
    EXPECT_EQ(header(a, "Content-Disposition"), f.disposition);
  }
}

TEST_F(TeacherTest, AMissingTestIsSaidAtStartOnThePageAndToThePupils) {
  // Removed before the start, because the test is checked when the server starts.
  fs::remove(class_dir_ / "kvizuj.cfg");
  auto& server = start();
  ASSERT_TRUE(server.wait_log("kvizuj.cfg: súbor neexistuje")) << server.log();
  const std::string auth = "Authorization: Bearer " + kTeacherCode;
  const HttpAnswer page = request("GET", "/ucitel", {auth});
  EXPECT_NE(page.body.find("Test sa nedá použiť"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("kvizuj.cfg: súbor neexistuje"), std::string::npos);
  const HttpAnswer quiz = http_get(server.port(), "/quiz");
  EXPECT_EQ(quiz.status, 409);
  EXPECT_NE(quiz.body.find("Test ešte nie je pripravený"), std::string::npos) << quiz.body;
  // The socket's address refuses too, so a page that was already open cannot start a quiz without
  // a test.
  EXPECT_EQ(http_get(server.port(), "/ws/quiz?code=" + kClassCode).status, 409);
  WebSocketClient::Options o;
  o.target = "/ws/quiz?code=" + kClassCode;
  // The same refusal, seen by a real WebSocket client: the handshake fails with the HTTP status
  // and no session is opened.
  const WebSocketClient socket(server.port(), o);
  EXPECT_FALSE(socket.opened());
  EXPECT_EQ(socket.refusal_status(), 409);
  // The other programs need no test.
  EXPECT_EQ(http_get(server.port(), "/chartable").status, 200);
}

TEST_F(TeacherTest, ATestSavedAsUtf8IsFlaggedAtStartAndOnThePage) {
  // This source is UTF-8 while the quiz reads CP852, so the accented letters would be shown
  // wrongly. The test is otherwise usable, and the page therefore speaks of errors, not of a test
  // that cannot be used.
  pty_test::write_file(class_dir_ / "kvizuj.cfg",
                       "Skúšobný test\nTrieda A\n1 0 0\n+\nOtázka?\n-\n1 áno\n+\n");
  auto& server = start();
  ASSERT_TRUE(server.wait_log("súbor je v UTF-8")) << server.log();
  const HttpAnswer page = request("GET", "/ucitel", {"Authorization: Bearer " + kTeacherCode});
  EXPECT_NE(page.body.find("Test má chyby"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("súbor je v UTF-8"), std::string::npos);
}

TEST_F(TeacherTest, TheClassLiveThenAPupilsSessionEndedWithItsAnswersKept) {
  auto& server = start();
  const std::string cookie = log_in();
  WebSocketClient::Options o;
  o.target = "/ws/quiz?code=" + kClassCode;
  WebSocketClient pupil(server.port(), o);
  ASSERT_TRUE(pupil.opened());
  ASSERT_TRUE(pupil.wait_for_row(7, "         1. Spusti test")) << pupil.screen().screen_text();
  // Opened after the pupil, so the list must also tell what happened before the teacher began to
  // watch.
  LiveSocket live(server.port(), cookie);
  std::string list;
  ASSERT_TRUE(live.wait_for("\"state\":\"running\"", list)) << list;
  EXPECT_NE(list.find("\"program\":\"quiz\""), std::string::npos) << list;
  ASSERT_TRUE(pupil.send_binary("1"));
  // Waits for the prompt before typing, so the name is not sent while the menu is still being
  // left.
  ASSERT_TRUE(pupil.wait_for([&] { return pupil.screen().text_at(10, 6, 18) == "Zadaj svoje meno: "; }));
  ASSERT_TRUE(pupil.send_binary("J\u00e1n\r"));
  ASSERT_TRUE(pupil.wait_for_row(6, "         Otazka      : 1 z 2")) << pupil.screen().screen_text();
  // Registration and the first question are both in the list: the pupil has a number and a name,
  // with 0 of 2 answered.
  ASSERT_TRUE(
      live.wait_for("\"pupil\":{\"number\":1,\"name\":\"J\u00e1n\",\"same_name\":false},\"answered\":0,"
                    "\"questions\":2",
                    list))
      << list;
  // A choice counts as soon as its letter is pressed; no Enter is needed.
  ASSERT_TRUE(pupil.send_binary("b"));
  ASSERT_TRUE(live.wait_for("\"answered\":1,\"questions\":2", list)) << list;
  const HttpAnswer rows = request("GET", "/ucitel/sessions.json", {cookie});
  EXPECT_NE(rows.body.find("\"answered\":1"), std::string::npos) << rows.body;

  // Ended by the teacher: the page is told so, the answer given is kept.
  const HttpAnswer end = request("POST", "/ucitel/sessions/1/end", {cookie});
  EXPECT_EQ(end.status, 200) << end.body;
  ASSERT_TRUE(pupil.wait_closed());
  EXPECT_EQ(pupil.close_code(), 4003);
  // The close code and reason are what the pupil's page acts on, so a change here has to be made
  // on the page too.
  EXPECT_EQ(pupil.close_reason(), "ended");
  ASSERT_TRUE(live.wait_for("\"why\":\"ended from the server\"", list)) << list;
  // The name typed as UTF-8 is stored in CP852, where á is 0xa0. Answer b is kept as 2, and there
  // is no line of points because the test was not finished.
  EXPECT_EQ(pty_test::read_file(class_dir_ / "1.tes"), "J\xa0n\n1 2\n");
  ASSERT_TRUE(server.wait_log("pupil 1 J\u00e1n")) << server.log();
  // An ended session stays in the list, so ending it again is a conflict, while number 99 was
  // never given out and is not found.
  EXPECT_EQ(request("POST", "/ucitel/sessions/1/end", {cookie}).status, 409) << "already ended";
  EXPECT_EQ(request("POST", "/ucitel/sessions/99/end", {cookie}).status, 404);
}

// The list is what the quiz tells: a pupil who answers the whole test in one
// message is named with the result, and two pupils of one name are flagged.
TEST_F(TeacherTest, TheClassListIsWhatTheQuizTells) {
  auto& server = start();
  const std::string cookie = log_in();
  LiveSocket live(server.port(), cookie);
  std::string list;
  WebSocketClient::Options o;
  o.target = "/ws/quiz?code=" + kClassCode;
  WebSocketClient eva(server.port(), o);
  ASSERT_TRUE(eva.wait_for_row(7, "         1. Spusti test")) << eva.screen().screen_text();
  // The menu choice, the name, answer b and the typed answer in one message: 3 + 4 = 7 points,
  // which is mark 1. The list must be right even if no state in between was ever seen on it.
  ASSERT_TRUE(eva.send_binary("1Eva\rbdunaj\r"));
  ASSERT_TRUE(
      live.wait_for("\"pupil\":{\"number\":1,\"name\":\"Eva\",\"same_name\":false},\"answered\":2,"
                    "\"questions\":2,\"tests\":1,\"result\":{\"points\":7,\"best\":7,\"mark\":1}",
                    list))
      << list;
  WebSocketClient other(server.port(), o);
  ASSERT_TRUE(other.wait_for_row(7, "         1. Spusti test"));
  // Names are compared without regard to case or outer spaces, but are listed as typed, here with
  // both spaces.
  ASSERT_TRUE(other.send_binary("1 eva \r"));
  ASSERT_TRUE(live.wait_for("\"number\":2,\"name\":\" eva \",\"same_name\":true", list)) << list;
  // The flag also reaches the pupil who registered first, although nothing changed in that
  // session.
  EXPECT_NE(list.find("\"number\":1,\"name\":\"Eva\",\"same_name\":true"), std::string::npos) << list;
  // Enter leaves the result's screen, which ends the quiz and with it the session.
  ASSERT_TRUE(eva.send_binary("\r"));
  ASSERT_TRUE(eva.wait_closed());
  ASSERT_TRUE(server.wait_log("pupil 1 Eva")) << server.log();
}

// Each cell of the watch's screen as on the pupil's own: text and colours.
::testing::AssertionResult same_screen(const pty_test::VtScreen& pupil, const pty_test::VtScreen& watch) {
  // Columns and rows are counted from 1. The first difference ends the comparison and is reported
  // along with the watch's whole screen.
  const auto [cols, rows] = pupil.size();
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= cols; ++col) {
      const auto a = pupil.cell(col, row), b = watch.cell(col, row);
      if (a.text != b.text || a.fg != b.fg || a.bg != b.bg || a.bold != b.bold || a.blink != b.blink ||
          a.reverse != b.reverse) {
        return ::testing::AssertionFailure() << "cell " << col << "," << row << ": '" << a.text
                                             << "' on the pupil's, '" << b.text << "' on the watch\n"
                                             << watch.screen_text();
      }
    }
  }
  // The cursor is compared last, because equal cells can still hide a wrong cursor position.
  if (pupil.cursor() != watch.cursor()) return ::testing::AssertionFailure() << "the cursor differs";
  return ::testing::AssertionSuccess();
}

TEST_F(TeacherTest, TheClassOfThreeLiveAndAPupilsScreenWatchedReadOnly) {
  auto& server = start();
  const std::string cookie = log_in();
  LiveSocket live(server.port(), cookie);
  // Two pupils mid-test, the third finished.
  const char* const names[] = {"J\u00e1n", "Eva", "Ida"};
  std::vector<std::unique_ptr<WebSocketClient>> pupils;
  // Each pupil is taken to the first question before the next one connects, so sessions and pupils
  // are numbered 1, 2, 3 in this order. The watch on session 2 and the file 2.tes below depend on
  // it.
  for (const char* name : names) {
    WebSocketClient::Options o;
    o.target = "/ws/quiz?code=" + kClassCode;
    auto& p = *pupils.emplace_back(std::make_unique<WebSocketClient>(server.port(), o));
    ASSERT_TRUE(p.opened());
    ASSERT_TRUE(p.wait_for_row(7, "         1. Spusti test")) << p.screen().screen_text();
    ASSERT_TRUE(p.send_binary("1"));
    ASSERT_TRUE(p.wait_for([&] { return p.screen().text_at(10, 6, 18) == "Zadaj svoje meno: "; }));
    ASSERT_TRUE(p.send_binary(std::string(name) + "\r"));
    ASSERT_TRUE(p.wait_for_row(6, "         Otazka      : 1 z 2")) << p.screen().screen_text();
  }
  ASSERT_TRUE(pupils[1]->send_binary("b"));
  ASSERT_TRUE(pupils[1]->wait_for_row(6, "         Otazka      : 2 z 2"));
  ASSERT_TRUE(pupils[2]->send_binary("b"));
  ASSERT_TRUE(pupils[2]->wait_for_row(6, "         Otazka      : 2 z 2"));
  ASSERT_TRUE(pupils[2]->send_binary("Dunaj\r"));
  ASSERT_TRUE(pupils[2]->wait_for_row(9, "         Znamka      : 1")) << pupils[2]->screen().screen_text();
  std::string list;
  // The three stand at 0, 1 and 2 answers, so a count credited to the wrong pupil would show.
  ASSERT_TRUE(live.wait_for_all(
      {"\"pupil\":{\"number\":1,\"name\":\"J\u00e1n\",\"same_name\":false},\"answered\":0,\"questions\":2",
       "\"pupil\":{\"number\":2,\"name\":\"Eva\",\"same_name\":false},\"answered\":1,\"questions\":2",
       "\"pupil\":{\"number\":3,\"name\":\"Ida\",\"same_name\":false},\"answered\":2,\"questions\":2"},
      list))
      << list;

  // Eva's screen, watched: whole at once, cell by cell as her own.
  WebSocketClient::Options o;
  o.target = "/ws/ucitel/watch/2";
  o.cookie = cookie.substr(8);
  WebSocketClient watch(server.port(), o);
  ASSERT_TRUE(watch.opened()) << watch.refusal_status() << " " << watch.refusal_body();
  // All this was drawn before the watch opened and the pupil has typed nothing since, so the watch
  // must be sent the present screen, not just later output.
  ASSERT_TRUE(watch.wait_for_row(6, "         Otazka      : 2 z 2")) << watch.screen().screen_text();
  EXPECT_TRUE(same_screen(pupils[1]->screen(), watch.screen()));
  // Typed on the watch: reaches no program.
  ASSERT_TRUE(watch.send_binary("Dunaj\r"));
  ASSERT_TRUE(watch.send_text("{\"resize\":[40,10]}"));
  // Then her next answer, as it comes.
  ASSERT_TRUE(pupils[1]->send_binary("Nitra\r"));
  ASSERT_TRUE(pupils[1]->wait_for_row(7, "         Pocet bodov : 3 z 7"))
      << pupils[1]->screen().screen_text();
  // The two sockets get the output independently, so the watch may lag for a moment; the
  // comparison is repeated until they agree.
  ASSERT_TRUE(watch.wait_for([&] { return same_screen(pupils[1]->screen(), watch.screen()); }))
      << same_screen(pupils[1]->screen(), watch.screen());
  EXPECT_EQ(pty_test::read_file(class_dir_ / "2.tes"), "Eva\n1 2\n2 Nitra\n3\n") << "not Dunaj";
  ASSERT_TRUE(live.wait_for("\"number\":2,\"name\":\"Eva\",\"same_name\":false},\"answered\":2", list))
      << list;

  // Without the teacher's login, and for no session, there is nothing to watch.
  o.cookie.clear();
  // The login is checked before the session is looked up, so without it the answer is 403.
  EXPECT_EQ(WebSocketClient(server.port(), o).refusal_status(), 403);
  o.cookie = cookie.substr(8);
  o.target = "/ws/ucitel/watch/9";
  EXPECT_EQ(WebSocketClient(server.port(), o).refusal_status(), 404);
  // A session ended closes its watches with the reason its pupil got.
  ASSERT_EQ(request("POST", "/ucitel/sessions/2/end", {cookie}).status, 200);
  ASSERT_TRUE(watch.wait_closed());
  EXPECT_EQ(watch.close_code(), 4003);
  o.target = "/ws/ucitel/watch/2";
  // Gone, unlike the 404 above: session 2 did exist but has ended, while there never was a session
  // 9.
  EXPECT_EQ(WebSocketClient(server.port(), o).refusal_status(), 410);
}

// A login's end closes the sockets opened with it, the class live and a
// pupil's screen alike (4004), whether logged out or pushed out by the 17th
// login; another login's sockets, and a script's, stay.
TEST_F(TeacherTest, ALoginsEndClosesItsSockets) {
  auto& server = start();
  const std::string cookie = log_in();
  // The order of the two logins matters: once the first is logged out, this one is the oldest and
  // the next to be pushed out.
  const std::string other = log_in();
  WebSocketClient::Options p;
  p.target = "/ws/chartable?code=" + kClassCode;
  WebSocketClient pupil(server.port(), p);
  ASSERT_TRUE(pupil.opened());
  ASSERT_TRUE(pupil.wait_for([&] { return !pupil.received().empty(); }));
  const auto teacher_socket = [&](const std::string& target, const std::string& cookie_line) {
    WebSocketClient::Options o;
    o.target = target;
    o.cookie = cookie_line.substr(8);
    return std::make_unique<WebSocketClient>(server.port(), o);
  };
  const auto live = teacher_socket("/ws/ucitel/live", cookie);
  const auto watch = teacher_socket("/ws/ucitel/watch/1", cookie);
  const auto others = teacher_socket("/ws/ucitel/live", other);
  // Sends the code itself and so belongs to no login, which is why no login's end may close it.
  LiveSocket script(server.port(), "Authorization: Bearer " + kTeacherCode);
  std::string list;
  ASSERT_TRUE(script.wait_for("\"state\":\"running\"", list)) << list;
  for (auto* s : {live.get(), watch.get(), others.get()}) {
    ASSERT_TRUE(s->opened()) << s->refusal_status();
    // The live socket gets text and the watch gets the screen as binary, so either counts. Waiting
    // for it makes sure the sockets are fully set up before the logout.
    ASSERT_TRUE(s->wait_for([&] { return !s->text_messages().empty() || !s->received().empty(); }));
  }

  ASSERT_EQ(request("POST", "/ucitel/logout", {cookie}).status, 303);
  for (auto* s : {live.get(), watch.get()}) {
    ASSERT_TRUE(s->wait_closed(5s));
    EXPECT_EQ(s->close_code(), 4004);
    EXPECT_EQ(s->close_reason(), "logged out");
  }
  // The other login and the script still hear of the class.
  const std::size_t heard = others->text_messages().size();
  ASSERT_EQ(request("POST", "/ucitel/sessions/1/end", {other}).status, 200);
  ASSERT_TRUE(pupil.wait_closed());
  ASSERT_TRUE(script.wait_for("\"state\":\"ended\"", list)) << list;
  EXPECT_TRUE(others->wait_for([&] {
    return others->text_messages().size() > heard &&
           others->text_messages().back().find("\"state\":\"ended\"") != std::string::npos;
  }));
  EXPECT_FALSE(others->closed());

  // Sixteen logins more: the oldest (other) is pushed out, its socket with it.
  for (std::size_t i = 0; i < 16; ++i) log_in();
  ASSERT_TRUE(others->wait_closed(5s));
  EXPECT_EQ(others->close_code(), 4004);
  // The token is dead for plain requests as well, not only for the socket.
  EXPECT_EQ(request("GET", "/ucitel/sessions.json", {other}).status, 403);
  // A new session gives the script something to hear: its id is 2, so the message cannot be one
  // from before the login was pushed out.
  WebSocketClient again(server.port(), p);
  ASSERT_TRUE(again.opened());
  ASSERT_TRUE(script.wait_for("\"id\":2", list)) << "the script's socket stays: " << list;
}

TEST_F(TeacherTest, EndingTheLessonEndsEverySession) {
  auto& server = start();
  const std::string cookie = log_in();
  std::vector<std::unique_ptr<WebSocketClient>> pupils;
  // A quiz and another program, since the end of the lesson must not depend on what is running.
  for (const char* program : {"quiz", "chartable"}) {
    WebSocketClient::Options o;
    o.target = std::string("/ws/") + program + "?code=" + kClassCode;
    pupils.push_back(std::make_unique<WebSocketClient>(server.port(), o));
    ASSERT_TRUE(pupils.back()->opened());
    // Waits for the first output, so both programs are really running when the lesson ends.
    ASSERT_TRUE(pupils.back()->wait_for([&] { return !pupils.back()->received().empty(); }));
  }
  EXPECT_EQ(request("POST", "/ucitel/end-lesson", {cookie}).status, 200);
  for (const auto& p : pupils) {
    ASSERT_TRUE(p->wait_closed());
    EXPECT_EQ(p->close_code(), 4003);
  }
  // The reason has to appear twice in the log, once for each session.
  EXPECT_TRUE(server.wait_log("ended from the server", 2)) << server.log();
}

}  // namespace
