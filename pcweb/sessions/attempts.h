// One attempt at the test per pupil, and quiz starts per address bounded in
// rate: what a pupil who tries again, or a computer that starts quiz after
// quiz, runs into. Pure bookkeeping; the server asks it before a quiz
// starts and tells it how each one ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "pcweb/net/recent_table.h"

namespace pcweb {

// The pupils' browsers by their pupil cookie (random, HttpOnly): whether a
// test has ended under it in this run of the server (finished, or ended by
// the teacher). Forgotten at the server's restart: the next lesson's pupils
// at the same computers start afresh.
class PupilAttempts {
 public:
  // Cookies remembered; past that, the one that started a quiz longest ago
  // is forgotten (it could take the test again: the start rate still holds).
  static constexpr std::size_t kMaxPupils = 20000;

  bool done(const std::string& cookie) const;
  void test_ended(const std::string& cookie);
  // A new lesson: nobody has taken the test yet.
  void clear();

 private:
  struct Pupil {
    bool done = false;
  };
  RecentTable<Pupil> pupils_{kMaxPupils};
};

// Quiz starts from one address: a token bucket of `burst` starts (a class
// behind one address starts together), one more every `every`. Each start
// is at most one register line in an exam, so this bounds how fast one
// address can fill the register (32,767 lines).
class StartRate {
 public:
  using Clock = std::chrono::steady_clock;
  // Addresses remembered; past that, the one heard of longest ago is
  // forgotten (a fresh bucket for it: the per-address places still hold).
  static constexpr std::size_t kMaxAddresses = 4096;

  StartRate(int burst, Clock::duration every) : burst_(burst), every_(every) {}
  // The rule for a server that lets one address run `per_address` programs
  // at once: that many starts at once (at most kMaxBurst), then as many
  // more every two minutes, but never more than one every three seconds:
  // at most 2,000 + 28,800 register lines a day.
  static constexpr int kMaxBurst = 2000;
  static StartRate for_places(int per_address);

  // Takes a start for the address; false when none is left now.
  bool take(const std::string& address, Clock::time_point now);
  // Whether take would succeed, without taking.
  bool available(const std::string& address, Clock::time_point now) const;
  int burst() const { return burst_; }
  Clock::duration every() const { return every_; }

 private:
  struct Bucket {
    bool known = false;
    double tokens = 0;
    Clock::time_point at{};
  };
  // The bucket's starts now, refilled since it was last used.
  double tokens(const Bucket* bucket, Clock::time_point now) const;
  int burst_;
  Clock::duration every_;
  RecentTable<Bucket> buckets_{kMaxAddresses};
};

}  // namespace pcweb
