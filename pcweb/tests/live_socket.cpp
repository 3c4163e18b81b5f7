/*
 * Opens a WebSocket to the server on the loopback, shown as the teacher's by one header line, and
 * reads messages until one holds the wanted texts.
 */
#include "pcweb/tests/live_socket.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <boost/beast/core.hpp>
#include <chrono>
#include <optional>

namespace pcweb_test {

namespace beast = boost::beast;

LiveSocket::LiveSocket(unsigned short port, const std::string& shown) : ws_(io_) {
  const boost::asio::ip::tcp::endpoint end(boost::asio::ip::make_address("127.0.0.1"), port);
  ws_.next_layer().connect(end);
  timeval t{5, 0};
  setsockopt(ws_.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  // Splits "Cookie: a=b" at its colon, position 6: the name is the first 6 characters, the value
  // starts at 8. The line must hold ": ".
  const auto colon = shown.find(": ");
  ws_.set_option(beast::websocket::stream_base::decorator(
      [&](beast::websocket::request_type& r) { r.set(shown.substr(0, colon), shown.substr(colon + 2)); }));
  ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws/ucitel/live");
}

bool LiveSocket::wait_for_all(const std::vector<std::string>& texts, std::string& last) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    beast::flat_buffer buffer;
    std::optional<beast::error_code> read;
    ws_.async_read(buffer, [&](beast::error_code ec, std::size_t) { read = ec; });
    // A finished run leaves the context stopped; without the restart the next one would return at
    // once.
    io_.restart();
    io_.run_until(end);
    if (!read) {
      // The deadline: the read is given up, the socket with it.
      ws_.next_layer().close();
      io_.restart();
      // Runs the cancelled read's handler now, while the buffer and the flag it refers to still
      // exist.
      io_.run();
      return false;
    }
    if (*read) return false;
    last = beast::buffers_to_string(buffer.data());
    if (std::all_of(texts.begin(), texts.end(),
                    [&](const std::string& text) { return last.find(text) != std::string::npos; }))
      return true;
  }
  return false;
}

}  // namespace pcweb_test
