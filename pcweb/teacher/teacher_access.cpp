// The teacher's logins and how a request shows one.
#include "pcweb/teacher/teacher_access.h"

#include "pcweb/net/random.h"
#include "pcweb/net/request_text.h"

namespace pcweb {

namespace {

// Keeps the teacher's logins and moves their tokens in and out of HTTP headers. add makes a token,
// login_cookies wraps it in two Set-Cookie values, and cookie_token takes it back out of a later
// request for find to look up. bearer_code reads a code sent in the header itself and touches no
// login.
bool under(std::string_view path, std::string_view root) {
  return path == root ||
         (path.size() > root.size() && path.substr(0, root.size()) == root && path[root.size()] == '/');
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A browser replaces a cookie only when name and path both match, so the ending cookie must repeat
// the path it was set with.
std::string cookie(std::string_view path, const std::string& value, bool secure, bool ending) {
  std::string text = std::string(kTeacherCookie) + "=" + value + "; Path=" + std::string(path) +
                     "; HttpOnly; SameSite=Strict";
  if (ending) text += "; Max-Age=0";
  if (secure) text += "; Secure";
  return text;
}

}  // namespace

bool is_teacher_path(std::string_view path) {
  return under(path, kTeacherPagePath) || under(path, kTeacherSocketPath);
}

std::string new_login_token() {
  unsigned char bytes[32];
  random_bytes(bytes);
  static constexpr char hex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    // High digit first, two for each byte: 0x0a gives "0a", so the length stays 64.
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

std::string TeacherLogins::add() {
  std::optional<Id> pushed_out;
  // With 16 live, the front one goes and the append below brings the count back to 16.
  if (logins_.size() >= kMaxLogins) {
    pushed_out = logins_.front().id;
    logins_.erase(logins_.begin());
  }
  std::string token = logins_.emplace_back(Login{++last_id_, new_login_token()}).token;
  // Called last, when the list already holds the new login and no longer the old one.
  if (pushed_out && ended_) ended_(*pushed_out);
  return token;
}

std::optional<TeacherLogins::Id> TeacherLogins::find(std::string_view token) const {
  std::optional<Id> found;
  for (const Login& login : logins_) {
    // No return on a match, so the loop's length doesn't tell which login matched.
    if (codes_match(login.token, token)) found = login.id;
  }
  return found;
}

void TeacherLogins::remove(std::string_view token) {
  const auto id = find(token);
  if (!id) return;
  std::erase_if(logins_, [&](const Login& login) { return login.id == *id; });
  if (ended_) ended_(*id);
}

std::optional<std::string> cookie_token(const std::vector<std::string_view>& cookie_headers) {
  return cookie_value(cookie_headers, kTeacherCookie);
}

std::optional<std::string> bearer_code(std::string_view authorization) {
  authorization = trim(authorization);
  constexpr std::string_view scheme = "Bearer ";
  // After the trim a bare "Bearer" has 6 characters against the scheme's 7 and stops here, so a
  // returned code is never empty.
  if (authorization.size() <= scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    const char c = authorization[i];
    if ((c | 0x20) != (scheme[i] | 0x20)) return std::nullopt;
  }
  return std::string(trim(authorization.substr(scheme.size())));
}

std::vector<std::string> login_cookies(const std::string& token, bool secure) {
  return {cookie(kTeacherPagePath, token, secure, false), cookie(kTeacherSocketPath, token, secure, false)};
}

std::vector<std::string> logout_cookies(bool secure) {
  return {cookie(kTeacherPagePath, "", secure, true), cookie(kTeacherSocketPath, "", secure, true)};
}

}  // namespace pcweb
