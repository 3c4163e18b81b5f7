// The browser's end of a program's session: a WebSocket over plain TCP or
// over TLS. The session talks to this one interface, so that it is the
// same code whichever the server speaks; the stream's type stays here.
#pragma once

#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/buffered_read_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace pcweb {

class BrowserSocket {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  using Done = std::function<void(boost::beast::error_code)>;
  using Moved = std::function<void(boost::beast::error_code, std::size_t)>;

  virtual ~BrowserSocket() = default;
  // The WebSocket handshake for the request already read; messages of up
  // to max_message bytes; pings after idle / 2 of silence, closed after idle.
  virtual void accept(const Request& request, std::chrono::seconds handshake, std::chrono::seconds idle,
                      std::size_t max_message, Done done) = 0;
  virtual void read(boost::beast::flat_buffer& buffer, Moved done) = 0;
  // Whether the message last read was text.
  virtual bool got_text() const = 0;
  // One message: text (the session's own words) or binary (the program's output).
  virtual void write(boost::asio::const_buffer bytes, bool text, Moved done) = 0;
  virtual void close(const boost::beast::websocket::close_reason& reason, Done done) = 0;
  // Ends the connection at once, without a close handshake.
  virtual void drop() = 0;
};

// A connection whose first reads give the bytes read already with the HTTP
// request (a frame the client sent in the same write as its upgrade
// request), then read the connection itself.
template <class Next>
class ReadAhead : public boost::beast::buffered_read_stream<Next, boost::beast::flat_buffer> {
 public:
  using boost::beast::buffered_read_stream<Next, boost::beast::flat_buffer>::buffered_read_stream;
};

// The WebSocket's close ends the connection as it would without the bytes ahead.
template <class Next>
void teardown(boost::beast::role_type role, ReadAhead<Next>& stream, boost::beast::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, stream.next_layer(), ec);
}

template <class Next, class Handler>
void async_teardown(boost::beast::role_type role, ReadAhead<Next>& stream, Handler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

template <class Next>
class BrowserSocketOver : public BrowserSocket {
 public:
  // ahead: what the HTTP reader read past the upgrade request; no more
  // than one of its reads, and taken by the socket's first reads.
  explicit BrowserSocketOver(Next&& next, const boost::beast::flat_buffer& ahead = {})
      : ws_(std::move(next)) {
    auto& held = ws_.next_layer().buffer();
    held.commit(boost::asio::buffer_copy(held.prepare(ahead.size()), ahead.data()));
  }

  void accept(const Request& request, std::chrono::seconds handshake, std::chrono::seconds idle,
              std::size_t max_message, Done done) override {
    namespace websocket = boost::beast::websocket;
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = handshake;
    timeouts.idle_timeout = idle;
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(boost::beast::http::field::server, "pcweb"); }));
    ws_.read_message_max(max_message);
    ws_.async_accept(request, std::move(done));
  }
  void read(boost::beast::flat_buffer& buffer, Moved done) override {
    ws_.async_read(buffer, std::move(done));
  }
  bool got_text() const override { return ws_.got_text(); }
  void write(boost::asio::const_buffer bytes, bool text, Moved done) override {
    ws_.text(text);
    ws_.async_write(bytes, std::move(done));
  }
  void close(const boost::beast::websocket::close_reason& reason, Done done) override {
    ws_.async_close(reason, std::move(done));
  }
  void drop() override { boost::beast::get_lowest_layer(ws_).close(); }

 private:
  boost::beast::websocket::stream<ReadAhead<Next>> ws_;
};

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

}  // namespace pcweb
