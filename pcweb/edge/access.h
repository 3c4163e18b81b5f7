// Who may open a program: the class code, the limits on wrong codes per
// peer and for the whole server. The request's text (its origin, host and
// code, a code compared in constant time) is read by net/request_text.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pcweb/net/recent_table.h"
#include "pcweb/net/request_text.h"

namespace pcweb {

// Wrong codes per peer address: after kMaxFailures within kWindow the peer
// is turned away for kBlock, right code or not.
class AttemptLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxFailures = 10;
  static constexpr auto kWindow = std::chrono::minutes(1);
  static constexpr auto kBlock = std::chrono::minutes(5);
  // Peers remembered at once; past that the one unheard of longest is
  // forgotten (its block with it: the global budget still holds).
  static constexpr std::size_t kMaxPeers = 4096;

  bool blocked(const std::string& peer, Clock::time_point now) const;
  // Notes a wrong code; true when this one blocks the peer.
  bool failed(const std::string& peer, Clock::time_point now);
  std::size_t size() const { return peers_.size(); }

 private:
  struct Peer {
    int failures = 0;
    Clock::time_point window_start{};
    Clock::time_point blocked_until{};
  };
  RecentTable<Peer> peers_{kMaxPeers};
};

// The wrong codes the whole server takes, from every address together: a
// token bucket of kBurst codes, one more every kRefill. Six digits are a
// million codes; after the burst, guessing half of them takes 500,000 x
// 5 minutes, about 4.8 years of a server that is never stopped.
class GuessBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kBurst = 60;
  static constexpr auto kRefill = std::chrono::minutes(5);

  explicit GuessBudget(Clock::time_point now) : refilled_(now) {}
  bool empty(Clock::time_point now);
  // Takes one wrong code from the budget (none left: nothing changes).
  void spend(Clock::time_point now);

 private:
  void refill(Clock::time_point now);
  int tokens_ = kBurst;
  Clock::time_point refilled_;
};

// Who may come in with the class code, and what is logged about those who
// may not. Every wrong code is counted against its address and against the
// server's budget. While the budget is empty, an address that has never
// come in during this run is turned away without its code being looked
// at; an address that came in before (a pupil already in class, back after
// a reload) is checked as always.
class CodeGuard {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Verdict { admitted, wrong_code, too_many_tries };
  // Addresses remembered as having come in; past that, the one that came
  // in longest ago is forgotten.
  static constexpr std::size_t kMaxAdmitted = 4096;
  // A peer's wrong codes are logged at most once in this time; the others
  // and the refusals are counted in a summary line at most this often.
  static constexpr auto kLogEvery = std::chrono::minutes(1);

  CodeGuard(std::string code, Clock::time_point now)
      : code_(std::move(code)), budget_(now), last_summary_(now) {}
  // The code sent (nothing when the request had none); the log lines it
  // makes are added to log (never with a code in them).
  Verdict attempt(const std::string& peer, const std::optional<std::string>& given, Clock::time_point now,
                  std::vector<std::string>& log);
  // Lines that are due without an attempt: the end of a lockdown, the
  // summary of what was not logged line by line. Called now and then.
  void tick(Clock::time_point now, std::vector<std::string>& log);
  // A peer known to be in class by other means (a session of its own).
  void vouch(const std::string& peer) { admitted_.touch(peer); }

 private:
  struct Admitted {};
  struct Logged {
    Clock::time_point last{};
  };

  std::string code_;
  AttemptLimiter limiter_;
  GuessBudget budget_;
  RecentTable<Admitted> admitted_{kMaxAdmitted};
  RecentTable<Logged> logged_{AttemptLimiter::kMaxPeers};
  bool lockdown_ = false;
  long unlogged_wrong_ = 0;  // wrong codes not logged line by line
  long refused_ = 0;         // attempts turned away unchecked
  Clock::time_point last_summary_{};
};

// Who may try the teacher's code. Wrong codes are limited per address and
// for the whole server with the class code's figures, but the server's
// budget never shuts the teacher out: an address that has come in with the
// teacher's code in this run, and this computer's own browser (127.0.0.1,
// ::1), are held to their own address's limit only. Each of their wrong
// codes still spends the budget.
class TeacherGuard {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Verdict { admitted, wrong_code, too_many_tries };
  // The teacher's computers of one run are few; past this many the one
  // that came in longest ago is forgotten, and waits out a lockdown as a
  // new address does. Only the right code adds one.
  static constexpr std::size_t kMaxKnown = 64;

  explicit TeacherGuard(Clock::time_point now) : budget_(now) {}
  // The code sent (nothing when none) against the expected one; the log
  // lines it makes are added to log (never with a code in them).
  Verdict attempt(std::string_view expected, const std::optional<std::string>& given, const std::string& peer,
                  Clock::time_point now, std::vector<std::string>& log);

 private:
  struct Known {};
  AttemptLimiter limiter_;
  GuessBudget budget_;
  RecentTable<Known> known_{kMaxKnown};
};

}  // namespace pcweb
