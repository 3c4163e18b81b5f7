#include "pcweb/edge/listener.h"

#include <memory>

#include "pcweb/edge/http_session.h"
#include "pcweb/edge/proxy_header_reader.h"
#include "pcweb/sessions/shared_state.h"

namespace pcweb {

namespace {

using namespace std::chrono_literals;

// After a failed accept (out of descriptors), a pause before the next.
constexpr auto kAcceptPause = 100ms;

}  // namespace

Listener::Listener(asio::io_context& io, const ServerParts& parts)
    : parts_(parts), acceptor_(io), accept_timer_(io) {}

bool Listener::listen() {
  const Settings& settings = parts_.state.settings();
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
  return true;
}

void Listener::say_listening() {
  beast::error_code ec;
  say(std::string("listening on ") + (parts_.state.tls() != nullptr ? "https://" : "http://") +
      peer_text(acceptor_.local_endpoint(ec)) + "/");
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
    take(std::move(socket));
    accept();
  });
}

unsigned short Listener::port() const {
  beast::error_code ec;
  return acceptor_.local_endpoint(ec).port();
}

void Listener::take(tcp::socket socket) {
  beast::error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  if (ec) return;
  // A screen's second message must not wait for the browser's delayed ACK.
  socket.set_option(tcp::no_delay(true), ec);
  Client peer{remote.address().to_string(), peer_text(remote)};
  if (const auto canonical = canonical_address(peer.address)) peer.address = *canonical;
  // A trusted proxy's connections are counted under each request's
  // client, once its headers name it; the whole server's limit holds.
  const bool trusted = is_trusted(parts_.state.settings().trusted_proxies, peer.address);
  // With the PROXY protocol every connection must begin with its header,
  // which only a trusted proxy may send: another peer's is closed unread.
  if (parts_.state.settings().proxy_protocol && !trusted) return;
  // Past the limits, the connection closes here at once (or a waiting one
  // of the same client made room for it).
  const auto id = parts_.gate.open_connection(peer.address, !trusted);
  if (!id) return;
  Place place(parts_.gate, *id, std::move(peer));
  if (parts_.state.settings().proxy_protocol) {
    std::make_shared<ProxyHeaderReader>(std::move(socket), parts_, std::move(place))->start();
  } else {
    serve_http(std::move(socket), parts_, std::move(place), beast::flat_buffer());
  }
}

void Listener::close() {
  beast::error_code ec;
  acceptor_.close(ec);
  accept_timer_.cancel();
}

}  // namespace pcweb
