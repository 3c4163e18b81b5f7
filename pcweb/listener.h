// Accepts connections on the server's address and gives each to an
// HttpSession, within a bound on the connections open at once.
#pragma once

#include <boost/asio/steady_timer.hpp>

#include "pcweb/net.h"

namespace pcweb {

class SharedState;

class Listener {
 public:
  Listener(asio::io_context& io, SharedState& state);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds and listens as the settings say, and prints the address taken;
  // false (said on standard error) when it cannot.
  bool listen();
  // Accepts from now on, until close.
  void accept();
  void close();

 private:
  SharedState& state_;
  tcp::acceptor acceptor_;
  asio::steady_timer accept_timer_;
  int connections_ = 0;  // HTTP connections open now
};

}  // namespace pcweb
