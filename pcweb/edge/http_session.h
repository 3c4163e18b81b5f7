// One HTTP connection, plain or over TLS: pages, the page's files, and the
// requests that become a WebSocket (handed to a Session) or are refused.
// On a TLS server a TlsDetector looks at the first bytes first.
#pragma once

#include <array>
#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <optional>

#include "pcweb/edge/client_address.h"
#include "pcweb/edge/connection_table.h"
#include "pcweb/edge/gate.h"
#include "pcweb/net/browser_socket.h"
#include "pcweb/net/net.h"
#include "pcweb/sessions/programs.h"
#include "pcweb/sessions/shared_state.h"

namespace pcweb {

class Teacher;

// What a connection answers from: the gate's rules, the sessions, the
// teacher's side. The server owns them.
struct ServerParts {
  Gate& gate;
  SharedState& state;
  Teacher& teacher;
};

// A connection's place in the server's table of connections, given back
// when the connection goes; moved along when another object takes it on.
class Place {
 public:
  // peer: the connection's other end.
  Place(Gate& gate, ConnectionTable::Id id, Client peer)
      : gate_(&gate), alive_(gate.lifetime()), id_(id), peer_(std::move(peer)) {}
  Place(Place&& other) noexcept;
  Place& operator=(Place&&) = delete;
  ~Place();
  // Waiting for a request, nothing of one in hand: may be closed to make room.
  void waiting(bool yes) const;
  void set_owner(const std::weak_ptr<Closable>& owner) const;
  // The connection's other end, or the client its PROXY header names.
  const Client& peer() const { return peer_; }
  void set_peer(Client peer);
  // The request in hand is from a client at address (a trusted proxy's):
  // the connection is counted there.
  void serves(const std::string& address) const;

 private:
  Gate* gate_;
  // When the server stops, the io_context's last handlers, and the
  // connections they hold, may outlive the gate: their places then go
  // back to nobody.
  std::weak_ptr<const bool> alive_;
  ConnectionTable::Id id_;
  Client peer_;
};

template <class Stream>
class HttpSession : public Closable, public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  // buffer: what was read already (the start of a TLS handshake).
  HttpSession(Stream&& stream, const ServerParts& parts, Place place, beast::flat_buffer buffer);
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;
  void start();
  void close_now() override { beast::get_lowest_layer(stream_).close(); }
  bool request_in_hand() override;

 private:
  void read();
  void on_header(beast::error_code ec);
  void on_read(beast::error_code ec);
  // A body past its bound: 413, then the rest of it read and dropped.
  void refuse_body(unsigned version);
  void drain();
  void drain_some(const std::shared_ptr<std::array<char, 16 * 1024>>& chunk);
  void respond(const Request& request);
  void send(Response response);
  // After the last answer: the connection's end, as its kind has it.
  void end();
  void socket_request(const Request& request, const Program& program);
  // The quiz needs the class's test; the other programs need nothing.
  bool test_ready(const Program& program) const;
  SharedState& state() const { return parts_.state; }
  bool stays_open(const Request& request) const;

  Stream stream_;
  ServerParts parts_;
  Place place_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Response> response_;
  Client client_;  // the request's, as a trusted proxy may name it
  Clock::time_point opened_;
  bool head_ = false;          // answering HEAD: the answer goes without its body
  bool secure_ = false;        // the client came over https (to us, or to a trusted proxy)
  bool drain_ = false;         // after the answer, the body refused is read and dropped
  std::uint64_t drained_ = 0;  // bytes of it so far
};

// The plain connection and the one over TLS.
using PlainHttpSession = HttpSession<beast::tcp_stream>;
using TlsHttpSession = HttpSession<TlsStream>;

// The first bytes of a connection to a TLS server: a TLS handshake goes on
// to an HttpSession over TLS; plain HTTP gets one clear answer, and the
// connection closes.
class TlsDetector : public Closable, public std::enable_shared_from_this<TlsDetector> {
 public:
  // buffer: what was read already (after a PROXY header).
  TlsDetector(tcp::socket socket, const ServerParts& parts, Place place, asio::ssl::context& tls,
              beast::flat_buffer buffer = {})
      : stream_(std::move(socket)),
        parts_(parts),
        place_(std::move(place)),
        tls_(tls),
        buffer_(std::move(buffer)) {}
  void start();
  void close_now() override;
  bool request_in_hand() override;

 private:
  void on_detect(beast::error_code ec, bool is_tls);
  void refuse_plain_http();

  beast::tcp_stream stream_;
  std::shared_ptr<TlsStream> tls_stream_;  // once the handshake has begun
  ServerParts parts_;
  Place place_;
  asio::ssl::context& tls_;
  beast::flat_buffer buffer_;
  std::shared_ptr<Response> response_;
};

// Whether bytes wait unread on a socket (the kernel's, and those read but
// not yet taken).
bool bytes_waiting(tcp::socket& socket, const beast::flat_buffer& held);
// Whether a whole request head waits there, the parser's or the kernel's:
// looked at, not read.
bool head_waiting(tcp::socket& socket, const beast::flat_buffer& held);

}  // namespace pcweb
