// What a request's text says, read alike by every part of the server: the
// peer's address and the Host header (the loopback or not), the Origin
// against the Host, a code compared in constant time, and the query's
// parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pcweb {

// Whether a numeric address is on the loopback (127.0.0.0/8, ::1, and
// IPv4 loopback addresses mapped into IPv6).
bool is_loopback_address(const std::string& address);

// Whether a Host header names this computer's loopback: localhost, a
// loopback address, either with a port. Against DNS rebinding: a page of
// another site whose name is made to point at 127.0.0.1 sends its own name.
bool host_is_loopback(std::string_view host);

// Whether a page's Origin is the server's own, as the Host header names it.
bool same_origin(std::string_view origin, std::string_view host);

// Whether the given code is the class code. The time taken depends on the
// class code's length only, not on how much of it the guess has right.
bool codes_match(std::string_view expected, std::string_view given);

// The value of the query parameter `code` in a request target, decoded
// (%XX and +); nothing when the target has none.
std::optional<std::string> query_code(std::string_view target);
// The value of the query parameter `name`, decoded as query_code does.
std::optional<std::string> query_param(std::string_view target, std::string_view name);

// A text as a URL's query value: every byte but letters, digits and
// "-._~" as %XX.
std::string query_escape(std::string_view text);

// The value of the cookie `name` among the pairs of Cookie headers; nothing
// when none of them names it.
std::optional<std::string> cookie_value(const std::vector<std::string_view>& cookie_headers,
                                        std::string_view name);

}  // namespace pcweb
