/*
 * Carries a session's output to a teacher's page over a WebSocket, one write at a time. start
 * makes the handshake, then puts the whole screen in waiting_; output adds to it, and write moves
 * it to sending_ and runs again when that has gone. close lets the held text go first. The pending
 * operations hold the watch by shared_ptr, so one must own it before start is called.
 */
#include "pcweb/teacher/screen_watch.h"

#include <chrono>

#include "pcweb/teacher/teacher_socket.h"

namespace pcweb {

ScreenWatch::ScreenWatch(std::unique_ptr<BrowserSocket> socket) : ws_(std::move(socket)) {}

void ScreenWatch::start(const Request& request, std::function<std::string()> screen) {
  ws_->accept(request, std::chrono::duration_cast<std::chrono::seconds>(kHttpTimeout), kTeacherSilence,
              kMaxTeacherMessage,
              [self = shared_from_this(), screen = std::move(screen)](beast::error_code ec) {
                if (ec) {
                  self->gone_ = true;
                  return;
                }
                self->open_ = true;
                // Closed during the handshake: the page is told why at once.
                if (!self->closing_) self->waiting_ = screen();
                self->write();
                self->read();
              });
}

void ScreenWatch::output(std::string_view text, const std::function<std::string()>& screen) {
  // Output before the handshake is dropped, since the screen taken at its end is whole.
  if (!open_ || closing_) return;
  if (waiting_.size() + text.size() > kBacklog) {
    waiting_ = screen();
  } else {
    waiting_ += text;
  }
  write();
}

void ScreenWatch::write() {
  if (writing_ || !open_) return;
  if (waiting_.empty()) {
    if (closing_) {
      open_ = false;
      ws_->close(reason_, [self = shared_from_this()](beast::error_code) {});
    }
    return;
  }
  // The buffer being sent must stay untouched until the handler runs; new output gathers in
  // waiting_ meanwhile.
  sending_.swap(waiting_);
  waiting_.clear();
  writing_ = true;
  ws_->write(asio::buffer(sending_), false, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->writing_ = false;
    self->sending_.clear();
    if (ec) {
      self->open_ = false;
      self->gone_ = true;
      return;
    }
    self->write();
  });
}

void ScreenWatch::read() {
  ws_->read(incoming_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->incoming_.consume(self->incoming_.size());
    if (ec) {
      self->open_ = false;
      self->gone_ = true;
      return;
    }
    self->read();
  });
}

void ScreenWatch::close(const websocket::close_reason& reason) {
  if (closing_) return;
  closing_ = gone_ = true;
  reason_ = reason;
  // What is already held goes first, then the close.
  write();
}

}  // namespace pcweb
