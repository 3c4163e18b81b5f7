// Who may open a program: the class code (compared in constant time), a
// limit on wrong codes per peer, the page's own origin, and on a loopback
// server without a code, requests that name the loopback only.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pcweb {

// Whether a numeric address is on the loopback (127.0.0.0/8, ::1, and
// IPv4 loopback addresses mapped into IPv6).
bool is_loopback_address(const std::string& address);

// Whether a Host header names this computer's loopback: localhost, a
// loopback address, either with a port. Against DNS rebinding: a page of
// another site whose name is made to point at 127.0.0.1 sends its own name.
bool host_is_loopback(std::string_view host);

// Whether a page's Origin is the server's own, as the Host header names it.
bool same_origin(std::string_view origin, std::string_view host);

// Whether the given code is the class code. The time taken depends on the
// class code's length only, not on how much of it the guess has right.
bool codes_match(std::string_view expected, std::string_view given);

// The value of the query parameter `code` in a request target, decoded
// (%XX and +); nothing when the target has none.
std::optional<std::string> query_code(std::string_view target);
// The value of the query parameter `name`, decoded as query_code does.
std::optional<std::string> query_param(std::string_view target, std::string_view name);

// Wrong codes per peer address: after kMaxFailures within kWindow the peer
// is turned away for kBlock, right code or not, so that six digits are not
// guessed in reasonable time (10 a minute: 100,000 minutes on average).
class AttemptLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxFailures = 10;
  static constexpr auto kWindow = std::chrono::minutes(1);
  static constexpr auto kBlock = std::chrono::minutes(5);
  // Peers remembered at once; past that, new peers share one entry, so that
  // many addresses guess no faster than one.
  static constexpr std::size_t kMaxPeers = 4096;

  bool blocked(const std::string& peer, Clock::time_point now);
  // Notes a wrong code; true when this one blocks the peer.
  bool failed(const std::string& peer, Clock::time_point now);

 private:
  struct Peer {
    int failures = 0;
    Clock::time_point window_start{};
    Clock::time_point blocked_until{};
  };
  Peer* find(const std::string& peer);
  void forget_old(Clock::time_point now);

  std::unordered_map<std::string, Peer> peers_;
};

}  // namespace pcweb
