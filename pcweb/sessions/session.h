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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pcterm/cp852_translate.h"
#include "pcweb/net/browser_socket.h"
#include "pcweb/net/net.h"
#include "pcweb/sessions/programs.h"
#include "pcweb/sessions/pty_program.h"
#include "pcweb/sessions/quiz_events.h"
#include "pcweb/sessions/session_events.h"
#include "pcweb/sessions/terminal_screen.h"

namespace pcweb {

class SharedState;

// Read from the program's pty at once.
constexpr std::size_t kPtyChunk = 4096;

// The run of one program and the browser's socket it is shown on. The
// session outlives its socket: a socket that is lost leaves it detached,
// still running and its screen kept, until a socket with its token comes
// back (or the resume time runs out and it is hung up). A second socket
// with the token takes it over from the first.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // address: the peer's address, whose places the session takes.
  Session(SharedState& state, const Program& program, std::filesystem::path binary, std::string peer,
          std::string address);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The pupil's cookie of the browser a quiz is started from (none: an
  // unknown browser), set before open.
  void set_pupil(std::string cookie) { pupil_ = std::move(cookie); }
  const std::string& pupil() const { return pupil_; }

  // Accepts the first socket and starts the program. The response is made
  // from the request at once: it need not outlive the call.
  void open(std::unique_ptr<BrowserSocket> socket, const Request& request);
  // Accepts a socket that comes back with the token and shows it the screen.
  void resume(std::unique_ptr<BrowserSocket> socket, const Request& request);
  // The program has ended (the server reaped it).
  void program_ended(int wait_status);
  // Ends the program as a closed terminal would: SIGHUP, then SIGKILL; the
  // socket, if any, is closed with the code the cause gives it.
  void hang_up(const char* why);
  // Ends the session from the server's side: the teacher ended it (4003).
  void end();
  // A teacher's read-only look at the screen: the screen whole at once,
  // then the output as the pupil's own socket gets it. Refused (false)
  // past kMaxWatches or once the program's output is over.
  static constexpr std::size_t kMaxWatches = 4;
  bool watch(const std::shared_ptr<ScreenViewer>& watch, const Request& request);
  // The watches open now.
  std::size_t watches();

  pid_t pid() const { return program_.pid; }
  std::string_view program_name() const { return spec_.name; }
  const std::string& address() const { return address_; }
  const std::string& token() const { return token_; }
  // Whether a socket may still come back to it: the program runs and is
  // not being hung up.
  bool resumable() const { return started_program_ && !hung_up_ && !reaped_; }

 private:
  struct Socket;
  using SocketPtr = std::shared_ptr<Socket>;

  void accept(const SocketPtr& socket, const Request& request, bool first);
  void on_accept(const SocketPtr& socket, beast::error_code ec, bool first);
  void start_program(const SocketPtr& socket);
  void attach(const SocketPtr& socket, bool resumed);
  void close_socket(const SocketPtr& socket, const websocket::close_reason& reason);
  void send_close(const SocketPtr& socket);
  void read_program();
  void on_program_output(beast::error_code ec, std::size_t n);
  void read_events();
  void on_events(beast::error_code ec, std::size_t n);
  void events_over();
  // What the program is told besides its terminal.
  ProgramHost host() const;
  void flush_to_browser();
  void on_browser_written(const SocketPtr& socket, beast::error_code ec);
  void read_browser(const SocketPtr& socket);
  void on_browser_message(const SocketPtr& socket, beast::error_code ec);
  void flush_to_program();
  void on_program_written(beast::error_code ec);
  void arm_idle_timer();
  void socket_gone(const SocketPtr& socket, const char* why);
  void program_output_done();
  websocket::close_reason final_reason() const;
  void maybe_finish();
  void finish();

  SharedState& state_;
  const Program& spec_;
  std::filesystem::path binary_;
  std::filesystem::path dir_;
  std::string peer_;     // the first socket's address:port, for the log
  std::string address_;  // whose places it takes
  std::string token_;
  PtyProgram program_;
  asio::posix::stream_descriptor pty_;
  cp852::OutputTranslator output_;
  cp852::InputTranslator input_;
  TerminalScreen screen_;
  std::array<char, kPtyChunk> chunk_{};
  // What the quiz tells (quiz(1): QUIZ_EVENTS_FD): read apart from its
  // screen, and in full before the session finishes.
  asio::posix::stream_descriptor events_;
  std::array<char, 512> events_chunk_{};
  QuizEventReader event_reader_;
  bool events_done_ = true;          // none expected, or all read
  std::string pupil_;                // the browser's pupil cookie; empty: none
  std::string registered_;           // "12 Name" once the quiz's pupil is registered, for the log
  SocketPtr socket_;                 // the socket the session is shown on; none while detached
  std::string hello_;                // the "session TOKEN" text message, before any output
  std::string to_browser_;           // translated output waiting for the socket
  std::string to_program_, typing_;  // translated input: waiting, being written
  asio::steady_timer idle_timer_, kill_timer_, close_timer_, output_timer_, resume_timer_;
  std::chrono::system_clock::time_point started_wall_{};
  Clock::time_point started_{};
  std::string ended_by_;                             // what ended it, for the log; empty while it runs
  std::string lost_by_;                              // how the last socket was lost, while detached
  std::optional<websocket::close_reason> close_as_;  // set by the cause of a hang-up
  int exit_code_ = -1;
  bool started_program_ = false;
  bool program_paused_ = false;  // output backlog full: the pty is not read
  bool writing_program_ = false;
  bool pty_done_ = false;  // the pty has given its last output
  bool reaped_ = false;
  bool hung_up_ = false;
  bool close_timer_armed_ = false;
  bool finished_ = false;
  int roster_id_ = 0;  // the session's row on the teacher's page; 0: none
  // The socket taken over last, while its close goes on.
  std::weak_ptr<Socket> taken_over_;
  std::vector<std::weak_ptr<ScreenViewer>> watches_;
};

}  // namespace pcweb
