// What the sessions and connections of one server share: the settings and
// the site, the TLS context, who may open a program, the HTTP connections
// open, the places taken, the programs running (to hand each its end when
// it is reaped), and the stop.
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

#include "pcweb/edge/access.h"
#include "pcweb/edge/connection_table.h"
#include "pcweb/net/net.h"
#include "pcweb/server.h"
#include "pcweb/sessions/session_store.h"
#include "pcweb/state.h"

namespace pcweb {

class Session;
class Teacher;

// An HTTP connection as the table of connections sees it: one that can be
// told to close, to make room for another.
class Closable {
 public:
  virtual ~Closable() = default;
  virtual void close_now() = 0;
};

// The answer to a request for a program's socket, before it is opened.
enum class Admission { open, wrong_origin, wrong_code, too_many_tries, full, address_full };

class SharedState {
 public:
  SharedState(asio::io_context& io, const Settings& settings, const Site& site, asio::ssl::context* tls);
  ~SharedState();

  const Settings& settings() const { return settings_; }
  asio::ssl::context* tls() const { return tls_; }  // none: plain HTTP
  const Site& site() const { return site_; }
  asio::io_context& io() { return io_; }
  // Expires when the state goes, so that what may outlive it can tell.
  std::weak_ptr<const bool> lifetime() const { return alive_; }
  bool host_allowed(std::string_view host) const;
  // Whether the request may open a program's socket. One that resumes a
  // session takes no new place: the session has kept its own.
  Admission admit(const Request& request, const std::string& peer_address, bool resuming);
  // A place for one more program, taken at once (the handshake may still
  // fail), on the server's count and on the address's.
  void take_place(const std::string& peer_address);
  // The program runs: kept to be reaped, and under a token to resume it
  // by, which is returned.
  std::string program_started(const std::shared_ptr<Session>& session);
  // The session a resume token names, if it still runs the program named.
  std::shared_ptr<Session> find_session(std::string_view token, std::string_view program) const;
  // An address known to be in class by other means than its code (a live
  // session's token): wrong codes from elsewhere do not shut it out.
  void vouch(const std::string& peer_address) {
    if (guard_) guard_->vouch(peer_address);
  }
  // Logs the line and gives the session's place back.
  void session_finished(const Session& session, const std::string& log_line);
  // A code other than the class code (the teacher's), under limits of
  // wrong codes of its own with the class code's figures: per address and
  // for the whole server. open, wrong_code or too_many_tries.
  Admission admit_code(std::string_view expected, const std::optional<std::string>& given,
                       const std::string& peer_address);
  // The teacher's side: the roster always, the page with a teacher's code.
  Teacher& teacher() { return *teacher_; }
  // The session whose program has that process id, if it still runs; all of them.
  std::shared_ptr<Session> running_session(pid_t pid) const;
  std::vector<std::shared_ptr<Session>> running_sessions() const;
  bool stopping() const { return stopping_; }

  // A new connection from address: whether it may stay. To make room, a
  // waiting connection (the address's own first) may be closed.
  std::optional<ConnectionTable::Id> open_connection(const std::string& address);
  void set_owner(ConnectionTable::Id id, const std::weak_ptr<Closable>& owner) { owners_[id] = owner; }
  void connection_waiting(ConnectionTable::Id id, bool waiting) { connections_.set_waiting(id, waiting); }
  void connection_closed(ConnectionTable::Id id);

  // Logs, now and then, what the wrong-code guard has to say unasked.
  void watch_guard();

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
  asio::ssl::context* tls_;
  asio::steady_timer stop_timer_;
  asio::steady_timer guard_timer_;
  std::optional<CodeGuard> guard_;  // with a class code
  ConnectionTable connections_;     // HTTP connections open now
  std::map<ConnectionTable::Id, std::weak_ptr<Closable>> owners_;
  ConnectionTable::Id last_connection_ = 0;
  AttemptLimiter teacher_limiter_;
  GuessBudget teacher_budget_{Clock::now()};
  std::unique_ptr<Teacher> teacher_;
  std::map<pid_t, std::shared_ptr<Session>> running_;  // programs not yet reaped
  int places_taken_ = 0;                               // sessions not yet finished
  std::map<std::string, int> places_by_address_;       // the same by peer address; no zeros kept
  SessionStore store_;                                 // running sessions by token
  bool stopping_ = false;
  // Last, so that it goes first.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace pcweb
