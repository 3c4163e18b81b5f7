// The browser's end of a program's session: a WebSocket over plain TCP or
// over TLS. The session talks to this one interface, so that it is the
// same code whichever the server speaks; the stream's type stays here.
#pragma once

#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core.hpp>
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

template <class Next>
class BrowserSocketOver : public BrowserSocket {
 public:
  explicit BrowserSocketOver(Next&& next) : ws_(std::move(next)) {}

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
  boost::beast::websocket::stream<Next> ws_;
};

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

}  // namespace pcweb
