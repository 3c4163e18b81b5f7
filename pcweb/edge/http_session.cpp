#include "pcweb/edge/http_session.h"

#include <sys/socket.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/core/detect_ssl.hpp>
#include <limits>
#include <string>
#include <utility>

#include "pcweb/edge/access.h"
#include "pcweb/edge/pages.h"
#include "pcweb/edge/pupil_cookie.h"
#include "pcweb/sessions/session.h"
#include "pcweb/sessions/shared_state.h"
#include "pcweb/teacher/class_check.h"
#include "pcweb/teacher/teacher.h"
#include "pcweb/teacher/teacher_pages.h"

namespace pcweb {

namespace {

// A request's head; pages take no body. The teacher's test upload takes
// up to kMaxTestBytes (Teacher::body_limit): a longer one is answered 413
// before its body is read (or as soon as it passes the bound, chunked).
constexpr std::uint32_t kMaxHeader = 8 * 1024;
constexpr std::uint64_t kMaxBody = 8 * 1024;
// After a 413 the client may still be sending the body: what comes is read
// and dropped, this much at most and within kRequestDeadline, so that
// closing does not reset the connection before the client has read the
// answer. Past it the connection is closed all the same.
constexpr std::uint64_t kMaxDrain = 4 * 1024 * 1024;
// A request, from the moment the connection waits for it to its last byte
// (the TLS handshake too, for the first): a client that sends nothing, or
// a head byte by byte, loses its connection after this.
constexpr auto kRequestDeadline = std::chrono::seconds(10);
// A kept-alive connection answers no request begun after this long: its
// next answer closes it.
constexpr auto kKeepAliveLife = std::chrono::minutes(2);
// TLS's close_notify, waited for at most this long.
constexpr auto kTlsCloseGrace = std::chrono::seconds(2);

const char* const kPageSecurity =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; frame-ancestors 'none'; "
    "base-uri 'none'; form-action 'self'";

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

ForwardingHeaders forwarding_headers(const Request& request) {
  ForwardingHeaders headers;
  for (auto [line, end] = request.equal_range("X-Forwarded-For"); line != end; ++line)
    headers.x_forwarded_for.push_back(line->value());
  for (auto [line, end] = request.equal_range(http::field::forwarded); line != end; ++line)
    headers.forwarded.push_back(line->value());
  return headers;
}

}  // namespace

Place::Place(Place&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)),
      alive_(std::move(other.alive_)),
      id_(other.id_),
      peer_(std::move(other.peer_)) {}

Place::~Place() {
  if (gate_ != nullptr && !alive_.expired()) gate_->connection_closed(id_);
}

void Place::waiting(bool yes) const { gate_->connection_waiting(id_, yes); }

void Place::set_owner(const std::weak_ptr<Closable>& owner) const { gate_->set_owner(id_, owner); }

void Place::set_peer(Client peer) {
  peer_ = std::move(peer);
  serves(peer_.address);
}

void Place::serves(const std::string& address) const { gate_->connection_serves(id_, address); }

bool bytes_waiting(tcp::socket& socket, const beast::flat_buffer& held) {
  beast::error_code ec;
  return held.size() > 0 || socket.available(ec) > 0;
}

bool head_waiting(tcp::socket& socket, const beast::flat_buffer& held) {
  // A head is at most kMaxHeader: looking that far finds its end, or
  // finds it too long, which the reader answers at once.
  std::string bytes = beast::buffers_to_string(held.data());
  const std::size_t had = bytes.size();
  bytes.resize(had + kMaxHeader);
  const ssize_t n = ::recv(socket.native_handle(), bytes.data() + had, kMaxHeader, MSG_PEEK | MSG_DONTWAIT);
  bytes.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  return bytes.find("\r\n\r\n") != std::string::npos || bytes.size() >= kMaxHeader;
}

template <class Stream>
HttpSession<Stream>::HttpSession(Stream&& stream, const ServerParts& parts, Place place,
                                 beast::flat_buffer buffer)
    : stream_(std::move(stream)),
      parts_(parts),
      place_(std::move(place)),
      buffer_(std::move(buffer)),
      client_(place_.peer()),
      opened_(Clock::now()) {}

template <class Stream>
void HttpSession<Stream>::start() {
  place_.set_owner(this->weak_from_this());
  read();
}

template <class Stream>
void HttpSession<Stream>::read() {
  parser_.emplace();
  parser_->header_limit(kMaxHeader);
  // The head first, with no bound on the length it announces: on_header
  // bounds the body by what the request is.
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  place_.waiting(true);
  beast::get_lowest_layer(stream_).expires_after(kRequestDeadline);
  http::async_read_header(
      stream_, buffer_, *parser_,
      [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
}

template <class Stream>
void HttpSession<Stream>::on_header(beast::error_code ec) {
  if (ec) {
    on_read(ec);
    return;
  }
  place_.waiting(false);
  const std::uint64_t upload = parts_.teacher.body_limit(parser_->get());
  const std::uint64_t limit = upload > 0 ? upload : kMaxBody;
  if (const auto length = parser_->content_length(); length && *length > limit) {
    if (upload > 0) {
      refuse_body(parser_->get().version());
    } else {
      on_read(http::error::body_limit);
    }
    return;
  }
  parser_->body_limit(limit);
  http::async_read(stream_, buffer_, *parser_,
                   [self = this->shared_from_this()](beast::error_code e, std::size_t) { self->on_read(e); });
}

template <class Stream>
void HttpSession<Stream>::refuse_body(unsigned version) {
  drain_ = true;
  send(text_response(http::status::payload_too_large, version, kTestTooBigText, false));
}

template <class Stream>
void HttpSession<Stream>::on_read(beast::error_code ec) {
  place_.waiting(false);
  if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
      ec == asio::error::operation_aborted) {
    beast::get_lowest_layer(stream_).close();
    return;
  }
  if (ec == http::error::body_limit && parser_->is_header_done() &&
      parts_.teacher.body_limit(parser_->get()) > 0) {
    refuse_body(parser_->get().version());
    return;
  }
  if (ec) {
    // Not HTTP, or a head too large: one answer, then the connection closes.
    if (ec.category() == beast::http::make_error_code(http::error::bad_target).category()) {
      send(text_response(http::status::bad_request, 11, kBadRequestText, false));
    }
    return;
  }
  Request request = parser_->release();
  // Every per-address rule counts the request's client: the peer, or the
  // client a trusted proxy names.
  std::string why;
  const auto client = request_client(place_.peer().address, forwarding_headers(request),
                                     state().settings().trusted_proxies, why);
  if (!client) {
    parts_.gate.bad_forwarding(place_.peer().shown, why);
    send(text_response(http::status::bad_request, request.version(), kBadRequestText, false));
    return;
  }
  client_ = *client == place_.peer().address ? place_.peer() : Client{*client, *client};
  place_.serves(client_.address);
  // Over https to the server, or to a trusted proxy that says so: the
  // cookies' Secure and the addresses the pages show follow it.
  secure_ = state().tls() != nullptr;
  if (!secure_ && is_trusted(state().settings().trusted_proxies, place_.peer().address)) {
    std::vector<std::string_view> proto;
    for (auto [line, end] = request.equal_range("X-Forwarded-Proto"); line != end; ++line)
      proto.push_back(line->value());
    secure_ = forwarded_https(proto);
  }
  respond(request);
}

template <>
bool HttpSession<beast::tcp_stream>::request_in_hand() {
  return (parser_ && parser_->is_header_done()) || head_waiting(stream_.socket(), buffer_);
}

template <>
bool HttpSession<TlsStream>::request_in_hand() {
  // What TLS carries cannot be looked into: any byte counts.
  return (parser_ && parser_->is_header_done()) ||
         bytes_waiting(beast::get_lowest_layer(stream_).socket(), buffer_);
}

template <class Stream>
bool HttpSession<Stream>::stays_open(const Request& request) const {
  // A connection kept alive long enough closes with its next answer.
  return request.keep_alive() && Clock::now() - opened_ < kKeepAliveLife;
}

template <class Stream>
void HttpSession<Stream>::respond(const Request& request) {
  const unsigned version = request.version();
  const bool keep_alive = stays_open(request);
  head_ = request.method() == http::verb::head;
  if (!parts_.gate.host_allowed(request[http::field::host])) {
    send(text_response(http::status::forbidden, version, kForbiddenText, false));
    return;
  }
  const std::string_view target = request.target();
  const std::string_view path = target.substr(0, target.find('?'));
  if (is_teacher_path(path)) {
    Teacher& teacher = parts_.teacher;
    bool deferred = false;
    const auto later = [self = this->shared_from_this(), keep_alive](Response res) {
      res.keep_alive(res.keep_alive() && keep_alive);
      self->send(std::move(res));
    };
    auto res = teacher.respond(request, client_.address, secure_, later, deferred);
    if (deferred) return;
    if (!res) {
      beast::get_lowest_layer(stream_).expires_never();
      teacher.open_socket(std::make_unique<BrowserSocketOver<Stream>>(std::move(stream_), buffer_), request);
      return;
    }
    res->keep_alive(res->keep_alive() && keep_alive);
    send(std::move(*res));
    return;
  }
  if (request.method() != http::verb::get && !head_) {
    send(text_response(http::status::method_not_allowed, version, kMethodText, false));
    return;
  }
  const auto& binaries = state().site().binaries;
  const auto available = [&](std::string_view name) -> const Program* {
    const Program* p = find_program(name);
    return p != nullptr && binaries.find(p->name) != binaries.end() ? p : nullptr;
  };

  if (path == "/") {
    send(make_response(http::status::ok, version, "text/html; charset=utf-8", list_page(), keep_alive));
  } else if (const auto asset = state().site().assets.find(std::string(path));
             asset != state().site().assets.end()) {
    send(
        make_response(http::status::ok, version, asset->second.content_type, asset->second.body, keep_alive));
  } else if (path.substr(0, 4) == "/ws/") {
    if (const Program* p = available(path.substr(4))) {
      socket_request(request, *p);
      return;
    }
    send(text_response(http::status::not_found, version, kNotFoundText, keep_alive));
  } else if (const Program* p = available(path.substr(1)); p != nullptr && !test_ready(*p)) {
    send(make_response(http::status::conflict, version, "text/html; charset=utf-8",
                       test_not_ready_page(p->title), keep_alive));
  } else if (p != nullptr) {
    auto res = make_response(http::status::ok, version, "text/html; charset=utf-8",
                             program_page(*p, state().settings().code.has_value()), keep_alive);
    if (p->name == "quiz") give_pupil_cookie(request, res, secure_);
    send(std::move(res));
  } else {
    send(text_response(http::status::not_found, version, kNotFoundText, keep_alive));
  }
}

template <class Stream>
bool HttpSession<Stream>::test_ready(const Program& program) const {
  return program.name != "quiz" || class_test_present(state().settings().class_dir);
}

template <class Stream>
void HttpSession<Stream>::socket_request(const Request& request, const Program& program) {
  const unsigned version = request.version();
  const std::string& address = client_.address;
  const bool upgrade = websocket::is_upgrade(request);
  const auto token = query_param(request.target(), "resume");
  // A live session's token shows that its pupil came in with the code: the
  // address it comes back from (a laptop that changed networks) is vouched
  // for, so that a lockdown on wrong codes does not turn it away. Its code
  // is still checked.
  if (token && state().find_session(*token, program.name)) parts_.gate.vouch(address);
  switch (parts_.gate.admit(request, address)) {
    case Admission::wrong_origin:
      send(text_response(http::status::forbidden, version, kForbiddenText, false));
      return;
    case Admission::wrong_code:
      send(text_response(http::status::forbidden, version, kWrongCodeText, false));
      return;
    case Admission::too_many_tries:
      send(text_response(http::status::too_many_requests, version, kTooManyText, false));
      return;
    case Admission::open: break;
  }
  // A quiz is the pupil's once: a browser whose test has ended takes no
  // other, and one that has lost its page's token comes back to the test
  // it has running.
  const bool quiz = program.name == "quiz";
  const auto pupil = quiz ? pupil_cookie(request) : std::nullopt;
  std::shared_ptr<Session> resumed;
  if (token) {
    resumed = state().find_session(*token, program.name);
  } else if (pupil) {
    if (state().test_done(*pupil)) {
      send(text_response(http::status::conflict, version, kTestDoneText, stays_open(request)));
      return;
    }
    resumed = state().pupil_quiz(*pupil);
  }
  switch (state().admit_place(address, resumed != nullptr || token.has_value())) {
    case PlaceVerdict::full:
      send(text_response(http::status::service_unavailable, version, kServerFullText, false));
      return;
    case PlaceVerdict::address_full:
      send(text_response(http::status::service_unavailable, version, kAddressFullText, false));
      return;
    case PlaceVerdict::open: break;
  }
  if (!test_ready(program)) {
    send(text_response(http::status::conflict, version, kTestNotReadyText, stays_open(request)));
    return;
  }
  if (token && !resumed) {
    // Unknown, ended, or waited too long: the page says it cannot resume.
    send(text_response(http::status::gone, version, kGoneText, request.keep_alive()));
    return;
  }
  // A closed test lets no new quiz start; the quizzes that run go on, and
  // a pupil's browser comes back to its own (resumed above).
  if (quiz && !resumed && state().lesson().test != Lesson::Test::open) {
    send(text_response(http::status::conflict, version,
                       state().lesson().test == Lesson::Test::not_opened ? kTestNotOpenText : kTestClosedText,
                       stays_open(request)));
    return;
  }
  // Each quiz started is a line in the register: one address starts them
  // at a bounded rate (see StartRate).
  if (quiz && !resumed && !state().may_start(address, upgrade)) {
    send(text_response(http::status::too_many_requests, version, kTooManyStartsText, false));
    return;
  }
  if (!upgrade) {
    // The page asks this way first, to learn why a socket would be refused.
    auto res = text_response(http::status::upgrade_required, version, kUpgradeText, stays_open(request));
    res.set(http::field::upgrade, "websocket");
    if (quiz) give_pupil_cookie(request, res, secure_);
    send(std::move(res));
    return;
  }
  beast::get_lowest_layer(stream_).expires_never();
  // The connection leaves the table of HTTP connections with this object:
  // the session has limits of its own.
  auto socket = std::make_unique<BrowserSocketOver<Stream>>(std::move(stream_), buffer_);
  if (resumed) {
    resumed->resume(std::move(socket), request);
    return;
  }
  state().take_place(address);
  const auto binary = state().site().binaries.find(program.name)->second;
  const auto session = std::make_shared<Session>(state(), program, binary, client_.shown, address);
  if (pupil) session->set_pupil(*pupil);
  session->open(std::move(socket), request);
}

template <class Stream>
void HttpSession<Stream>::send(Response response) {
  if (head_) {
    // The length the answer would have, and not a byte of it.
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
                      } else if (self->drain_ && !ec) {
                        self->drain();
                      } else {
                        self->end();
                      }
                    });
}

template <>
void HttpSession<beast::tcp_stream>::end() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

template <>
void HttpSession<TlsStream>::end() {
  // TLS's own close, briefly waited for; then the socket goes.
  beast::get_lowest_layer(stream_).expires_after(kTlsCloseGrace);
  stream_.async_shutdown(
      [self = shared_from_this()](beast::error_code) { beast::get_lowest_layer(self->stream_).close(); });
}

template <>
void HttpSession<beast::tcp_stream>::drain() {
  // The answer is out and our side shut: the client reads it to its end
  // while what it still sends is read here.
  end();
  stream_.expires_after(kRequestDeadline);
  drain_some(std::make_shared<std::array<char, 16 * 1024>>());
}

template <>
void HttpSession<TlsStream>::drain() {
  // TLS's close reads what comes until the client's close_notify.
  end();
}

template <class Stream>
void HttpSession<Stream>::drain_some(const std::shared_ptr<std::array<char, 16 * 1024>>& chunk) {
  stream_.async_read_some(asio::buffer(*chunk),
                          [self = this->shared_from_this(), chunk](beast::error_code ec, std::size_t n) {
                            self->drained_ += n;
                            if (ec || self->drained_ >= kMaxDrain) {
                              beast::get_lowest_layer(self->stream_).close();
                              return;
                            }
                            self->drain_some(chunk);
                          });
}

template class HttpSession<beast::tcp_stream>;
template class HttpSession<TlsStream>;

void TlsDetector::start() {
  place_.set_owner(weak_from_this());
  stream_.expires_after(kRequestDeadline);
  beast::async_detect_ssl(stream_, buffer_, [self = shared_from_this()](beast::error_code ec, bool is_tls) {
    self->on_detect(ec, is_tls);
  });
}

bool TlsDetector::request_in_hand() {
  return bytes_waiting(tls_stream_ ? beast::get_lowest_layer(*tls_stream_).socket() : stream_.socket(),
                       buffer_);
}

void TlsDetector::close_now() {
  if (tls_stream_) {
    beast::get_lowest_layer(*tls_stream_).close();
  } else {
    stream_.close();
  }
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
  // The handshake within the same deadline as a request's head.
  tls_stream_ = std::make_shared<TlsStream>(std::move(stream_), tls_);
  tls_stream_->async_handshake(asio::ssl::stream_base::server, buffer_.data(),
                               [self = shared_from_this()](beast::error_code e, std::size_t used) {
                                 if (e) {
                                   beast::get_lowest_layer(*self->tls_stream_).close();
                                   return;
                                 }
                                 self->buffer_.consume(used);
                                 std::make_shared<TlsHttpSession>(std::move(*self->tls_stream_), self->parts_,
                                                                  std::move(self->place_),
                                                                  std::move(self->buffer_))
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

}  // namespace pcweb
