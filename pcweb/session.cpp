#include "pcweb/session.h"

#include <signal.h>

#include <cstdio>
#include <system_error>

#include "pcweb/protocol.h"
#include "pcweb/shared_state.h"

namespace pcweb {

namespace {

using namespace std::chrono_literals;

// A browser's message beyond this closes its socket (1009): nobody types
// 64 KiB at once, and a paste that large is no answer to a quiz.
constexpr std::size_t kMaxMessage = 64 * 1024;
// Translated output waiting for a browser that is slow to take it; beyond
// this the program's output is left in its pty, and the program waits.
constexpr std::size_t kOutputBacklog = 256 * 1024;
// Typed bytes waiting for a program that does not read; beyond this the
// socket is not read either.
constexpr std::size_t kInputBacklog = 64 * 1024;
// A WebSocket whose peer has gone without a word (a laptop shut) is found
// by pings: closed when nothing has come for this long.
constexpr auto kSocketSilence = 2min;
// A program that has not ended this long after SIGHUP is killed.
constexpr auto kKillGrace = 10s;
// The close handshake, at most.
constexpr auto kCloseGrace = 5s;
// After the program's end, output still held by something it left behind
// is not waited for longer.
constexpr auto kOutputGrace = 200ms;

}  // namespace

Session::Session(std::unique_ptr<BrowserSocket> socket, SharedState& state, const Program& program,
                 std::filesystem::path binary, std::string peer)
    : ws_(std::move(socket)),
      state_(state),
      spec_(program),
      binary_(std::move(binary)),
      peer_(std::move(peer)),
      pty_(state.io()),
      idle_timer_(state.io()),
      kill_timer_(state.io()),
      close_timer_(state.io()),
      output_timer_(state.io()) {}

void Session::start(const Request& request) {
  ws_->accept(request, kHttpTimeout, kSocketSilence, kMaxMessage,
              [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
}

void Session::on_accept(beast::error_code ec) {
  started_wall_ = std::chrono::system_clock::now();
  started_ = Clock::now();
  if (ec) {
    ended_by_ = "handshake failed";
    reaped_ = pty_done_ = true;
    maybe_finish();
    return;
  }
  socket_open_ = true;
  if (state_.stopping()) {
    ended_by_ = "server stopped";
    reaped_ = pty_done_ = true;
    close_pending_ = true;
    ws_->close(websocket::close_code::going_away, [self = shared_from_this()](beast::error_code) {
      self->close_pending_ = false;
      self->socket_open_ = false;
      self->maybe_finish();
    });
    return;
  }
  start_program();
}

void Session::start_program() {
  try {
    dir_ = spec_.runs_in_class_dir ? state_.settings().class_dir : make_work_dir(std::string(spec_.name));
    program_ = pcweb::start_program(binary_, dir_, spec_.cols, spec_.rows);
  } catch (const std::system_error& e) {
    say(std::string(spec_.name) + " cannot start: " + e.what());
    if (!spec_.runs_in_class_dir && !dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
      dir_.clear();
    }
    ended_by_ = "could not start";
    reaped_ = pty_done_ = true;
    close_pending_ = true;
    ws_->close(websocket::close_reason(websocket::close_code::internal_error, "cannot start"),
               [self = shared_from_this()](beast::error_code) {
                 self->close_pending_ = false;
                 self->socket_open_ = false;
                 self->maybe_finish();
               });
    return;
  }
  started_program_ = true;
  pty_.assign(program_.master);
  state_.program_started(shared_from_this());
  read_program();
  read_browser();
  arm_idle_timer();
}

void Session::read_program() {
  reading_program_ = true;
  pty_.async_read_some(
      asio::buffer(chunk_),
      [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->on_program_output(ec, n); });
}

void Session::on_program_output(beast::error_code ec, std::size_t n) {
  reading_program_ = false;
  if (pty_done_) return;
  if (ec) {
    // EIO: every holder of the program's side has closed it.
    program_output_done();
    return;
  }
  // Output for a browser that has gone is read all the same, so that the
  // program never waits on it.
  if (socket_open_ && !close_pending_) {
    to_browser_ += output_.translate(std::string_view(chunk_.data(), n));
    flush_to_browser();
  }
  if (to_browser_.size() < kOutputBacklog) {
    read_program();
  } else {
    program_paused_ = true;
  }
}

void Session::flush_to_browser() {
  if (writing_browser_ || to_browser_.empty() || !socket_open_ || close_pending_) return;
  writing_browser_ = true;
  sending_.swap(to_browser_);
  to_browser_.clear();
  ws_->write_binary(asio::buffer(sending_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->on_browser_written(ec);
  });
}

void Session::on_browser_written(beast::error_code ec) {
  writing_browser_ = false;
  sending_.clear();
  if (ec) {
    socket_gone("connection lost");
    return;
  }
  flush_to_browser();
  if (program_paused_ && to_browser_.size() < kOutputBacklog && !pty_done_) {
    program_paused_ = false;
    read_program();
  }
  maybe_finish();
}

void Session::read_browser() {
  ws_->read(message_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_browser_message(ec); });
}

void Session::on_browser_message(beast::error_code ec) {
  if (ec) {
    if (ec == websocket::error::message_too_big) {
      socket_gone("message too big");
    } else if (ec == websocket::error::closed) {
      socket_gone("browser closed");
    } else {
      socket_gone("connection lost");
    }
    return;
  }
  const std::string text = beast::buffers_to_string(message_.data());
  message_.consume(message_.size());
  if (ws_->got_text() && is_resize_message(text)) {
    // A malformed request changes nothing; it is not typed either.
    if (const auto size = parse_resize(text); size && !pty_done_) {
      set_window_size(program_.master, size->cols, size->rows);
    }
  } else {
    arm_idle_timer();
    if (!hung_up_ && !pty_done_) {
      to_program_ += input_.translate(text);
      flush_to_program();
    }
  }
  if (to_program_.size() < kInputBacklog) {
    read_browser();
  } else {
    browser_paused_ = true;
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
  if (browser_paused_ && to_program_.size() < kInputBacklog && socket_open_ && !close_pending_) {
    browser_paused_ = false;
    read_browser();
  }
}

void Session::arm_idle_timer() {
  idle_timer_.expires_after(std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::ratio<60>>(state_.settings().idle_minutes)));
  idle_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
    if (ec) return;
    if (const auto self = weak.lock()) self->hang_up("idle");
  });
}

void Session::hang_up(const char* why) {
  if (hung_up_ || reaped_ || !started_program_) return;
  hung_up_ = true;
  if (ended_by_ == nullptr) ended_by_ = why;
  signal_program(program_.pid, SIGHUP);
  kill_timer_.expires_after(kKillGrace);
  kill_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
    if (ec) return;
    if (const auto self = weak.lock(); self && !self->reaped_) signal_program(self->program_.pid, SIGKILL);
  });
}

void Session::socket_gone(const char* why) {
  if (!socket_open_) return;
  socket_open_ = false;
  to_browser_.clear();
  if (ended_by_ == nullptr) ended_by_ = why;
  // The closed terminal: the quiz keeps the answers given so far.
  hang_up(why);
  maybe_finish();
}

void Session::program_ended(int wait_status) {
  reaped_ = true;
  exit_code_ = exit_code(wait_status);
  if (ended_by_ == nullptr) ended_by_ = "program ended";
  kill_timer_.cancel();
  idle_timer_.cancel();
  if (!pty_done_) {
    output_timer_.expires_after(kOutputGrace);
    output_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
      if (ec) return;
      if (const auto self = weak.lock()) self->program_output_done();
    });
  }
  maybe_finish();
}

void Session::program_output_done() {
  if (pty_done_) return;
  pty_done_ = true;
  output_timer_.cancel();
  beast::error_code ignored;
  pty_.close(ignored);
  to_program_.clear();
  maybe_finish();
}

void Session::maybe_finish() {
  if (finished_ || !reaped_ || !pty_done_) return;
  if (socket_open_) {
    if (!close_timer_armed_) {
      // A browser that takes no more data, or does not answer the close:
      // the socket goes all the same, and with it the session's place.
      close_timer_armed_ = true;
      close_timer_.expires_after(kCloseGrace);
      close_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
        if (ec) return;
        if (const auto self = weak.lock()) self->ws_->drop();
      });
    }
    if (close_pending_ || writing_browser_ || !to_browser_.empty()) return;  // the last screen goes first
    close_pending_ = true;
    ws_->close(websocket::close_reason(websocket::close_code::normal, exit_reason(exit_code_)),
               [self = shared_from_this()](beast::error_code) {
                 self->close_timer_.cancel();
                 self->close_pending_ = false;
                 self->socket_open_ = false;
                 self->maybe_finish();
               });
    return;
  }
  if (close_pending_) return;
  finish();
}

void Session::finish() {
  finished_ = true;
  idle_timer_.cancel();
  kill_timer_.cancel();
  close_timer_.cancel();
  output_timer_.cancel();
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
  line += std::string(" ") + duration + " (" + (ended_by_ != nullptr ? ended_by_ : "ended") + ")";
  state_.session_finished(line);
}

}  // namespace pcweb
