/*
 * Streams the class's sessions to one teacher's page. The handshake's handler sets open_, starts
 * the read loop and hands the socket to the Teacher, whose lists then go through send() and
 * write(). Each handler holds a shared_ptr to the socket, so start() needs an object already owned
 * by one. A failed read or write clears open_, and nothing more is sent.
 */
#include "pcweb/teacher/teacher_socket.h"

#include "pcweb/teacher/teacher.h"

namespace pcweb {

TeacherSocket::TeacherSocket(std::unique_ptr<BrowserSocket> socket, Teacher& teacher)
    : ws_(std::move(socket)), teacher_(teacher) {}

void TeacherSocket::start(const Request& request) {
  ws_->accept(request, std::chrono::duration_cast<std::chrono::seconds>(kHttpTimeout), kTeacherSilence,
              kMaxTeacherMessage, [self = shared_from_this()](beast::error_code ec) {
                if (ec) return;
                self->open_ = true;
                self->read();
                // A close() during the handshake could only set closing_; it is carried out here,
                // and the Teacher is not told of a viewer.
                if (self->closing_) {
                  self->send_close();
                  return;
                }
                self->teacher_.viewer_joined(self);
              });
}

void TeacherSocket::send(std::shared_ptr<const std::string> sessions) {
  if (!open_ || closing_) return;
  // With A being written, B and then C sent, C replaces B and goes out after A.
  waiting_ = std::move(sessions);
  if (!writing_) write();
}

void TeacherSocket::write() {
  writing_ = std::move(waiting_);
  waiting_.reset();
  if (!writing_) return;
  ws_->write(asio::buffer(*writing_), true, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->writing_.reset();
    if (ec) {
      self->open_ = false;
      return;
    }
    if (self->closing_) {
      self->send_close();
      return;
    }
    self->write();
  });
}

void TeacherSocket::read() {
  ws_->read(incoming_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->incoming_.consume(self->incoming_.size());
    if (ec) {
      self->open_ = false;
      return;
    }
    self->read();
  });
}

void TeacherSocket::close(const websocket::close_reason& reason) {
  if (closing_) return;
  closing_ = true;
  reason_ = reason;
  waiting_.reset();
  if (open_ && !writing_) send_close();
}

void TeacherSocket::send_close() {
  if (!open_) return;
  open_ = false;
  // The close handshake is bounded by the socket's handshake time.
  ws_->close(reason_, [self = shared_from_this()](beast::error_code) {});
}

}  // namespace pcweb
