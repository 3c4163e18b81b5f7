// One browser's WebSocket and the run of one program behind it, in a
// pseudo-terminal of its own: the program's output goes to the browser as
// UTF-8, the browser's keys to the program as CP852.
#pragma once

#include <sys/types.h>

#include <array>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "pcterm/cp852_translate.h"
#include "pcweb/browser_socket.h"
#include "pcweb/net.h"
#include "pcweb/programs.h"
#include "pcweb/pty_program.h"

namespace pcweb {

class SharedState;

// Read from the program's pty at once.
constexpr std::size_t kPtyChunk = 4096;

// One browser's socket and the run of one program behind it.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::unique_ptr<BrowserSocket> socket, SharedState& state, const Program& program,
          std::filesystem::path binary, std::string peer);
  // The response is made from the request at once: it need not outlive the call.
  void start(const Request& request);
  // The program has ended (the server reaped it).
  void program_ended(int wait_status);
  // Ends the program as a closed terminal would: SIGHUP, then SIGKILL.
  void hang_up(const char* why);
  pid_t pid() const { return program_.pid; }

 private:
  void on_accept(beast::error_code ec);
  void start_program();
  void read_program();
  void on_program_output(beast::error_code ec, std::size_t n);
  void flush_to_browser();
  void on_browser_written(beast::error_code ec);
  void read_browser();
  void on_browser_message(beast::error_code ec);
  void flush_to_program();
  void on_program_written(beast::error_code ec);
  void arm_idle_timer();
  void socket_gone(const char* why);
  void program_output_done();
  void maybe_finish();
  void finish();

  std::unique_ptr<BrowserSocket> ws_;  // plain or over TLS
  SharedState& state_;
  const Program& spec_;
  std::filesystem::path binary_;
  std::filesystem::path dir_;
  std::string peer_;
  PtyProgram program_;
  asio::posix::stream_descriptor pty_;
  cp852::OutputTranslator output_;
  cp852::InputTranslator input_;
  beast::flat_buffer message_;
  std::array<char, kPtyChunk> chunk_{};
  std::string to_browser_, sending_;  // translated output: waiting, being written
  std::string to_program_, typing_;   // translated input: waiting, being written
  asio::steady_timer idle_timer_, kill_timer_, close_timer_, output_timer_;
  std::chrono::system_clock::time_point started_wall_{};
  Clock::time_point started_{};
  const char* ended_by_ = nullptr;
  int exit_code_ = -1;
  bool started_program_ = false;
  bool socket_open_ = false;    // the WebSocket is up and ours to write
  bool close_pending_ = false;  // our close handshake is under way
  bool writing_browser_ = false;
  bool reading_program_ = false;
  bool program_paused_ = false;  // output backlog full: the pty is not read
  bool browser_paused_ = false;  // input backlog full: the socket is not read
  bool writing_program_ = false;
  bool pty_done_ = false;  // the pty has given its last output
  bool reaped_ = false;
  bool hung_up_ = false;
  bool close_timer_armed_ = false;
  bool finished_ = false;
};

}  // namespace pcweb
