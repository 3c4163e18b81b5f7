// The network edge's part of the server's state: the HTTP connections open
// and the objects that hold them, the hosts a request may name, and who may
// come in: the page's origin and the class code before a program's socket,
// the teacher's code under limits of its own.
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pcweb/edge/access.h"
#include "pcweb/edge/connection_table.h"
#include "pcweb/net/net.h"
#include "pcweb/state.h"

namespace pcweb {

// An HTTP connection as the table of connections sees it: one that can be
// told to close, to make room for another.
class Closable {
 public:
  virtual ~Closable() = default;
  virtual void close_now() = 0;
  // Whether a request has come whole (or bytes that cannot be looked into,
  // such as TLS's, wait unread): such a connection is never the one closed.
  virtual bool request_in_hand() { return false; }
};

// The gate's answer to a request for a program's socket, or for a
// teacher's code (never wrong_origin there).
enum class Admission { open, wrong_origin, wrong_code, too_many_tries };

class Gate {
 public:
  Gate(asio::io_context& io, const Settings& settings);
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // Expires when the gate goes, so that what may outlive it can tell.
  std::weak_ptr<const bool> lifetime() const { return alive_; }
  bool host_allowed(std::string_view host) const;
  // Whether the request's origin and class code let it ask for a
  // program's socket; the places are the sessions' to check after.
  Admission admit(const Request& request, const std::string& peer_address);
  // An address known to be in class by other means than its code (a live
  // session's token): wrong codes from elsewhere do not shut it out.
  void vouch(const std::string& peer_address) {
    if (guard_) guard_->vouch(peer_address);
  }
  // A code other than the class code (the teacher's), under limits of
  // wrong codes of its own (TeacherGuard): open, wrong_code or
  // too_many_tries.
  Admission admit_code(std::string_view expected, const std::optional<std::string>& given,
                       const std::string& peer_address);

  // A new connection from address: whether it may stay. To make room, a
  // waiting connection (the address's own first) may be closed. capped
  // false: a trusted proxy's, counted under each request's client instead.
  std::optional<ConnectionTable::Id> open_connection(const std::string& address, bool capped = true);
  // The connection's request is from a client at address (a trusted
  // proxy's, or the PROXY header's): counted there; one of that address's
  // waiting connections may be closed to make room.
  void connection_serves(ConnectionTable::Id id, const std::string& address);
  void set_owner(ConnectionTable::Id id, const std::weak_ptr<Closable>& owner) { owners_[id] = owner; }
  void connection_waiting(ConnectionTable::Id id, bool waiting) { connections_.set_waiting(id, waiting); }
  void connection_closed(ConnectionTable::Id id);

  // A trusted proxy's request refused for its forwarding headers: said in
  // the log at most once a minute (a pupil can send such headers through
  // the proxy as often as they like).
  void bad_forwarding(const std::string& proxy, const std::string& why);

  // Logs, now and then, what the wrong-code guard has to say unasked;
  // until stop.
  void watch_guard();
  void stop();

 private:
  const Settings& settings_;
  asio::steady_timer guard_timer_;
  std::optional<CodeGuard> guard_;  // with a class code
  ConnectionTable connections_;     // HTTP connections open now
  void close_connection(std::optional<ConnectionTable::Id> id);
  bool in_hand(ConnectionTable::Id id);
  std::map<ConnectionTable::Id, std::weak_ptr<Closable>> owners_;
  ConnectionTable::Id last_connection_ = 0;
  TeacherGuard teacher_guard_{Clock::now()};
  bool stopping_ = false;
  Clock::time_point last_forwarding_said_{};
  // Last, so that it goes first.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace pcweb
