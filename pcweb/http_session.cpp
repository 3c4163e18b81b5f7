/*
 * Answers one HTTP connection, a request at a time. read() waits for a request, on_read() sorts
 * out failures, respond() picks the answer from the path, and send() writes it and calls read()
 * again while the connection is kept alive. A path under /ws/ goes through socket_request(), which
 * refuses it or gives the socket to a Session, after which no further read is started here. Each
 * pending read or write holds a shared_ptr to the object, so it lives until a handler ends without
 * starting another step.
 */
#include "pcweb/http_session.h"

#include <string>

#include "pcweb/access.h"
#include "pcweb/pages.h"
#include "pcweb/session.h"
#include "pcweb/shared_state.h"

namespace pcweb {

namespace {

// A request's head; pages take no body.
constexpr std::uint32_t kMaxHeader = 8 * 1024;
constexpr std::uint64_t kMaxBody = 8 * 1024;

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
  // substr stops at the end of a shorter type, so "text/css" compares unequal, while "text/html;
  // charset=utf-8" matches on its first nine characters.
  if (type.substr(0, 9) == "text/html") res.set("Content-Security-Policy", kPageSecurity);
  res.keep_alive(keep_alive);
  res.body() = std::move(body);
  // Sets Content-Length from the body, so the body must be in place by now.
  res.prepare_payload();
  return res;
}

Response text_response(http::status status, unsigned version, const char* text, bool keep_alive) {
  return make_response(status, version, "text/plain; charset=utf-8", text, keep_alive);
}

}  // namespace

HttpSession::HttpSession(tcp::socket socket, SharedState& state, int& open_count)
    : stream_(std::move(socket)), state_(state), open_count_(open_count) {
  ++open_count_;
}

// Runs once no handler holds the object, also after the socket went to a Session; the counter must
// outlive every HttpSession that refers to it.
HttpSession::~HttpSession() { --open_count_; }

void HttpSession::read() {
  // A parser takes one message, so each request gets a new one with its limits set again. buffer_
  // stays, as it may already hold the start of the next request.
  parser_.emplace();
  parser_->header_limit(kMaxHeader);
  parser_->body_limit(kMaxBody);
  stream_.expires_after(kHttpTimeout);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
}

void HttpSession::on_read(beast::error_code ec) {
  // The client left, was silent too long, or the operation was cancelled: nobody is waiting for an
  // answer.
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

void HttpSession::respond(const Request& request) {
  const unsigned version = request.version();
  const bool keep_alive = request.keep_alive();
  // Checked before method and path, so a host that is not allowed gets the same answer whatever it
  // asks for.
  if (!state_.host_allowed(request[http::field::host])) {
    send(text_response(http::status::forbidden, version, kForbiddenText, false));
    return;
  }
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    send(text_response(http::status::method_not_allowed, version, kMethodText, false));
    return;
  }
  const std::string_view target = request.target();
  // Without a '?' find gives npos and the whole target is the path; "/ws/abc?resume=1" gives
  // "/ws/abc", and below "abc" as the program's name.
  const std::string_view path = target.substr(0, target.find('?'));
  const auto& binaries = state_.site().binaries;
  // A program counts as available when its name is known and the site has a binary for it;
  // otherwise the answer is 404.
  const auto available = [&](std::string_view name) -> const Program* {
    const Program* p = find_program(name);
    return p != nullptr && binaries.find(p->name) != binaries.end() ? p : nullptr;
  };

  Response res;
  if (path == "/") {
    res = make_response(http::status::ok, version, "text/html; charset=utf-8", list_page(), keep_alive);
  } else if (const auto asset = state_.site().assets.find(std::string(path));
             asset != state_.site().assets.end()) {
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
                        program_page(*p, state_.settings().code.has_value()), keep_alive);
  } else {
    res = text_response(http::status::not_found, version, kNotFoundText, keep_alive);
  }
  // HEAD gets the headers of the GET answer: a page of 1200 bytes still says Content-Length 1200,
  // but its body is not sent.
  if (request.method() == http::verb::head) {
    const auto length = res.body().size();
    res.body().clear();
    res.content_length(length);
  }
  send(std::move(res));
}

void HttpSession::socket_request(const Request& request, const Program& program) {
  const unsigned version = request.version();
  beast::error_code ec;
  // Fails when the peer has already gone; returning drops the last hold on the connection.
  const auto remote = stream_.socket().remote_endpoint(ec);
  if (ec) return;
  const std::string address = remote.address().to_string();
  const bool upgrade = websocket::is_upgrade(request);
  const auto token = query_param(request.target(), "resume");
  // Comes before the token is looked up, so a request refused here doesn't learn whether the
  // session exists.
  switch (state_.admit(request, address, token.has_value())) {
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
    case Admission::address_full:
      send(text_response(http::status::service_unavailable, version, kAddressFullText, false));
      return;
    case Admission::open: break;
  }
  std::shared_ptr<Session> resumed;
  if (token) {
    resumed = state_.find_session(*token, program.name);
    if (!resumed) {
      // Unknown, ended, or waited too long: the page says it cannot resume.
      send(text_response(http::status::gone, version, kGoneText, request.keep_alive()));
      return;
    }
  }
  if (!upgrade) {
    // The page asks this way first, to learn why a socket would be refused.
    auto res = text_response(http::status::upgrade_required, version, kUpgradeText, request.keep_alive());
    res.set(http::field::upgrade, "websocket");
    send(std::move(res));
    return;
  }
  // The deadline set for reading the request must not cut off a long-lived WebSocket.
  stream_.expires_never();
  if (resumed) {
    resumed->resume(stream_.release_socket(), request);
    return;
  }
  // A place is taken just for a new session, past the upgrade check, so the page's plain question
  // uses none up.
  state_.take_place(address);
  // find() needs no check against end(): respond() passes on a program only after finding its
  // binary.
  const auto binary = state_.site().binaries.find(program.name)->second;
  std::make_shared<Session>(state_, program, binary, peer_text(remote), address)
      ->open(stream_.release_socket(), request);
}

void HttpSession::send(Response response) {
  // async_write refers to the message until it completes, so the member keeps it alive.
  response_ = std::make_shared<Response>(std::move(response));
  stream_.expires_after(kHttpTimeout);
  http::async_write(stream_, *response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    const bool again = !ec && self->response_->keep_alive();
    self->response_.reset();
    if (again) {
      self->read();
      return;
    }
    // Closes the sending side alone, so the client can still read the answer to its end.
    beast::error_code ignored;
    self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  });
}

}  // namespace pcweb
