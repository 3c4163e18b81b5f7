#include "pcweb/sessions/shared_state.h"

#include <signal.h>
#include <sys/wait.h>

#include <vector>

#include "pcweb/sessions/pty_program.h"
#include "pcweb/sessions/session.h"
#include "pcweb/teacher/teacher.h"

namespace pcweb {

namespace {

using namespace std::chrono_literals;

// A stop signal gives the sessions this long to end, then kills what is left.
constexpr auto kStopGrace = 15s;
// The wrong-code log's lines that are due without an attempt, this often.
constexpr auto kGuardTick = 30s;

}  // namespace

SharedState::SharedState(asio::io_context& io, const Settings& settings, const Site& site,
                         asio::ssl::context* tls)
    : io_(io),
      settings_(settings),
      site_(site),
      child_signals_(io, SIGCHLD),
      tls_(tls),
      stop_timer_(io),
      guard_timer_(io) {
  if (settings_.code) guard_.emplace(*settings_.code, Clock::now());
  teacher_ = std::make_unique<Teacher>(*this, settings.teacher_code);
}

SharedState::~SharedState() = default;

std::optional<ConnectionTable::Id> SharedState::open_connection(const std::string& address) {
  const ConnectionTable::Id id = ++last_connection_;
  const auto admission = connections_.open(id, address);
  if (admission.close) {
    const auto owner = owners_.find(*admission.close);
    if (owner != owners_.end()) {
      const auto connection = owner->second.lock();
      owners_.erase(owner);
      if (connection) connection->close_now();
    }
  }
  if (!admission.accepted) return std::nullopt;
  return id;
}

void SharedState::connection_closed(ConnectionTable::Id id) {
  connections_.close(id);
  owners_.erase(id);
}

void SharedState::watch_guard() {
  if (!guard_ || stopping_) return;
  guard_timer_.expires_after(kGuardTick);
  guard_timer_.async_wait([this](beast::error_code ec) {
    if (ec) return;
    std::vector<std::string> lines;
    guard_->tick(Clock::now(), lines);
    for (const auto& line : lines) say(line);
    watch_guard();
  });
}

void SharedState::take_place(const std::string& peer_address) {
  ++places_taken_;
  ++places_by_address_[peer_address];
}

std::string SharedState::program_started(const std::shared_ptr<Session>& session) {
  running_[session->pid()] = session;
  return store_.add(session);
}

std::shared_ptr<Session> SharedState::find_session(std::string_view token, std::string_view program) const {
  auto session = store_.find(token);
  if (!session || session->program_name() != program || !session->resumable()) return nullptr;
  return session;
}

std::shared_ptr<Session> SharedState::running_session(pid_t pid) const {
  const auto it = running_.find(pid);
  return it == running_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Session>> SharedState::running_sessions() const {
  std::vector<std::shared_ptr<Session>> sessions;
  for (const auto& [pid, session] : running_) sessions.push_back(session);
  return sessions;
}

void SharedState::watch_children() {
  child_signals_.async_wait([this](beast::error_code ec, int) {
    if (ec) return;
    reap_children();
    watch_children();
  });
}

void SharedState::reap_children() {
  int status = 0;
  pid_t pid;
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
    const auto it = running_.find(pid);
    if (it == running_.end()) continue;
    const auto session = it->second;
    running_.erase(it);
    session->program_ended(status);
  }
}

bool SharedState::host_allowed(std::string_view host) const {
  // With a class code, a page of another site learns nothing it could use.
  return settings_.code.has_value() || host_is_loopback(host);
}

Admission SharedState::admit(const Request& request, const std::string& peer_address, bool resuming) {
  const auto origin = request.find(http::field::origin);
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
  if (stopping_) return Admission::full;
  if (resuming) return Admission::open;
  if (places_taken_ >= settings_.max_sessions) return Admission::full;
  const auto mine = places_by_address_.find(peer_address);
  if (mine != places_by_address_.end() && mine->second >= settings_.max_sessions_per_address) {
    return Admission::address_full;
  }
  return Admission::open;
}

Admission SharedState::admit_code(std::string_view expected, const std::optional<std::string>& given,
                                  const std::string& peer_address) {
  const auto now = Clock::now();
  if (teacher_limiter_.blocked(peer_address, now) || teacher_budget_.empty(now))
    return Admission::too_many_tries;
  if (given && codes_match(expected, *given)) return Admission::open;
  teacher_budget_.spend(now);
  say("a wrong teacher's code from " + peer_address);
  if (teacher_limiter_.failed(peer_address, now))
    say("too many wrong codes from " + peer_address + ": turned away");
  return Admission::wrong_code;
}

void SharedState::session_finished(const Session& session, const std::string& log_line) {
  say(log_line);
  if (!session.token().empty()) store_.remove(session.token());
  if (const auto mine = places_by_address_.find(session.address());
      mine != places_by_address_.end() && --mine->second <= 0) {
    places_by_address_.erase(mine);
  }
  --places_taken_;
  if (stopping_ && places_taken_ == 0) io_.stop();
}

void SharedState::stop() {
  if (stopping_) return;
  stopping_ = true;
  say("stopping: hanging up every program");
  teacher_->stop();
  guard_timer_.cancel();
  const auto running = running_;
  for (const auto& [pid, session] : running) session->hang_up("server stopped");
  if (places_taken_ == 0) {
    io_.stop();
    return;
  }
  stop_timer_.expires_after(kStopGrace);
  stop_timer_.async_wait([this](beast::error_code e) {
    if (e) return;
    for (const auto& [pid, session] : running_) signal_program(pid, SIGKILL);
    io_.stop();
  });
}

}  // namespace pcweb
