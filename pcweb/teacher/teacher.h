// The teacher's side of the server: who comes in (teacher_access.h), the
// teacher's pages and downloads, and the class's test checked at start. It
// hears of the sessions as their events (sessions/session_events.h), and
// asks the network edge, which it does not see, through the calls the
// server gives it (Teacher::Edge).
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pcweb/net/browser_socket.h"
#include "pcweb/net/net.h"
#include "pcweb/sessions/session_events.h"
#include "pcweb/teacher/class_reader.h"
#include "pcweb/teacher/roster.h"
#include "pcweb/teacher/teacher_access.h"

namespace pcweb {

class SharedState;
class ScreenWatch;
class Session;
class TeacherSocket;

class Teacher : public SessionEvents {
 public:
  // Whether the request shows the teacher: a live login cookie, or the
  // teacher's code as a bearer. open, wrong_code (none shown, or a wrong
  // one, counted), too_many_tries.
  enum class Access { open, none, wrong_code, too_many_tries };

  // What the teacher's side asks of the network edge.
  struct Edge {
    // The teacher's code as given, against the expected one, under the
    // edge's limits on wrong codes: open, wrong_code or too_many_tries.
    std::function<Access(std::string_view expected, const std::optional<std::string>& given,
                         const std::string& peer)>
        check_code;
    // The addresses pupils can type (edge/addresses.h), read anew at
    // every load of the page.
    std::function<std::vector<std::string>(const std::string& listen_address, unsigned short port, bool tls)>
        pupil_addresses;
  };

  // Without a code the page is off (every teacher's address is 404), but
  // the roster is kept all the same: the log names the quiz's pupils.
  Teacher(SharedState& state, std::optional<std::string> code, Edge edge);
  bool enabled() const { return code_.has_value(); }

  // The port taken, for the addresses the page shows.
  void set_port(unsigned short port) { port_ = port; }

  // Live viewers of the class at once; beyond, a new one gets 503.
  static constexpr std::size_t kMaxViewers = 8;
  // Read-only looks at pupils' screens at once, all sessions together (a
  // session takes Session::kMaxWatches); beyond, a new one gets 503.
  static constexpr std::size_t kMaxWatches = 16;
  static constexpr auto kShowWithin = std::chrono::milliseconds(100);

  // The answer to a request for a teacher's address. secure: the request
  // came over TLS. Nothing when the request is to become a teacher's
  // socket (open_socket takes it over), or when the answer comes later:
  // then `later` has been taken, to be called on the server's thread (the
  // class's results are read off it), and deferred is set.
  using Later = std::function<void(Response)>;
  // The body a request may bring, told by its head: the test's upload
  // (PUT /ucitel/test, the page on) up to kMaxTestBytes (test_upload.h)
  // when the head shows the teacher (a live login or the right code); 0
  // for any other, which keeps the server's own bound.
  std::uint64_t body_limit(const Request& head) const;
  // A file of results the teacher downloads (teacher.cpp's table).
  struct Download;
  std::optional<Response> respond(const Request& request, const std::string& peer, bool secure,
                                  const Later& later, bool& deferred);
  void open_socket(std::unique_ptr<BrowserSocket> socket, const Request& request);

  // The sessions, as their events come (session_events.h); the viewers are
  // told within kShowWithin of a change.
  Roster& roster() { return roster_; }
  // Sends the list within kShowWithin when it has changed; the changes of
  // that time go as one list.
  void roster_changed();
  // Closes the viewers' sockets and the screen watches: the server stops.
  void stop();
  void viewer_joined(const std::shared_ptr<TeacherSocket>& viewer);

  Access authorize(const Request& request, const std::string& peer);

  // The sessions' events, into the roster.
  int opened(std::string program, std::string peer, int cols, int rows, Time began) override;
  void started(int id, pid_t pid) override;
  void key(int id, Time now) override;
  void detached(int id, Time now) override;
  void attached(int id) override;
  void quiz_event(int id, const QuizEvent& event) override;
  void ended(int id, std::optional<int> exit_code, std::string why) override;
  void changed() override { roster_changed(); }

 private:
  Response login(const Request& request, const std::string& peer, bool secure);
  Response logout(const Request& request, bool secure);
  Response page(const Request& request, Access access);
  // Reads the file on the class reader and answers through later; an
  // answer now only when the reader is full.
  std::optional<Response> class_download(const Request& request, const std::filesystem::path& dir,
                                         std::string_view lesson, const Download& download,
                                         const Later& later, bool& deferred);
  // A lesson's results: rest is "NAME/FILE" after /ucitel/lessons/.
  std::optional<Response> lesson_download(const Request& request, std::string_view rest, const Later& later,
                                          bool& deferred);
  // A new lesson (lessons.h), and a new test (test_upload.h); both wait
  // for the quizzes that run.
  Response begin_lesson(const Request& request);
  Response upload_test(const Request& request);
  std::optional<Response> socket_request(const Request& request, std::string_view path);
  // The running session of the row an id in a path names, if any.
  std::shared_ptr<Session> session_of(std::string_view id_text, const SessionRow** row);
  Response end_session(const Request& request, std::string_view id);
  Response end_lesson(const Request& request);
  // The join screen for the projector (join_page.h).
  Response join_page(const Request& request, bool secure);
  // The lesson's switches (POST /ucitel/test/open|close, retakes/on|off,
  // pupils-see-results/on|off); nothing for another path.
  std::optional<Response> lesson_action(const Request& request, std::string_view path);
  // The list the viewers get: the roster's {"sessions": [...]} with the
  // lesson beside it ("lesson": join_page.h's lesson_json).
  std::string class_json() const;
  // A switch has changed: the viewers are told, as of a roster's change.
  void lesson_changed();
  void show_roster();
  // A login has ended: the sockets opened with it are closed (4004).
  void login_ended(TeacherLogins::Id login);

  // A teacher's socket and the login it was opened with; none for one
  // opened with the code itself (a script's), which no logout ends.
  template <class Socket>
  struct Held {
    std::weak_ptr<Socket> socket;
    std::optional<TeacherLogins::Id> login;
  };

  SharedState& state_;
  std::optional<std::string> code_;
  Edge edge_;
  TeacherLogins logins_;
  unsigned short port_ = 0;
  Roster roster_;
  std::uint64_t shown_version_ = 0;   // the roster's version the viewers have (with lesson_changes_)
  std::uint64_t lesson_changes_ = 0;  // the switches' changes, added to the roster's version
  std::vector<Held<TeacherSocket>> viewers_;
  std::vector<Held<ScreenWatch>> watches_;
  asio::steady_timer show_timer_;
  ClassReader class_reader_;
  bool show_pending_ = false;
  bool stopped_ = false;
};

}  // namespace pcweb
