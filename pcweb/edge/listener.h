// Accepts connections on the server's address and gives each to an
// HttpSession (through a TlsDetector on a TLS server), within the bounds
// on the connections open at once and from one address.
#pragma once

#include <boost/asio/steady_timer.hpp>

#include "pcweb/edge/http_session.h"
#include "pcweb/net/net.h"

namespace pcweb {

class Listener {
 public:
  Listener(asio::io_context& io, const ServerParts& parts);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds and listens as the settings say; false (said on standard error)
  // when it cannot.
  bool listen();
  // Prints the address taken, for the teacher and for the tests.
  void say_listening();
  // Accepts from now on, until close.
  void accept();
  void close();
  // The port listened on (the one taken, when the settings asked for any).
  unsigned short port() const;

 private:
  void take(tcp::socket socket);

  ServerParts parts_;
  tcp::acceptor acceptor_;
  asio::steady_timer accept_timer_;
};

}  // namespace pcweb
