/*
 * Both tallies live in tables keyed by string: a done flag per cookie, and a token bucket per
 * address that is refilled by arithmetic at each look, with no timer. take stores the refilled
 * count and its time before it spends a token, while available works out the same count and stores
 * nothing.
 */
#include "pcweb/sessions/attempts.h"

#include <algorithm>

namespace pcweb {

bool PupilAttempts::done(const std::string& cookie) const {
  const Pupil* pupil = pupils_.find(cookie);
  return pupil != nullptr && pupil->done;
}

void PupilAttempts::test_ended(const std::string& cookie) {
  if (!cookie.empty()) pupils_.touch(cookie).done = true;
}

void PupilAttempts::clear() { pupils_ = RecentTable<Pupil>(kMaxPupils); }

StartRate StartRate::for_places(int per_address) {
  using namespace std::chrono_literals;
  // At least 1, so the division below never meets zero. For 10 places a token comes every 12 s;
  // for 100, 120 s / 100 = 1.2 s is raised to 3 s.
  const int burst = std::clamp(per_address, 1, kMaxBurst);
  const Clock::duration every =
      std::max<Clock::duration>(std::chrono::duration_cast<Clock::duration>(120s) / burst, 3s);
  return {burst, every};
}

double StartRate::tokens(const Bucket* bucket, Clock::time_point now) const {
  // A bucket that touch has just made is not known yet and counts as full, like an address not in
  // the table.
  if (bucket == nullptr || !bucket->known) return burst_;
  if (now <= bucket->at) return bucket->tokens;
  const double gained =
      std::chrono::duration<double>(now - bucket->at) / std::chrono::duration<double>(every_);
  return std::min<double>(burst_, bucket->tokens + gained);
}

bool StartRate::available(const std::string& address, Clock::time_point now) const {
  return tokens(buckets_.find(address), now) >= 1;
}

bool StartRate::take(const std::string& address, Clock::time_point now) {
  Bucket& bucket = buckets_.touch(address);
  const double left = tokens(&bucket, now);
  // Stored even when the start is refused, so the fraction gained so far is kept; the time never
  // moves back, or the same seconds would be counted twice.
  bucket = Bucket{true, left, std::max(now, bucket.at)};
  if (left < 1) return false;
  bucket.tokens -= 1;
  return true;
}

}  // namespace pcweb
