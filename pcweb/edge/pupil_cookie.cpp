#include "pcweb/edge/pupil_cookie.h"

#include <algorithm>
#include <vector>

#include "pcweb/net/request_text.h"
#include "pcweb/sessions/session_store.h"

namespace pcweb {

namespace {

// A token's form: 32 characters of base64url. Anything else is no cookie of
// ours, and is not kept (nor looked up) anywhere.
bool well_formed(std::string_view value) {
  return value.size() == 32 && std::all_of(value.begin(), value.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_';
         });
}

}  // namespace

std::optional<std::string> pupil_cookie(const Request& request) {
  std::vector<std::string_view> headers;
  for (auto [it, end] = request.equal_range(http::field::cookie); it != end; ++it)
    headers.push_back(it->value());
  auto value = cookie_value(headers, kPupilCookie);
  if (!value || !well_formed(*value)) return std::nullopt;
  return value;
}

void give_pupil_cookie(const Request& request, Response& response, bool secure) {
  if (pupil_cookie(request)) return;
  std::string cookie =
      std::string(kPupilCookie) + "=" + new_session_token() + "; Path=/; HttpOnly; SameSite=Strict";
  if (secure) cookie += "; Secure";
  response.insert(http::field::set_cookie, cookie);
}

}  // namespace pcweb
