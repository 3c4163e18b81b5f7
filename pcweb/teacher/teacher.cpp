#include "pcweb/teacher/teacher.h"

#include <charconv>

#include "pcweb/net/request_text.h"
#include "pcweb/sessions/session.h"
#include "pcweb/sessions/shared_state.h"
#include "pcweb/teacher/class_check.h"
#include "pcweb/teacher/screen_watch.h"
#include "pcweb/teacher/teacher_pages.h"
#include "pcweb/teacher/teacher_socket.h"

namespace pcweb {

namespace {

constexpr std::string_view kWatchPath = "/ws/ucitel/watch/";

// The teacher's pages load only their own files; a result page (made of
// pupils' names and answers) runs nothing at all.
const char* const kDeskSecurity =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; frame-ancestors 'none'; "
    "base-uri 'none'; form-action 'self'";
const char* const kReportSecurity =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; frame-ancestors 'none'; sandbox";

Response answer(const Request& request, http::status status, std::string_view type, std::string body) {
  Response res{status, request.version()};
  res.set(http::field::server, "pcweb");
  res.set(http::field::content_type, type);
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  // Not no-referrer: under it a browser sends "Origin: null" with the
  // page's own posts, which own_origin could not tell from another site's.
  res.set("Referrer-Policy", "same-origin");
  res.set("Content-Security-Policy", type.substr(0, 9) == "text/html" ? kDeskSecurity : "default-src 'none'");
  res.keep_alive(request.keep_alive());
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

Response text(const Request& request, http::status status, std::string body) {
  return answer(request, status, "text/plain; charset=utf-8", std::move(body));
}

Response see_other(const Request& request, const std::vector<std::string>& cookies) {
  Response res = text(request, http::status::see_other, "");
  res.set(http::field::location, kTeacherPagePath);
  for (const std::string& c : cookies) res.insert(http::field::set_cookie, c);
  return res;
}

// A form posted by the page itself, not by another site's page.
bool own_origin(const Request& request) {
  const auto origin = request.find(http::field::origin);
  return origin == request.end() || same_origin(origin->value(), request[http::field::host]);
}

std::optional<std::string> login_token(const Request& request) {
  std::vector<std::string_view> headers;
  for (auto [it, end] = request.equal_range(http::field::cookie); it != end; ++it)
    headers.push_back(it->value());
  return cookie_token(headers);
}

}  // namespace

Teacher::Teacher(SharedState& state, std::optional<std::string> code, Edge edge)
    : state_(state),
      code_(std::move(code)),
      edge_(std::move(edge)),
      logins_([this](TeacherLogins::Id login) { login_ended(login); }),
      show_timer_(state.io()),
      class_reader_(state.io(), state.settings().class_dir) {}

int Teacher::opened(std::string program, std::string peer, int cols, int rows, Time began) {
  return roster_.open(std::move(program), std::move(peer), cols, rows, began);
}

void Teacher::started(int id, pid_t pid) { roster_.started(id, pid); }

void Teacher::key(int id, Time now) { roster_.key(id, now); }

void Teacher::detached(int id, Time now) { roster_.detached(id, now); }

void Teacher::attached(int id) { roster_.attached(id); }

void Teacher::quiz_event(int id, const QuizEvent& event) { roster_.quiz_event(id, event); }

void Teacher::ended(int id, std::optional<int> exit_code, std::string why) {
  roster_.ended(id, exit_code, std::move(why));
}

void Teacher::stop() {
  stopped_ = true;
  show_timer_.cancel();
  const websocket::close_reason shutdown(websocket::close_code::going_away, "shutdown");
  for (const auto& held : viewers_) {
    if (const auto viewer = held.socket.lock()) viewer->close(shutdown);
  }
  for (const auto& held : watches_) {
    if (const auto watch = held.socket.lock()) watch->close(shutdown);
  }
}

void Teacher::login_ended(TeacherLogins::Id login) {
  const websocket::close_reason logged_out(kCloseLoggedOut, "logged out");
  for (const auto& held : viewers_) {
    if (const auto viewer = held.socket.lock(); viewer && held.login == login) viewer->close(logged_out);
  }
  for (const auto& held : watches_) {
    if (const auto watch = held.socket.lock(); watch && held.login == login) watch->close(logged_out);
  }
}

void Teacher::roster_changed() {
  if (show_pending_ || stopped_ || roster_.version() == shown_version_) return;
  show_pending_ = true;
  show_timer_.expires_after(kShowWithin);
  show_timer_.async_wait([this](beast::error_code ec) {
    if (ec) return;  // cancelled at the stop: this may be gone
    show_pending_ = false;
    show_roster();
  });
}

void Teacher::show_roster() {
  std::erase_if(viewers_, [](const auto& held) { return held.socket.expired(); });
  if (viewers_.empty() || roster_.version() == shown_version_) return;
  shown_version_ = roster_.version();
  const auto list = std::make_shared<const std::string>(roster_.json());
  for (const auto& held : viewers_) {
    if (const auto viewer = held.socket.lock()) viewer->send(list);
  }
}

void Teacher::viewer_joined(const std::shared_ptr<TeacherSocket>& viewer) {
  viewer->send(std::make_shared<const std::string>(roster_.json()));
}

void Teacher::open_socket(std::unique_ptr<BrowserSocket> socket, const Request& request) {
  const std::string_view target = request.target();
  const std::string_view path = target.substr(0, target.find('?'));
  // The login the request was let in with (authorize looks at the cookie
  // first); none when it came with the code itself.
  const auto token = login_token(request);
  const auto login = token ? logins_.find(*token) : std::nullopt;
  if (path.substr(0, kWatchPath.size()) == kWatchPath) {
    // Checked by socket_request a moment ago, on this same thread.
    const auto session = session_of(path.substr(kWatchPath.size()), nullptr);
    const auto watch = std::make_shared<ScreenWatch>(std::move(socket));
    if (session && session->watch(watch, request)) watches_.push_back({watch, login});
    return;
  }
  const auto viewer = std::make_shared<TeacherSocket>(std::move(socket), *this);
  viewers_.push_back({viewer, login});
  viewer->start(request);
}

Teacher::Access Teacher::authorize(const Request& request, const std::string& peer) {
  if (const auto token = login_token(request); token && logins_.valid(*token)) return Access::open;
  const auto authorization = request.find(http::field::authorization);
  if (authorization == request.end()) return Access::none;
  return edge_.check_code(*code_, bearer_code(authorization->value()), peer);
}

std::optional<Response> Teacher::respond(const Request& request, const std::string& peer, bool secure,
                                         const Later& later, bool& deferred) {
  deferred = false;
  const std::string_view target = request.target();
  const std::string_view path = target.substr(0, target.find('?'));
  const bool read = request.method() == http::verb::get || request.method() == http::verb::head;
  if (!enabled()) {
    return read ? text(request, http::status::not_found, "Stránka neexistuje.\n")
                : text(request, http::status::method_not_allowed, "Táto požiadavka nie je dovolená.\n");
  }
  if (path == "/ucitel/login" && request.method() == http::verb::post) return login(request, peer, secure);
  if (!read && request.method() != http::verb::post) {
    return text(request, http::status::method_not_allowed, "Táto požiadavka nie je dovolená.\n");
  }
  const Access access = authorize(request, peer);
  if (path == kTeacherPagePath && read) return page(request, access);
  if (access == Access::too_many_tries)
    return text(request, http::status::too_many_requests, kTeacherTooMany);
  if (access != Access::open) return text(request, http::status::forbidden, kTeacherNotLogged);
  if (path.substr(0, kTeacherSocketPath.size()) == kTeacherSocketPath) return socket_request(request, path);
  // Another site's page could post with the teacher's cookie.
  if (request.method() == http::verb::post && !own_origin(request)) {
    return text(request, http::status::forbidden, "Prístup zamietnutý.\n");
  }
  if (path == "/ucitel/logout" && request.method() == http::verb::post) return logout(request, secure);
  if (request.method() == http::verb::post) {
    if (path == "/ucitel/end-lesson") return end_lesson(request);
    constexpr std::string_view sessions = "/ucitel/sessions/";
    if (path.size() > sessions.size() + 4 && path.substr(0, sessions.size()) == sessions &&
        path.substr(path.size() - 4) == "/end") {
      return end_session(request, path.substr(sessions.size(), path.size() - sessions.size() - 4));
    }
  }
  if (!read) return text(request, http::status::method_not_allowed, "Táto požiadavka nie je dovolená.\n");
  const auto asset = state_.site().assets.find(std::string(path));
  if (asset != state_.site().assets.end()) {
    return answer(request, http::status::ok, asset->second.content_type, asset->second.body);
  }
  if (path == "/ucitel/sessions.json") {
    return answer(request, http::status::ok, "application/json", roster_.json());
  }
  if (path == "/ucitel/results.csv" || path == "/ucitel/results.json" || path == "/ucitel/report.html") {
    return class_download(request, path.substr(8), later, deferred);
  }
  if (path == "/ucitel/results.xlsx") return class_download(request, path.substr(8), later, deferred);
  return text(request, http::status::not_found, "Stránka neexistuje.\n");
}

std::optional<Response> Teacher::socket_request(const Request& request, std::string_view path) {
  // A page of another site could open the socket with the teacher's cookie.
  if (!own_origin(request)) return text(request, http::status::forbidden, "Prístup zamietnutý.\n");
  if (path.substr(0, kWatchPath.size()) == kWatchPath) {
    const SessionRow* row = nullptr;
    const auto session = session_of(path.substr(kWatchPath.size()), &row);
    if (row == nullptr) return text(request, http::status::not_found, "Taká relácia nie je.\n");
    if (!session) return text(request, http::status::gone, "Relácia už skončila.\n");
    std::erase_if(watches_, [](const auto& held) {
      const auto w = held.socket.lock();
      return !w || w->gone();
    });
    if (stopped_ || watches_.size() >= kMaxWatches || session->watches() >= Session::kMaxWatches) {
      return text(request, http::status::service_unavailable, "Priveľa otvorených obrazoviek žiakov.\n");
    }
  } else if (path == "/ws/ucitel/live") {
    std::erase_if(viewers_, [](const auto& held) { return held.socket.expired(); });
    if (stopped_ || viewers_.size() >= kMaxViewers) {
      return text(request, http::status::service_unavailable, "Priveľa otvorených stránok učiteľa.\n");
    }
  } else {
    return text(request, http::status::not_found, "Stránka neexistuje.\n");
  }
  if (!websocket::is_upgrade(request)) {
    Response res = text(request, http::status::upgrade_required, "Toto je adresa spojenia (WebSocket).\n");
    res.set(http::field::upgrade, "websocket");
    return res;
  }
  return std::nullopt;
}

std::shared_ptr<Session> Teacher::session_of(std::string_view id_text, const SessionRow** row) {
  int id = 0;
  const auto [end, err] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
  const SessionRow* found =
      err == std::errc() && end == id_text.data() + id_text.size() ? roster_.find(id) : nullptr;
  if (row != nullptr) *row = found;
  if (found == nullptr || found->state == SessionRow::State::ended) return nullptr;
  return state_.running_session(found->pid);
}

Response Teacher::end_session(const Request& request, std::string_view id_text) {
  const SessionRow* row = nullptr;
  const auto session = session_of(id_text, &row);
  if (row == nullptr) return text(request, http::status::not_found, "Taká relácia nie je.\n");
  if (row->state == SessionRow::State::ended)
    return text(request, http::status::conflict, "Relácia už skončila.\n");
  if (session) session->end();
  say("the teacher ended session " + std::to_string(row->id));
  return text(request, http::status::ok, "Relácia sa končí.\n");
}

Response Teacher::end_lesson(const Request& request) {
  int count = 0;
  for (const auto& session : state_.running_sessions()) {
    session->end();
    ++count;
  }
  say("the teacher ended the lesson: " + std::to_string(count) + " sessions");
  return text(request, http::status::ok, "Hodina sa končí.\n");
}

Response Teacher::page(const Request& request, Access access) {
  switch (access) {
    case Access::open: break;
    case Access::none:
      return answer(request, http::status::forbidden, "text/html; charset=utf-8", teacher_login_page(""));
    case Access::wrong_code:
      return answer(request, http::status::forbidden, "text/html; charset=utf-8",
                    teacher_login_page(kTeacherWrongCode));
    case Access::too_many_tries:
      return answer(request, http::status::too_many_requests, "text/html; charset=utf-8",
                    teacher_login_page(kTeacherTooMany));
  }
  // Checked anew at every load: the teacher who mends the test sees it at once.
  return answer(request, http::status::ok, "text/html; charset=utf-8",
                teacher_desk_page(
                    check_class_test(state_.settings().class_dir),
                    edge_.pupil_addresses(state_.settings().listen_address, port_, state_.tls() != nullptr)));
}

Response Teacher::login(const Request& request, const std::string& peer, bool secure) {
  if (!own_origin(request)) return text(request, http::status::forbidden, "Prístup zamietnutý.\n");
  switch (edge_.check_code(*code_, query_code("?" + request.body()), peer)) {
    case Access::open: break;
    case Access::too_many_tries:
      return answer(request, http::status::too_many_requests, "text/html; charset=utf-8",
                    teacher_login_page(kTeacherTooMany));
    default:
      return answer(request, http::status::forbidden, "text/html; charset=utf-8",
                    teacher_login_page(kTeacherWrongCode));
  }
  say("the teacher logged in from " + peer);
  return see_other(request, login_cookies(logins_.add(), secure));
}

Response Teacher::logout(const Request& request, bool secure) {
  if (!own_origin(request)) return text(request, http::status::forbidden, "Prístup zamietnutý.\n");
  if (const auto token = login_token(request)) logins_.remove(*token);
  return see_other(request, logout_cookies(secure));
}

std::optional<Response> Teacher::class_download(const Request& request, std::string_view name,
                                                const Later& later, bool& deferred) {
  const ClassFile file = name == "results.csv"    ? ClassFile::csv
                         : name == "results.json" ? ClassFile::json
                         : name == "results.xlsx" ? ClassFile::xlsx
                                                  : ClassFile::report;
  // The request and the way back, held once for the worker's answer.
  struct Asked {
    Request request;
    Later later;
  };
  auto asked = std::make_shared<const Asked>(Asked{request, later});
  auto reply = [asked, file](ClassOutput out) {
    const Request& asked_for = asked->request;
    if (!out.ok) {
      asked->later(text(asked_for, http::status::conflict, std::move(out.errors)));
      return;
    }
    const char* type = file == ClassFile::csv    ? "text/csv; charset=utf-8"
                       : file == ClassFile::json ? "application/json"
                       : file == ClassFile::xlsx
                           ? "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
                           : "text/html; charset=utf-8";
    Response res = answer(asked_for, http::status::ok, type, std::move(out.bytes));
    if (file == ClassFile::report) {
      res.set("Content-Security-Policy", kReportSecurity);
      res.set(http::field::content_disposition, "inline; filename=\"vysledky.html\"");
    } else {
      res.set(http::field::content_disposition, std::string("attachment; filename=\"vysledky.") +
                                                    (file == ClassFile::csv    ? "csv"
                                                     : file == ClassFile::xlsx ? "xlsx"
                                                                               : "json") +
                                                    "\"");
    }
    asked->later(std::move(res));
  };
  if (!class_reader_.read(file, std::move(reply))) {
    return text(request, http::status::service_unavailable,
                "Výsledky sa práve čítajú. Skúste to o chvíľu.\n");
  }
  deferred = true;
  return std::nullopt;
}

}  // namespace pcweb
