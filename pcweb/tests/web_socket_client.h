// A browser's side of pcweb's socket for the tests, on Boost.Beast: opens
// /ws/<program> over the loopback (ws or wss), sends typed bytes and resize requests,
// and shows what comes back on an emulated screen. Every wait has a
// deadline; nothing blocks for good, not even on a server that stops reading.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/vt_screen.h"

namespace pcweb_test {

using namespace std::chrono_literals;

class WebSocketClient {
 public:
  struct Options {
    std::string target;                 // "/ws/quiz?code=..."
    std::string host;                   // Host header; empty: 127.0.0.1:PORT
    std::optional<std::string> origin;  // Origin header; none: no header, as a client that is no browser
    std::string cookie;                 // Cookie header ("name=value"); empty: none
    int cols = 80;                      // the emulated screen
    int rows = 25;
    bool reads = true;       // false: never reads, as a client that has stopped taking data
    int receive_buffer = 0;  // SO_RCVBUF in bytes; 0: the system's
    bool tls = false;        // wss: TLS first, the server's certificate taken as it is
    std::string source;      // the loopback address to connect from ("127.0.0.2"); empty: the system's
    std::vector<std::pair<std::string, std::string>> headers;  // more header lines, as a proxy adds them
  };

  WebSocketClient(unsigned short port, Options options);
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  // Whether the socket opened; else the HTTP status of the refusal (0: no answer).
  bool opened() const;
  int refusal_status() const;
  std::string refusal_body() const;

  // Sends one message; false when it was not taken before the deadline.
  bool send_binary(std::string_view bytes, std::chrono::milliseconds deadline = 5s);
  bool send_text(std::string_view text, std::chrono::milliseconds deadline = 5s);
  // Takes messages in until pred() holds; false on the deadline, or when the
  // socket has closed without it.
  bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds deadline = 10s);
  bool wait_for_row(int row, const std::string& text, std::chrono::milliseconds deadline = 10s);
  // Waits for the server to close the socket.
  bool wait_closed(std::chrono::milliseconds deadline = 10s);
  bool closed() const;
  // The server's close frame: its code and reason (none when the
  // connection ended without one).
  std::optional<int> close_code() const;
  std::string close_reason() const;
  // Closes from this side with a close frame, as a browser tab that is shut.
  void close();
  // Drops the connection without a close frame, as a lost network.
  void drop();

  const pty_test::VtScreen& screen() const;
  // Every byte of output received (binary messages).
  const std::string& received() const;
  // The text messages received, the token of the first "session TOKEN"
  // ("" before it came), and whether that message came before any other.
  const std::vector<std::string>& text_messages() const;
  const std::string& token() const;
  bool session_came_first() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pcweb_test
