// What a request's text says: the loopback, the origin, the code.
#include "pcweb/net/request_text.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace pcweb {

namespace {

// Turns text that the client controls into plain answers: yes or no for an address, a Host, an
// Origin or a code, and a string or nothing for a query parameter or a cookie. The functions share
// no state, and the strings they return are copies that outlive the request's buffer.
// host_is_loopback cuts off the port and leaves numeric addresses to is_loopback_address. Hosts
// and schemes compare through ieq without regard to case; codes, parameter names and cookie names
// compare byte for byte.
bool ieq(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A % without two hex digits after it is kept as it is, so "%41%4" gives "A%4". The -1 of
// hex_value is ruled out before the sum.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

bool is_loopback_address(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool host_is_loopback(std::string_view host) {
  std::string name;
  // An IPv6 address has colons of its own, so the brackets are handled first: "[::1]:8852" gives
  // "::1", where a cut at the first colon would leave "[".
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(1, close - 1);
  } else {
    name = host.substr(0, host.find(':'));
  }
  return ieq(name, "localhost") || is_loopback_address(name);
}

bool same_origin(std::string_view origin, std::string_view host) {
  if (host.empty()) return false;
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    // The sizes are compared first, since substr past the end of a short origin would throw.
    if (origin.size() == scheme.size() + host.size() && ieq(origin.substr(0, scheme.size()), scheme) &&
        ieq(origin.substr(scheme.size()), host)) {
      return true;
    }
  }
  return false;
}

bool codes_match(std::string_view expected, std::string_view given) {
  // Every byte of the class code is looked at, whatever the guess.
  unsigned difference = expected.size() == given.size() ? 0U : 1U;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // A short guess is filled up with zeros to keep the loop at full length; the 1 already in
    // difference keeps it from matching.
    const unsigned char guess = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned>(static_cast<unsigned char>(expected[i]) ^ guess);
  }
  return difference == 0;
}

std::optional<std::string> query_code(std::string_view target) { return query_param(target, "code"); }

std::optional<std::string> query_param(std::string_view target, std::string_view name) {
  const auto question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    // The first pair with this name wins. A name without "=" gives an empty string, which is not
    // the same as nothing.
    if (pair.substr(0, eq) == name) {
      return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::optional<std::string> cookie_value(const std::vector<std::string_view>& cookie_headers,
                                        std::string_view name) {
  const auto trim = [](std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
  };
  for (std::string_view header : cookie_headers) {
    while (!header.empty()) {
      const auto semicolon = header.find(';');
      const std::string_view pair = trim(header.substr(0, semicolon));
      const auto eq = pair.find('=');
      // The value is returned as sent, without percent decoding.
      if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
      if (semicolon == std::string_view::npos) break;
      header.remove_prefix(semicolon + 1);
    }
  }
  return std::nullopt;
}

std::string query_escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // A negative char would index before kHex. Byte 0xC4 splits into 12 and 4 and becomes "%C4".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
        c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

}  // namespace pcweb
