// A teacher's socket of the class live: the sessions as JSON, whole, at
// once and after every change. What the page sends is read and dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "pcweb/net/browser_socket.h"
#include "pcweb/net/net.h"

namespace pcweb {

class Teacher;

// The teacher's pages send nothing on their sockets that matters: a larger
// message closes the socket. A page gone without a word is found by pings.
inline constexpr std::size_t kMaxTeacherMessage = 1024;
inline constexpr std::chrono::seconds kTeacherSilence{120};
// The close of a teacher's socket whose login has ended (logged out, or
// pushed out by newer logins): the page then asks for the code again.
inline constexpr auto kCloseLoggedOut = static_cast<websocket::close_code>(4004);

class TeacherSocket : public std::enable_shared_from_this<TeacherSocket> {
 public:
  TeacherSocket(std::unique_ptr<BrowserSocket> socket, Teacher& teacher);
  TeacherSocket(const TeacherSocket&) = delete;
  TeacherSocket& operator=(const TeacherSocket&) = delete;

  void start(const Request& request);
  // The list as it is now; a slow page gets only the latest one, never a
  // queue of old ones.
  void send(std::shared_ptr<const std::string> sessions);
  // Sends nothing more and closes with the reason: at once, after the list
  // being written, or as soon as the handshake is done.
  void close(const websocket::close_reason& reason);

 private:
  void write();
  void read();
  void send_close();

  std::unique_ptr<BrowserSocket> ws_;
  Teacher& teacher_;
  beast::flat_buffer incoming_;
  std::shared_ptr<const std::string> writing_, waiting_;
  websocket::close_reason reason_;
  bool open_ = false;     // the handshake is done, and the socket not closed
  bool closing_ = false;  // close asked for: nothing more is sent
};

}  // namespace pcweb
