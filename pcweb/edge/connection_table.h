// The HTTP connections open at once, by peer address, and which one goes
// when a new one would pass a limit: so that one client's idle connections
// cost nobody else a place, and a pupil's browser can always open one more
// for its program's socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>

namespace pcweb {

class ConnectionTable {
 public:
  using Id = std::uint64_t;
  // HTTP connections open at once, and from one address (sessions not
  // counted: they have limits of their own).
  static constexpr std::size_t kMaxConnections = 512;
  static constexpr std::size_t kMaxPerAddress = 32;

  struct Admission {
    bool accepted = false;
    std::optional<Id> close;  // a waiting connection to close for it
  };

  ConnectionTable(std::size_t max_total = kMaxConnections, std::size_t max_per_address = kMaxPerAddress)
      : max_total_(max_total), max_per_address_(max_per_address) {}

  // A new connection from address, as id. Past the address's limit its own
  // oldest waiting connection makes room; past the whole limit, the oldest
  // waiting one of the address that holds the most. With none waiting
  // there, the new connection is not accepted (and not entered).
  Admission open(Id id, const std::string& address);
  // Waiting: reading for a request, nothing of one in hand (a connection
  // that is answering cannot be closed to make room).
  void set_waiting(Id id, bool waiting);
  void close(Id id);
  std::size_t size() const { return total_; }
  std::size_t count(const std::string& address) const;

 private:
  struct Connection {
    Id id;
    bool waiting;
  };
  std::optional<Id> oldest_waiting(const std::string& address) const;

  std::size_t max_total_, max_per_address_;
  std::size_t total_ = 0;
  std::map<std::string, std::list<Connection>> by_address_;  // oldest first
  std::map<Id, std::string> address_of_;
};

}  // namespace pcweb
