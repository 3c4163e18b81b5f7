// pcweb end to end over real sockets on the loopback: the programs through
// the WebSocket (a whole quiz, minefield's mouse, resize, hang-ups and the
// end), its access rules, and bad input from clients.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pcweb/tests/pcweb_process.h"
#include "pcweb/tests/quiz_test_file.h"
#include "pcweb/tests/web_socket_client.h"
#include "testing/files.h"

namespace {

namespace fs = std::filesystem;
using pcweb_test::http_get;
using pcweb_test::PcwebProcess;
using pcweb_test::WebSocketClient;
using namespace std::chrono_literals;

// The left margin belongs to these texts: rows are compared with their leading spaces.
const std::string kPrompt = "         Stlac klaves <ENTER> pre pokracovanie.";
const std::string kMenu = "         1. Spusti test";

// Gives each test its own class directory, holding the two-question test, and its own TMPDIR, so
// that a check for leftover files sees just what this server made. A test calls start before open,
// because open takes the port from the running server.
class PcwebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    class_dir_ = pty_test::make_temp_dir("pcweb_class");
    tmp_ = pty_test::make_temp_dir("pcweb_tmp");
    pty_test::write_file(class_dir_ / "kvizuj.cfg", pcweb_test::kQuizTest);
  }
  void TearDown() override {
    // The server goes before its directories, so that it is not still writing into them while they
    // are removed.
    server_.reset();
    fs::remove_all(class_dir_);
    fs::remove_all(tmp_);
  }

  // Every test's sockets come from 127.0.0.1, and a socket closed leaves
  // its session waiting to be resumed: the cap per address is the test's
  // own business only where it says so.
  PcwebProcess& start(std::vector<std::string> args = {}) {
    args.insert(args.end(), {"--class-dir", class_dir_.string()});
    // The search compares whole arguments, so a test that sets its own cap must pass the option
    // and the number as two words. Written with "=", it would not be found and the 100 would be
    // added after it.
    if (std::find(args.begin(), args.end(), "--max-sessions-per-address") == args.end())
      args.insert(args.end(), {"--max-sessions-per-address", "100"});
    server_ = std::make_unique<PcwebProcess>(args, std::vector<std::string>{"TMPDIR=" + tmp_.string()});
    return *server_;
  }
  std::unique_ptr<WebSocketClient> open(const std::string& target, WebSocketClient::Options o = {}) {
    o.target = target;
    // minefield wants at least 80 x 50 characters, so its window gets 50 rows here whatever the
    // caller put into the options.
    if (target.find("minefield") != std::string::npos) o.rows = 50;
    return std::make_unique<WebSocketClient>(server_->port(), o);
  }
  std::string get(const std::string& name) const { return pty_test::read_file(class_dir_ / name); }

  // From the quiz's menu through the name to the first question.
  static void begin_test(WebSocketClient& c, const std::string& typed_name) {
    // Each key is sent after the screen that asks for it has appeared. A failed ASSERT leaves just
    // this helper, not the calling test. The last wait is for "1 z 2", so the helper suits the
    // two-question test alone.
    ASSERT_TRUE(c.wait_for_row(7, kMenu)) << c.screen().screen_text();
    ASSERT_TRUE(c.send_binary("1"));
    // Column 10, row 6, 18 characters, which is the length of the prompt with its final space.
    ASSERT_TRUE(c.wait_for([&] { return c.screen().text_at(10, 6, 18) == "Zadaj svoje meno: "; }))
        << c.screen().screen_text();
    ASSERT_TRUE(c.send_binary(typed_name + "\r"));
    ASSERT_TRUE(c.wait_for_row(6, "         Otazka      : 1 z 2")) << c.screen().screen_text();
  }

  fs::path class_dir_, tmp_;
  std::unique_ptr<PcwebProcess> server_;
};

TEST_F(PcwebTest, AWholeQuizThroughTheSocket) {
  auto& server = start();
  auto c = open("/ws/quiz");
  ASSERT_TRUE(c->opened()) << c->refusal_status();
  // A name with accents, typed as a browser sends it: UTF-8.
  begin_test(*c, "J\u00e1n Kov\u00e1\u010d");
  // The length counts characters, not UTF-8 bytes: 14 for the label and 9 for the name make 23.
  EXPECT_EQ(c->screen().text_at(10, 8, 23), "Meno ziaka  : J\u00e1n Kov\u00e1\u010d");
  EXPECT_EQ(c->screen().row_text(13), "          a) Ko\u0161ice");
  // The key b picks the second choice, which the sheet records as "1 2": question 1, answer 2.
  ASSERT_TRUE(c->send_binary("b"));
  ASSERT_TRUE(c->wait_for_row(6, "         Otazka      : 2 z 2")) << c->screen().screen_text();
  // Typed in pieces, Backspace included, as keys come.
  for (const char* key : {"dun", "x", "\x7f", "aj", "\r"}) ASSERT_TRUE(c->send_binary(key));
  // The x is taken back by the Backspace after it, so the pieces add up to "dunaj".
  ASSERT_TRUE(c->wait_for_row(22, kPrompt)) << c->screen().screen_text();
  EXPECT_EQ(c->screen().row_text(7), "         Pocet bodov : 7 z 7");
  EXPECT_EQ(c->screen().row_text(9), "         Znamka      : 1");
  // The register and the sheet in CP852, byte for byte: á is 0xA0, č 0x9F.
  EXPECT_EQ(get("ziaci.txt"), "1 J\xa0n Kov\xa0\x9f\n");
  // The sheet holds the name, a line with number and answer for each question, and last the
  // points. That last line is written when the test is finished; the sheets of broken-off tests
  // below end without it.
  EXPECT_EQ(get("1.tes"), "J\xa0n Kov\xa0\x9f\n1 2\n2 dunaj\n7\n");

  // An exam: the result's key ends the quiz.
  ASSERT_TRUE(c->send_binary("\r"));
  ASSERT_TRUE(c->wait_closed());
  // 1000 is the protocol's normal closure; the program's exit status travels in the reason.
  EXPECT_EQ(c->close_code(), 1000);
  EXPECT_EQ(c->close_reason(), "exit 0");
  EXPECT_TRUE(c->session_came_first());
  EXPECT_EQ(c->text_messages().size(), 1u) << "output comes as binary messages";
  // The log is waited for, not read at once, because its end line need not be there yet when the
  // client sees the close. The two checks after it can then read the log directly.
  ASSERT_TRUE(server.wait_log(" exit 0 "));
  EXPECT_NE(server.log().find("quiz 127.0.0.1:"), std::string::npos) << server.log();
  EXPECT_NE(server.log().find("(program ended)"), std::string::npos) << server.log();
}

TEST_F(PcwebTest, MinefieldTakesMouseReportsThroughTheSocket) {
  start();
  auto c = open("/ws/minefield");
  ASSERT_TRUE(c->opened());
  ASSERT_TRUE(c->wait_for([&] { return c->screen().text_at(68, 6, 12) == "Oznacene:  0"; }))
      << c->screen().screen_text();
  EXPECT_EQ(c->screen().mouse_mode(), 2) << "button-event tracking, as xterm.js reports it";
  // The three cells from column 5 in row 3. The report sent next reads button 2, column 6, row 3,
  // so it falls on the middle one; a final M is the press and m the release.
  EXPECT_EQ(c->screen().text_at(5, 3, 3), "\u2591\u2592\u2591");
  // A right click (SGR press and release) on square (1, 1) marks it.
  ASSERT_TRUE(c->send_binary("\x1b[<2;6;3M\x1b[<2;6;3m"));
  ASSERT_TRUE(c->wait_for([&] { return c->screen().text_at(68, 6, 12) == "Oznacene:  1"; }))
      << c->screen().screen_text();
  EXPECT_EQ(c->screen().text_at(5, 3, 3), "\u2591\u2591\u2592");
  // The game has to be ended in two steps: Esc leads to the closing screen, and the key after it
  // lets the program exit.
  ASSERT_TRUE(c->send_binary("\x1b"));  // Esc gives up; any key ends
  ASSERT_TRUE(
      c->wait_for([&] { return c->screen().screen_text().find("TRAFIL SI MINU") != std::string::npos; }));
  ASSERT_TRUE(c->send_binary("x"));
  ASSERT_TRUE(c->wait_closed());
  EXPECT_EQ(c->close_reason(), "exit 0");
}

TEST_F(PcwebTest, AResizeReachesTheProgram) {
  start();
  WebSocketClient::Options o;
  o.rows = 30;
  auto c = open("/ws/minefield", o);
  ASSERT_TRUE(c->opened());
  // Window sizes travel as text messages and keys as binary ones, so this line cannot be taken for
  // typing.
  ASSERT_TRUE(c->send_text("resize 80 30"));
  const std::string small = "Okno je prilis male: treba aspon 80 x 50 znakov, teraz je 80 x 30.";
  ASSERT_TRUE(c->wait_for([&] { return c->screen().screen_text().find(small) != std::string::npos; }))
      << c->screen().screen_text();
  // Malformed or too large: nothing changes, and nothing is typed either.
  for (const char* bad : {"resize 80", "resize x 50", "resize 0 50", "resize 80 9999", "resize -80 50"}) {
    ASSERT_TRUE(c->send_text(bad));
  }
  // A good resize after the bad ones proves two things at once: the socket still listens, and the
  // field comes back with nothing marked, so none of the bad messages reached the game as keys.
  ASSERT_TRUE(c->send_text("resize 80 50"));
  ASSERT_TRUE(c->wait_for([&] { return c->screen().text_at(68, 6, 12) == "Oznacene:  0"; }))
      << c->screen().screen_text();
  c->close();
}

TEST_F(PcwebTest, WithoutResumeAClosedOrLostSocketHangsUpAndTheAnswersStay) {
  // Zero minutes turns resuming off: a lost socket ends its program at once instead of leaving it
  // waiting.
  auto& server = start({"--resume-minutes", "0"});
  const struct {
    const char* how;
    bool drop;
  } cases[] = {{"browser closed", false}, {"connection lost", true}};
  // Both passes share one class directory, so the second pupil is numbered 2 and the sheet's name
  // follows the count.
  int pupil = 0;
  for (const auto& k : cases) {
    ++pupil;
    auto c = open("/ws/quiz");
    ASSERT_TRUE(c->opened());
    begin_test(*c, "Eva");
    ASSERT_TRUE(c->send_binary("b"));
    ASSERT_TRUE(c->wait_for_row(6, "         Otazka      : 2 z 2"));
    if (k.drop) {
      c->drop();
    } else {
      c->close();
    }
    ASSERT_TRUE(server.wait_log(std::string("(") + k.how + ")")) << server.log();
    // One answer and no line of points: each answer is written when it is given, not at the end of
    // the test.
    EXPECT_EQ(get(std::to_string(pupil) + ".tes"), "Eva\n1 2\n") << k.how;
  }
  EXPECT_EQ(get("ziaci.txt"), "1 Eva\n2 Eva\n");
  // The quiz processes themselves must be gone, not just their sockets.
  EXPECT_TRUE(server.children().empty());
}

TEST_F(PcwebTest, EachOtherProgramRunsInAFreshDirectoryRemovedAtTheEnd) {
  auto& server = start();
  auto a = open("/ws/sortbench");
  auto b = open("/ws/sortbench");
  ASSERT_TRUE(a->opened() && b->opened());
  // Both programs must have drawn their screens before the process list is read; otherwise a child
  // might be missing from it or not yet be in its own directory.
  for (auto* c : {a.get(), b.get()}) {
    ASSERT_TRUE(c->wait_for([&] { return c->screen().screen_text().find("TRMAX") != std::string::npos; }));
  }
  std::vector<fs::path> dirs;
  // The cwd link in /proc exists while the process runs, so the directories are noted before the
  // programs are ended.
  for (const pid_t pid : server.children())
    dirs.push_back(fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd"));
  ASSERT_EQ(dirs.size(), 2u);
  EXPECT_NE(dirs[0], dirs[1]);
  for (const auto& d : dirs) EXPECT_EQ(d.parent_path(), tmp_) << d;
  for (auto* c : {a.get(), b.get()}) {
    ASSERT_TRUE(c->send_binary("\x1b"));
    ASSERT_TRUE(c->wait_closed());
    EXPECT_EQ(c->close_reason(), "exit 0");
  }
  // Waits for both end lines before looking into TMPDIR, since the close reaches the client
  // without telling whether the directory is already removed.
  ASSERT_TRUE(server.wait_log(" exit 0 ", 2));
  EXPECT_TRUE(fs::is_empty(tmp_)) << "both directories removed";
  EXPECT_FALSE(fs::exists(class_dir_ / "cisla.txt"));
}

TEST_F(PcwebTest, AnIdleSessionIsHungUp) {
  // 0.01 minutes is 0.6 seconds; the 20 seconds below leave room for a slow machine.
  auto& server = start({"--idle-minutes", "0.01"});
  auto c = open("/ws/quiz");
  ASSERT_TRUE(c->opened());
  ASSERT_TRUE(c->wait_closed(20s));
  // Codes from 4000 to 4999 are left to applications by the WebSocket standard; this one lets the
  // page tell an idle end from others.
  EXPECT_EQ(c->close_code(), 4002);
  EXPECT_EQ(c->close_reason(), "idle");
  EXPECT_TRUE(server.wait_log("(idle)")) << server.log();
}

TEST_F(PcwebTest, SigtermEndsEverySessionAndKeepsTheAnswers) {
  auto& server = start();
  auto quiz = open("/ws/quiz");
  auto table = open("/ws/chartable");
  ASSERT_TRUE(quiz->opened() && table->opened());
  begin_test(*quiz, "Eva");
  // One answer is given before the signal, so that there is something on the disk to lose.
  ASSERT_TRUE(quiz->send_binary("c"));
  ASSERT_TRUE(quiz->wait_for_row(6, "         Otazka      : 2 z 2"));
  server.signal(SIGTERM);
  for (auto* c : {quiz.get(), table.get()}) {
    ASSERT_TRUE(c->wait_closed());
    // 1001 means that the endpoint is going away. The reason separates a server's stop from a
    // program that ended by itself.
    EXPECT_EQ(c->close_code(), 1001);
    EXPECT_EQ(c->close_reason(), "shutdown");
  }
  // The exit is awaited before the sheet and the log are read, so both are final by then.
  EXPECT_EQ(server.wait_exit(), 0) << server.log();
  EXPECT_EQ(get("1.tes"), "Eva\n1 3\n");
  EXPECT_EQ(pcweb_test::occurrences(server.log(), "(server stopped)"), 2) << server.log();
}

// --- Access ---

TEST_F(PcwebTest, PagesListTheProgramsAndCarryTheTerminal) {
  auto& server = start();
  const auto list = http_get(server.port(), "/");
  EXPECT_EQ(list.status, 200);
  for (const char* name : {"/quiz", "/minefield", "/sortbench", "/plantlife", "/chartable"}) {
    EXPECT_NE(list.body.find(std::string("href=\"") + name + "\""), std::string::npos) << name;
  }
  EXPECT_NE(list.body.find("lang=\"sk\""), std::string::npos);
  const auto page = http_get(server.port(), "/minefield");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("data-rows=\"50\""), std::string::npos);
  // On the loopback no class code is needed, and the page is told so with a 0; a server with a
  // code writes 1 here.
  EXPECT_NE(page.body.find("data-code=\"0\""), std::string::npos);
  EXPECT_NE(page.head.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
  for (const char* file : {"/xterm.js", "/xterm.css", "/addon-webgl.js", "/pcweb.js", "/pcweb.css"}) {
    const auto a = http_get(server.port(), file);
    EXPECT_EQ(a.status, 200) << file;
    EXPECT_GT(a.body.size(), 100u) << file;
  }
  // Only the five programs, and no file by its name.
  for (const char* path : {"/sh", "/bash", "/ws/sh", "/ws/../../bin/sh", "/ws/quiz/x", "/../etc/passwd",
                           "/xterm.js.map", "/web/pcweb.js", "/ws/", "/ws/%71uiz"}) {
    // %71 is the letter q. An escaped name is not decoded into a program's name, so this path gets
    // 404 like the unknown ones.
    EXPECT_EQ(http_get(server.port(), path).status, 404) << path;
  }
  // The same refusal must come for a real WebSocket request, not just for a plain GET.
  auto c = open("/ws/bash");
  EXPECT_FALSE(c->opened());
  EXPECT_EQ(c->refusal_status(), 404);
}

TEST_F(PcwebTest, AClassCodeIsAskedForAndComparedWithTheOneGiven) {
  // With no resuming, the two accepted sessions end as soon as their sockets go, and that writes
  // the two log lines awaited at the end of the test.
  auto& server = start({"--code", "4711-x", "--resume-minutes", "0"});
  EXPECT_NE(http_get(server.port(), "/quiz").body.find("data-code=\"1\""), std::string::npos);
  const struct {
    const char* target;
    int status;
  } cases[] = {
      {"/ws/quiz", 403},
      {"/ws/quiz?code=", 403},
      {"/ws/quiz?code=4711", 403},
      {"/ws/quiz?code=4711-x2", 403},
      {"/ws/quiz?code=4711-X", 403},
      {"/ws/quiz?cod=4711-x", 403},
      {"/ws/quiz?code=4711-x", 0},
      {"/ws/quiz?x=1&code=4711%2Dx", 0},
  };
  // Status 0 in the table stands for an opened socket. The last case shows that the code is found
  // behind another parameter and that %2D is decoded to "-" before the comparison, which does tell
  // upper from lower case.
  for (const auto& k : cases) {
    auto c = open(k.target);
    EXPECT_EQ(c->opened(), k.status == 0) << k.target;
    EXPECT_EQ(c->refusal_status(), k.status) << k.target;
    if (k.status == 403) {
      EXPECT_EQ(c->refusal_body(), "Nesprávny kód triedy.\n");
    }
  }
  // The page asks the same address first, without the upgrade.
  EXPECT_EQ(http_get(server.port(), "/ws/quiz?code=4711-x").status, 426);
  // The seventh refusal from this address. Ten wrong codes block an address, as the next test
  // shows, so there is little room for more wrong cases before 403 turns into 429.
  EXPECT_EQ(http_get(server.port(), "/ws/quiz?code=4711").status, 403);
  // The code never reaches the log.
  ASSERT_TRUE(server.wait_log("quiz 127.0.0.1:", 2)) << server.log();
  EXPECT_EQ(server.log().find("4711"), std::string::npos) << server.log();
}

TEST_F(PcwebTest, TooManyWrongCodesTurnAPeerAwayForAWhile) {
  auto& server = start({"--code", "123456"});
  // 403 is a wrong code, 426 a right one asked without the upgrade. The right code after nine
  // wrong ones does not set the count back to zero: the single wrong one after it is the tenth and
  // blocks.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(http_get(server.port(), "/ws/quiz?code=000000").status, 403) << i;
  EXPECT_EQ(http_get(server.port(), "/ws/quiz?code=123456").status, 426) << "nine wrong: still let in";
  EXPECT_EQ(http_get(server.port(), "/ws/quiz?code=000001").status, 403);
  // The tenth wrong code blocks: now even the right one is turned away.
  auto c = open("/ws/quiz?code=123456");
  // 429 in place of 403 shows that the block is checked even for the right code.
  EXPECT_EQ(c->refusal_status(), 429);
  EXPECT_EQ(http_get(server.port(), "/ws/quiz?code=123456").status, 429);
  EXPECT_TRUE(server.wait_log("too many wrong class codes from 127.0.0.1")) << server.log();
  // The warning names the address, but not the code.
  EXPECT_EQ(server.log().find("123456"), std::string::npos);
}

TEST_F(PcwebTest, AnAddressBeyondTheLoopbackGetsARandomCodePrintedOnce) {
  auto& server = start({"--listen", "0.0.0.0:0"});
  ASSERT_TRUE(server.wait_log("class code "));
  // 11 is the length of "class code " with its space, so the six digits start right there.
  const auto at = server.log().find("class code ") + 11;
  const std::string code = server.log().substr(at, 6);
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
  // The log is searched after the code was announced, so a second printing at the start would be
  // counted too.
  EXPECT_EQ(pcweb_test::occurrences(server.log(), code), 1);
  // Without the printed code the socket is refused, so the code is in force and not just shown.
  EXPECT_EQ(open("/ws/chartable")->refusal_status(), 403);
  auto c = open("/ws/chartable?code=" + code);
  ASSERT_TRUE(c->opened());
  c->close();
}

TEST_F(PcwebTest, ASocketFromAnotherOriginOrHostIsRefused) {
  auto& server = start();
  const std::string own = "127.0.0.1:" + std::to_string(server.port());
  const struct {
    std::optional<std::string> origin;
    std::string host;
    int status;
  } cases[] = {
      {"http://" + own, "", 0},
      {std::nullopt, "", 0},  // no browser: nothing to forge
      {"http://evil.example", "", 403},
      {"http://" + own + ".evil.example", "", 403},
      {"null", "", 403},
      // DNS rebinding: another site's name pointed at the loopback.
      {"http://evil.example:" + std::to_string(server.port()),
       "evil.example:" + std::to_string(server.port()), 403},
      {"http://localhost:" + std::to_string(server.port()), "localhost:" + std::to_string(server.port()), 0},
  };
  // The third and fourth cases differ on purpose: the fourth begins with the server's own origin,
  // so a comparison of the beginning alone would let it pass. "null" is what browsers send for a
  // page without an origin of its own. The last case passes because origin and host agree on
  // localhost.
  for (const auto& k : cases) {
    WebSocketClient::Options o;
    o.origin = k.origin;
    o.host = k.host;
    auto c = open("/ws/chartable", o);
    EXPECT_EQ(c->refusal_status(), k.status) << k.origin.value_or("(none)") << " " << k.host;
    if (c->opened()) c->close();
  }
  // Plain pages check the Host header as well, not just the sockets.
  EXPECT_EQ(http_get(server.port(), "/", {"Host: evil.example"}).status, 403);
}

TEST_F(PcwebTest, OneSessionMoreThanAllowedGets503) {
  auto& server = start({"--max-sessions", "2"});
  auto a = open("/ws/chartable");
  auto b = open("/ws/quiz");
  ASSERT_TRUE(a->opened() && b->opened());
  auto c = open("/ws/chartable");
  // The cap counts programs of all kinds together: a chartable and a quiz fill both places.
  EXPECT_EQ(c->refusal_status(), 503);
  EXPECT_EQ(c->refusal_body(),
            "Server je plný: beží už najviac programov naraz. Skúste to znova o chvíľu.\n");
  // A plain GET gets the same answer, so the page can learn the reason before it opens a socket.
  EXPECT_EQ(http_get(server.port(), "/ws/chartable").status, 503);
  ASSERT_TRUE(a->send_binary("\x1b"));
  ASSERT_TRUE(a->wait_closed());
  // The place is free when the session has ended on the server, which the log tells; the closed
  // socket alone would not prove it.
  ASSERT_TRUE(server.wait_log(" exit 0 "));
  auto d = open("/ws/chartable");
  EXPECT_TRUE(d->opened()) << "a place is free again";
}

// --- Bad input ---

// Another pupil's session goes on whatever one client does.
void expect_serves_others(PcwebProcess& server) {
  // A new client runs a whole chartable session from its first screen to its exit. It sends no
  // class code and needs a free place, so the calling test must start the server accordingly.
  WebSocketClient::Options o;
  o.target = "/ws/chartable";
  WebSocketClient c(server.port(), o);
  ASSERT_TRUE(c.opened());
  ASSERT_TRUE(c.wait_for([&] { return c.screen().screen_text().find("255 - ") != std::string::npos; }));
  ASSERT_TRUE(c.send_binary("\x1b"));
  ASSERT_TRUE(c.wait_closed());
  EXPECT_EQ(c.close_reason(), "exit 0");
}

TEST_F(PcwebTest, AMessageOver64KiBClosesTheSocketWith1009) {
  auto& server = start({"--resume-minutes", "0"});
  auto c = open("/ws/quiz");
  ASSERT_TRUE(c->opened());
  ASSERT_TRUE(c->wait_for_row(7, kMenu));
  EXPECT_TRUE(c->send_binary(std::string(64 * 1024, 'x'))) << "64 KiB is still taken";
  // One byte above the limit of 65536. The result is not checked, because the server may close the
  // socket while the client is still sending.
  c->send_binary(std::string(64 * 1024 + 1, 'x'));
  ASSERT_TRUE(c->wait_closed());
  // 1009 is the protocol's code for a message that is too big.
  EXPECT_EQ(c->close_code(), 1009);
  EXPECT_TRUE(server.wait_log("(message too big)")) << server.log();
  expect_serves_others(server);
}

TEST_F(PcwebTest, MalformedHttpIsAnsweredWith400) {
  auto& server = start();
  // The last case gives its length, 11, because its bytes include zeros, at which a plain string
  // literal would be cut short.
  const std::string requests[] = {
      "GARBAGE\r\n\r\n",
      "GET / HTTP/9.9\r\n\r\n",
      "GET /\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n",
      std::string("GET / HTTP/1.1\r\nHost\r\n\r\n"),
      std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(200, '\0'),
  };
  for (const auto& r : requests) {
    const auto answer = pcweb_test::http_exchange(server.port(), r);
    EXPECT_EQ(answer.status, 400) << r.substr(0, 40);
  }
  EXPECT_EQ(http_get(server.port(), "/", {"Content-Length: 100000"}).status, 400) << "no large bodies";
  // This request is well formed, so its refusal is about the method, 405, and not about the
  // syntax.
  EXPECT_EQ(pcweb_test::http_exchange(server.port(),
                                      "POST /ws/quiz HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                      "Content-Length: 0\r\n\r\n")
                .status,
            405);
  expect_serves_others(server);
}

TEST_F(PcwebTest, AClientThatNeverReadsHoldsABoundedBuffer) {
  auto& server = start({"--resume-minutes", "0"});
  WebSocketClient::Options o;
  // A client that does not read, with a small receive buffer, so that the kernel takes in less
  // output before the server feels it.
  o.reads = false;
  o.receive_buffer = 4096;
  auto rogue = open("/ws/plantlife", o);
  ASSERT_TRUE(rogue->opened());
  ASSERT_TRUE(rogue->send_binary("0\r"));  // no plants: every key then redraws the field
  // Measured after the program has started, so that the difference below holds the growth during
  // the flood and not the cost of the session itself.
  const long before = server.rss_kb();
  // Keys without end: the output backs up into the server, which stops
  // reading the program, which stops reading its keys, and then the server
  // stops reading the socket: a send is no longer taken.
  // Between them the kernel's socket buffers take some megabytes first.
  constexpr int kMost = 200000;  // 100 MB
  // Each message is 512 spaces, so the limit of 200000 is 102400000 bytes. A send that is not
  // taken within 2 seconds ends the loop, which is the outcome wanted.
  int sent = 0;
  while (sent < kMost && rogue->send_binary(std::string(512, ' '), 2s)) ++sent;
  EXPECT_LT(sent, kMost) << "the server stopped taking keys";
  const long after = server.rss_kb();
  // The bound is 16384 kB, 16 MB, far below what the client was ready to send.
  EXPECT_LT(after - before, 16 * 1024) << "kB grown: " << before << " -> " << after << " after " << sent;
  expect_serves_others(server);
  // Resuming is off, so the drop ends the session and its line appears in the log.
  rogue->drop();
  ASSERT_TRUE(server.wait_log("plantlife 127.0.0.1")) << server.log();
}

// --- Resuming ---

// Every cell (character and colours), the cursor and its visibility.
void expect_same_screen(const pty_test::VtScreen& want, const pty_test::VtScreen& got) {
  const auto [cols, rows] = want.size();
  // The sizes must agree before the loops, which use the wanted screen's size to address cells in
  // both.
  ASSERT_EQ(got.size(), want.size());
  int differ = 0;
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= cols; ++col) {
      const auto a = want.cell(col, row);
      const auto b = got.cell(col, row);
      const bool same = a.text == b.text && a.fg == b.fg && a.bg == b.bg && a.bold == b.bold &&
                        a.blink == b.blink && a.reverse == b.reverse;
      // Differences are all counted, but just the first five are printed: a screen shifted by one
      // row would otherwise report nearly every cell.
      if (!same && ++differ <= 5) {
        ADD_FAILURE() << "cell " << col << "," << row << ": \"" << a.text << "\" " << a.fg << "/" << a.bg
                      << " became \"" << b.text << "\" " << b.fg << "/" << b.bg;
      }
    }
  }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(got.cursor(), want.cursor());
  EXPECT_EQ(got.cursor_visible(), want.cursor_visible());
  // The mouse mode is not visible in the cells, yet a resumed program without it would get no
  // clicks.
  EXPECT_EQ(got.mouse_mode(), want.mouse_mode());
}

// The screen a socket shows, copied: the socket goes, the copy stays.
std::unique_ptr<pty_test::VtScreen> copy_of(const WebSocketClient& c) {
  // Rebuilds the screen by feeding all the received bytes to a new one of the same size. A change
  // of size is not among those bytes, so use this for a socket that was not resized.
  const auto [cols, rows] = c.screen().size();
  auto copy = std::make_unique<pty_test::VtScreen>(cols, rows);
  copy->feed(c.received());
  return copy;
}

TEST_F(PcwebTest, AQuizResumesWholeAfterALostOrClosedSocket) {
  auto& server = start();
  const struct {
    const char* how;
    bool drop;
  } cases[] = {{"connection lost", true}, {"browser closed", false}};
  int pupil = 0;
  for (const auto& k : cases) {
    ++pupil;
    // Replaces the fixture's two-question test before the quiz starts; this test goes on to a
    // third question.
    pty_test::write_file(class_dir_ / "kvizuj.cfg", pcweb_test::kQuizTest3);
    auto c = open("/ws/quiz");
    ASSERT_TRUE(c->opened());
    // The token comes in a message after the opening, so it has to be waited for.
    ASSERT_TRUE(c->wait_for([&] { return !c->token().empty(); }));
    EXPECT_TRUE(c->session_came_first());
    const std::string token = c->token();
    // Each character of this alphabet carries 6 bits: 22 give 132, while 21 would give just 126.
    EXPECT_GE(token.size(), 22u) << "128 bits at least";
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    ASSERT_TRUE(c->wait_for_row(7, kMenu));
    ASSERT_TRUE(c->send_binary("1"));
    ASSERT_TRUE(c->wait_for([&] { return c->screen().text_at(10, 6, 18) == "Zadaj svoje meno: "; }));
    ASSERT_TRUE(c->send_binary("Eva\r"));
    ASSERT_TRUE(c->wait_for_row(6, "         Otazka      : 1 z 3"));
    ASSERT_TRUE(c->send_binary("b"));
    ASSERT_TRUE(c->wait_for_row(6, "         Otazka      : 2 z 3"));
    ASSERT_TRUE(c->send_binary("Dunaj\r"));
    ASSERT_TRUE(c->wait_for_row(6, "         Otazka      : 3 z 3")) << c->screen().screen_text();
    // Row 6 alone could show the new question while the choices under it are still on their way,
    // and the copy would then differ from the later screen.
    ASSERT_TRUE(c->wait_for([&] { return c->screen().row_text(13) == "          a) modra"; }));
    const auto before = copy_of(*c);
    // Kept to show after the resume that the same process goes on and that none was started beside
    // it.
    const auto pids = server.children();
    ASSERT_EQ(pids.size(), 1u);
    if (k.drop) {
      c->drop();
    } else {
      c->close();
    }
    // The client object goes as well, so what is compared below can come from the new socket
    // alone.
    c.reset();
    auto again = open("/ws/quiz?resume=" + token);
    ASSERT_TRUE(again->opened()) << k.how << ": " << again->refusal_status();
    ASSERT_TRUE(again->wait_for([&] { return again->screen().row_text(13) == "          a) modra"; }))
        << again->screen().screen_text();
    EXPECT_TRUE(again->session_came_first());
    EXPECT_EQ(again->token(), token);
    // The program draws nothing by itself at this point, so the server must supply the whole
    // screen to the new socket.
    expect_same_screen(*before, again->screen());
    EXPECT_EQ(server.children(), pids) << "the same program";
    ASSERT_TRUE(again->send_binary("c"));
    ASSERT_TRUE(again->wait_for_row(22, kPrompt)) << again->screen().screen_text();
    ASSERT_TRUE(again->send_binary("\r"));
    ASSERT_TRUE(again->wait_closed());
    EXPECT_EQ(again->close_reason(), "exit 0");
    // The log runs on over both passes, so the second must wait for the second exit line, not be
    // content with the first.
    ASSERT_TRUE(server.wait_log(" exit 0 ", pupil)) << server.log();
    // Answers from before and after the resume stand in one sheet: b is 2, the typed word keeps
    // its capital, c is 3, and the points are 8.
    EXPECT_EQ(get(std::to_string(pupil) + ".tes"), "Eva\n1 2\n2 Dunaj\n3 3\n8\n") << k.how;
    EXPECT_EQ(server.log().find(token), std::string::npos) << "the token is never logged";
  }
  EXPECT_EQ(get("ziaci.txt"), "1 Eva\n2 Eva\n");
  // Four sockets were opened, two for each session, yet the log has two lines.
  EXPECT_EQ(pcweb_test::occurrences(server.log(), "quiz 127.0.0.1:"), 2) << "one line per session";
}

TEST_F(PcwebTest, ASecondSocketTakesTheSessionOver) {
  auto& server = start();
  auto first = open("/ws/quiz");
  ASSERT_TRUE(first->opened());
  begin_test(*first, "Eva");
  // The first socket is still open here, unlike in the test before: the newer one wins and the
  // older is closed.
  auto second = open("/ws/quiz?resume=" + first->token());
  ASSERT_TRUE(second->opened());
  ASSERT_TRUE(first->wait_closed());
  EXPECT_EQ(first->close_code(), 4001);
  EXPECT_EQ(first->close_reason(), "moved");
  ASSERT_TRUE(second->wait_for_row(6, "         Otazka      : 1 z 2")) << second->screen().screen_text();
  ASSERT_TRUE(second->send_binary("b"));
  ASSERT_TRUE(second->wait_for_row(6, "         Otazka      : 2 z 2"));
  // An end line is written when a session ends, so its absence shows that the move did not end the
  // program.
  EXPECT_EQ(server.log().find("quiz 127.0.0.1:"), std::string::npos) << "taken over, not ended";
  EXPECT_EQ(get("1.tes"), "Eva\n1 2\n");
}

TEST_F(PcwebTest, AnExpiredOrUnknownTokenGets410AndTheAnswersStay) {
  // A lost session waits 0.6 seconds, after which its token is worth nothing.
  auto& server = start({"--resume-minutes", "0.01"});
  auto c = open("/ws/quiz");
  ASSERT_TRUE(c->opened());
  begin_test(*c, "Eva");
  ASSERT_TRUE(c->send_binary("b"));
  ASSERT_TRUE(c->wait_for_row(6, "         Otazka      : 2 z 2"));
  const std::string token = c->token();
  c->drop();
  ASSERT_TRUE(server.wait_log("(connection lost, not resumed)")) << server.log();
  EXPECT_EQ(get("1.tes"), "Eva\n1 2\n");
  EXPECT_TRUE(server.children().empty());
  // An expired token, a made-up one, an empty one and one sent to another program all get the same
  // 410, so the answer does not tell which of these was the case.
  const std::vector<std::string> targets = {"/ws/quiz?resume=" + token, "/ws/quiz?resume=x",
                                            "/ws/quiz?resume=", "/ws/chartable?resume=" + token};
  for (const std::string& target : targets) {
    EXPECT_EQ(http_get(server.port(), target).status, 410) << target;
    EXPECT_EQ(open(target)->refusal_status(), 410) << target;
  }
  // A live token opens only its own program.
  auto live = open("/ws/quiz");
  ASSERT_TRUE(live->wait_for([&] { return !live->token().empty(); }));
  // The wait for a resume does not run while the socket is open, so this token is good for its own
  // program: 426 on the next line, against 410 here.
  EXPECT_EQ(http_get(server.port(), "/ws/chartable?resume=" + live->token()).status, 410);
  EXPECT_EQ(http_get(server.port(), "/ws/quiz?resume=" + live->token()).status, 426);
}

TEST_F(PcwebTest, MinefieldsMouseWorksAfterAResume) {
  start();
  auto c = open("/ws/minefield");
  ASSERT_TRUE(c->opened());
  ASSERT_TRUE(c->wait_for([&] { return c->screen().text_at(68, 6, 12) == "Oznacene:  0"; }));
  const std::string token = c->token();
  c->drop();
  auto again = open("/ws/minefield?resume=" + token);
  ASSERT_TRUE(again->opened());
  ASSERT_TRUE(again->wait_for([&] { return again->screen().text_at(68, 6, 12) == "Oznacene:  0"; }));
  // The new terminal knows nothing of the modes set on the old one, so the server has to turn
  // mouse tracking and the SGR form on again.
  EXPECT_EQ(again->screen().mouse_mode(), 2);
  EXPECT_NE(again->received().find("\x1b[?1006h"), std::string::npos) << "SGR reports";
  // The same click as in the first minefield test, now through the resumed socket.
  ASSERT_TRUE(again->send_binary("\x1b[<2;6;3M\x1b[<2;6;3m"));
  ASSERT_TRUE(again->wait_for([&] { return again->screen().text_at(68, 6, 12) == "Oznacene:  1"; }))
      << again->screen().screen_text();
}

TEST_F(PcwebTest, OneAddressHasItsCapAndDetachedSessionsHoldTheirPlaces) {
  auto& server = start({"--max-sessions-per-address", "2"});
  auto a = open("/ws/chartable");
  auto b = open("/ws/chartable");
  ASSERT_TRUE(a->opened() && b->opened());
  ASSERT_TRUE(a->wait_for([&] { return !a->token().empty(); }));
  const std::string token = a->token();
  // The dropped session goes on waiting with its program, so together with the second one it still
  // fills the cap of 2.
  a->drop();
  auto c = open("/ws/chartable");
  EXPECT_EQ(c->refusal_status(), 503);
  EXPECT_EQ(c->refusal_body(),
            "Z tohto počítača beží už najviac programov naraz. Zatvorte iný program a skúste to znova.\n");
  EXPECT_EQ(http_get(server.port(), "/ws/chartable").status, 503);
  WebSocketClient::Options elsewhere;
  // Another loopback address stands in for a second computer; the cap is counted by the address a
  // socket comes from.
  elsewhere.source = "127.0.0.2";
  EXPECT_TRUE(open("/ws/chartable", elsewhere)->opened()) << "another computer";
  // The address is at its cap, and a new program was just refused, but a resumed one already has
  // its place.
  EXPECT_TRUE(open("/ws/chartable?resume=" + token)->opened()) << "a resume takes no new place";
}

// --- The quiz's results ---

class PcwebResultsTest : public PcwebTest {
 protected:
  void SetUp() override {
    // The base goes first, as it makes the class directory that these files are written into.
    PcwebTest::SetUp();
    // A classmate's whole sheet, and the pupil's own unfinished one.
    pty_test::write_file(class_dir_ / "ziaci.txt", "1 Jana\n2 Eva\n");
    pty_test::write_file(class_dir_ / "1.tes", "Jana\n1 2\n2 dunaj\n7\n");
    // No line of points, so this test counts as unfinished. With two pupils in the register, the
    // next one gets number 3.
    pty_test::write_file(class_dir_ / "2.tes", "Eva\n1 2\n");
  }
};

// The quiz runs as an exam: the results stay closed whatever the keys, and
// a test ends the quiz. Each input once got a "2" past a block that read
// the screen: Alt+1 then 2; an X10 mouse report holding a "1", then 2; a
// resize then 2; the last answer with Enter and "x2" in one message.
TEST_F(PcwebResultsTest, NoKeysOpenTheResultsToAPupil) {
  auto& server = start();
  auto c = open("/ws/quiz");
  ASSERT_TRUE(c->opened());
  ASSERT_TRUE(c->wait_for_row(7, kMenu));
  // The two literals must stay apart: in one, the 1 would be read as a further hex digit of the
  // escape and Esc would not be sent.
  ASSERT_TRUE(
      c->send_binary("\x1b"
                     "1"));
  ASSERT_TRUE(c->send_binary("2"));
  ASSERT_TRUE(c->wait_for_row(11, "         Vysledky ziakov ukazuje ucitel.")) << c->screen().screen_text();
  // An X10 report is the prefix and three bytes, here a space, "1" and "!"; the 2 behind them is
  // an ordinary key. Taking the "1" as a key would start a test.
  ASSERT_TRUE(c->send_binary("\x1b[M 1!2"));
  // The window is made too narrow, the key sent, and the size put back, so that a key typed at an
  // odd size is tried too.
  ASSERT_TRUE(c->send_text("resize 15 25"));
  ASSERT_TRUE(c->send_binary("2"));
  ASSERT_TRUE(c->send_text("resize 80 25"));
  ASSERT_TRUE(c->send_binary("22x2"));
  begin_test(*c, "Eva 2");
  ASSERT_TRUE(c->send_binary("b"));
  ASSERT_TRUE(c->wait_for_row(6, "         Otazka      : 2 z 2"));
  // One message holds the answer "2", its Enter, the x that leaves the result and ends the quiz,
  // and a last 2 that must find no menu to act on.
  ASSERT_TRUE(c->send_binary("2\rx2"));
  ASSERT_TRUE(c->wait_closed());
  EXPECT_EQ(c->close_reason(), "exit 0") << "the test's key ends the quiz";
  // The first answer earned 3 points; the second, "2" instead of the river, earned none.
  EXPECT_EQ(get("3.tes"), "Eva 2\n1 2\n2 2\n3\n");
  EXPECT_EQ(get("ziaci.txt"), "1 Jana\n2 Eva\n3 Eva 2\n");
  // All the bytes received are searched, not the final screen, so a name or a right answer shown
  // for a moment would be found as well.
  for (const char* shown : {"Jana", "Spravne", "Dunaj", "dunaj"}) {
    EXPECT_EQ(c->received().find(shown), std::string::npos) << shown;
  }
  EXPECT_TRUE(server.wait_log(" exit 0 ")) << server.log();
  EXPECT_TRUE(server.wait_log("pupil 3 Eva 2")) << "the log's end line names the pupil\n" << server.log();
}

// One attempt: a paste of a whole class's worth of keys makes one test;
// the browser that has finished starts no other, unless retakes are
// allowed; a browser that has lost its token comes back to its test.
TEST_F(PcwebResultsTest, ABrowserTakesTheTestOnce) {
  for (const bool retakes : {false, true}) {
    // Both passes use one class directory, so the register and the sheets of the first must be
    // undone before the second.
    pty_test::write_file(class_dir_ / "ziaci.txt", "1 Jana\n2 Eva\n");
    for (const char* sheet : {"3.tes", "4.tes"}) fs::remove(class_dir_ / sheet);
    start(retakes ? std::vector<std::string>{"--retakes"} : std::vector<std::string>{});
    const auto page = http_get(server_->port(), "/quiz");
    ASSERT_EQ(page.status, 200);
    const auto at = page.head.find("Set-Cookie: pcweb_ziak=");
    ASSERT_NE(at, std::string::npos) << page.head;
    // 12 is the length of "Set-Cookie: ". The cut runs from there to the first semicolon and keeps
    // name and value, without the attributes, in the form a browser sends back.
    const std::string cookie = page.head.substr(at + 12, page.head.find(';', at) - at - 12);
    EXPECT_NE(page.head.find("HttpOnly; SameSite=Strict", at), std::string::npos) << page.head;
    WebSocketClient::Options o;
    o.cookie = cookie;

    auto first = open("/ws/quiz", o);
    ASSERT_TRUE(first->opened());
    ASSERT_TRUE(first->wait_for_row(7, kMenu));
    // A lost token: the same browser is shown its test, not a new one.
    auto again = open("/ws/quiz", o);
    ASSERT_TRUE(again->opened());
    ASSERT_TRUE(again->wait_for_row(7, kMenu));
    // The second socket brought the cookie and no token; an equal token shows that it was given
    // the running session.
    EXPECT_EQ(again->token(), first->token());
    ASSERT_TRUE(first->wait_closed());
    EXPECT_EQ(first->close_code(), 4001) << "taken over";

    std::string paste;
    // Each round is a whole test in keys: 1 for the menu, a name, Enter, b, "dunaj", Enter, and
    // Enter on the result. The paste stays under the 64 KiB that one message may hold.
    for (int i = 0; paste.size() < 24000; ++i) paste += "1Ziak " + std::to_string(i) + "\rbdunaj\r\r";
    ASSERT_TRUE(again->send_binary(paste));
    ASSERT_TRUE(again->wait_closed());
    EXPECT_EQ(again->close_reason(), "exit 0");
    // Just the first name is in the register: the quiz ended after one test and the remaining
    // rounds were not played.
    EXPECT_EQ(get("ziaci.txt"), "1 Jana\n2 Eva\n3 Ziak 0\n") << "one test a run";

    // A plain request asks whether this browser may start, without starting anything: 426 stands
    // for yes, 409 for a test already handed in.
    const auto refused = http_get(server_->port(), "/ws/quiz", {"Cookie: " + cookie});
    auto next = open("/ws/quiz", o);
    if (retakes) {
      EXPECT_EQ(refused.status, 426);
      ASSERT_TRUE(next->opened());
      // A name may come twice; the retake is a new pupil with the next number, and the first
      // attempt's sheet is kept apart.
      begin_test(*next, "Ziak 0");
      EXPECT_EQ(get("ziaci.txt"), "1 Jana\n2 Eva\n3 Ziak 0\n4 Ziak 0\n");
    } else {
      EXPECT_EQ(refused.status, 409);
      EXPECT_EQ(refused.body, "Test ste už odovzdali. Ďalší pokus môže povoliť učiteľ.\n");
      EXPECT_FALSE(next->opened());
      EXPECT_EQ(next->refusal_status(), 409);
      // No cookie is sent, so the refusal hangs on the browser and not on the address they share.
      auto other_browser = open("/ws/quiz");
      EXPECT_TRUE(other_browser->opened()) << "another pupil at another browser";
      EXPECT_EQ(get("ziaci.txt"), "1 Jana\n2 Eva\n3 Ziak 0\n");
    }
    // Ends this pass's server before the next one rewrites the files it works with.
    server_.reset();
  }
}

// Quiz starts from one address come at a bounded rate: a burst of the
// address's places, then one now and then; other addresses and other
// programs are not held up.
TEST_F(PcwebTest, OneAddressStartsQuizzesAtABoundedRate) {
  // With resuming off, a closed quiz gives its place back at once, so what is refused later is the
  // rate and not the number of running programs.
  start({"--max-sessions-per-address", "2", "--resume-minutes", "0"});
  std::vector<std::unique_ptr<WebSocketClient>> quizzes;
  for (int i = 0; i < 2; ++i) {
    quizzes.push_back(open("/ws/quiz"));
    ASSERT_TRUE(quizzes.back()->opened());
    quizzes.back()->close();
    ASSERT_TRUE(quizzes.back()->wait_closed());
  }
  // Both ended: the places are free again, the starts are not.
  ASSERT_TRUE(server_->wait_log("quiz ", 2));
  // 429, not the 503 of a full address: the burst is as large as the cap, 2, and both starts are
  // spent.
  const auto refused = http_get(server_->port(), "/ws/quiz");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.body, "Z tohto počítača sa test spúšťa príliš často. Skúste to znova o minútu.\n");
  EXPECT_FALSE(open("/ws/quiz")->opened());
  WebSocketClient::Options elsewhere;
  elsewhere.source = "127.0.0.2";
  EXPECT_TRUE(open("/ws/quiz", elsewhere)->opened());
  // The same address that may not start a quiz can still start another program.
  EXPECT_TRUE(open("/ws/chartable")->opened());
}

TEST_F(PcwebResultsTest, MenuTwoWorksWithPupilsSeeResults) {
  // The counterpart of the test in which no keys open the results: here the option is given and
  // one plain 2 at the menu shows a classmate's name.
  start({"--pupils-see-results"});
  auto c = open("/ws/quiz");
  ASSERT_TRUE(c->opened());
  ASSERT_TRUE(c->wait_for_row(7, kMenu));
  ASSERT_TRUE(c->send_binary("2"));
  ASSERT_TRUE(c->wait_for([&] { return c->screen().screen_text().find("Jana") != std::string::npos; }))
      << c->screen().screen_text();
}

}  // namespace
