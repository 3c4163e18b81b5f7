/*
 * Counts places, keeps the programs that run and leads the server to its stop. take_place counts a
 * session in, program_started lists it by process id and token, reap_children unlists the process
 * id when the program ends, and session_finished gives back the token and the place. So a session
 * can hold a place while running_ does not list it. begin_stop must come before stop, since
 * session_finished ends the io_context only once stopping_ is set.
 */
#include "pcweb/sessions/shared_state.h"

#include <signal.h>
#include <sys/wait.h>

#include <vector>

#include "pcweb/sessions/pty_program.h"
#include "pcweb/sessions/session.h"

namespace pcweb {

namespace {

using namespace std::chrono_literals;

// After the grace's SIGKILL the sessions finish as they always do: each
// program reaped, its browser told (a close waits 5 s at most), its log
// line written and its work folder removed. A program that not even
// SIGKILL ends (stuck in the kernel) is not waited for past this: the
// server then stops with its session unfinished.
constexpr auto kKilledGrace = 10s;

}  // namespace

SharedState::SharedState(asio::io_context& io, const Settings& settings, const Site& site,
                         asio::ssl::context* tls, Clock::duration stop_grace)
    : io_(io),
      settings_(settings),
      site_(site),
      child_signals_(io, SIGCHLD),
      tls_(tls),
      stop_timer_(io),
      stop_grace_(stop_grace),
      start_rate_(StartRate::for_places(settings.max_sessions_per_address)),
      lesson_{settings.test_closed ? Lesson::Test::not_opened : Lesson::Test::open, settings.retakes,
              settings.pupils_see_results} {}

SharedState::~SharedState() = default;

bool SharedState::test_done(const std::string& pupil) const {
  return !lesson_.retakes && attempts_.done(pupil);
}

// Recorded whether or not retakes are allowed; test_done applies the switch as it stands when
// asked.
void SharedState::test_ended(const std::string& pupil) { attempts_.test_ended(pupil); }

// With several matches the lowest process id wins, as the map is ordered by it.
std::shared_ptr<Session> SharedState::pupil_quiz(const std::string& pupil) const {
  for (const auto& [pid, session] : running_) {
    if (session->program_name() == "quiz" && session->pupil() == pupil && session->resumable())
      return session;
  }
  return nullptr;
}

int SharedState::live_quizzes() const {
  int count = 0;
  for (const auto& [pid, session] : running_) count += session->program_name() == "quiz" ? 1 : 0;
  return count;
}

bool SharedState::may_start(const std::string& peer_address, bool take) {
  return take ? start_rate_.take(peer_address, Clock::now())
              : start_rate_.available(peer_address, Clock::now());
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
  // One wait serves one signal, so the handler arms the next; a cancelled wait ends the chain.
  child_signals_.async_wait([this](beast::error_code ec, int) {
    if (ec) return;
    reap_children();
    watch_children();
  });
}

void SharedState::reap_children() {
  int status = 0;
  pid_t pid;
  // Several ends can merge into one SIGCHLD, so this reaps until no ended child is left.
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
    const auto it = running_.find(pid);
    // The status of an unlisted child is dropped, so program_started must have run before its
    // program is reaped.
    if (it == running_.end()) continue;
    // This copy keeps the session alive past the erase, which comes first because a reaped process
    // id may be used again.
    const auto session = it->second;
    running_.erase(it);
    session->program_ended(status);
  }
}

PlaceVerdict SharedState::admit_place(const std::string& peer_address, bool resuming) const {
  // Tested before resuming, so a stop turns returning browsers away too.
  if (stopping_) return PlaceVerdict::full;
  if (resuming) return PlaceVerdict::open;
  if (places_taken_ >= settings_.max_sessions) return PlaceVerdict::full;
  const auto mine = places_by_address_.find(peer_address);
  // With a limit of 3, an address that holds 3 places is refused a fourth.
  if (mine != places_by_address_.end() && mine->second >= settings_.max_sessions_per_address) {
    return PlaceVerdict::address_full;
  }
  return PlaceVerdict::open;
}

void SharedState::session_finished(const Session& session, const std::string& log_line) {
  say(log_line);
  if (!session.token().empty()) store_.remove(session.token());
  // The address must be the one take_place counted; its last session takes 1 to 0 and erases the
  // entry.
  if (const auto mine = places_by_address_.find(session.address());
      mine != places_by_address_.end() && --mine->second <= 0) {
    places_by_address_.erase(mine);
  }
  --places_taken_;
  if (stopping_ && places_taken_ == 0) io_.stop();
}

bool SharedState::begin_stop() {
  if (stopping_) return false;
  stopping_ = true;
  say("stopping: hanging up every program");
  return true;
}

void SharedState::stop() {
  // A copy, so the loop stays valid if a hang-up changes running_.
  const auto running = running_;
  for (const auto& [pid, session] : running) session->hang_up("server stopped");
  // No session is left whose finish would stop the io_context.
  if (places_taken_ == 0) {
    io_.stop();
    return;
  }
  stop_timer_.expires_after(stop_grace_);
  stop_timer_.async_wait([this](beast::error_code e) {
    if (e) return;
    // The io_context stops with the last session's finish (session_finished).
    for (const auto& [pid, session] : running_) signal_program(pid, SIGKILL);
    // With the default grace, 15 s and then 10 s: the stop takes about 25 s at most.
    stop_timer_.expires_after(kKilledGrace);
    stop_timer_.async_wait([this](beast::error_code ec) {
      if (ec) return;
      say("stopped with " + std::to_string(places_taken_) + " sessions unfinished");
      io_.stop();
    });
  });
}

}  // namespace pcweb
