#include "pcweb/edge/proxy_header_reader.h"

#include <algorithm>

#include "pcweb/edge/proxy_protocol.h"

namespace pcweb {

namespace {

// The proxy sends its header as it connects: one that has not come whole
// within this long is not coming, and the connection closes.
constexpr auto kHeaderDeadline = std::chrono::seconds(5);

}  // namespace

void serve_http(tcp::socket socket, const ServerParts& parts, Place place, beast::flat_buffer buffer) {
  if (parts.state.tls() != nullptr) {
    std::make_shared<TlsDetector>(std::move(socket), parts, std::move(place), *parts.state.tls(),
                                  std::move(buffer))
        ->start();
  } else {
    std::make_shared<PlainHttpSession>(beast::tcp_stream(std::move(socket)), parts, std::move(place),
                                       std::move(buffer))
        ->start();
  }
}

void ProxyHeaderReader::start() {
  place_.set_owner(weak_from_this());
  stream_.expires_after(kHeaderDeadline);
  read();
}

void ProxyHeaderReader::read() {
  // Never more than the longest header in all: what follows it (the
  // request, a TLS handshake) may come along in the same read, and is
  // handed on.
  const std::size_t room = std::max(kMaxProxyV1, kMaxProxyV2) - buffer_.size();
  stream_.async_read_some(
      buffer_.prepare(room),
      [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->on_read(ec, n); });
}

void ProxyHeaderReader::on_read(beast::error_code ec, std::size_t bytes) {
  if (ec) {
    stream_.close();
    return;
  }
  buffer_.commit(bytes);
  const auto data = buffer_.cdata();
  const auto header = read_proxy_header({static_cast<const char*>(data.data()), data.size()});
  switch (header.state) {
    case ProxyHeader::State::need_more: read(); return;
    case ProxyHeader::State::invalid: stream_.close(); return;
    case ProxyHeader::State::done: break;
  }
  buffer_.consume(header.length);
  if (header.address) {
    const bool v6 = header.address->find(':') != std::string::npos;
    std::string shown = v6 ? "[" + *header.address + "]" : *header.address;
    shown += ":" + std::to_string(header.port);
    place_.set_peer(Client{*header.address, std::move(shown)});
  }
  stream_.expires_never();
  serve_http(stream_.release_socket(), parts_, std::move(place_), std::move(buffer_));
}

}  // namespace pcweb
