// What every piece of pcweb's network side shares: the names it uses for
// Boost.Asio and Boost.Beast, and the server's log line.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <string>

namespace pcweb {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// A request's head, and a WebSocket's opening handshake, at most this long.
constexpr auto kHttpTimeout = std::chrono::seconds(30);

// "127.0.0.1:5000", "[::1]:5000".
std::string peer_text(const tcp::endpoint& e);
// The local time of day as the log shows it: 2024-03-01T08:15:00.
std::string local_time(std::chrono::system_clock::time_point t);
// One line of the log on standard error: "pcweb: " + line.
void say(const std::string& line);

}  // namespace pcweb
