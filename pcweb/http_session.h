// One HTTP connection: pages, the page's files, and the requests that
// become a WebSocket (handed to a Session) or are refused.
#pragma once

#include <memory>
#include <optional>

#include "pcweb/net.h"
#include "pcweb/programs.h"

namespace pcweb {

class SharedState;

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  // open_count counts the connections open: one more while this one lives.
  HttpSession(tcp::socket socket, SharedState& state, int& open_count);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;
  void start() { read(); }

 private:
  void read();
  void on_read(beast::error_code ec);
  void respond(const Request& request);
  void send(Response response);
  void socket_request(const Request& request, const Program& program);

  beast::tcp_stream stream_;
  SharedState& state_;
  int& open_count_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Response> response_;
};

}  // namespace pcweb
