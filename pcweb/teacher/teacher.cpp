/*
 * Answers the teacher's requests and keeps the open teacher's pages up to date. respond checks who
 * asks, then routes to the actions on sessions, lessons, the test and the results; a WebSocket
 * request is checked there and then handed to open_socket. Sessions report into the roster, lesson
 * switches count in lesson_changes_, and roster_changed gathers both into one delayed push to the
 * viewers. Sockets are held weakly, with the login they came by, so that a logout or the stop can
 * close them. Results are read by class_reader_ and answered later.
 */
#include "pcweb/teacher/teacher.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <ctime>

#include "pcweb/net/request_text.h"
#include "pcweb/sessions/session.h"
#include "pcweb/sessions/shared_state.h"
#include "pcweb/teacher/class_check.h"
#include "pcweb/teacher/join_page.h"
#include "pcweb/teacher/lessons.h"
#include "pcweb/teacher/screen_watch.h"
#include "pcweb/teacher/teacher_pages.h"
#include "pcweb/teacher/teacher_socket.h"
#include "pcweb/teacher/test_upload.h"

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

// The one place where responses get their common headers, so a handler that needs another value
// sets it on the result. The request is used for the HTTP version and for keep-alive.
Response answer(const Request& request, http::status status, std::string_view type, std::string body) {
  Response res{status, request.version()};
  res.set(http::field::server, "pcweb");
  res.set(http::field::content_type, type);
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  // Not no-referrer: under it a browser sends "Origin: null" with the
  // page's own posts, which own_origin could not tell from another site's.
  res.set("Referrer-Policy", "same-origin");
  // Only the first nine characters are compared, because the types passed in go on with a charset:
  // "text/html; charset=utf-8" counts as a page, while JSON, CSV and plain text get the policy
  // that loads nothing.
  res.set("Content-Security-Policy", type.substr(0, 9) == "text/html" ? kDeskSecurity : "default-src 'none'");
  res.keep_alive(request.keep_alive());
  res.body() = std::move(body);
  // Works out the Content-Length from the body, so it has to come after the body is set.
  res.prepare_payload();
  return res;
}

Response text(const Request& request, http::status status, std::string body) {
  return answer(request, status, "text/plain; charset=utf-8", std::move(body));
}

// Status 303 makes the browser fetch the teacher's page with a GET, so reloading it does not post
// the form again. insert, unlike set, adds a separate Set-Cookie header for each cookie instead of
// replacing the one before.
Response see_other(const Request& request, const std::vector<std::string>& cookies) {
  Response res = text(request, http::status::see_other, "");
  res.set(http::field::location, kTeacherPagePath);
  for (const std::string& c : cookies) res.insert(http::field::set_cookie, c);
  return res;
}

// A form posted by the page itself, not by another site's page.
bool own_origin(const Request& request) {
  // A request without an Origin header passes, as programs other than browsers often send none;
  // one that has it must match the Host.
  const auto origin = request.find(http::field::origin);
  return origin == request.end() || same_origin(origin->value(), request[http::field::host]);
}

// A request may carry several Cookie headers, so the values are gathered from all of them before
// the token is looked for.
std::optional<std::string> login_token(const Request& request) {
  std::vector<std::string_view> headers;
  for (auto [it, end] = request.equal_range(http::field::cookie); it != end; ++it)
    headers.push_back(it->value());
  return cookie_token(headers);
}

}  // namespace

// The results made of a class directory, by their name in the address:
// the class's own (/ucitel/results.csv) and a lesson's
// (/ucitel/lessons/NAME/results.csv) alike.
struct Teacher::Download {
  std::string_view name;
  ClassFile file;
  const char* type;
  bool shown;             // opened in the browser, not saved
  const char* extension;  // of the name it is saved by
};

namespace {

// Entries must outlive the requests: class_download's reply keeps a reference to one until the
// worker answers, which holds because the table is static.
constexpr Teacher::Download kDownloads[] = {
    {"results.csv", ClassFile::csv, "text/csv; charset=utf-8", false, "csv"},
    {"results.xlsx", ClassFile::xlsx, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
     false, "xlsx"},
    {"results.json", ClassFile::json, "application/json", false, "json"},
    {"report.html", ClassFile::report, "text/html; charset=utf-8", true, "html"},
};

const Teacher::Download* download_named(std::string_view name) {
  for (const auto& d : kDownloads) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

// Lessons the page lists; the older ones are counted, and their addresses
// still answer.
constexpr std::size_t kLessonsListed = 30;
// Names of the files left behind that an answer lists; the rest are counted.
constexpr std::size_t kLeftListed = 20;

}  // namespace

// Decides from the request's head alone, before the body is read, how large a body may be. 0 asks
// for nothing beyond the server's own bound. Only a PUT to /ucitel/test, with any query cut off,
// by a teacher with a valid login or the right code gets kMaxTestBytes.
std::uint64_t Teacher::body_limit(const Request& head) const {
  const std::string_view target = head.target();
  const bool upload =
      head.method() == http::verb::put && target.substr(0, target.find('?')) == "/ucitel/test";
  if (!enabled() || !upload) return 0;
  // Only the teacher may make the server hold a megabyte: a stranger's
  // upload keeps the server's small bound (and gets its 403 once read).
  // The code is compared, not counted: respond counts a wrong one.
  if (const auto token = login_token(head); token && logins_.valid(*token)) return kMaxTestBytes;
  const auto authorization = head.find(http::field::authorization);
  if (authorization == head.end()) return 0;
  const auto given = bearer_code(authorization->value());
  return given && codes_match(*code_, *given) ? kMaxTestBytes : 0;
}

// The login callback captures this, so the object must stay at one address for as long as logins_
// can call it.
Teacher::Teacher(SharedState& state, std::optional<std::string> code, Edge edge)
    : state_(state),
      code_(std::move(code)),
      edge_(std::move(edge)),
      logins_([this](TeacherLogins::Id login) { login_ended(login); }),
      show_timer_(state.io()),
      class_reader_(state.io(), state.settings().class_dir) {}

// This and the reports below only write to the roster. The open pages learn of the change when
// roster_changed is called, so a caller may make several reports and then call it once.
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

// stopped_ comes first: from then on roster_changed arms no timer and socket_request refuses new
// sockets, so nothing new starts while the open ones are told of the shutdown.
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

// Closes the pages and watches opened under one login. A socket let in by the code itself has no
// login, and an empty optional never equals an id, so those stay open.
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
  // The two counters only grow, so their sum changes whenever either does: roster 7 and lesson 2
  // were shown as 9, a lesson switch makes it 10. With a push already pending nothing more is
  // needed, since show_roster reads the state as it is when the timer fires.
  if (show_pending_ || stopped_ || roster_.version() + lesson_changes_ == shown_version_) return;
  show_pending_ = true;
  // The delay gathers a burst of reports, such as a whole class typing, into one list for the
  // pages.
  show_timer_.expires_after(kShowWithin);
  show_timer_.async_wait([this](beast::error_code ec) {
    if (ec) return;  // cancelled at the stop: this may be gone
    // Cleared before the push, so that a change reported after it can arm the timer again.
    show_pending_ = false;
    show_roster();
  });
}

// Pushes the list if it differs from the one last shown. With no page open shown_version_ is left
// as it was; a page that comes later gets its first list from viewer_joined, not from here.
void Teacher::show_roster() {
  std::erase_if(viewers_, [](const auto& held) { return held.socket.expired(); });
  if (viewers_.empty() || roster_.version() + lesson_changes_ == shown_version_) return;
  shown_version_ = roster_.version() + lesson_changes_;
  // Built once and shared by the viewers, so the cost of making the JSON does not grow with the
  // number of open pages.
  const auto list = std::make_shared<const std::string>(class_json());
  for (const auto& held : viewers_) {
    if (const auto viewer = held.socket.lock()) viewer->send(list);
  }
}

// Sends the list to the new page alone and leaves shown_version_ untouched: the other pages may
// not have seen the latest change yet and still get it from the pending push.
void Teacher::viewer_joined(const std::shared_ptr<TeacherSocket>& viewer) {
  viewer->send(std::make_shared<const std::string>(class_json()));
}

// Takes over a request for which socket_request returned nothing, and reads the same path again.
// It answers no errors itself, so calling it without that check would skip the limits and the test
// of the origin.
void Teacher::open_socket(std::unique_ptr<BrowserSocket> socket, const Request& request) {
  const std::string_view target = request.target();
  const std::string_view path = target.substr(0, target.find('?'));
  // The login the request was let in with (authorize looks at the cookie
  // first); none when it came with the code itself.
  const auto token = login_token(request);
  // Kept beside the socket so that login_ended can find it.
  const auto login = token ? logins_.find(*token) : std::nullopt;
  if (path.substr(0, kWatchPath.size()) == kWatchPath) {
    // Checked by socket_request a moment ago, on this same thread.
    const auto session = session_of(path.substr(kWatchPath.size()), nullptr);
    // watches_ does not keep the watch alive. If the session is gone or refuses it, the pointer
    // here is the last one and the socket goes with it on return.
    const auto watch = std::make_shared<ScreenWatch>(std::move(socket));
    if (session && session->watch(watch, request)) watches_.push_back({watch, login});
    return;
  }
  const auto viewer = std::make_shared<TeacherSocket>(std::move(socket), *this);
  viewers_.push_back({viewer, login});
  viewer->start(request);
}

// A valid login cookie settles it at once, so the code is not looked at and no try is counted.
// Otherwise the code in the Authorization header is checked against the tries of this peer; with
// neither a valid login nor that header the answer is none.
Teacher::Access Teacher::authorize(const Request& request, const std::string& peer) {
  if (const auto token = login_token(request); token && logins_.valid(*token)) return Access::open;
  const auto authorization = request.find(http::field::authorization);
  if (authorization == request.end()) return Access::none;
  return edge_.check_code(*code_, bearer_code(authorization->value()), peer);
}

// Has three outcomes. A Response is sent at once; nothing with deferred true means that later will
// be called with the answer; nothing with deferred false means a WebSocket request that may go on
// to open_socket. The order of the tests below matters: what follows the access check may assume a
// teacher.
std::optional<Response> Teacher::respond(const Request& request, const std::string& peer, bool secure,
                                         const Later& later, bool& deferred) {
  deferred = false;
  const std::string_view target = request.target();
  const std::string_view path = target.substr(0, target.find('?'));
  const bool read = request.method() == http::verb::get || request.method() == http::verb::head;
  // Also guards the reads of *code_ further on. With the teacher's side off, a read gets the same
  // answer as an unknown address.
  if (!enabled()) {
    return read ? text(request, http::status::not_found, "Stránka neexistuje.\n")
                : text(request, http::status::method_not_allowed, "Táto požiadavka nie je dovolená.\n");
  }
  // Has to come before authorize: whoever logs in has no login yet and would be turned away.
  if (path == "/ucitel/login" && request.method() == http::verb::post) return login(request, peer, secure);
  const bool put = request.method() == http::verb::put;
  if (!read && request.method() != http::verb::post && !put) {
    return text(request, http::status::method_not_allowed, "Táto požiadavka nie je dovolená.\n");
  }
  const Access access = authorize(request, peer);
  // Ahead of the plain refusals, because page() turns a missing or wrong code into the login form.
  if (path == kTeacherPagePath && read) return page(request, access);
  if (access == Access::too_many_tries)
    return text(request, http::status::too_many_requests, kTeacherTooMany);
  if (access != Access::open) return text(request, http::status::forbidden, kTeacherNotLogged);
  if (path.substr(0, kTeacherSocketPath.size()) == kTeacherSocketPath) return socket_request(request, path);
  // Another site's page could post (or put) with the teacher's cookie.
  if ((request.method() == http::verb::post || put) && !own_origin(request)) {
    return text(request, http::status::forbidden, "Prístup zamietnutý.\n");
  }
  if (path == "/ucitel/logout" && request.method() == http::verb::post) return logout(request, secure);
  if (request.method() == http::verb::post) {
    if (path == "/ucitel/end-lesson") return end_lesson(request);
    // Nothing means that the path is not one of the lesson's switches, and the search goes on.
    if (auto res = lesson_action(request, path)) return res;
    if (path == "/ucitel/new-lesson") return begin_lesson(request);
    constexpr std::string_view sessions = "/ucitel/sessions/";
    // The 4 is the length of "/end", and the strict comparison leaves at least one character for
    // the id. For "/ucitel/sessions/12/end" the prefix is 17 long and the path 23, so 23 - 17 - 4
    // = 2 characters, "12", are cut out.
    if (path.size() > sessions.size() + 4 && path.substr(0, sessions.size()) == sessions &&
        path.substr(path.size() - 4) == "/end") {
      return end_session(request, path.substr(sessions.size(), path.size() - sessions.size() - 4));
    }
  }
  if (put && path == "/ucitel/test") return upload_test(request);
  // Posts and puts that matched nothing above stop here; what follows only reads.
  if (!read) return text(request, http::status::method_not_allowed, "Táto požiadavka nie je dovolená.\n");
  const auto asset = state_.site().assets.find(std::string(path));
  if (asset != state_.site().assets.end()) {
    return answer(request, http::status::ok, asset->second.content_type, asset->second.body);
  }
  if (path == "/ucitel/sessions.json") {
    return answer(request, http::status::ok, "application/json", class_json());
  }
  if (path == "/ucitel/join") return join_page(request, secure);
  if (path == "/ucitel/lesson.json") {
    return answer(request, http::status::ok, "application/json",
                  lesson_json(state_.lesson(), pupils_connected(roster_)) + "\n");
  }
  constexpr std::string_view under_page = "/ucitel/";
  // Matches a bare file name only: "/ucitel/results.csv" gives "results.csv", while for a lesson's
  // address the rest begins with "lessons/", is in no table entry, and falls through to the next
  // test.
  if (const Download* d = path.substr(0, under_page.size()) == under_page
                              ? download_named(path.substr(under_page.size()))
                              : nullptr) {
    return class_download(request, state_.settings().class_dir, {}, *d, later, deferred);
  }
  constexpr std::string_view lessons = "/ucitel/lessons/";
  if (path.substr(0, lessons.size()) == lessons) {
    return lesson_download(request, path.substr(lessons.size()), later, deferred);
  }
  return text(request, http::status::not_found, "Stránka neexistuje.\n");
}

// Checks whether a socket may be opened and returns nothing if so; the reasons not to are given as
// plain HTTP answers, which is possible only before the upgrade.
std::optional<Response> Teacher::socket_request(const Request& request, std::string_view path) {
  // A page of another site could open the socket with the teacher's cookie.
  if (!own_origin(request)) return text(request, http::status::forbidden, "Prístup zamietnutý.\n");
  if (path.substr(0, kWatchPath.size()) == kWatchPath) {
    const SessionRow* row = nullptr;
    // Two different refusals: no row means an id that is unknown or no longer kept (404), a row
    // without a session means that it has ended (410).
    const auto session = session_of(path.substr(kWatchPath.size()), &row);
    if (row == nullptr) return text(request, http::status::not_found, "Taká relácia nie je.\n");
    if (!session) return text(request, http::status::gone, "Relácia už skončila.\n");
    // Swept before counting, so that closed watches take up no place. gone() is asked as well,
    // because a closed watch can live on for a while through its own pending operations.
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
  // Tested last, so an ordinary GET reaches it only at an address where a socket could be opened.
  // Status 426 has to name the wanted protocol in the Upgrade header.
  if (!websocket::is_upgrade(request)) {
    Response res = text(request, http::status::upgrade_required, "Toto je adresa spojenia (WebSocket).\n");
    res.set(http::field::upgrade, "websocket");
    return res;
  }
  return std::nullopt;
}

// Finds the running session for an id taken from an address. Null may mean a bad id, an unknown
// one or an ended session; a caller that has to tell these apart passes row, which is set to the
// roster's row even if that has ended.
std::shared_ptr<Session> Teacher::session_of(std::string_view id_text, const SessionRow** row) {
  int id = 0;
  const auto [end, err] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
  // The whole text must be one number in range: "12x" stops before its end, an empty text and a
  // number too big for an int give an error, and all three count as not found.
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
  if (session) {
    // Marked before end(): the roster ignores the mark on a row that has already ended, and the
    // pupil would then count as unfinished, not as ended by the teacher.
    roster_.ended_by_teacher(row->id);
    session->end();
    roster_changed();
  }
  say("the teacher ended session " + std::to_string(row->id));
  return text(request, http::status::ok, "Relácia sa končí.\n");
}

Response Teacher::end_lesson(const Request& request) {
  int count = 0;
  for (const auto& session : state_.running_sessions()) {
    // As in end_session, the mark goes first. A session without a row gives id 0, for which the
    // roster does nothing, and it is ended all the same.
    roster_.ended_by_teacher(roster_.id_of(session->pid()));
    session->end();
    ++count;
  }
  roster_changed();
  say("the teacher ended the lesson: " + std::to_string(count) + " sessions");
  // The lesson is over: no new quiz starts until the test is opened again.
  if (state_.lesson().test == Lesson::Test::open) {
    state_.lesson().test = Lesson::Test::closed;
    say("the test is closed");
    lesson_changed();
  }
  return text(request, http::status::ok, "Hodina sa končí.\n");
}

// Handles the on and off switches of the lesson and returns nothing for other paths, leaving them
// to respond. Setting a switch to the value it has is no error: it is answered the same way and
// still counts as a change.
std::optional<Response> Teacher::lesson_action(const Request& request, std::string_view path) {
  Lesson& lesson = state_.lesson();
  std::string said;
  if (path == "/ucitel/test/open" || path == "/ucitel/test/close") {
    const bool open = path == "/ucitel/test/open";
    if (open) {
      lesson.test = Lesson::Test::open;
    } else if (lesson.test == Lesson::Test::open) {
      lesson.test = Lesson::Test::closed;
    }
    say(open ? "the teacher opened the test" : "the teacher closed the test");
    said = std::string(test_state_text(lesson.test)) + "\n";
  } else if (path == "/ucitel/retakes/on" || path == "/ucitel/retakes/off") {
    lesson.retakes = path.ends_with("/on");
    say(lesson.retakes ? "the teacher allowed retakes" : "the teacher stopped retakes");
    said = lesson.retakes ? "Žiak môže test písať znova.\n" : "Žiak môže test písať len raz.\n";
  } else if (path == "/ucitel/pupils-see-results/on" || path == "/ucitel/pupils-see-results/off") {
    lesson.pupils_see_results = path.ends_with("/on");
    say(lesson.pupils_see_results ? "the teacher let the pupils see the results"
                                  : "the teacher hid the results from the pupils");
    said = lesson.pupils_see_results ? "Žiaci v novom teste uvidia výsledky.\n"
                                     : "Nový test pobeží ako písomka: výsledky žiaci neuvidia.\n";
  } else {
    return std::nullopt;
  }
  lesson_changed();
  return text(request, http::status::ok, std::move(said));
}

void Teacher::lesson_changed() {
  // Counted first, because roster_changed compares the sum of both counters and would otherwise
  // see nothing new.
  ++lesson_changes_;
  roster_changed();
}

// Puts the lesson into the roster's object by replacing the last brace and what follows it: an
// ending of "now":"..."} becomes "now":"...","lesson":{...}}. The comma is right because the
// roster's object always has members of its own. The live pages and sessions.json both get this
// text.
std::string Teacher::class_json() const {
  std::string list = roster_.json();
  const auto end = list.rfind('}');
  if (end == std::string::npos) return list;
  list.replace(end, std::string::npos,
               ",\"lesson\":" + lesson_json(state_.lesson(), pupils_connected(roster_)) + "}\n");
  return list;
}

Response Teacher::join_page(const Request& request, bool secure) {
  const Settings& settings = state_.settings();
  // The address the server listens on stands in for a Host header that
  // cannot be shown.
  const std::string listen = settings.listen_address.find(':') != std::string::npos
                                 ? "[" + settings.listen_address + "]"
                                 : settings.listen_address;
  // An address with colons is IPv6 and needs the brackets to take a port: "::1" with port 8080
  // becomes "[::1]:8080".
  const auto addresses =
      quiz_addresses(edge_.pupil_addresses(settings.listen_address, port_, state_.tls() != nullptr),
                     request[http::field::host], secure, listen + ":" + std::to_string(port_));
  return answer(request, http::status::ok, "text/html; charset=utf-8",
                teacher_join_page(addresses, settings.code, state_.lesson(), pupils_connected(roster_)));
}

// Shows the desk to a logged-in teacher and the login form to others, with the status telling why:
// 403 for a missing or wrong code, 429 after too many tries. Without a code the form carries no
// reproach.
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
                    edge_.pupil_addresses(state_.settings().listen_address, port_, state_.tls() != nullptr),
                    list_lessons(state_.settings().class_dir, kLessonsListed)));
}

Response Teacher::login(const Request& request, const std::string& peer, bool secure) {
  // Before the code is checked, so that a post from another site's page does not use up the tries
  // of this peer.
  if (!own_origin(request)) return text(request, http::status::forbidden, "Prístup zamietnutý.\n");
  // A posted form has the shape of a query string, so the same reader takes it once a "?" is put
  // in front.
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
  // There is no token when the teacher came with the code itself; then only the cookies are
  // cleared.
  if (const auto token = login_token(request)) logins_.remove(*token);
  return see_other(request, logout_cookies(secure));
}

// Hands the reading of the class's files to class_reader_ and returns at once; the answer goes out
// through later. Only when the reader does not take the job does the response come back directly,
// with deferred still false.
std::optional<Response> Teacher::class_download(const Request& request, const std::filesystem::path& dir,
                                                std::string_view lesson, const Download& download,
                                                const Later& later, bool& deferred) {
  // The request and the way back, held once for the worker's answer.
  struct Asked {
    // A copy, since the caller's request may be gone by the time the reply runs.
    Request request;
    Later later;
    std::string saved_as;
  };
  // The lesson's name goes into the file name: a lesson NAME gives "vysledky-NAME.csv", the
  // class's own results give "vysledky.csv". report.html is marked inline and opens in the
  // browser.
  const std::string saved_as = std::string(download.shown ? "inline" : "attachment") +
                               "; filename=\"vysledky" + (lesson.empty() ? "" : "-" + std::string(lesson)) +
                               "." + download.extension + "\"";
  auto asked = std::make_shared<const Asked>(Asked{request, later, saved_as});
  auto reply = [asked, &download](ClassOutput out) {
    const Request& asked_for = asked->request;
    if (!out.ok) {
      asked->later(text(asked_for, http::status::conflict, std::move(out.errors)));
      return;
    }
    Response res = answer(asked_for, http::status::ok, download.type, std::move(out.bytes));
    // Replaces the policy of the teacher's own pages, which answer() has just set for any HTML, so
    // it must come after that call.
    if (download.file == ClassFile::report) res.set("Content-Security-Policy", kReportSecurity);
    res.set(http::field::content_disposition, asked->saved_as);
    asked->later(std::move(res));
  };
  if (!class_reader_.read(dir, download.file, std::move(reply))) {
    return text(request, http::status::service_unavailable,
                "Výsledky sa práve čítajú. Skúste to o chvíľu.\n");
  }
  // Set only once the reader has the job: it tells the caller that no response now means one will
  // follow.
  deferred = true;
  return std::nullopt;
}

std::optional<Response> Teacher::lesson_download(const Request& request, std::string_view rest,
                                                 const Later& later, bool& deferred) {
  const std::size_t slash = rest.find('/');
  // The name ends at the first slash, and the rest must be exactly a file of the table:
  // "NAME/results.csv" passes, "NAME/x/results.csv" does not.
  const std::string_view name = rest.substr(0, slash);
  const Download* download =
      slash == std::string_view::npos ? nullptr : download_named(rest.substr(slash + 1));
  // Only a name of the lesson folders' own shape, and only a folder (not a
  // link to one): nothing else of the address reaches the file system.
  const std::filesystem::path& class_dir = state_.settings().class_dir;
  struct stat st {};
  // The order counts: the name is checked before it is joined to the class directory, so fstatat
  // is not called for a name of another shape. AT_SYMLINK_NOFOLLOW makes it describe a link
  // itself, which then fails S_ISDIR.
  if (download == nullptr || !is_lesson_name(name) ||
      fstatat(AT_FDCWD, (class_dir / name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
    return text(request, http::status::not_found, "Taká hodina nie je.\n");
  }
  return class_download(request, class_dir / name, name, *download, later, deferred);
}

Response Teacher::begin_lesson(const Request& request) {
  // A running quiz would lose its files under its hands, so the move waits until none is live.
  if (const int live = state_.live_quizzes(); live > 0) {
    return text(request, http::status::conflict,
                "Kvíz ešte beží (" + std::to_string(live) +
                    "): novú hodinu začnite, až keď žiaci skončia, alebo ich ukončite tlačidlom „Ukončiť "
                    "hodinu“.\n");
  }
  // The server's one thread: no quiz can begin until the files have moved.
  const NewLesson lesson = new_lesson(state_.settings().class_dir, std::time(nullptr));
  // Busy and failed return from here with the state and the roster as they were; only the other
  // two outcomes go on to begin the lesson.
  switch (lesson.outcome) {
    case NewLesson::Outcome::busy:
      return text(request, http::status::conflict,
                  "Zoznam žiakov (ziaci.txt) práve používa iný program. Skúste to o chvíľu.\n");
    case NewLesson::Outcome::failed:
      say("the teacher's new lesson failed: nothing moved");
      return text(request, http::status::internal_server_error,
                  "Nová hodina sa nezačala, nič sa nepresunulo: " + lesson.why + ".\n");
    case NewLesson::Outcome::nothing:
    case NewLesson::Outcome::moved: break;
  }
  // The lesson's state, the roster and the pages follow the files, in this order.
  // roster_.new_lesson() only raises the version, so roster_changed is needed to send the new
  // list.
  state_.new_lesson();
  roster_.new_lesson();
  roster_changed();
  std::string said = "the teacher began a new lesson: ";
  std::string body;
  if (lesson.outcome == NewLesson::Outcome::nothing) {
    said += "nothing to move";
    body = "Nová hodina sa začala. Predchádzajúca nemala zoznam žiakov ani hárky: nič sa nepresunulo.\n";
  } else {
    said += std::to_string(lesson.moved) + " files moved to " + lesson.folder;
    // Slovak counts: 1 súbor, 2 to 4 súbory, 5 and on (and 0) súborov.
    const char* noun = lesson.moved == 1                        ? " súbor"
                       : lesson.moved >= 2 && lesson.moved <= 4 ? " súbory"
                                                                : " súborov";
    body = "Nová hodina sa začala. Zoznam žiakov a hárky (" + std::to_string(lesson.moved) + noun +
           ") sú v priečinku " + lesson.folder + ", test zostal.\n";
    // A missing copy of the test does not undo the lesson: the files have moved, and the teacher
    // is told why the copy is not there.
    if (!lesson.test_copied) body += "Kópia testu v priečinku hodiny chýba: " + lesson.why + ".\n";
  }
  if (!lesson.left.empty()) {
    said += ", " + std::to_string(lesson.left.size()) + " left in place";
    body += "Zostali na mieste:\n";
    // The list is cut so that the answer stays readable: of 23 files left behind, 20 are named and
    // the last line says 3 more.
    for (std::size_t i = 0; i < lesson.left.size() && i < kLeftListed; ++i)
      body += "  " + lesson.left[i] + "\n";
    if (lesson.left.size() > kLeftListed)
      body += "  a ďalšie: " + std::to_string(lesson.left.size() - kLeftListed) + "\n";
  }
  say(said);
  return text(request, http::status::ok, body);
}

// Takes a test in steps that each may refuse it: no live quiz, the size, the conversion, the
// check, and only then the storing. A refusal before the last step leaves the earlier test as it
// was.
Response Teacher::upload_test(const Request& request) {
  if (const int live = state_.live_quizzes(); live > 0) {
    return text(request, http::status::conflict,
                "Kvíz ešte beží (" + std::to_string(live) + "): test sa dá vymeniť, až keď žiaci skončia.\n");
  }
  if (request.body().size() > kMaxTestBytes) {
    return text(request, http::status::payload_too_large, kTestTooBigText);
  }
  const TestBytes bytes = test_as_cp852(request.body());
  if (!bytes.ok) {
    return text(request, http::status::unprocessable_entity,
                "Test sa nedá použiť, zostáva doterajší: niektoré znaky nie sú v CP852.\n" + bytes.problems);
  }
  // Checks the converted bytes, not the upload, because these are what gets stored.
  const BytesCheck check = check_test_bytes(bytes.cp852);
  if (!check.usable) {
    return text(request, http::status::unprocessable_entity,
                "Test sa nedá použiť, zostáva doterajší.\n" + check.text);
  }
  // An empty text means that it was stored; otherwise it is the reason, passed on to the teacher.
  if (const std::string why = store_class_test(state_.settings().class_dir, bytes.cp852); !why.empty()) {
    return text(request, http::status::internal_server_error, "Test sa neuložil: " + why + ".\n");
  }
  say("the teacher put in a new test: " + std::to_string(bytes.cp852.size()) + " bytes" +
      (bytes.was_utf8 ? " converted from UTF-8" : "") + (check.problems ? ", with problems" : ""));
  // A test can be usable and still have problems: it is stored, and the check's text goes back
  // with the answer in either case.
  return text(request, http::status::ok,
              std::string("Test je uložený") + (bytes.was_utf8 ? " (prevedený z UTF-8 do CP852)" : "") +
                  (check.problems ? ". Má chyby, kvíz ho však spustí:\n" : ".\n") + check.text);
}

}  // namespace pcweb
