/*
 * Decides which HTTP connections stay open and which requests may come in. The connection table
 * picks the ids to close, and the owners map turns an id into the object to ask or close, held
 * weakly so that the gate keeps no connection alive. Admission checks the origin first, then the
 * class code. The guards hand back log lines, which are said here; a timer fetches those due
 * without an attempt.
 */
#include "pcweb/edge/gate.h"

#include <vector>

namespace pcweb {

namespace {

using namespace std::chrono_literals;

// The wrong-code log's lines that are due without an attempt, this often.
constexpr auto kGuardTick = 30s;

}  // namespace

Gate::Gate(asio::io_context& io, const Settings& settings)
    : settings_(settings),
      guard_timer_(io),
      connections_(ConnectionTable::total_limit(settings.max_sessions),
                   ConnectionTable::address_limit(settings.max_sessions_per_address,
                                                  ConnectionTable::total_limit(settings.max_sessions))) {
  // Without a class code the guard stays empty, and admit, vouch and watch_guard skip it.
  if (settings_.code) guard_.emplace(*settings_.code, Clock::now());
}

bool Gate::in_hand(ConnectionTable::Id id) {
  const auto owner = owners_.find(id);
  // An id whose owner is not set yet, or is already gone, has nothing in hand.
  if (owner == owners_.end()) return false;
  const auto connection = owner->second.lock();
  return connection && connection->request_in_hand();
}

void Gate::close_connection(std::optional<ConnectionTable::Id> id) {
  if (!id) return;
  const auto owner = owners_.find(*id);
  if (owner == owners_.end()) return;
  const auto connection = owner->second.lock();
  // Erased before the close, so the iterator is not used once close_now runs; the locked pointer
  // keeps the object alive until then.
  owners_.erase(owner);
  if (connection) connection->close_now();
}

std::optional<ConnectionTable::Id> Gate::open_connection(const std::string& address, bool capped) {
  const ConnectionTable::Id id = ++last_connection_;
  const auto admission =
      connections_.open(id, address, capped, [this](ConnectionTable::Id other) { return in_hand(other); });
  // Done before the verdict is looked at: a connection the table gave up is closed either way.
  close_connection(admission.close);
  if (!admission.accepted) return std::nullopt;
  return id;
}

void Gate::connection_serves(ConnectionTable::Id id, const std::string& address) {
  close_connection(
      connections_.move(id, address, [this](ConnectionTable::Id other) { return in_hand(other); }));
}

void Gate::bad_forwarding(const std::string& proxy, const std::string& why) {
  const auto now = Clock::now();
  // A zero time means nothing was said yet. Refusals at 0, 59 and 60 seconds log the first and the
  // third, since a silent one does not move the time.
  if (last_forwarding_said_ != Clock::time_point{} && now - last_forwarding_said_ < 1min) return;
  last_forwarding_said_ = now;
  say("a request from the trusted proxy " + proxy + " refused (400): " + why);
}

void Gate::connection_closed(ConnectionTable::Id id) {
  connections_.close(id);
  // Finds nothing when close_connection took the owner out earlier, which is harmless.
  owners_.erase(id);
}

void Gate::watch_guard() {
  if (!guard_ || stopping_) return;
  guard_timer_.expires_after(kGuardTick);
  guard_timer_.async_wait([this](beast::error_code ec) {
    // A cancelled wait may end after the gate is gone, so no member is touched before this.
    if (ec) return;
    std::vector<std::string> lines;
    guard_->tick(Clock::now(), lines);
    for (const auto& line : lines) say(line);
    watch_guard();
  });
}

void Gate::stop() {
  // Cancelling misses a wait whose handler is already queued; the flag keeps that handler from
  // arming the timer again.
  stopping_ = true;
  guard_timer_.cancel();
}

bool Gate::host_allowed(std::string_view host) const {
  // With a class code, a page of another site learns nothing it could use.
  return settings_.code.has_value() || host_is_loopback(host);
}

Admission Gate::admit(const Request& request, const std::string& peer_address) {
  const auto origin = request.find(http::field::origin);
  // A request without an Origin header passes on to the code check. A wrong origin returns before
  // the guard, so it does not count as a try.
  if (origin != request.end() && !same_origin(origin->value(), request[http::field::host])) {
    return Admission::wrong_origin;
  }
  if (guard_) {
    std::vector<std::string> lines;
    const auto verdict = guard_->attempt(peer_address, query_code(request.target()), Clock::now(), lines);
    for (const auto& line : lines) say(line);
    if (verdict == CodeGuard::Verdict::too_many_tries) return Admission::too_many_tries;
    if (verdict == CodeGuard::Verdict::wrong_code) return Admission::wrong_code;
  }
  return Admission::open;
}

Admission Gate::admit_code(std::string_view expected, const std::optional<std::string>& given,
                           const std::string& peer_address) {
  std::vector<std::string> lines;
  const auto verdict = teacher_guard_.attempt(expected, given, peer_address, Clock::now(), lines);
  for (const auto& line : lines) say(line);
  switch (verdict) {
    case TeacherGuard::Verdict::admitted: return Admission::open;
    case TeacherGuard::Verdict::too_many_tries: return Admission::too_many_tries;
    case TeacherGuard::Verdict::wrong_code: break;
  }
  return Admission::wrong_code;
}

}  // namespace pcweb
