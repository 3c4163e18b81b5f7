// The class at a glance over real sockets: sessions.json and the live list
// tell each quiz pupil's state (writing, typing the name, disconnected,
// handed in, ended by the teacher, unfinished) and count them, from the
// quiz's own events; the teacher's ends are said as such.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pcweb/tests/class_server.h"
#include "pcweb/tests/pcweb_process.h"
#include "pcweb/tests/quiz_test_file.h"
#include "pcweb/tests/web_socket_client.h"
#include "testing/files.h"

namespace {

using nlohmann::json;
using pcweb_test::http_exchange;
using pcweb_test::WebSocketClient;
using namespace std::chrono_literals;

using pcweb_test::kClassCode;
using pcweb_test::kTeacherCode;

class TeacherGlanceTest : public pcweb_test::ClassServerTest {
 protected:
  void SetUp() override {
    ClassServerTest::SetUp();
    start_server({"--max-sessions-per-address", "10"});
    WebSocketClient::Options o;
    o.target = "/ws/ucitel/live";
    o.headers = {{"Authorization", "Bearer " + kTeacherCode}};
    live_ = std::make_unique<WebSocketClient>(server_->port(), o);
    ASSERT_TRUE(live_->opened()) << live_->refusal_status();
  }
  void TearDown() override {
    live_.reset();
    ClassServerTest::TearDown();
  }

  std::unique_ptr<WebSocketClient> open(const std::string& program) {
    WebSocketClient::Options o;
    o.target = "/ws/" + program + "?code=" + kClassCode;
    auto p = std::make_unique<WebSocketClient>(server_->port(), o);
    EXPECT_TRUE(p->opened()) << program << ": " << p->refusal_status();
    return p;
  }
  // A pupil at the quiz's menu.
  std::unique_ptr<WebSocketClient> at_menu() {
    auto p = open("quiz");
    EXPECT_TRUE(p->wait_for_row(7, "         1. Spusti test")) << p->screen().screen_text();
    return p;
  }
  // A pupil registered by name, on the first question.
  std::unique_ptr<WebSocketClient> registered(const std::string& name) {
    auto p = at_menu();
    EXPECT_TRUE(p->send_binary("1"));
    EXPECT_TRUE(p->wait_for([&] { return p->screen().text_at(10, 6, 18) == "Zadaj svoje meno: "; }));
    EXPECT_TRUE(p->send_binary(name + "\r"));
    EXPECT_TRUE(p->wait_for_row(6, "         Otazka      : 1 z 2")) << p->screen().screen_text();
    return p;
  }
  int post(const std::string& target) {
    return http_exchange(server_->port(), "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                              std::to_string(server_->port()) + "\r\nAuthorization: Bearer " +
                                              kTeacherCode +
                                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        .status;
  }
  json sessions_json() {
    const auto a = pcweb_test::http_get(server_->port(), "/ucitel/sessions.json",
                                        {"Authorization: Bearer " + kTeacherCode});
    EXPECT_EQ(a.status, 200);
    return json::parse(a.body, nullptr, false);
  }
  // Reads the live lists until one satisfies pred; that list.
  template <class Pred>
  json wait_list(Pred pred) {
    json last;
    live_->wait_for([&] {
      if (live_->text_messages().empty()) return false;
      last = json::parse(live_->text_messages().back(), nullptr, false);
      return !last.is_discarded() && pred(last);
    });
    return last;
  }
  json wait_counts(const json& expected) {
    json last = wait_list([&](const json& list) { return list["counts"] == expected; });
    EXPECT_EQ(last["counts"], expected) << last.dump(1);
    return last;
  }

  std::unique_ptr<WebSocketClient> live_;
};

// The row of the pupil by that name, or of the first session of the program.
json row_of(const json& list, const std::string& name, const std::string& program = "quiz") {
  for (const auto& s : list["sessions"]) {
    if (s["program"] != program) continue;
    if (name.empty() ? s["pupil"].is_null() : !s["pupil"].is_null() && s["pupil"]["name"] == name) return s;
  }
  return json();
}

json counts(int registering, int writing, int disconnected, int finished, int ended_by_teacher,
            int unfinished) {
  return {{"registering", registering},           {"writing", writing},
          {"disconnected", disconnected},         {"finished", finished},
          {"ended_by_teacher", ended_by_teacher}, {"unfinished", unfinished}};
}

TEST_F(TeacherGlanceTest, EachPupilsStateAndTheCountsThenTheTeachersEnds) {
  auto jan = registered("J\u00e1n");
  ASSERT_TRUE(jan->send_binary("b"));
  ASSERT_TRUE(jan->wait_for_row(6, "         Otazka      : 2 z 2")) << jan->screen().screen_text();
  // The whole test in one message: handed in, the result still on the screen.
  auto eva = at_menu();
  ASSERT_TRUE(eva->send_binary("1Eva\rbdunaj\r"));
  auto ida = registered("Ida");
  ida->close();  // the browser gone: the session waits for it
  auto naming = at_menu();
  ASSERT_TRUE(naming->send_binary("1"));
  auto quitter = at_menu();
  ASSERT_TRUE(quitter->send_binary("3"));  // the menu's end, no test taken
  ASSERT_TRUE(quitter->wait_closed());
  auto chart = open("chartable");
  ASSERT_TRUE(chart->wait_for([&] { return !chart->received().empty(); }));

  wait_counts(counts(1, 1, 1, 1, 0, 1));
  // The same in the file a script reads.
  const json list = sessions_json();
  EXPECT_EQ(list["counts"], counts(1, 1, 1, 1, 0, 1));
  const struct {
    const char* name;
    const char* pupil_state;
    const char* state;
    int answered;
  } rows[] = {
      {"J\u00e1n", "writing", "running", 1},
      {"Eva", "finished", "running", 2},
      {"Ida", "disconnected", "detached", 0},
  };
  for (const auto& r : rows) {
    const json row = row_of(list, r.name);
    EXPECT_EQ(row["pupil_state"], r.pupil_state) << r.name << ": " << row.dump();
    EXPECT_EQ(row["state"], r.state) << r.name;
    EXPECT_EQ(row["answered"], r.answered) << r.name;
    EXPECT_EQ(row["questions"], 2) << r.name;
  }
  EXPECT_EQ(row_of(list, "Eva")["result"], json::parse(R"({"points":7,"best":7,"mark":1})"));
  EXPECT_EQ(row_of(list, "J\u00e1n")["result"], nullptr);
  EXPECT_EQ(row_of(list, "", "chartable")["pupil_state"], nullptr);
  EXPECT_EQ(row_of(list, "", "chartable")["ended_by_teacher"], false);

  // Ended by the teacher: said as such, the exit and why kept for scripts.
  ASSERT_EQ(post("/ucitel/sessions/" + std::to_string(row_of(list, "J\u00e1n")["id"].get<int>()) + "/end"),
            200);
  ASSERT_TRUE(jan->wait_closed());
  wait_counts(counts(1, 0, 1, 1, 1, 1));
  wait_list([](const json& l) { return row_of(l, "J\u00e1n")["state"] == "ended"; });
  const json jan_row = row_of(sessions_json(), "J\u00e1n");
  EXPECT_EQ(jan_row["pupil_state"], "ended_by_teacher") << jan_row.dump();
  EXPECT_EQ(jan_row["ended_by_teacher"], true);
  EXPECT_EQ(jan_row["why"], "ended from the server");
  EXPECT_TRUE(jan_row["exit"].is_number()) << jan_row.dump();

  // The lesson's end: everyone still on is ended by the teacher, but Eva,
  // whose result is in, has handed in.
  ASSERT_EQ(post("/ucitel/end-lesson"), 200);
  for (auto* p : {eva.get(), naming.get(), chart.get()}) ASSERT_TRUE(p->wait_closed());
  wait_counts(counts(0, 0, 0, 1, 3, 1));
  const json end = sessions_json();
  EXPECT_EQ(row_of(end, "Eva")["pupil_state"], "finished");
  EXPECT_EQ(row_of(end, "Ida")["pupil_state"], "ended_by_teacher");
  EXPECT_EQ(row_of(end, "", "chartable")["ended_by_teacher"], true);
}

}  // namespace
