// The start of a connection on a port with --proxy-protocol: its PROXY
// header read within a deadline and a bound, then the connection goes on
// as any other (TLS detection, HTTP) as the client's that the header names.
#pragma once

#include <memory>

#include "pcweb/edge/http_session.h"
#include "pcweb/net/net.h"

namespace pcweb {

// A connection from a trusted proxy, before its first request.
class ProxyHeaderReader : public Closable, public std::enable_shared_from_this<ProxyHeaderReader> {
 public:
  ProxyHeaderReader(tcp::socket socket, const ServerParts& parts, Place place)
      : stream_(std::move(socket)), parts_(parts), place_(std::move(place)) {}
  void start();
  void close_now() override { stream_.close(); }
  bool request_in_hand() override { return bytes_waiting(stream_.socket(), buffer_); }

 private:
  void read();
  void on_read(beast::error_code ec, std::size_t bytes);

  beast::tcp_stream stream_;
  ServerParts parts_;
  Place place_;
  beast::flat_buffer buffer_;
};

// A connection's HTTP from here on, over TLS when the server has it;
// buffer: bytes read already.
void serve_http(tcp::socket socket, const ServerParts& parts, Place place, beast::flat_buffer buffer);

}  // namespace pcweb
