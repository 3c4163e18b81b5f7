// pcweb's network side, on Boost.Beast: HTTP for the pages, and for each
// WebSocket a session that ties the socket to one program's pseudo-terminal,
// translating between the browser's UTF-8 and the program's CP852. One
// thread: everything runs as handlers of one io_context.
#include "pcweb/server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "pcterm/cp852_translate.h"
#include "pcweb/access.h"
#include "pcweb/pages.h"
#include "pcweb/protocol.h"
#include "pcweb/pty_program.h"

namespace pcweb {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using namespace std::chrono_literals;

// A browser's message beyond this closes its socket (1009): nobody types
// 64 KiB at once, and a paste that large is no answer to a quiz.
constexpr std::size_t kMaxMessage = 64 * 1024;
// Translated output waiting for a browser that is slow to take it; beyond
// this the program's output is left in its pty, and the program waits.
constexpr std::size_t kOutputBacklog = 256 * 1024;
// Typed bytes waiting for a program that does not read; beyond this the
// socket is not read either.
constexpr std::size_t kInputBacklog = 64 * 1024;
constexpr std::size_t kPtyChunk = 4096;
// A request's head; pages take no body.
constexpr std::uint32_t kMaxHeader = 8 * 1024;
constexpr std::uint64_t kMaxBody = 8 * 1024;
constexpr auto kHttpTimeout = 30s;
// A WebSocket whose peer has gone without a word (a laptop shut) is found
// by pings: closed when nothing has come for this long.
constexpr auto kSocketSilence = 2min;
// A program that has not ended this long after SIGHUP is killed.
constexpr auto kKillGrace = 10s;
// The close handshake, at most.
constexpr auto kCloseGrace = 5s;
// After the program's end, output still held by something it left behind
// is not waited for longer.
constexpr auto kOutputGrace = 200ms;
// A stop signal gives the sessions this long to end, then kills what is left.
constexpr auto kStopGrace = 15s;
// HTTP connections open at once, sessions not counted; beyond this a new
// one is closed at once, so that idle connections cannot use up the
// descriptors the programs' ptys need.
constexpr int kMaxConnections = 512;
// After a failed accept (out of descriptors), a pause before the next.
constexpr auto kAcceptPause = 100ms;

const char* const kPageSecurity =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; frame-ancestors 'none'; "
    "base-uri 'none'; form-action 'self'";

std::string peer_text(const tcp::endpoint& e) {
  const auto address = e.address();
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(e.port());
}

std::string local_time(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

void say(const std::string& line) {
  std::fprintf(stderr, "pcweb: %s\n", line.c_str());
  std::fflush(stderr);
}

class Server;

// One browser's socket and the run of one program behind it.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Server& server, const Program& program, std::filesystem::path binary,
          std::string peer);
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

  websocket::stream<beast::tcp_stream> ws_;
  Server& server_;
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

// One HTTP connection: pages, the page's files, and the requests that
// become a WebSocket (handed to a Session) or are refused.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(tcp::socket socket, Server& server, int& open_count)
      : stream_(std::move(socket)), server_(server), open_count_(open_count) {
    ++open_count_;
  }
  ~HttpConnection() { --open_count_; }
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;
  void start() { read(); }

 private:
  void read();
  void on_read(beast::error_code ec);
  void respond(const Request& request);
  void send(Response response);
  void socket_request(const Request& request, const Program& program);

  beast::tcp_stream stream_;
  Server& server_;
  int& open_count_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Response> response_;
};

// The answer to a request for a program's socket, before it is opened.
enum class Admission { open, wrong_origin, wrong_code, too_many_tries, full };

class Server {
 public:
  Server(asio::io_context& io, const Settings& settings, const Site& site)
      : io_(io),
        settings_(settings),
        site_(site),
        acceptor_(io),
        child_signals_(io, SIGCHLD),
        stop_signals_(io, SIGTERM, SIGINT, SIGHUP),
        stop_timer_(io),
        accept_timer_(io) {}

  bool listen();
  void accept();
  void watch_signals();

  const Settings& settings() const { return settings_; }
  const Site& site() const { return site_; }
  asio::io_context& io() { return io_; }
  bool host_allowed(std::string_view host) const;
  Admission admit(const Request& request, const std::string& peer_address);
  // A place for one more program, taken at once (the handshake may still fail).
  void take_place() { ++places_taken_; }
  void program_started(const std::shared_ptr<Session>& session) { running_[session->pid()] = session; }
  void session_finished(const std::string& log_line);
  bool stopping() const { return stopping_; }

 private:
  void watch_children();
  void reap_children();
  void stop();

  asio::io_context& io_;
  const Settings& settings_;
  const Site& site_;
  tcp::acceptor acceptor_;
  asio::signal_set child_signals_;
  asio::signal_set stop_signals_;
  asio::steady_timer stop_timer_;
  asio::steady_timer accept_timer_;
  AttemptLimiter limiter_;
  int connections_ = 0;                                // HTTP connections open now
  std::map<pid_t, std::shared_ptr<Session>> running_;  // programs not yet reaped
  int places_taken_ = 0;                               // sessions not yet finished
  bool stopping_ = false;
};

// --- Server ---

bool Server::listen() {
  beast::error_code ec;
  const auto address = asio::ip::make_address(settings_.listen_address, ec);
  if (ec) {
    say("cannot listen on " + settings_.listen_address + ": " + ec.message());
    return false;
  }
  const tcp::endpoint endpoint(address, settings_.port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    say("cannot listen on " + peer_text(endpoint) + ": " + ec.message());
    return false;
  }
  say("listening on http://" + peer_text(acceptor_.local_endpoint(ec)) + "/");
  return true;
}

void Server::accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (!acceptor_.is_open()) return;
    if (ec) {
      // Out of file descriptors, say: a later accept may well work.
      accept_timer_.expires_after(kAcceptPause);
      accept_timer_.async_wait([this](beast::error_code e) {
        if (!e) accept();
      });
      return;
    }
    if (connections_ < kMaxConnections) {
      std::make_shared<HttpConnection>(std::move(socket), *this, connections_)->start();
    }
    accept();
  });
}

void Server::watch_signals() {
  watch_children();
  stop_signals_.async_wait([this](beast::error_code ec, int) {
    if (!ec) stop();
  });
}

void Server::watch_children() {
  child_signals_.async_wait([this](beast::error_code ec, int) {
    if (ec) return;
    reap_children();
    watch_children();
  });
}

void Server::reap_children() {
  int status = 0;
  pid_t pid;
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
    const auto it = running_.find(pid);
    if (it == running_.end()) continue;
    const auto session = it->second;
    running_.erase(it);
    session->program_ended(status);
  }
}

bool Server::host_allowed(std::string_view host) const {
  // With a class code, a page of another site learns nothing it could use.
  return settings_.code.has_value() || host_is_loopback(host);
}

Admission Server::admit(const Request& request, const std::string& peer_address) {
  const auto origin = request.find(http::field::origin);
  if (origin != request.end() && !same_origin(origin->value(), request[http::field::host])) {
    return Admission::wrong_origin;
  }
  if (settings_.code) {
    const auto now = Clock::now();
    if (limiter_.blocked(peer_address, now)) return Admission::too_many_tries;
    const auto code = query_code(request.target());
    if (!code || !codes_match(*settings_.code, *code)) {
      if (limiter_.failed(peer_address, now))
        say("too many wrong class codes from " + peer_address + ": turned away");
      return Admission::wrong_code;
    }
  }
  if (stopping_ || places_taken_ >= settings_.max_sessions) return Admission::full;
  return Admission::open;
}

void Server::session_finished(const std::string& log_line) {
  say(log_line);
  --places_taken_;
  if (stopping_ && places_taken_ == 0) io_.stop();
}

void Server::stop() {
  if (stopping_) return;
  stopping_ = true;
  say("stopping: hanging up every program");
  beast::error_code ec;
  acceptor_.close(ec);
  const auto running = running_;
  for (const auto& [pid, session] : running) session->hang_up("server stopped");
  if (places_taken_ == 0) {
    io_.stop();
    return;
  }
  stop_timer_.expires_after(kStopGrace);
  stop_timer_.async_wait([this](beast::error_code e) {
    if (e) return;
    for (const auto& [pid, session] : running_) signal_program(pid, SIGKILL);
    io_.stop();
  });
}

// --- HttpConnection ---

Response make_response(http::status status, unsigned version, std::string_view type, std::string body,
                       bool keep_alive) {
  Response res{status, version};
  res.set(http::field::server, "pcweb");
  res.set(http::field::content_type, type);
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  if (type.substr(0, 9) == "text/html") res.set("Content-Security-Policy", kPageSecurity);
  res.keep_alive(keep_alive);
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

Response text_response(http::status status, unsigned version, const char* text, bool keep_alive) {
  return make_response(status, version, "text/plain; charset=utf-8", text, keep_alive);
}

void HttpConnection::read() {
  parser_.emplace();
  parser_->header_limit(kMaxHeader);
  parser_->body_limit(kMaxBody);
  stream_.expires_after(kHttpTimeout);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
}

void HttpConnection::on_read(beast::error_code ec) {
  if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
      ec == asio::error::operation_aborted) {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    return;
  }
  if (ec) {
    // Not HTTP, or a head too large: one answer, then the connection closes.
    if (ec.category() == beast::http::make_error_code(http::error::bad_target).category()) {
      send(text_response(http::status::bad_request, 11, kBadRequestText, false));
    }
    return;
  }
  respond(parser_->release());
}

void HttpConnection::respond(const Request& request) {
  const unsigned version = request.version();
  const bool keep_alive = request.keep_alive();
  if (!server_.host_allowed(request[http::field::host])) {
    send(text_response(http::status::forbidden, version, kForbiddenText, false));
    return;
  }
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    send(text_response(http::status::method_not_allowed, version, kMethodText, false));
    return;
  }
  const std::string_view target = request.target();
  const std::string_view path = target.substr(0, target.find('?'));
  const auto& binaries = server_.site().binaries;
  const auto available = [&](std::string_view name) -> const Program* {
    const Program* p = find_program(name);
    return p != nullptr && binaries.find(p->name) != binaries.end() ? p : nullptr;
  };

  Response res;
  if (path == "/") {
    res = make_response(http::status::ok, version, "text/html; charset=utf-8", list_page(), keep_alive);
  } else if (const auto asset = server_.site().assets.find(std::string(path));
             asset != server_.site().assets.end()) {
    res =
        make_response(http::status::ok, version, asset->second.content_type, asset->second.body, keep_alive);
  } else if (path.substr(0, 4) == "/ws/") {
    if (const Program* p = available(path.substr(4))) {
      socket_request(request, *p);
      return;
    }
    res = text_response(http::status::not_found, version, kNotFoundText, keep_alive);
  } else if (const Program* p = available(path.substr(1))) {
    res = make_response(http::status::ok, version, "text/html; charset=utf-8",
                        program_page(*p, server_.settings().code.has_value()), keep_alive);
  } else {
    res = text_response(http::status::not_found, version, kNotFoundText, keep_alive);
  }
  if (request.method() == http::verb::head) {
    const auto length = res.body().size();
    res.body().clear();
    res.content_length(length);
  }
  send(std::move(res));
}

void HttpConnection::socket_request(const Request& request, const Program& program) {
  const unsigned version = request.version();
  beast::error_code ec;
  const auto remote = stream_.socket().remote_endpoint(ec);
  if (ec) return;
  const bool upgrade = websocket::is_upgrade(request);
  switch (server_.admit(request, remote.address().to_string())) {
    case Admission::wrong_origin:
      send(text_response(http::status::forbidden, version, kForbiddenText, false));
      return;
    case Admission::wrong_code:
      send(text_response(http::status::forbidden, version, kWrongCodeText, false));
      return;
    case Admission::too_many_tries:
      send(text_response(http::status::too_many_requests, version, kTooManyText, false));
      return;
    case Admission::full:
      send(text_response(http::status::service_unavailable, version, kServerFullText, false));
      return;
    case Admission::open: break;
  }
  if (!upgrade) {
    // The page asks this way first, to learn why a socket would be refused.
    auto res = text_response(http::status::upgrade_required, version, kUpgradeText, request.keep_alive());
    res.set(http::field::upgrade, "websocket");
    send(std::move(res));
    return;
  }
  server_.take_place();
  const auto binary = server_.site().binaries.find(program.name)->second;
  stream_.expires_never();
  std::make_shared<Session>(stream_.release_socket(), server_, program, binary, peer_text(remote))
      ->start(request);
}

void HttpConnection::send(Response response) {
  response_ = std::make_shared<Response>(std::move(response));
  stream_.expires_after(kHttpTimeout);
  http::async_write(stream_, *response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    const bool again = !ec && self->response_->keep_alive();
    self->response_.reset();
    if (again) {
      self->read();
      return;
    }
    beast::error_code ignored;
    self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  });
}

// --- Session ---

Session::Session(tcp::socket socket, Server& server, const Program& program, std::filesystem::path binary,
                 std::string peer)
    : ws_(std::move(socket)),
      server_(server),
      spec_(program),
      binary_(std::move(binary)),
      peer_(std::move(peer)),
      pty_(server.io()),
      idle_timer_(server.io()),
      kill_timer_(server.io()),
      close_timer_(server.io()),
      output_timer_(server.io()) {}

void Session::start(const Request& request) {
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = kHttpTimeout;
  timeouts.idle_timeout = kSocketSilence;
  timeouts.keep_alive_pings = true;
  ws_.set_option(timeouts);
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(http::field::server, "pcweb"); }));
  ws_.read_message_max(kMaxMessage);
  ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
}

void Session::on_accept(beast::error_code ec) {
  started_wall_ = std::chrono::system_clock::now();
  started_ = Clock::now();
  if (ec) {
    ended_by_ = "handshake failed";
    reaped_ = pty_done_ = true;
    maybe_finish();
    return;
  }
  socket_open_ = true;
  if (server_.stopping()) {
    ended_by_ = "server stopped";
    reaped_ = pty_done_ = true;
    close_pending_ = true;
    ws_.async_close(websocket::close_code::going_away, [self = shared_from_this()](beast::error_code) {
      self->close_pending_ = false;
      self->socket_open_ = false;
      self->maybe_finish();
    });
    return;
  }
  start_program();
}

void Session::start_program() {
  try {
    dir_ = spec_.runs_in_class_dir ? server_.settings().class_dir : make_work_dir(std::string(spec_.name));
    program_ = pcweb::start_program(binary_, dir_, spec_.cols, spec_.rows);
  } catch (const std::system_error& e) {
    say(std::string(spec_.name) + " cannot start: " + e.what());
    if (!spec_.runs_in_class_dir && !dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
      dir_.clear();
    }
    ended_by_ = "could not start";
    reaped_ = pty_done_ = true;
    close_pending_ = true;
    ws_.async_close(websocket::close_reason(websocket::close_code::internal_error, "cannot start"),
                    [self = shared_from_this()](beast::error_code) {
                      self->close_pending_ = false;
                      self->socket_open_ = false;
                      self->maybe_finish();
                    });
    return;
  }
  started_program_ = true;
  pty_.assign(program_.master);
  server_.program_started(shared_from_this());
  read_program();
  read_browser();
  arm_idle_timer();
}

void Session::read_program() {
  reading_program_ = true;
  pty_.async_read_some(
      asio::buffer(chunk_),
      [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->on_program_output(ec, n); });
}

void Session::on_program_output(beast::error_code ec, std::size_t n) {
  reading_program_ = false;
  if (pty_done_) return;
  if (ec) {
    // EIO: every holder of the program's side has closed it.
    program_output_done();
    return;
  }
  // Output for a browser that has gone is read all the same, so that the
  // program never waits on it.
  if (socket_open_ && !close_pending_) {
    to_browser_ += output_.translate(std::string_view(chunk_.data(), n));
    flush_to_browser();
  }
  if (to_browser_.size() < kOutputBacklog) {
    read_program();
  } else {
    program_paused_ = true;
  }
}

void Session::flush_to_browser() {
  if (writing_browser_ || to_browser_.empty() || !socket_open_ || close_pending_) return;
  writing_browser_ = true;
  sending_.swap(to_browser_);
  to_browser_.clear();
  ws_.binary(true);
  ws_.async_write(asio::buffer(sending_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->on_browser_written(ec);
  });
}

void Session::on_browser_written(beast::error_code ec) {
  writing_browser_ = false;
  sending_.clear();
  if (ec) {
    socket_gone("connection lost");
    return;
  }
  flush_to_browser();
  if (program_paused_ && to_browser_.size() < kOutputBacklog && !pty_done_) {
    program_paused_ = false;
    read_program();
  }
  maybe_finish();
}

void Session::read_browser() {
  ws_.async_read(message_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->on_browser_message(ec);
  });
}

void Session::on_browser_message(beast::error_code ec) {
  if (ec) {
    if (ec == websocket::error::message_too_big) {
      socket_gone("message too big");
    } else if (ec == websocket::error::closed) {
      socket_gone("browser closed");
    } else {
      socket_gone("connection lost");
    }
    return;
  }
  const std::string text = beast::buffers_to_string(message_.data());
  message_.consume(message_.size());
  if (ws_.got_text() && is_resize_message(text)) {
    // A malformed request changes nothing; it is not typed either.
    if (const auto size = parse_resize(text); size && !pty_done_) {
      set_window_size(program_.master, size->cols, size->rows);
    }
  } else {
    arm_idle_timer();
    if (!hung_up_ && !pty_done_) {
      to_program_ += input_.translate(text);
      flush_to_program();
    }
  }
  if (to_program_.size() < kInputBacklog) {
    read_browser();
  } else {
    browser_paused_ = true;
  }
}

void Session::flush_to_program() {
  if (writing_program_ || to_program_.empty() || pty_done_) return;
  writing_program_ = true;
  typing_.swap(to_program_);
  to_program_.clear();
  asio::async_write(
      pty_, asio::buffer(typing_),
      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_program_written(ec); });
}

void Session::on_program_written(beast::error_code ec) {
  writing_program_ = false;
  typing_.clear();
  if (ec) to_program_.clear();  // the program has gone: nobody will read it
  flush_to_program();
  if (browser_paused_ && to_program_.size() < kInputBacklog && socket_open_ && !close_pending_) {
    browser_paused_ = false;
    read_browser();
  }
}

void Session::arm_idle_timer() {
  idle_timer_.expires_after(std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::ratio<60>>(server_.settings().idle_minutes)));
  idle_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
    if (ec) return;
    if (const auto self = weak.lock()) self->hang_up("idle");
  });
}

void Session::hang_up(const char* why) {
  if (hung_up_ || reaped_ || !started_program_) return;
  hung_up_ = true;
  if (ended_by_ == nullptr) ended_by_ = why;
  signal_program(program_.pid, SIGHUP);
  kill_timer_.expires_after(kKillGrace);
  kill_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
    if (ec) return;
    if (const auto self = weak.lock(); self && !self->reaped_) signal_program(self->program_.pid, SIGKILL);
  });
}

void Session::socket_gone(const char* why) {
  if (!socket_open_) return;
  socket_open_ = false;
  to_browser_.clear();
  if (ended_by_ == nullptr) ended_by_ = why;
  // The closed terminal: the quiz keeps the answers given so far.
  hang_up(why);
  maybe_finish();
}

void Session::program_ended(int wait_status) {
  reaped_ = true;
  exit_code_ = exit_code(wait_status);
  if (ended_by_ == nullptr) ended_by_ = "program ended";
  kill_timer_.cancel();
  idle_timer_.cancel();
  if (!pty_done_) {
    output_timer_.expires_after(kOutputGrace);
    output_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
      if (ec) return;
      if (const auto self = weak.lock()) self->program_output_done();
    });
  }
  maybe_finish();
}

void Session::program_output_done() {
  if (pty_done_) return;
  pty_done_ = true;
  output_timer_.cancel();
  beast::error_code ignored;
  pty_.close(ignored);
  to_program_.clear();
  maybe_finish();
}

void Session::maybe_finish() {
  if (finished_ || !reaped_ || !pty_done_) return;
  if (socket_open_) {
    if (!close_timer_armed_) {
      // A browser that takes no more data, or does not answer the close:
      // the socket goes all the same, and with it the session's place.
      close_timer_armed_ = true;
      close_timer_.expires_after(kCloseGrace);
      close_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
        if (ec) return;
        if (const auto self = weak.lock()) beast::get_lowest_layer(self->ws_).close();
      });
    }
    if (close_pending_ || writing_browser_ || !to_browser_.empty()) return;  // the last screen goes first
    close_pending_ = true;
    ws_.async_close(websocket::close_reason(websocket::close_code::normal, exit_reason(exit_code_)),
                    [self = shared_from_this()](beast::error_code) {
                      self->close_timer_.cancel();
                      self->close_pending_ = false;
                      self->socket_open_ = false;
                      self->maybe_finish();
                    });
    return;
  }
  if (close_pending_) return;
  finish();
}

void Session::finish() {
  finished_ = true;
  idle_timer_.cancel();
  kill_timer_.cancel();
  close_timer_.cancel();
  output_timer_.cancel();
  if (!spec_.runs_in_class_dir && !dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const auto ended_wall = std::chrono::system_clock::now();
  const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1f s", seconds);
  std::string line = std::string(spec_.name) + " " + peer_ + " start " + local_time(started_wall_) + " end " +
                     local_time(ended_wall) + " ";
  line += started_program_ ? "exit " + std::to_string(exit_code_) : std::string("not started");
  line += std::string(" ") + duration + " (" + (ended_by_ != nullptr ? ended_by_ : "ended") + ")";
  server_.session_finished(line);
}

}  // namespace

int run_server(const Settings& settings, const Site& site) {
  asio::io_context io(1);
  Server server(io, settings, site);
  if (!server.listen()) return 1;
  server.watch_signals();
  server.accept();
  io.run();
  return 0;
}

}  // namespace pcweb
