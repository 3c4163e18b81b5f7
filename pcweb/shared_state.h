// What the sessions and connections of one server share: the settings and
// the site, who may open a program, the places taken, the programs running
// (to hand each its end when it is reaped), and the stop.
#pragma once

#include <sys/types.h>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pcweb/access.h"
#include "pcweb/net.h"
#include "pcweb/server.h"
#include "pcweb/state.h"

namespace pcweb {

class Session;
class Teacher;

// The answer to a request for a program's socket, before it is opened.
enum class Admission { open, wrong_origin, wrong_code, too_many_tries, full };

class SharedState {
 public:
  SharedState(asio::io_context& io, const Settings& settings, const Site& site);
  ~SharedState();

  const Settings& settings() const { return settings_; }
  const Site& site() const { return site_; }
  asio::io_context& io() { return io_; }
  bool host_allowed(std::string_view host) const;
  Admission admit(const Request& request, const std::string& peer_address);
  // A code other than the class code (the teacher's), under the same limit
  // of wrong codes: open, wrong_code or too_many_tries.
  Admission admit_code(std::string_view expected, const std::optional<std::string>& given,
                       const std::string& peer_address);
  // The teacher's side: the roster always, the page with a teacher's code.
  Teacher& teacher() { return *teacher_; }
  // A place for one more program, taken at once (the handshake may still fail).
  void take_place() { ++places_taken_; }
  void program_started(const std::shared_ptr<Session>& session);
  // The session whose program has that process id, if it still runs; all of them.
  std::shared_ptr<Session> running_session(pid_t pid) const;
  std::vector<std::shared_ptr<Session>> running_sessions() const;
  void session_finished(const std::string& log_line);
  bool stopping() const { return stopping_; }

  // Reaps the programs that end, from now on.
  void watch_children();
  // Hangs up every program; the io_context stops when the last session has
  // finished, or after a grace that ends with SIGKILL.
  void stop();

 private:
  void reap_children();

  asio::io_context& io_;
  const Settings& settings_;
  const Site& site_;
  asio::signal_set child_signals_;
  asio::steady_timer stop_timer_;
  AttemptLimiter limiter_;
  std::unique_ptr<Teacher> teacher_;
  std::map<pid_t, std::shared_ptr<Session>> running_;  // programs not yet reaped
  int places_taken_ = 0;                               // sessions not yet finished
  bool stopping_ = false;
};

}  // namespace pcweb
