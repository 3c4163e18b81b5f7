#include "pcweb/sessions/session.h"

#include <signal.h>

#include <cstdio>
#include <functional>
#include <system_error>

#include "pcweb/sessions/protocol.h"
#include "pcweb/sessions/shared_state.h"

namespace pcweb {

namespace {

using namespace std::chrono_literals;

// A browser's message beyond this closes its socket (1009): nobody types
// 64 KiB at once, and a paste that large is no answer to a quiz.
constexpr std::size_t kMaxMessage = 64 * 1024;
// Translated output waiting for a browser that is slow to take it; beyond
// this the program's output is left in its pty, and the program waits.
// (A resumed socket's whole screen comes first: far less than this.)
constexpr std::size_t kOutputBacklog = 256 * 1024;
// Typed bytes waiting for a program that does not read; beyond this the
// socket is not read either.
constexpr std::size_t kInputBacklog = 64 * 1024;
// A WebSocket whose peer has gone without a word (a laptop shut) is found
// by pings: taken for lost when nothing has come for this long.
constexpr auto kSocketSilence = 2min;
// A program that has not ended this long after SIGHUP is killed.
constexpr auto kKillGrace = 10s;
// The close handshake, at most.
constexpr auto kCloseGrace = 5s;
// After the program's end, output still held by something it left behind
// is not waited for longer.
constexpr auto kOutputGrace = 200ms;

// Close codes of the application's own (4000-4999), as the page reads them.
constexpr auto kCloseMoved =
    static_cast<websocket::close_code>(4001);                          // another socket took the session over
constexpr auto kCloseIdle = static_cast<websocket::close_code>(4002);  // no input for --idle-minutes
constexpr auto kCloseEnded = static_cast<websocket::close_code>(4003);  // ended from the server's side

Clock::duration minutes(double m) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::ratio<60>>(m));
}

}  // namespace

// One WebSocket the session is, or was, shown on. Its handlers hold it, so
// that a socket taken over can finish its close while the next one runs.
struct Session::Socket {
  Socket(std::unique_ptr<BrowserSocket> s, asio::io_context& io) : ws(std::move(s)), close_timer(io) {}
  std::unique_ptr<BrowserSocket> ws;  // plain or over TLS
  asio::steady_timer close_timer;
  beast::flat_buffer message;
  std::string sending;  // the message being written
  websocket::close_reason reason;
  bool writing = false;
  bool paused = false;      // input backlog full: not read
  bool closing = false;     // being closed: takes nothing more, gives nothing more
  bool close_sent = false;  // the close handshake has begun
};

Session::Session(SharedState& state, const Program& program, std::filesystem::path binary, std::string peer,
                 std::string address)
    : state_(state),
      spec_(program),
      binary_(std::move(binary)),
      peer_(std::move(peer)),
      address_(std::move(address)),
      pty_(state.io()),
      screen_(program.cols, program.rows),
      events_(state.io()),
      idle_timer_(state.io()),
      kill_timer_(state.io()),
      close_timer_(state.io()),
      output_timer_(state.io()),
      resume_timer_(state.io()) {}

Session::~Session() = default;

void Session::open(std::unique_ptr<BrowserSocket> socket, const Request& request) {
  accept(std::make_shared<Socket>(std::move(socket), state_.io()), request, true);
}

void Session::resume(std::unique_ptr<BrowserSocket> socket, const Request& request) {
  accept(std::make_shared<Socket>(std::move(socket), state_.io()), request, false);
}

void Session::accept(const SocketPtr& socket, const Request& request, bool first) {
  socket->ws->accept(request, kHttpTimeout, kSocketSilence, kMaxMessage,
                     [self = shared_from_this(), socket, first](beast::error_code ec) {
                       self->on_accept(socket, ec, first);
                     });
}

void Session::on_accept(const SocketPtr& socket, beast::error_code ec, bool first) {
  if (!first) {
    // A socket come back: shown the session if it still runs; else told
    // how it ended, as the socket it replaces would have been.
    if (ec) return;
    if (!resumable() || finished_) {
      close_socket(socket, final_reason());
      return;
    }
    attach(socket, true);
    return;
  }
  started_wall_ = std::chrono::system_clock::now();
  started_ = Clock::now();
  if (ec) {
    ended_by_ = "handshake failed";
    reaped_ = pty_done_ = true;
    maybe_finish();
    return;
  }
  if (state_.stopping()) {
    ended_by_ = "server stopped";
    reaped_ = pty_done_ = true;
    socket_ = socket;
    close_socket(socket, websocket::close_reason(websocket::close_code::going_away, "shutdown"));
    return;
  }
  start_program(socket);
}

void Session::start_program(const SocketPtr& socket) {
  try {
    dir_ = spec_.runs_in_class_dir ? state_.settings().class_dir : make_work_dir(std::string(spec_.name));
    program_ = pcweb::start_program(binary_, dir_, spec_.cols, spec_.rows, host());
  } catch (const std::system_error& e) {
    say(std::string(spec_.name) + " cannot start: " + e.what());
    if (!spec_.runs_in_class_dir && !dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
      dir_.clear();
    }
    ended_by_ = "could not start";
    reaped_ = pty_done_ = true;
    socket_ = socket;
    close_socket(socket, websocket::close_reason(websocket::close_code::internal_error, "cannot start"));
    return;
  }
  started_program_ = true;
  pty_.assign(program_.master);
  if (program_.events >= 0) {
    events_.assign(program_.events);
    events_done_ = false;
  }
  token_ = state_.program_started(shared_from_this());
  SessionEvents& events = state_.events();
  roster_id_ = events.opened(std::string(spec_.name), peer_, spec_.cols, spec_.rows, started_wall_);
  events.started(roster_id_, program_.pid);
  events.changed();
  read_program();
  if (!events_done_) read_events();
  arm_idle_timer();
  attach(socket, false);
}

void Session::attach(const SocketPtr& socket, bool resumed) {
  if (socket_) {
    to_browser_.clear();
    // One socket taken over at most is left to finish its close: a client
    // that resumes again and again, never reading, would otherwise hold a
    // connection per resume for the close's grace. The one before goes at once.
    if (const auto before = taken_over_.lock()) {
      before->close_timer.cancel();
      before->ws->drop();
    }
    taken_over_ = socket_;
    close_socket(socket_, websocket::close_reason(kCloseMoved, "moved"));
  }
  socket_ = socket;
  resume_timer_.cancel();
  if (resumed) {
    state_.events().attached(roster_id_);
    state_.events().changed();
  }
  lost_by_.clear();
  hello_ = "session " + token_;
  // The whole screen first: what was sent to the socket before is in it.
  to_browser_ = resumed ? screen_.serialise() : std::string();
  flush_to_browser();
  read_browser(socket);
  if (program_paused_ && !pty_done_) {
    program_paused_ = false;
    read_program();
  }
}

void Session::close_socket(const SocketPtr& socket, const websocket::close_reason& reason) {
  if (socket->closing) return;
  socket->closing = true;
  socket->reason = reason;
  // A browser that takes no more data, or does not answer the close: the
  // socket goes all the same.
  socket->close_timer.expires_after(kCloseGrace);
  socket->close_timer.async_wait([socket](beast::error_code ec) {
    if (!ec) socket->ws->drop();
  });
  if (!socket->writing) send_close(socket);
}

void Session::send_close(const SocketPtr& socket) {
  if (socket->close_sent) return;
  socket->close_sent = true;
  socket->ws->close(socket->reason, [self = shared_from_this(), socket](beast::error_code) {
    socket->close_timer.cancel();
    if (self->socket_ == socket) {
      self->socket_.reset();
      self->maybe_finish();
    }
  });
}

void Session::read_program() {
  pty_.async_read_some(
      asio::buffer(chunk_),
      [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->on_program_output(ec, n); });
}

void Session::on_program_output(beast::error_code ec, std::size_t n) {
  if (pty_done_) return;
  if (ec) {
    // EIO: every holder of the program's side has closed it.
    program_output_done();
    return;
  }
  // Read with no socket too, so that the program never waits on a browser
  // that has gone; its screen keeps what it wrote.
  const std::string text = output_.translate(std::string_view(chunk_.data(), n));
  screen_.feed(text);
  if (!watches_.empty()) {
    const std::function<std::string()> whole = [this] { return screen_.serialise(); };
    for (const auto& weak : watches_) {
      if (const auto watch = weak.lock()) watch->output(text, whole);
    }
  }
  if (socket_ && !socket_->closing) {
    to_browser_ += text;
    flush_to_browser();
  }
  if (to_browser_.size() < kOutputBacklog) {
    read_program();
  } else {
    program_paused_ = true;
  }
}

void Session::read_events() {
  events_.async_read_some(
      asio::buffer(events_chunk_),
      [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->on_events(ec, n); });
}

void Session::on_events(beast::error_code ec, std::size_t n) {
  if (events_done_) return;
  if (ec) {
    events_over();  // the program has closed its end: it has ended
    return;
  }
  SessionEvents& listener = state_.events();
  for (const QuizEvent& event : event_reader_.feed(std::string_view(events_chunk_.data(), n))) {
    if (event.kind == QuizEvent::Kind::registered) {
      registered_ = std::to_string(event.number) + (event.name.empty() ? "" : " " + event.name);
    }
    if (event.kind == QuizEvent::Kind::finished) state_.test_ended(pupil_);
    listener.quiz_event(roster_id_, event);
  }
  listener.changed();
  read_events();
}

void Session::events_over() {
  if (events_done_) return;
  events_done_ = true;
  beast::error_code ignored;
  events_.close(ignored);
  if (pty_done_) output_timer_.cancel();
  maybe_finish();
}

ProgramHost Session::host() const {
  ProgramHost host;
  if (spec_.name != "quiz") return host;
  // The quiz tells what happens; in a class it is an exam unless the
  // teacher lets pupils see the results (quiz(1)).
  host.events = true;
  host.env.push_back("QUIZ_EVENTS_FD=" + std::to_string(kEventsFd));
  if (!state_.lesson().pupils_see_results) host.env.emplace_back("QUIZ_EXAM=1");
  return host;
}

void Session::flush_to_browser() {
  const SocketPtr socket = socket_;
  if (!socket || socket->writing || socket->closing) return;
  bool text = false;
  if (!hello_.empty()) {
    socket->sending.swap(hello_);
    hello_.clear();
    text = true;
  } else if (!to_browser_.empty()) {
    socket->sending.swap(to_browser_);
    to_browser_.clear();
  } else {
    return;
  }
  socket->writing = true;
  socket->ws->write(asio::buffer(socket->sending), text,
                    [self = shared_from_this(), socket](beast::error_code ec, std::size_t) {
                      self->on_browser_written(socket, ec);
                    });
}

void Session::on_browser_written(const SocketPtr& socket, beast::error_code ec) {
  socket->writing = false;
  socket->sending.clear();
  if (socket->closing) {
    if (!ec) send_close(socket);
    return;
  }
  if (socket != socket_) return;
  if (ec) {
    socket_gone(socket, "connection lost");
    return;
  }
  flush_to_browser();
  if (program_paused_ && to_browser_.size() < kOutputBacklog && !pty_done_) {
    program_paused_ = false;
    read_program();
  }
  maybe_finish();
}

void Session::read_browser(const SocketPtr& socket) {
  socket->ws->read(socket->message, [self = shared_from_this(), socket](beast::error_code ec, std::size_t) {
    self->on_browser_message(socket, ec);
  });
}

void Session::on_browser_message(const SocketPtr& socket, beast::error_code ec) {
  if (socket != socket_ || socket->closing) return;
  if (ec) {
    if (ec == websocket::error::message_too_big) {
      socket_gone(socket, "message too big");
    } else if (ec == websocket::error::closed) {
      socket_gone(socket, "browser closed");
    } else {
      socket_gone(socket, "connection lost");
    }
    return;
  }
  const std::string text = beast::buffers_to_string(socket->message.data());
  socket->message.consume(socket->message.size());
  if (socket->ws->got_text() && is_resize_message(text)) {
    // A malformed request changes nothing; it is not typed either.
    if (const auto size = parse_resize(text); size && !pty_done_) {
      set_window_size(program_.master, size->cols, size->rows);
      screen_.resize(size->cols, size->rows);
    }
  } else {
    arm_idle_timer();
    state_.events().key(roster_id_, std::chrono::system_clock::now());
    state_.events().changed();
    if (!hung_up_ && !pty_done_) {
      to_program_ += input_.translate(text);
      flush_to_program();
    }
  }
  if (to_program_.size() < kInputBacklog) {
    read_browser(socket);
  } else {
    socket->paused = true;
  }
}

void Session::flush_to_program() {
  if (writing_program_ || to_program_.empty() || pty_done_) return;
  writing_program_ = true;
  typing_.swap(to_program_);
  to_program_.clear();
  asio::async_write(
      pty_, asio::buffer(typing_),
      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_program_written(ec); });
}

void Session::on_program_written(beast::error_code ec) {
  writing_program_ = false;
  typing_.clear();
  if (ec) to_program_.clear();  // the program has gone: nobody will read it
  flush_to_program();
  if (socket_ && socket_->paused && to_program_.size() < kInputBacklog && !socket_->closing) {
    socket_->paused = false;
    read_browser(socket_);
  }
}

void Session::arm_idle_timer() {
  // Runs on while no socket is attached: a pupil who has gone is idle too.
  idle_timer_.expires_after(minutes(state_.settings().idle_minutes));
  idle_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
    if (ec) return;
    if (const auto self = weak.lock()) {
      if (!self->hung_up_) self->close_as_ = websocket::close_reason(kCloseIdle, "idle");
      self->hang_up("idle");
    }
  });
}

void Session::hang_up(const char* why) {
  if (hung_up_ || reaped_ || !started_program_) return;
  hung_up_ = true;
  if (ended_by_.empty()) ended_by_ = why;
  if (!close_as_ && state_.stopping())
    close_as_ = websocket::close_reason(websocket::close_code::going_away, "shutdown");
  resume_timer_.cancel();
  signal_program(program_.pid, SIGHUP);
  kill_timer_.expires_after(kKillGrace);
  kill_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
    if (ec) return;
    if (const auto self = weak.lock(); self && !self->reaped_) signal_program(self->program_.pid, SIGKILL);
  });
}

void Session::end() {
  // The teacher has ended the test: it is the pupil's one attempt.
  if (spec_.name == "quiz") state_.test_ended(pupil_);
  if (!hung_up_) close_as_ = websocket::close_reason(kCloseEnded, "ended");
  hang_up("ended from the server");
}

std::size_t Session::watches() {
  std::erase_if(watches_, [](const auto& weak) {
    const auto w = weak.lock();
    return !w || w->gone();
  });
  return watches_.size();
}

bool Session::watch(const std::shared_ptr<ScreenViewer>& watch, const Request& request) {
  if (pty_done_ || finished_ || watches() >= kMaxWatches) return false;
  watches_.push_back(watch);
  watch->start(request, [weak = weak_from_this()] {
    const auto self = weak.lock();
    return self ? self->screen_.serialise() : std::string();
  });
  return true;
}

void Session::socket_gone(const SocketPtr& socket, const char* why) {
  if (socket != socket_) return;
  socket_.reset();
  to_browser_.clear();
  hello_.clear();
  if (reaped_ && pty_done_) {
    if (ended_by_.empty()) ended_by_ = why;
    maybe_finish();
    return;
  }
  const double resume_minutes = state_.settings().resume_minutes;
  if (resume_minutes <= 0 || state_.stopping() || hung_up_) {
    // The closed terminal: the quiz keeps the answers given so far.
    hang_up(why);
    maybe_finish();
    return;
  }
  // Detached: the program runs on, its screen kept, until a socket comes
  // back with the token or the time is up.
  lost_by_ = why;
  state_.events().detached(roster_id_, std::chrono::system_clock::now());
  state_.events().changed();
  if (program_paused_ && !pty_done_) {
    program_paused_ = false;
    read_program();
  }
  resume_timer_.expires_after(minutes(resume_minutes));
  resume_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
    if (ec) return;
    if (const auto self = weak.lock(); self && !self->socket_) {
      self->ended_by_ = self->lost_by_ + ", not resumed";
      self->hang_up("not resumed");
    }
  });
}

void Session::program_ended(int wait_status) {
  reaped_ = true;
  exit_code_ = exit_code(wait_status);
  if (ended_by_.empty()) ended_by_ = "program ended";
  kill_timer_.cancel();
  idle_timer_.cancel();
  resume_timer_.cancel();
  if (!pty_done_ || !events_done_) {
    output_timer_.expires_after(kOutputGrace);
    output_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
      if (ec) return;
      if (const auto self = weak.lock()) {
        self->program_output_done();
        self->events_over();
      }
    });
  }
  maybe_finish();
}

void Session::program_output_done() {
  if (pty_done_) return;
  pty_done_ = true;
  if (events_done_) output_timer_.cancel();
  beast::error_code ignored;
  pty_.close(ignored);
  to_program_.clear();
  maybe_finish();
}

websocket::close_reason Session::final_reason() const {
  if (close_as_) return *close_as_;
  return websocket::close_reason(websocket::close_code::normal, exit_reason(exit_code_));
}

void Session::maybe_finish() {
  if (finished_ || !reaped_ || !pty_done_ || !events_done_) return;
  // The watches have seen the last of the screen, and the end is known.
  for (const auto& weak : watches_) {
    if (const auto watch = weak.lock()) watch->close(final_reason());
  }
  watches_.clear();
  if (socket_) {
    if (!close_timer_armed_) {
      // A browser that takes no more data, or does not answer the close:
      // the socket goes all the same, and with it the session's place.
      close_timer_armed_ = true;
      close_timer_.expires_after(kCloseGrace);
      close_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
        if (ec) return;
        const auto self = weak.lock();
        if (self && self->socket_) self->socket_->ws->drop();
      });
    }
    if (socket_->closing || socket_->writing || !to_browser_.empty() || !hello_.empty()) {
      return;  // the last screen goes first
    }
    close_socket(socket_, final_reason());
    return;
  }
  finish();
}

void Session::finish() {
  finished_ = true;
  idle_timer_.cancel();
  kill_timer_.cancel();
  close_timer_.cancel();
  output_timer_.cancel();
  resume_timer_.cancel();
  if (!spec_.runs_in_class_dir && !dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const auto ended_wall = std::chrono::system_clock::now();
  const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1f s", seconds);
  std::string line = std::string(spec_.name) + " " + peer_ + " start " + local_time(started_wall_) + " end " +
                     local_time(ended_wall) + " ";
  line += started_program_ ? "exit " + std::to_string(exit_code_) : std::string("not started");
  line += std::string(" ") + duration + " (" + (ended_by_.empty() ? "ended" : ended_by_) + ")";
  if (!registered_.empty()) line += " pupil " + registered_;
  if (roster_id_ != 0) {
    SessionEvents& events = state_.events();
    events.ended(roster_id_, exit_code_, ended_by_.empty() ? "ended" : ended_by_);
    events.changed();
  }
  state_.session_finished(*this, line);
}

}  // namespace pcweb
