#include "pcweb/listener.h"

#include <memory>

#include "pcweb/http_session.h"
#include "pcweb/shared_state.h"

namespace pcweb {

namespace {

using namespace std::chrono_literals;

// HTTP connections open at once, sessions not counted; beyond this a new
// one is closed at once, so that idle connections cannot use up the
// descriptors the programs' ptys need.
constexpr int kMaxConnections = 512;
// After a failed accept (out of descriptors), a pause before the next.
constexpr auto kAcceptPause = 100ms;

}  // namespace

Listener::Listener(asio::io_context& io, SharedState& state)
    : state_(state), acceptor_(io), accept_timer_(io) {}

bool Listener::listen() {
  const Settings& settings = state_.settings();
  beast::error_code ec;
  const auto address = asio::ip::make_address(settings.listen_address, ec);
  if (ec) {
    say("cannot listen on " + settings.listen_address + ": " + ec.message());
    return false;
  }
  const tcp::endpoint endpoint(address, settings.port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    say("cannot listen on " + peer_text(endpoint) + ": " + ec.message());
    return false;
  }
  say("listening on http://" + peer_text(acceptor_.local_endpoint(ec)) + "/");
  return true;
}

void Listener::accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (!acceptor_.is_open()) return;
    if (ec) {
      // Out of file descriptors, say: a later accept may well work.
      accept_timer_.expires_after(kAcceptPause);
      accept_timer_.async_wait([this](beast::error_code e) {
        if (!e) accept();
      });
      return;
    }
    if (connections_ < kMaxConnections) {
      std::make_shared<HttpSession>(std::move(socket), state_, connections_)->start();
    }
    accept();
  });
}

void Listener::close() {
  beast::error_code ec;
  acceptor_.close(ec);
  accept_timer_.cancel();
}

}  // namespace pcweb
