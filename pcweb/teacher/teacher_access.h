// Who opens the teacher's page: the teacher's code, typed once on the page
// (then a login cookie) or sent by a script as "Authorization: Bearer CODE".
// The logins live in the server's memory only, so a restart ends them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pcweb {

// The login cookie's name; it is sent for the teacher's pages and for the
// teacher's sockets, and for nothing else.
inline constexpr std::string_view kTeacherCookie = "pcweb_ucitel";
inline constexpr std::string_view kTeacherPagePath = "/ucitel";
inline constexpr std::string_view kTeacherSocketPath = "/ws/ucitel";

// Whether a path is the teacher's: /ucitel, /ucitel/..., /ws/ucitel/...
bool is_teacher_path(std::string_view path);

// A login token: 256 bits from the kernel's random source (getrandom), as
// 64 hex digits. Throws std::system_error when the kernel gives none.
std::string new_login_token();

// The logins of one server run. At most kMaxLogins at once: a new login
// beyond that ends the oldest, so that no number of logins grows memory.
// Each login has an id, never used again in the run, that names it to what
// was opened with it (the teacher's sockets); `ended` hears of each end.
class TeacherLogins {
 public:
  using Id = std::uint64_t;
  static constexpr std::size_t kMaxLogins = 16;

  explicit TeacherLogins(std::function<void(Id)> ended = {}) : ended_(std::move(ended)) {}
  // A new login's token.
  std::string add();
  // The live login of the token, if any; every live token is compared in
  // full, in time that does not depend on how much of one matches.
  std::optional<Id> find(std::string_view token) const;
  bool valid(std::string_view token) const { return find(token).has_value(); }
  // Ends the login of the token (logging out); nothing when there is none.
  void remove(std::string_view token);
  std::size_t size() const { return logins_.size(); }

 private:
  struct Login {
    Id id;
    std::string token;
  };
  std::function<void(Id)> ended_;
  std::vector<Login> logins_;  // oldest first
  Id last_id_ = 0;
};

// The login cookie's value among the pairs of Cookie headers; nothing when
// none of them names it.
std::optional<std::string> cookie_token(const std::vector<std::string_view>& cookie_headers);

// The code of an "Authorization: Bearer CODE" header; nothing for another scheme.
std::optional<std::string> bearer_code(std::string_view authorization);

// The Set-Cookie values that log in with the token (Secure over TLS), one
// for the pages and one for the sockets, and those that end the login.
std::vector<std::string> login_cookies(const std::string& token, bool secure);
std::vector<std::string> logout_cookies(bool secure);

}  // namespace pcweb
