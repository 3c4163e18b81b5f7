// What the sessions of one server share: the settings and the site, the
// TLS context, the places taken, the programs running (to hand each its end
// when it is reaped), the tokens to resume them by, who hears of them
// (session_events.h), and the stop.
#pragma once

#include <sys/types.h>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pcweb/net/net.h"
#include "pcweb/sessions/attempts.h"
#include "pcweb/sessions/lesson.h"
#include "pcweb/sessions/session_events.h"
#include "pcweb/sessions/session_store.h"
#include "pcweb/state.h"

namespace pcweb {

class Session;

// Whether a program's socket may have a place, once the gate has let its
// request through.
enum class PlaceVerdict { open, full, address_full };

class SharedState {
 public:
  // A stop signal gives the sessions this long to end, then kills what is left.
  static constexpr Clock::duration kStopGrace = std::chrono::seconds(15);

  SharedState(asio::io_context& io, const Settings& settings, const Site& site, asio::ssl::context* tls,
              Clock::duration stop_grace = kStopGrace);
  ~SharedState();

  const Settings& settings() const { return settings_; }
  asio::ssl::context* tls() const { return tls_; }  // none: plain HTTP
  const Site& site() const { return site_; }
  // The lesson's switches, which the teacher changes (teacher.h).
  Lesson& lesson() { return lesson_; }
  const Lesson& lesson() const { return lesson_; }
  asio::io_context& io() { return io_; }
  // Whether there is a place for a program's socket from the address. One
  // that resumes a session takes no new place: the session has kept its own.
  PlaceVerdict admit_place(const std::string& peer_address, bool resuming) const;
  // A place for one more program, taken at once (the handshake may still
  // fail), on the server's count and on the address's.
  void take_place(const std::string& peer_address);
  // The program runs: kept to be reaped, and under a token to resume it
  // by, which is returned.
  std::string program_started(const std::shared_ptr<Session>& session);
  // The session a resume token names, if it still runs the program named.
  std::shared_ptr<Session> find_session(std::string_view token, std::string_view program) const;
  // One attempt per pupil: whether the test has ended under the pupil's
  // cookie (and retakes are not allowed); that it has.
  bool test_done(const std::string& pupil) const;
  void test_ended(const std::string& pupil);
  // The pupil's quiz that still runs, if any: where a browser that has
  // lost its page's token goes back to.
  std::shared_ptr<Session> pupil_quiz(const std::string& pupil) const;
  // Whether the address may start a quiz now (StartRate); take: it does.
  bool may_start(const std::string& peer_address, bool take);
  // The quizzes whose program runs, its pupil's browser there or away (a
  // detached session waiting to be resumed): they write in the class
  // directory, so a new lesson or a new test waits for them.
  int live_quizzes() const;
  // A new lesson: no pupil has taken the test yet.
  void new_lesson() { attempts_.clear(); }

  // Logs the line and gives the session's place back.
  void session_finished(const Session& session, const std::string& log_line);
  // Who hears what the sessions do (the teacher's roster); nobody until set.
  SessionEvents& events() { return *events_; }
  void set_events(SessionEvents* events) { events_ = events != nullptr ? events : &no_events_; }
  // The session whose program has that process id, if it still runs; all of them.
  std::shared_ptr<Session> running_session(pid_t pid) const;
  std::vector<std::shared_ptr<Session>> running_sessions() const;
  bool stopping() const { return stopping_; }

  // Reaps the programs that end, from now on.
  void watch_children();
  // The stop begins (said in the log): no program starts from now on.
  // false when it had begun already.
  bool begin_stop();
  // Hangs up every program; the io_context stops when the last session has
  // finished. After stop_grace what still runs is killed, and its session
  // finished before the io_context stops.
  void stop();

 private:
  void reap_children();

  asio::io_context& io_;
  const Settings& settings_;
  const Site& site_;
  asio::signal_set child_signals_;
  asio::ssl::context* tls_;
  asio::steady_timer stop_timer_;
  Clock::duration stop_grace_;
  NoSessionEvents no_events_;
  SessionEvents* events_ = &no_events_;
  std::map<pid_t, std::shared_ptr<Session>> running_;  // programs not yet reaped
  int places_taken_ = 0;                               // sessions not yet finished
  std::map<std::string, int> places_by_address_;       // the same by peer address; no zeros kept
  SessionStore store_;                                 // running sessions by token
  PupilAttempts attempts_;
  StartRate start_rate_;
  Lesson lesson_;
  bool stopping_ = false;
};

}  // namespace pcweb
