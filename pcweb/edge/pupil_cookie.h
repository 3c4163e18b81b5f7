// The pupil's cookie: which browser a quiz runs in, so that a browser takes
// the test once (sessions/attempts.h) and comes back to a test it lost the
// token of. Random (a session token's 192 bits), HttpOnly, SameSite=Strict,
// for the whole site, with no expiry: it lasts while the browser runs, and
// the server forgets the attempts at its restart anyway. A browser that
// sends none (a script, cookies off) is let in, unknown: the start rate
// and the places still bound what it can do.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pcweb/net/net.h"

namespace pcweb {

inline constexpr std::string_view kPupilCookie = "pcweb_ziak";

// The request's pupil cookie, when it is one the server could have made.
std::optional<std::string> pupil_cookie(const Request& request);

// A response that gives the browser a pupil cookie when the request had none.
void give_pupil_cookie(const Request& request, Response& response, bool secure);

}  // namespace pcweb
