// The tests' WebSocket client on Boost.Beast, driven one handler at a time
// with deadlines, in the thread of the test.
#include "pcweb/tests/web_socket_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <vector>

namespace pcweb_test {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using PlainSocket = websocket::stream<beast::tcp_stream>;
using SecureSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace

// The constructor fills exactly one of plain and secure, and with_ws sends each operation to that
// one. Handlers run only while run_until or drop() runs io, so between the test's waits nothing
// here changes.
struct WebSocketClient::Impl {
  Impl(const Options& o) : options(o), tls(asio::ssl::context::tls_client), screen(o.cols, o.rows) {
    if (o.tls) {
      // The tests' certificates are their own: not checked here.
      tls.set_verify_mode(asio::ssl::verify_none);
      secure.emplace(io, tls);
    } else {
      plain.emplace(io);
    }
  }

  // Calls f with the socket, whichever kind it is.
  template <class F>
  decltype(auto) with_ws(F&& f) {
    return secure ? f(*secure) : f(*plain);
  }
  beast::tcp_stream& tcp() {
    // The spelled-out reference return passes the socket's own stream through with_ws; a plain
    // auto would ask for a copy.
    return with_ws([](auto& ws) -> beast::tcp_stream& { return beast::get_lowest_layer(ws); });
  }

  // Runs handlers until done() or the deadline.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    // The end is fixed once for the whole wait, not per handler: with 10 s given and a handler run
    // after 4 s, the next is awaited for 6 s at most. A condition that already holds succeeds
    // without running anything.
    const auto end = Clock::now() + deadline;
    while (!done()) {
      const auto now = Clock::now();
      if (now >= end) return false;
      // An io_context that ran out of work stays stopped, and run_one_for would then return at
      // once without running handlers started since.
      if (io.stopped()) io.restart();
      io.run_one_for(end - now);
    }
    return true;
  }

  // Starts one read, whose handler starts the next, so a single read is outstanding until an error
  // ends the chain.
  void read() {
    with_ws([this](auto& ws) {
      ws.async_read(buffer, [this, &ws](beast::error_code ec, std::size_t) {
        if (ec) {
          ended = true;
          // This error means the closing handshake took place; after other errors close_frame
          // stays empty and close_code() returns nothing.
          if (ec == websocket::error::closed) close_frame = ws.reason();
          return;
        }
        const std::string bytes = beast::buffers_to_string(buffer.data());
        // Beast appends to the buffer, so a message left in it would come back in front of the
        // next one.
        buffer.consume(buffer.size());
        if (ws.got_text()) {
          // The server's words to the page, not output: "session TOKEN".
          texts.push_back(bytes);
          // "session abc" gives "abc", from index 8. Once a token is set, later session messages
          // leave it alone.
          if (bytes.rfind("session ", 0) == 0 && token.empty()) token = bytes.substr(8);
          // Decided once, on the first text message: it must be a session message with no output
          // bytes before it.
          if (received.empty() && texts.size() == 1) session_first = bytes.rfind("session ", 0) == 0;
        } else {
          received += bytes;
          screen.feed(bytes);
        }
        read();
      });
    });
  }

  bool send(std::string_view bytes, bool binary, std::chrono::milliseconds deadline) {
    if (!open || ended) return false;
    // Beast allows one write at a time on a stream, so a write left over from a send that timed
    // out has to finish first.
    if (write_pending && !run_until([this] { return !write_pending; }, deadline)) return false;
    // The handler shares this copy, because after a timeout the write is still under way when the
    // caller's bytes may be gone.
    auto data = std::make_shared<std::string>(bytes);
    write_pending = true;
    with_ws([&](auto& ws) {
      ws.binary(binary);
      ws.async_write(asio::buffer(*data), [this, data](beast::error_code ec, std::size_t) {
        write_pending = false;
        // Not reset anywhere: after one failed write each later send returns false.
        if (ec) write_failed = true;
      });
    });
    return run_until([this] { return !write_pending; }, deadline) && !write_failed;
  }

  Options options;
  // Declared before the streams, so that io and tls are destroyed after the streams that refer to
  // them.
  asio::io_context io;
  asio::ssl::context tls;
  std::optional<PlainSocket> plain;
  std::optional<SecureSocket> secure;
  beast::flat_buffer buffer;
  websocket::response_type handshake_answer;
  pty_test::VtScreen screen;
  std::string received;
  std::optional<websocket::close_reason> close_frame;
  // Stays true after the connection has ended; a usable connection is one that is open and not
  // ended.
  bool open = false;
  bool ended = false;
  std::vector<std::string> texts;
  std::string token;
  bool session_first = false;
  bool write_pending = false;
  bool write_failed = false;
};

WebSocketClient::WebSocketClient(unsigned short port, Options options)
    : impl_(std::make_unique<Impl>(options)) {
  Impl& d = *impl_;
  auto& socket = d.tcp().socket();
  // Opened by hand before connecting, so that the receive buffer size is already set when TCP
  // negotiates its window.
  socket.open(tcp::v4());
  if (options.receive_buffer > 0)
    socket.set_option(asio::socket_base::receive_buffer_size(options.receive_buffer));
  beast::error_code ec;
  // Port 0 lets the system choose one. A failed bind leaves ec set, which skips the connect.
  if (!options.source.empty()) socket.bind(tcp::endpoint(asio::ip::make_address(options.source), 0), ec);
  if (!ec) socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) {
    d.ended = true;
    return;
  }
  // Handlers may run after a deadline, from the destructor: they hold what they touch.
  if (d.secure) {
    // Empty means not finished; a value without an error means success.
    auto shaken = std::make_shared<std::optional<beast::error_code>>();
    d.secure->next_layer().async_handshake(asio::ssl::stream_base::client,
                                           [shaken](beast::error_code e) { *shaken = e; });
    if (!d.run_until([shaken] { return shaken->has_value(); }, 10s) || **shaken) {
      d.ended = true;
      return;
    }
  }
  const std::string host = options.host.empty() ? "127.0.0.1:" + std::to_string(port) : options.host;
  auto done = std::make_shared<bool>(false);
  d.with_ws([&](auto& ws) {
    // Beast keeps the decorator and calls it while building the upgrade request. set replaces a
    // field while insert adds a line, so options.headers may repeat a name.
    ws.set_option(
        websocket::stream_base::decorator([origin = options.origin, cookie = options.cookie,
                                           headers = options.headers](websocket::request_type& req) {
          if (origin) req.set(http::field::origin, *origin);
          if (!cookie.empty()) req.set(http::field::cookie, cookie);
          for (const auto& [name, value] : headers) req.insert(name, value);
        }));
    ws.async_handshake(d.handshake_answer, host, options.target, [&d, done](beast::error_code e) {
      *done = true;
      // A refused upgrade arrives as an error too, with the server's response left in
      // handshake_answer for refusal_body().
      d.open = !e;
    });
  });
  if (!d.run_until([done] { return *done; }, 10s) || !d.open) {
    d.ended = true;
    return;
  }
  // With no read outstanding, the server's closing goes unnoticed, and wait_closed() runs to its
  // deadline unless close() or drop() came first.
  if (options.reads) d.read();
}

WebSocketClient::~WebSocketClient() {
  // Handlers still queued run here, against a closed socket.
  try {
    drop();
  } catch (...) {
    // A handler that throws now has nothing left to tell.
  }
}

bool WebSocketClient::opened() const { return impl_->open; }
int WebSocketClient::refusal_status() const {
  return impl_->open ? 0 : static_cast<int>(impl_->handshake_answer.result_int());
}
std::string WebSocketClient::refusal_body() const { return impl_->handshake_answer.body(); }

bool WebSocketClient::send_binary(std::string_view bytes, std::chrono::milliseconds deadline) {
  return impl_->send(bytes, true, deadline);
}
bool WebSocketClient::send_text(std::string_view text, std::chrono::milliseconds deadline) {
  return impl_->send(text, false, deadline);
}

bool WebSocketClient::wait_for(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
  // The end of the connection cuts the wait short; pred is then asked once more, so output that
  // came just before it still counts.
  impl_->run_until([&] { return pred() || impl_->ended; }, deadline);
  return pred();
}

bool WebSocketClient::wait_for_row(int row, const std::string& text, std::chrono::milliseconds deadline) {
  return wait_for([&] { return impl_->screen.row_text(row) == text; }, deadline);
}

bool WebSocketClient::wait_closed(std::chrono::milliseconds deadline) {
  return impl_->run_until([&] { return impl_->ended; }, deadline);
}

bool WebSocketClient::closed() const { return impl_->ended; }

std::optional<int> WebSocketClient::close_code() const {
  if (!impl_->close_frame) return std::nullopt;
  return static_cast<int>(impl_->close_frame->code);
}

std::string WebSocketClient::close_reason() const {
  return impl_->close_frame ? std::string(impl_->close_frame->reason.c_str()) : std::string();
}

void WebSocketClient::close() {
  Impl& d = *impl_;
  if (!d.open || d.ended) return;
  auto done = std::make_shared<bool>(false);
  d.run_until([&] { return !d.write_pending; }, 5s);
  d.with_ws([&](auto& ws) {
    ws.async_close(websocket::close_code::normal, [done](beast::error_code) { *done = true; });
  });
  // With reads on, the outstanding read must end as well, since its handler is what records the
  // close frame.
  d.run_until([&] { return *done && (d.ended || !d.options.reads); }, 5s);
  d.ended = true;
}

void WebSocketClient::drop() {
  beast::error_code ignored;
  // Closing the TCP socket underneath sends neither a close frame nor a TLS shutdown, and makes
  // pending operations finish with an error.
  impl_->tcp().socket().close(ignored);
  // On a stopped io_context poll() would run nothing. It runs the handlers that are ready and does
  // not wait for more.
  impl_->io.restart();
  impl_->io.poll();
  // Needed when no read was outstanding whose handler would set it.
  impl_->ended = true;
}

const pty_test::VtScreen& WebSocketClient::screen() const { return impl_->screen; }
const std::string& WebSocketClient::received() const { return impl_->received; }
const std::vector<std::string>& WebSocketClient::text_messages() const { return impl_->texts; }
const std::string& WebSocketClient::token() const { return impl_->token; }
bool WebSocketClient::session_came_first() const { return impl_->session_first; }

}  // namespace pcweb_test
