// The HTTP connections open at once, by peer address, and which one goes
// when a new one would pass a limit: so that one client's idle connections
// cost nobody else a place, and a pupil's browser can always open one more
// for its program's socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>

namespace pcweb {

class ConnectionTable {
 public:
  using Id = std::uint64_t;
  // HTTP connections open at once, and from one address (sessions not
  // counted: they have limits of their own), at the least.
  static constexpr std::size_t kMaxConnections = 512;
  static constexpr std::size_t kMaxPerAddress = 32;

  // The limits for a server's settings. The whole server: 512, or two
  // connections for each program allowed at once when that is more (at
  // most 20,000, as --max-sessions is at most 10,000). One address: 32, or
  // four for each program allowed to one address when that is more (a
  // class behind one NAT resumes every socket at once, and each page
  // loads its files on a few connections), never more than the whole.
  static std::size_t total_limit(int max_sessions);
  static std::size_t address_limit(int max_sessions_per_address, std::size_t total);

  struct Admission {
    bool accepted = false;
    std::optional<Id> close;  // a waiting connection to close for it
  };
  // Whether a connection has a request in hand, bytes the server has not
  // read yet included: such a one is never closed to make room.
  using InHand = std::function<bool(Id)>;

  ConnectionTable(std::size_t max_total = kMaxConnections, std::size_t max_per_address = kMaxPerAddress)
      : max_total_(max_total), max_per_address_(max_per_address) {}

  // A new connection from address, as id. Past the address's limit its own
  // oldest waiting connection makes room; past the whole limit, the oldest
  // waiting one of the address that holds the most. With none waiting
  // there, the new connection is not accepted (and not entered).
  // capped false: the address's limit does not apply (a trusted proxy,
  // whose connections are counted under their clients once known).
  Admission open(Id id, const std::string& address, bool capped = true, const InHand& in_hand = {});
  // The connection now serves a client at address (a trusted proxy's
  // request named it): counted there from now on. Past that address's
  // limit, its oldest waiting connection is named to close; with none,
  // the connection stays all the same (its request is in hand; the
  // whole server's limit still holds).
  std::optional<Id> move(Id id, const std::string& address, const InHand& in_hand = {});
  // Waiting: reading for a request, nothing of one known to be in hand (a
  // connection that is answering cannot be closed to make room).
  void set_waiting(Id id, bool waiting);
  void close(Id id);
  std::size_t size() const { return total_; }
  std::size_t count(const std::string& address) const;

 private:
  struct Connection {
    Id id;
    bool waiting;
  };
  std::optional<Id> oldest_waiting(const std::string& address, const InHand& in_hand, Id except = 0) const;
  void enter(Id id, const std::string& address, bool waiting);

  std::size_t max_total_, max_per_address_;
  std::size_t total_ = 0;
  std::map<std::string, std::list<Connection>> by_address_;  // oldest first
  std::map<Id, std::string> address_of_;
};

}  // namespace pcweb
