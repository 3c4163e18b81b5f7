/*
 * Sends a teacher's page the latest sessions over a Beast WebSocket. Once the handshake is
 * accepted, the socket reports itself to the Teacher and starts reading, which also notices a page
 * that has gone. send() and write() keep one write running at a time, and each handler's
 * shared_ptr keeps the socket alive until it has run.
 */
#include "pcweb/teacher_socket.h"

#include "pcweb/teacher.h"

namespace pcweb {

namespace {

using namespace std::chrono_literals;

// The page sends nothing that matters; a large message closes the socket.
constexpr std::size_t kMaxTeacherMessage = 1024;

}  // namespace

TeacherSocket::TeacherSocket(tcp::socket socket, Teacher& teacher)
    : ws_(std::move(socket)), teacher_(teacher) {}

void TeacherSocket::start(const Request& request) {
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = kHttpTimeout;
  timeouts.idle_timeout = 2min;
  // Beast pings after half the idle time, here one minute of silence, and drops the connection if
  // the other minute passes without an answer.
  timeouts.keep_alive_pings = true;
  // The options come before async_accept, since the handshake already uses its timeout and the
  // decorator.
  ws_.set_option(timeouts);
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(http::field::server, "pcweb"); }));
  ws_.read_message_max(kMaxTeacherMessage);
  ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    self->open_ = true;
    self->teacher_.viewer_joined(self);
    self->read();
  });
}

void TeacherSocket::send(std::shared_ptr<const std::string> sessions) {
  if (!open_) return;
  // Replaces a list not yet begun; the one in writing_ stays untouched, because the running write
  // still reads its buffer.
  waiting_ = std::move(sessions);
  if (!writing_) write();
}

void TeacherSocket::write() {
  writing_ = std::move(waiting_);
  waiting_.reset();
  if (!writing_) return;
  ws_.text(true);
  ws_.async_write(asio::buffer(*writing_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->writing_.reset();
    if (ec) {
      self->open_ = false;
      return;
    }
    self->write();
  });
}

void TeacherSocket::read() {
  ws_.async_read(incoming_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->incoming_.consume(self->incoming_.size());
    if (ec) {
      self->open_ = false;
      return;
    }
    self->read();
  });
}

void TeacherSocket::close() {
  if (!open_) return;
  // Cleared first, so that a second close() or a later send() returns at once.
  open_ = false;
  ws_.async_close(websocket::close_code::going_away, [self = shared_from_this()](beast::error_code) {});
}

}  // namespace pcweb
