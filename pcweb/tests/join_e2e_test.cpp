// The teacher runs the lesson from the page, end to end over real sockets:
// the join screen and its QR code read back by zbarimg, the test open or
// closed for new quizzes while running ones go on, and the switches for
// retakes and results, from the page's login and from a script alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pcweb/tests/class_server.h"
#include "pcweb/tests/live_socket.h"
#include "pcweb/tests/pcweb_process.h"
#include "pcweb/tests/qr_reader.h"
#include "pcweb/tests/quiz_test_file.h"
#include "pcweb/tests/web_socket_client.h"
#include "testing/files.h"

namespace {

using pcweb_test::http_exchange;
using pcweb_test::HttpAnswer;
using pcweb_test::PcwebProcess;
using pcweb_test::WebSocketClient;
using namespace std::chrono_literals;

using pcweb_test::kBearer;
using pcweb_test::kClassCode;
using pcweb_test::kTeacherCode;
using pcweb_test::LiveSocket;
const std::string kMenu = "         1. Spusti test";

class JoinTest : public pcweb_test::ClassServerTest {
 protected:
  PcwebProcess& start(std::vector<std::string> args = {}) {
    // Room for the quizzes of a test from one address.
    args.insert(args.end(), {"--max-sessions-per-address", "10"});
    return start_server(args);
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server_->port()); }
  // headers: every header line but Connection and Content-Length; Host
  // when none is given.
  HttpAnswer request(const std::string& method, const std::string& target,
                     std::vector<std::string> headers = {}) {
    std::string text = method + " " + target + " HTTP/1.1\r\nConnection: close\r\n";
    bool has_host = false;
    for (const auto& h : headers) has_host = has_host || h.rfind("Host: ", 0) == 0;
    if (!has_host) headers.push_back("Host: " + host());
    for (const auto& h : headers) text += h + "\r\n";
    if (method == "POST") text += "Content-Length: 0\r\n";
    return http_exchange(server_->port(), text + "\r\n");
  }
  std::string log_in() {
    const std::string body = "code=" + kTeacherCode;
    const HttpAnswer a = http_exchange(server_->port(), "POST /ucitel/login HTTP/1.1\r\nHost: " + host() +
                                                            "\r\nConnection: close\r\nContent-Length: " +
                                                            std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(a.status, 303) << a.head;
    const auto at = a.head.find("Set-Cookie: ");
    return "Cookie: " + a.head.substr(at + 12, a.head.find(';', at) - at - 12);
  }
  // The test's state as lesson.json says it.
  std::string test_state() {
    const std::string json = request("GET", "/ucitel/lesson.json", {kBearer}).body;
    const auto at = json.find("\"test\":\"");
    return at == std::string::npos ? json : json.substr(at + 8, json.find('"', at + 8) - at - 8);
  }
  std::unique_ptr<WebSocketClient> quiz(const std::string& cookie = {}, const std::string& token = {}) {
    WebSocketClient::Options o;
    o.target = "/ws/quiz?code=" + kClassCode + (token.empty() ? "" : "&resume=" + token);
    o.cookie = cookie;
    return std::make_unique<WebSocketClient>(server_->port(), o);
  }
  // A pupil cookie, as the quiz's page gives it.
  std::string pupil_cookie() {
    const HttpAnswer page = request("GET", "/quiz");
    const auto at = page.head.find("Set-Cookie: pcweb_ziak=");
    EXPECT_NE(at, std::string::npos) << page.head;
    return page.head.substr(at + 12, page.head.find(';', at) - at - 12);
  }
};

// The page's <svg> element.
std::string svg_of(const std::string& page) {
  const auto begin = page.find("<svg ");
  const auto end = page.find("</svg>");
  return begin == std::string::npos || end == std::string::npos ? "" : page.substr(begin, end + 6 - begin);
}

// Listening on one address, the page shows the address the teacher came
// by; its QR code reads back as the quiz's address there; a Host that
// cannot be shown gives way to the listening address.
// Behind a trusted proxy that serves https, the pages' addresses and the
// cookies follow the proxy's X-Forwarded-Proto; another peer's is ignored.
TEST_F(JoinTest, ATrustedProxysHttpsIsThePupilsScheme) {
  const std::string port = std::to_string(start({"--trusted-proxy", "127.0.0.1"}).port());
  const HttpAnswer join = request("GET", "/ucitel/join", {kBearer, "X-Forwarded-Proto: https"});
  EXPECT_NE(join.body.find("<li>https://127.0.0.1:" + port + "/quiz</li>"), std::string::npos) << join.body;
  EXPECT_EQ(pcweb_test::read_qr_svg(svg_of(join.body), tmp_),
            "https://127.0.0.1:" + port + "/quiz?code=" + kClassCode);
  const HttpAnswer page = request("GET", "/quiz", {"X-Forwarded-Proto: https"});
  EXPECT_NE(page.head.find("; Secure"), std::string::npos) << page.head;
  server_.reset();

  start();  // no proxy trusted: the header is a client's word
  const HttpAnswer plain = request("GET", "/ucitel/join", {kBearer, "X-Forwarded-Proto: https"});
  EXPECT_NE(plain.body.find("<li>127.0.0.1:"), std::string::npos) << plain.body;
  EXPECT_EQ(request("GET", "/quiz", {"X-Forwarded-Proto: https"}).head.find("; Secure"), std::string::npos);
}

TEST_F(JoinTest, TheJoinScreensQrCodeReadsBackAsThePupilsAddress) {
  start();
  const std::string port = std::to_string(server_->port());
  const struct {
    std::string host;
    std::string quiz;
  } cases[] = {
      {host(), "http://127.0.0.1:" + port + "/quiz"},
      {"ucebna.example.sk:" + port, "http://ucebna.example.sk:" + port + "/quiz"},
      {"a<script>b", "http://127.0.0.1:" + port + "/quiz"},
  };
  for (const auto& c : cases) {
    const HttpAnswer page = request("GET", "/ucitel/join", {kBearer, "Host: " + c.host});
    ASSERT_EQ(page.status, 200) << c.host;
    EXPECT_NE(page.body.find("<li>" + c.quiz.substr(7) + "</li>"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("<p id=\"join-code\">" + kClassCode + "</p>"), std::string::npos);
    EXPECT_EQ(page.body.find("<script>"), std::string::npos);
    const std::string svg = svg_of(page.body);
    ASSERT_FALSE(svg.empty()) << page.body;
    EXPECT_EQ(pcweb_test::read_qr_svg(svg, tmp_), c.quiz + "?code=" + kClassCode) << c.host;
  }
}

// A closed test refuses a new quiz, in the page's words (409, whose text
// the pupil's page shows); the quiz that runs goes on, by its token or by
// its browser's cookie; other programs are not held. Opened again, a new
// quiz comes in; the lesson's end closes it.
TEST_F(JoinTest, AClosedTestRefusesNewQuizzesWhileRunningOnesGoOn) {
  start();
  const std::string cookie = log_in();
  LiveSocket live(server_->port(), kBearer);
  std::string list;
  ASSERT_TRUE(live.wait_for("\"lesson\":{\"test\":\"open\"", list)) << list;
  const std::string pupil = pupil_cookie();
  auto running = quiz(pupil);
  ASSERT_TRUE(running->opened());
  ASSERT_TRUE(running->wait_for_row(7, kMenu));
  ASSERT_TRUE(live.wait_for("\"pupils\":1}", list)) << list;

  const HttpAnswer closed = request("POST", "/ucitel/test/close", {cookie});
  EXPECT_EQ(closed.status, 200);
  EXPECT_EQ(closed.body, "Test je uzavretý.\n");
  ASSERT_TRUE(live.wait_for("\"test\":\"closed\"", list)) << list;
  EXPECT_TRUE(server_->wait_log("the teacher closed the test")) << server_->log();
  const HttpAnswer refused = request("GET", "/ws/quiz?code=" + kClassCode);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body, "Test je už uzavretý. Nový test sa teraz začať nedá.\n");
  EXPECT_EQ(quiz()->refusal_status(), 409);

  // The running quiz goes on, resumed by its token and by its cookie alone.
  ASSERT_TRUE(running->send_binary("1"));
  ASSERT_TRUE(
      running->wait_for([&] { return running->screen().text_at(10, 6, 18) == "Zadaj svoje meno: "; }));
  const std::string token = running->token();
  running->drop();
  auto resumed = quiz({}, token);
  ASSERT_TRUE(resumed->opened()) << resumed->refusal_status();
  ASSERT_TRUE(resumed->send_binary("Eva\r"));
  ASSERT_TRUE(resumed->wait_for_row(6, "         Otazka      : 1 z 2")) << resumed->screen().screen_text();
  auto by_cookie = quiz(pupil);
  ASSERT_TRUE(by_cookie->opened()) << by_cookie->refusal_status();
  ASSERT_TRUE(by_cookie->wait_for([&] { return !by_cookie->token().empty(); }));
  EXPECT_EQ(by_cookie->token(), token);
  WebSocketClient::Options other;
  other.target = "/ws/chartable?code=" + kClassCode;
  EXPECT_TRUE(WebSocketClient(server_->port(), other).opened()) << "other programs are not held";

  EXPECT_EQ(request("POST", "/ucitel/test/open", {cookie}).body, "Test je otvorený.\n");
  EXPECT_EQ(test_state(), "open");
  auto next = quiz();
  ASSERT_TRUE(next->opened()) << next->refusal_status();
  ASSERT_TRUE(next->wait_for_row(7, kMenu));

  EXPECT_EQ(request("POST", "/ucitel/end-lesson", {cookie}).status, 200);
  ASSERT_TRUE(next->wait_closed());
  EXPECT_EQ(test_state(), "closed");
  EXPECT_EQ(request("GET", "/ws/quiz?code=" + kClassCode).status, 409);
}

TEST_F(JoinTest, StartedWithTheTestClosedNoQuizStartsUntilItIsOpened) {
  start({"--test-closed"});
  EXPECT_EQ(test_state(), "not_opened");
  const HttpAnswer page = request("GET", "/ucitel/join", {kBearer});
  EXPECT_NE(page.body.find("Test ešte nie je otvorený."), std::string::npos) << page.body;
  const HttpAnswer refused = request("GET", "/ws/quiz?code=" + kClassCode);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body,
            "Test ešte nie je otvorený. Počkajte, kým ho učiteľ otvorí, a potom obnovte stránku.\n");
  // Closing what was never opened changes nothing; so does a lesson's end.
  EXPECT_EQ(request("POST", "/ucitel/test/close", {kBearer}).status, 200);
  EXPECT_EQ(request("POST", "/ucitel/end-lesson", {kBearer}).status, 200);
  EXPECT_EQ(test_state(), "not_opened");
  EXPECT_EQ(request("POST", "/ucitel/test/open", {kBearer}).status, 200);
  EXPECT_TRUE(quiz()->opened());
}

// Retakes and the pupils' results, switched during the lesson: each change
// counts for the next quiz.
TEST_F(JoinTest, TheSwitchesCountForTheNextQuiz) {
  pty_test::write_file(class_dir_ / "ziaci.txt", "1 Jana\n");
  pty_test::write_file(class_dir_ / "1.tes", "Jana\n1 2\n2 dunaj\n7\n");
  start();
  const std::string pupil = pupil_cookie();
  auto first = quiz(pupil);
  ASSERT_TRUE(first->wait_for_row(7, kMenu));
  ASSERT_TRUE(first->send_binary("1Eva\rbdunaj\r\r"));
  ASSERT_TRUE(first->wait_closed());
  EXPECT_EQ(first->close_reason(), "exit 0") << "an exam: one test, then the end";
  EXPECT_EQ(quiz(pupil)->refusal_status(), 409) << "one attempt";

  EXPECT_EQ(request("POST", "/ucitel/retakes/on", {kBearer}).status, 200);
  EXPECT_EQ(request("POST", "/ucitel/pupils-see-results/on", {kBearer}).status, 200);
  EXPECT_NE(request("GET", "/ucitel/lesson.json", {kBearer})
                .body.find("\"retakes\":true,\"pupils_see_results\":true"),
            std::string::npos);
  auto again = quiz(pupil);
  ASSERT_TRUE(again->opened()) << again->refusal_status();
  ASSERT_TRUE(again->wait_for_row(7, kMenu));
  ASSERT_TRUE(again->send_binary("2"));
  ASSERT_TRUE(again->wait_for([&] {
    return again->screen().screen_text().find("Jana") != std::string::npos;
  })) << again->screen().screen_text();

  EXPECT_EQ(request("POST", "/ucitel/retakes/off", {kBearer}).status, 200);
  EXPECT_EQ(request("POST", "/ucitel/pupils-see-results/off", {kBearer}).status, 200);
  EXPECT_EQ(request("GET", "/ws/quiz?code=" + kClassCode, {"Cookie: " + pupil}).status, 409);
  auto exam = quiz();
  ASSERT_TRUE(exam->wait_for_row(7, kMenu));
  ASSERT_TRUE(exam->send_binary("2"));
  ASSERT_TRUE(exam->wait_for_row(11, "         Vysledky ziakov ukazuje ucitel."))
      << exam->screen().screen_text();
  for (const char* said : {"allowed retakes", "let the pupils see the results", "stopped retakes",
                           "hid the results from the pupils"}) {
    EXPECT_TRUE(server_->wait_log(said)) << said;
  }
}

// Who may switch and look: the login's cookie and a script's code, not
// without them, and never a post from another site's page. A refused
// switch changes nothing.
TEST_F(JoinTest, TheNewAddressesAreTheTeachersOnly) {
  start();
  const std::string cookie = log_in();
  const std::string foreign = "Origin: http://evil.example";
  const std::string own = "Origin: http://" + host();
  const struct {
    const char* method;
    const char* target;
  } addresses[] = {
      {"GET", "/ucitel/join"},
      {"GET", "/ucitel/lesson.json"},
      {"POST", "/ucitel/test/open"},
      {"POST", "/ucitel/test/close"},
      {"POST", "/ucitel/retakes/off"},
      {"POST", "/ucitel/retakes/on"},
      {"POST", "/ucitel/pupils-see-results/off"},
      {"POST", "/ucitel/pupils-see-results/on"},
  };
  const std::string start_state = "{\"test\":\"open\",\"retakes\":false,\"pupils_see_results\":false";
  const struct {
    const char* name;
    std::vector<std::string> headers;
    int get, post;
  } cases[] = {
      {"nothing", {}, 403, 403},
      {"the pupils' code", {"Authorization: Bearer " + kClassCode}, 403, 403},
      {"the login", {cookie}, 200, 200},
      {"the login from its own page", {cookie, own}, 200, 200},
      {"the login from another site", {cookie, foreign}, 200, 403},
      {"the code", {kBearer}, 200, 200},
      {"the code from another site", {kBearer, foreign}, 200, 403},
  };
  for (const auto& c : cases) {
    for (const char* reset : {"/ucitel/test/open", "/ucitel/retakes/off", "/ucitel/pupils-see-results/off"}) {
      ASSERT_EQ(request("POST", reset, {kBearer}).status, 200);
    }
    for (const auto& a : addresses) {
      const bool post = a.method[0] == 'P';
      const HttpAnswer answer = request(a.method, a.target, c.headers);
      EXPECT_EQ(answer.status, post ? c.post : c.get) << c.name << ": " << a.method << " " << a.target;
    }
    // Each last switch closes or turns on: a refused one has changed nothing.
    const std::string now = request("GET", "/ucitel/lesson.json", {kBearer}).body;
    EXPECT_EQ(now.rfind(start_state, 0) == 0, c.post != 200) << c.name << ": " << now;
  }
  EXPECT_EQ(request("GET", "/ucitel/test/open", {kBearer}).status, 404) << "a switch is a post";
  EXPECT_EQ(request("POST", "/ucitel/join", {kBearer}).status, 405);
}

}  // namespace
