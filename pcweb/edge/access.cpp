// Access rules of pcweb: the wrong-code limits and the class code's guard.
#include "pcweb/edge/access.h"

#include <algorithm>

namespace pcweb {

namespace {

// The addresses a browser on the server's own computer comes from. Other
// loopback addresses are not among them: the tests stand other computers
// on them.
bool own_computer(const std::string& address) {
  // The match is by exact text, so the caller must pass the peer in one of these spellings; the
  // last is how a dual-stack IPv6 socket shows an IPv4 loopback peer.
  return address == "127.0.0.1" || address == "::1" || address == "::ffff:127.0.0.1";
}

}  // namespace

bool AttemptLimiter::blocked(const std::string& peer, Clock::time_point now) const {
  const Peer* p = peers_.find(peer);
  return p != nullptr && now < p->blocked_until;
}

bool AttemptLimiter::failed(const std::string& peer, Clock::time_point now) {
  Peer& p = peers_.touch(peer);
  // The window is fixed, not sliding: it opens at the first wrong code and the count restarts once
  // a minute has passed. Zero failures means a new peer or one whose last count ended in a block.
  if (p.failures == 0 || now - p.window_start >= kWindow) {
    p.window_start = now;
    p.failures = 0;
  }
  if (++p.failures < kMaxFailures) return false;
  p.blocked_until = now + kBlock;
  // Counting starts afresh after the block, so ten more wrong codes are needed for the next one.
  p.failures = 0;
  return true;
}

void GuessBudget::refill(Clock::time_point now) {
  // A full bucket earns nothing, so its clock moves along; otherwise idle hours would count as
  // credit as soon as a code is spent.
  if (tokens_ >= kBurst) {
    refilled_ = now;
    return;
  }
  const auto earned = (now - refilled_) / kRefill;
  if (earned <= 0) return;
  tokens_ = static_cast<int>(std::min<decltype(earned)>(kBurst, tokens_ + earned));
  // Advances by whole intervals only, keeping the remainder. With 0 tokens after 12 minutes,
  // earned is 2 and the clock moves 10 minutes, so the next token is due in 3.
  refilled_ += earned * kRefill;
}

bool GuessBudget::empty(Clock::time_point now) {
  refill(now);
  return tokens_ == 0;
}

void GuessBudget::spend(Clock::time_point now) {
  refill(now);
  if (tokens_ > 0) --tokens_;
}

CodeGuard::Verdict CodeGuard::attempt(const std::string& peer, const std::optional<std::string>& given,
                                      Clock::time_point now, std::vector<std::string>& log) {
  tick(now, log);
  const bool known = admitted_.find(peer) != nullptr;
  // A refusal spends no budget and adds no failure, so trying on during a block does not lengthen
  // it.
  if (limiter_.blocked(peer, now) || (!known && budget_.empty(now))) {
    ++refused_;
    return Verdict::too_many_tries;
  }
  if (given && codes_match(code_, *given)) {
    admitted_.touch(peer);
    return Verdict::admitted;
  }
  // A request without a code lands here too and counts as a wrong one.
  budget_.spend(now);
  const bool blocked = limiter_.failed(peer, now);
  Logged& logged = logged_.touch(peer);
  if (blocked) {
    log.push_back("too many wrong class codes from " + peer + ": turned away for 5 minutes");
    logged.last = now;
  } else if (logged.last == Clock::time_point{} || now - logged.last >= kLogEvery) {
    log.push_back("wrong class code from " + peer);
    logged.last = now;
  } else {
    ++unlogged_wrong_;
  }
  // The flag only makes the log line appear once per lockdown; the refusing is done by the budget
  // check above. One address is blocked after 10 codes, so emptying a full budget of 60 in a burst
  // takes at least six addresses.
  if (!lockdown_ && budget_.empty(now)) {
    lockdown_ = true;
    log.push_back(
        "too many wrong class codes on the whole server: addresses new to it are turned away "
        "until the budget refills (one code every 5 minutes)");
  }
  return Verdict::wrong_code;
}

void CodeGuard::tick(Clock::time_point now, std::vector<std::string>& log) {
  // A single earned token ends the lockdown, so the next wrong code can start it again.
  if (lockdown_ && !budget_.empty(now)) {
    lockdown_ = false;
    log.push_back("the wrong-code budget has refilled: new addresses are let in again");
  }
  if ((unlogged_wrong_ > 0 || refused_ > 0) && now - last_summary_ >= kLogEvery) {
    log.push_back("not logged line by line: " + std::to_string(unlogged_wrong_) +
                  " more wrong class codes, " + std::to_string(refused_) + " attempts turned away unchecked");
    unlogged_wrong_ = 0;
    refused_ = 0;
    last_summary_ = now;
  }
}

TeacherGuard::Verdict TeacherGuard::attempt(std::string_view expected,
                                            const std::optional<std::string>& given, const std::string& peer,
                                            Clock::time_point now, std::vector<std::string>& log) {
  const bool trusted = own_computer(peer) || known_.find(peer) != nullptr;
  // Checked before the code is compared, so a blocked peer learns nothing about whether its code
  // was right.
  if (limiter_.blocked(peer, now) || (!trusted && budget_.empty(now))) return Verdict::too_many_tries;
  if (given && codes_match(expected, *given)) {
    known_.touch(peer);
    return Verdict::admitted;
  }
  budget_.spend(now);
  log.push_back("a wrong teacher's code from " + peer);
  if (limiter_.failed(peer, now)) log.push_back("too many wrong codes from " + peer + ": turned away");
  return Verdict::wrong_code;
}

}  // namespace pcweb
