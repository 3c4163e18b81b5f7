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
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "pcterm/cp852_translate.h"
#include "pcweb/access.h"
#include "pcweb/browser_socket.h"
#include "pcweb/connection_table.h"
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
// A request, from the moment the connection waits for it to its last byte
// (the TLS handshake too, for the first): a client that sends nothing, or
// a head byte by byte, loses its connection after this.
constexpr auto kRequestDeadline = 10s;
// A kept-alive connection answers no request begun after this long: its
// next answer closes it.
constexpr auto kKeepAliveLife = 2min;
// Writing one answer, and the WebSocket handshake.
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
// The wrong-code log's lines that are due without an attempt, this often.
constexpr auto kGuardTick = 30s;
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

// An HTTP connection as the server's table of connections sees it: one
// that can be told to close to make room for another.
class Closable {
 public:
  virtual ~Closable() = default;
  virtual void close_now() = 0;
};

// A place in the server's table of connections, given back when dropped.
class Place {
 public:
  Place(Server& server, ConnectionTable::Id id) : server_(&server), id_(id) {}
  Place(Place&& other) noexcept : server_(std::exchange(other.server_, nullptr)), id_(other.id_) {}
  Place& operator=(Place&&) = delete;
  ~Place();
  Server& server() const { return *server_; }
  ConnectionTable::Id id() const { return id_; }
  // Waiting for a request: may be closed to make room.
  void waiting(bool yes) const;
  void set_owner(const std::weak_ptr<Closable>& owner) const;

 private:
  Server* server_;
  ConnectionTable::Id id_;
};

// One browser's socket and the run of one program behind it.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::unique_ptr<BrowserSocket> socket, Server& server, const Program& program,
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

  std::unique_ptr<BrowserSocket> ws_;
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

// One HTTP connection, plain or over TLS: pages, the page's files, and the
// requests that become a WebSocket (handed to a Session) or are refused.
template <class Stream>
class HttpConnection : public Closable, public std::enable_shared_from_this<HttpConnection<Stream>> {
 public:
  HttpConnection(Stream&& stream, Place place, beast::flat_buffer buffer)
      : stream_(std::move(stream)),
        place_(std::move(place)),
        buffer_(std::move(buffer)),
        opened_(Clock::now()) {}
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;
  void start() {
    place_.set_owner(this->weak_from_this());
    read();
  }
  void close_now() override { beast::get_lowest_layer(stream_).close(); }

 private:
  void read();
  void on_read(beast::error_code ec);
  void respond(const Request& request);
  void send(Response response);
  void end();
  void socket_request(const Request& request, const Program& program);
  Server& server() const { return place_.server(); }

  Stream stream_;
  Place place_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Response> response_;
  Clock::time_point opened_;
  bool head_ = false;  // the request is HEAD: the answer goes without its body
};

// The first bytes of a connection to a TLS server: a TLS handshake goes on
// to https; plain HTTP gets one clear answer, and the connection closes.
class TlsDetector : public Closable, public std::enable_shared_from_this<TlsDetector> {
 public:
  TlsDetector(tcp::socket socket, Place place, asio::ssl::context& tls)
      : stream_(std::move(socket)), place_(std::move(place)), tls_(tls) {}
  void start();
  void close_now() override { stream_.close(); }

 private:
  void on_detect(beast::error_code ec, bool is_tls);
  void refuse_plain_http();

  beast::tcp_stream stream_;
  Place place_;
  asio::ssl::context& tls_;
  beast::flat_buffer buffer_;
  std::shared_ptr<Response> response_;
};

// The answer to a request for a program's socket, before it is opened.
enum class Admission { open, wrong_origin, wrong_code, too_many_tries, full };

class Server {
 public:
  Server(asio::io_context& io, const Settings& settings, const Site& site, asio::ssl::context* tls)
      : io_(io),
        settings_(settings),
        site_(site),
        tls_(tls),
        acceptor_(io),
        child_signals_(io, SIGCHLD),
        stop_signals_(io, SIGTERM, SIGINT, SIGHUP),
        stop_timer_(io),
        accept_timer_(io),
        guard_timer_(io) {
    if (settings_.code) guard_.emplace(*settings_.code, Clock::now());
  }

  bool listen();
  void say_listening();
  void accept();
  void watch_signals();
  void watch_guard();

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
  // The table of HTTP connections, for their places.
  void forget_connection(ConnectionTable::Id id) {
    connections_.close(id);
    owners_.erase(id);
  }
  void connection_waiting(ConnectionTable::Id id, bool waiting) { connections_.set_waiting(id, waiting); }
  void set_owner(ConnectionTable::Id id, const std::weak_ptr<Closable>& owner) { owners_[id] = owner; }

 private:
  void admit_connection(tcp::socket socket);
  void watch_children();
  void reap_children();
  void stop();

  asio::io_context& io_;
  const Settings& settings_;
  const Site& site_;
  asio::ssl::context* tls_;  // none: plain HTTP
  tcp::acceptor acceptor_;
  asio::signal_set child_signals_;
  asio::signal_set stop_signals_;
  asio::steady_timer stop_timer_;
  asio::steady_timer accept_timer_;
  asio::steady_timer guard_timer_;
  std::optional<CodeGuard> guard_;  // with a class code
  ConnectionTable connections_;     // HTTP connections open now
  std::map<ConnectionTable::Id, std::weak_ptr<Closable>> owners_;
  ConnectionTable::Id next_connection_ = 0;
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
  return true;
}

void Server::say_listening() {
  beast::error_code ec;
  say(std::string("listening on ") + (tls_ != nullptr ? "https://" : "http://") +
      peer_text(acceptor_.local_endpoint(ec)) + "/");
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
    admit_connection(std::move(socket));
    accept();
  });
}

void Server::admit_connection(tcp::socket socket) {
  beast::error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  if (ec) return;
  // A screen's second message must not wait for the browser's delayed ACK.
  socket.set_option(tcp::no_delay(true), ec);
  const ConnectionTable::Id id = ++next_connection_;
  const auto admission = connections_.open(id, remote.address().to_string());
  if (admission.close) {
    const auto owner = owners_.find(*admission.close);
    if (owner != owners_.end()) {
      if (const auto connection = owner->second.lock()) connection->close_now();
      owners_.erase(owner);
    }
  }
  if (!admission.accepted) return;
  Place place(*this, id);
  if (tls_ != nullptr) {
    std::make_shared<TlsDetector>(std::move(socket), std::move(place), *tls_)->start();
  } else {
    std::make_shared<HttpConnection<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)),
                                                        std::move(place), beast::flat_buffer())
        ->start();
  }
}

Place::~Place() {
  if (server_ != nullptr) server_->forget_connection(id_);
}
void Place::waiting(bool yes) const { server_->connection_waiting(id_, yes); }
void Place::set_owner(const std::weak_ptr<Closable>& owner) const { server_->set_owner(id_, owner); }

void Server::watch_guard() {
  if (!guard_) return;
  guard_timer_.expires_after(kGuardTick);
  guard_timer_.async_wait([this](beast::error_code ec) {
    if (ec) return;
    std::vector<std::string> lines;
    guard_->tick(Clock::now(), lines);
    for (const auto& line : lines) say(line);
    watch_guard();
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
  if (guard_) {
    std::vector<std::string> lines;
    const auto verdict = guard_->attempt(peer_address, query_code(request.target()), Clock::now(), lines);
    for (const auto& line : lines) say(line);
    if (verdict == CodeGuard::Verdict::too_many_tries) return Admission::too_many_tries;
    if (verdict == CodeGuard::Verdict::wrong_code) return Admission::wrong_code;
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
  guard_timer_.cancel();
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

template <class Stream>
void HttpConnection<Stream>::read() {
  parser_.emplace();
  parser_->header_limit(kMaxHeader);
  parser_->body_limit(kMaxBody);
  place_.waiting(true);
  beast::get_lowest_layer(stream_).expires_after(kRequestDeadline);
  http::async_read(
      stream_, buffer_, *parser_,
      [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
}

template <class Stream>
void HttpConnection<Stream>::on_read(beast::error_code ec) {
  place_.waiting(false);
  if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
      ec == asio::error::operation_aborted) {
    beast::get_lowest_layer(stream_).close();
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

template <class Stream>
void HttpConnection<Stream>::respond(const Request& request) {
  const unsigned version = request.version();
  head_ = request.method() == http::verb::head;
  // A connection kept alive long enough closes with this answer.
  const bool keep_alive = request.keep_alive() && Clock::now() - opened_ < kKeepAliveLife;
  if (!server().host_allowed(request[http::field::host])) {
    send(text_response(http::status::forbidden, version, kForbiddenText, false));
    return;
  }
  if (request.method() != http::verb::get && !head_) {
    send(text_response(http::status::method_not_allowed, version, kMethodText, false));
    return;
  }
  const std::string_view target = request.target();
  const std::string_view path = target.substr(0, target.find('?'));
  const auto& binaries = server().site().binaries;
  const auto available = [&](std::string_view name) -> const Program* {
    const Program* p = find_program(name);
    return p != nullptr && binaries.find(p->name) != binaries.end() ? p : nullptr;
  };

  if (path == "/") {
    send(make_response(http::status::ok, version, "text/html; charset=utf-8", list_page(), keep_alive));
  } else if (const auto asset = server().site().assets.find(std::string(path));
             asset != server().site().assets.end()) {
    send(
        make_response(http::status::ok, version, asset->second.content_type, asset->second.body, keep_alive));
  } else if (path.substr(0, 4) == "/ws/") {
    if (const Program* p = available(path.substr(4))) {
      socket_request(request, *p);
      return;
    }
    send(text_response(http::status::not_found, version, kNotFoundText, keep_alive));
  } else if (const Program* p = available(path.substr(1))) {
    send(make_response(http::status::ok, version, "text/html; charset=utf-8",
                       program_page(*p, server().settings().code.has_value()), keep_alive));
  } else {
    send(text_response(http::status::not_found, version, kNotFoundText, keep_alive));
  }
}

template <class Stream>
void HttpConnection<Stream>::socket_request(const Request& request, const Program& program) {
  const unsigned version = request.version();
  beast::error_code ec;
  const auto remote = beast::get_lowest_layer(stream_).socket().remote_endpoint(ec);
  if (ec) return;
  const bool upgrade = websocket::is_upgrade(request);
  switch (server().admit(request, remote.address().to_string())) {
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
    auto res = text_response(http::status::upgrade_required, version, kUpgradeText,
                             request.keep_alive() && Clock::now() - opened_ < kKeepAliveLife);
    res.set(http::field::upgrade, "websocket");
    send(std::move(res));
    return;
  }
  server().take_place();
  const auto binary = server().site().binaries.find(program.name)->second;
  beast::get_lowest_layer(stream_).expires_never();
  auto socket = std::make_unique<BrowserSocketOver<Stream>>(std::move(stream_));
  std::make_shared<Session>(std::move(socket), server(), program, binary, peer_text(remote))->start(request);
}

template <class Stream>
void HttpConnection<Stream>::send(Response response) {
  if (head_) {
    // The length the page would have, and not a byte of it.
    const auto length = response.body().size();
    response.body().clear();
    response.content_length(length);
  }
  response_ = std::make_shared<Response>(std::move(response));
  beast::get_lowest_layer(stream_).expires_after(kHttpTimeout);
  http::async_write(stream_, *response_,
                    [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                      const bool again = !ec && self->response_->keep_alive();
                      self->response_.reset();
                      if (again) {
                        self->read();
                      } else {
                        self->end();
                      }
                    });
}

template <>
void HttpConnection<beast::tcp_stream>::end() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

template <>
void HttpConnection<TlsStream>::end() {
  // TLS's own close, briefly waited for; then the socket goes.
  beast::get_lowest_layer(stream_).expires_after(kCloseGrace);
  stream_.async_shutdown(
      [self = shared_from_this()](beast::error_code) { beast::get_lowest_layer(self->stream_).close(); });
}

// --- TlsDetector ---

void TlsDetector::start() {
  place_.set_owner(weak_from_this());
  stream_.expires_after(kRequestDeadline);
  beast::async_detect_ssl(stream_, buffer_, [self = shared_from_this()](beast::error_code ec, bool is_tls) {
    self->on_detect(ec, is_tls);
  });
}

void TlsDetector::on_detect(beast::error_code ec, bool is_tls) {
  if (ec) {
    stream_.close();
    return;
  }
  if (!is_tls) {
    refuse_plain_http();
    return;
  }
  auto tls_stream = std::make_shared<TlsStream>(std::move(stream_), tls_);
  tls_stream->async_handshake(asio::ssl::stream_base::server, buffer_.data(),
                              [self = shared_from_this(), tls_stream](beast::error_code e, std::size_t used) {
                                if (e) {
                                  beast::get_lowest_layer(*tls_stream).close();
                                  return;
                                }
                                self->buffer_.consume(used);
                                std::make_shared<HttpConnection<TlsStream>>(
                                    std::move(*tls_stream), std::move(self->place_), std::move(self->buffer_))
                                    ->start();
                              });
}

void TlsDetector::refuse_plain_http() {
  // The request is not read: the answer says where to go instead, and the
  // connection closes.
  response_ = std::make_shared<Response>(text_response(http::status::bad_request, 11, kUseHttpsText, false));
  stream_.expires_after(kHttpTimeout);
  http::async_write(stream_, *response_, [self = shared_from_this()](beast::error_code, std::size_t) {
    beast::error_code ignored;
    self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    self->stream_.close();
  });
}

// --- Session ---

Session::Session(std::unique_ptr<BrowserSocket> socket, Server& server, const Program& program,
                 std::filesystem::path binary, std::string peer)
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
  ws_->accept(request, kHttpTimeout, kSocketSilence, kMaxMessage,
              [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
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
    ws_->close(websocket::close_code::going_away, [self = shared_from_this()](beast::error_code) {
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
    ws_->close(websocket::close_reason(websocket::close_code::internal_error, "cannot start"),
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
  ws_->write_binary(asio::buffer(sending_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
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
  ws_->read(message_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_browser_message(ec); });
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
  if (ws_->got_text() && is_resize_message(text)) {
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
        if (const auto self = weak.lock()) self->ws_->drop();
      });
    }
    if (close_pending_ || writing_browser_ || !to_browser_.empty()) return;  // the last screen goes first
    close_pending_ = true;
    ws_->close(websocket::close_reason(websocket::close_code::normal, exit_reason(exit_code_)),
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

int run_server(const Settings& settings, const Site& site, asio::ssl::context* tls,
               const std::function<bool()>& listening) {
  asio::io_context io(1);
  Server server(io, settings, site, tls);
  if (!server.listen()) return 1;
  if (!listening()) return 2;
  server.say_listening();
  server.watch_signals();
  server.watch_guard();
  server.accept();
  io.run();
  return 0;
}

}  // namespace pcweb
