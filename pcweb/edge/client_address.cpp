// The forwarding headers, read strictly: a proxy trusted to name the
// client either names it plainly or the request is refused.
#include "pcweb/edge/client_address.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace pcweb {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Compares without regard to case. The casts matter because std::tolower is undefined for negative
// char values.
bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool is_port(std::string_view s) {
  unsigned n = 0;
  const auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), n);
  // from_chars takes no sign or blank for an unsigned number, and the end check turns down
  // trailing text such as "80x". Five digits can still be too large: 99999 parses but fails the
  // last test.
  return !s.empty() && s.size() <= 5 && err == std::errc() && end == s.data() + s.size() && n <= 65535;
}

// An obfuscated identifier of RFC 7239: "_" then letters, digits, ".", "_", "-".
bool is_obfuscated(std::string_view s) {
  if (s.size() < 2 || s.front() != '_') return false;
  for (const char c : s.substr(1)) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

// "[IPv6]" with an optional ":port"; the address, or nothing.
std::optional<std::string> bracketed(std::string_view s) {
  const auto close = s.find(']');
  if (s.empty() || s.front() != '[' || close == std::string_view::npos) return std::nullopt;
  const std::string_view rest = s.substr(close + 1);
  if (!rest.empty() && (rest.front() != ':' || !is_port(rest.substr(1)))) return std::nullopt;
  // Starts after the opening bracket and stops before the closing one: with close at 4, the 3
  // characters from 1 to 3.
  const std::string_view inside = s.substr(1, close - 1);
  if (inside.find('.') != std::string_view::npos && inside.find(':') == std::string_view::npos)
    return std::nullopt;  // [10.0.0.1] is no IPv6 address
  return canonical_address(inside);
}

// "IPv4" with an optional ":port".
std::optional<std::string> ipv4_with_port(std::string_view s) {
  const auto colon = s.find(':');
  if (colon != std::string_view::npos && !is_port(s.substr(colon + 1))) return std::nullopt;
  const std::string_view address = s.substr(0, colon);
  // A dot is required, so a bare number or word never reaches canonical_address as if it were
  // IPv4.
  if (address.find(':') != std::string_view::npos || address.find('.') == std::string_view::npos)
    return std::nullopt;
  return canonical_address(address);
}

// One X-Forwarded-For entry.
std::optional<Hop> x_forwarded_hop(std::string_view entry) {
  // The two layers of optional differ in meaning: an engaged result holding an empty Hop is a
  // readable entry that names nobody, while nullopt makes the whole header unreadable.
  if (same_word(entry, "unknown")) return Hop{};
  if (!entry.empty() && entry.front() == '[') {
    if (auto a = bracketed(entry)) return Hop{std::move(a)};
    return std::nullopt;
  }
  // Two colons or more: a bare IPv6 address, which cannot carry a port.
  if (entry.find(':') != entry.rfind(':')) {
    if (auto a = canonical_address(entry)) return Hop{std::move(a)};
    return std::nullopt;
  }
  if (auto a = ipv4_with_port(entry)) return Hop{std::move(a)};
  return std::nullopt;
}

// One Forwarded for= node, unquoted.
std::optional<Hop> forwarded_node(std::string_view node) {
  if (node.empty()) return std::nullopt;
  std::string_view name = node;
  if (!node.empty() && node.front() == '[') {
    const auto close = node.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    name = node.substr(0, close + 1);
  } else if (const auto colon = node.find(':'); colon != std::string_view::npos) {
    // A bare IPv6 address is cut at its first colon too; what follows is then no valid port, or
    // the part before it no IPv4 address, so it is refused. Forwarded wants IPv6 in brackets.
    name = node.substr(0, colon);
  }
  // Only when something follows the name does node[name.size()] exist. A colon with nothing after
  // it is refused, since an empty port passes neither test.
  if (name.size() < node.size()) {
    const std::string_view port = node.substr(name.size() + 1);
    if (node[name.size()] != ':' || (!is_port(port) && !is_obfuscated(port))) return std::nullopt;
  }
  if (same_word(name, "unknown") || is_obfuscated(name)) return Hop{};
  if (name.front() == '[') {
    if (auto a = bracketed(name)) return Hop{std::move(a)};
    return std::nullopt;
  }
  if (auto a = ipv4_with_port(name)) return Hop{std::move(a)};
  return std::nullopt;
}

// HTTP's token characters.
bool is_tchar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Reads Forwarded from left to right.
class ForwardedReader {
 public:
  // Keeps a view, not a copy: the text must outlive the reader.
  explicit ForwardedReader(std::string_view text) : text_(text) {}

  std::optional<std::vector<Hop>> read() {
    std::vector<Hop> hops;
    for (;;) {
      // Tested before each element is read, so 32 elements pass and a 33rd refuses the header.
      if (hops.size() >= kMaxHops) return std::nullopt;
      auto hop = element();
      if (!hop) return std::nullopt;
      hops.push_back(std::move(*hop));
      blanks();
      if (at_ == text_.size()) return hops;
      if (text_[at_] != ',') return std::nullopt;
      // Another element must follow a comma, so a trailing comma fails in element(), as does an
      // empty header.
      ++at_;
    }
  }

 private:
  // name=value pairs separated by ";"; the hop its for= names.
  std::optional<Hop> element() {
    std::optional<Hop> found;
    for (;;) {
      blanks();
      const std::string_view name = token();
      // An empty name also refuses an empty pair, as in ";;" or after a trailing ";".
      if (name.empty() || at_ >= text_.size() || text_[at_] != '=') return std::nullopt;
      ++at_;
      std::string value;
      // Brackets and colons are not token characters, so a node with an IPv6 address or a port can
      // only arrive quoted.
      if (at_ < text_.size() && text_[at_] == '"') {
        if (!quoted(value)) return std::nullopt;
      } else {
        value = token();
        if (value.empty()) return std::nullopt;
      }
      // Pairs with other names are checked for syntax and then dropped.
      if (same_word(name, "for")) {
        if (found) return std::nullopt;
        found = forwarded_node(value);
        if (!found) return std::nullopt;
      }
      blanks();
      if (at_ >= text_.size() || text_[at_] != ';') break;
      ++at_;
    }
    // An element without for= still counts as a hop, an unknown one, so that pick_client stops at
    // it instead of passing over it.
    return found ? std::move(*found) : Hop{};
  }
  std::string_view token() {
    const std::size_t start = at_;
    while (at_ < text_.size() && is_tchar(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }
  // Called with at_ on the opening quote; on success at_ is just past the closing one and out
  // holds the text unescaped. False when the text ends first or a control character other than tab
  // turns up.
  bool quoted(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c == '\\') {
        if (at_ >= text_.size()) return false;
        // The character after a backslash is taken as it is, so an escaped quote does not end the
        // string.
        out += text_[at_++];
      } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
        return false;
      } else {
        out += c;
      }
    }
    return false;
  }
  void blanks() {
    while (at_ < text_.size() && is_blank(text_[at_])) ++at_;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Makes one list of a header's repeated lines, in order, so that the rightmost hop is the last
// entry of the last line.
std::string joined(const std::vector<std::string_view>& lines) {
  std::string all;
  for (const auto line : lines) {
    if (!all.empty()) all += ',';
    all += line;
  }
  return all;
}

}  // namespace

bool is_trusted(const std::vector<AddressRange>& trusted, std::string_view address) {
  for (const auto& range : trusted) {
    if (range.contains(address)) return true;
  }
  return false;
}

std::optional<std::vector<Hop>> parse_x_forwarded_for(std::string_view value) {
  std::vector<Hop> hops;
  for (;;) {
    // Counted before the next entry is parsed, which bounds the work on a long header. An empty
    // value still yields one empty entry, and that is refused.
    if (hops.size() >= kMaxHops) return std::nullopt;
    const auto comma = value.find(',');
    auto hop = x_forwarded_hop(trim(value.substr(0, comma)));
    if (!hop) return std::nullopt;
    hops.push_back(std::move(*hop));
    if (comma == std::string_view::npos) return hops;
    value.remove_prefix(comma + 1);
  }
}

std::optional<std::vector<Hop>> parse_forwarded(std::string_view value) {
  return ForwardedReader(value).read();
}

std::optional<std::string> pick_client(const std::vector<Hop>& hops,
                                       const std::vector<AddressRange>& trusted) {
  // Walks from the nearest proxy outwards. With hops A, B, P and only P trusted, P is passed over
  // and B is the answer; A is ignored, for B could have written it itself.
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    // An unknown hop ends the search with nothing: no one vouches for what stands to its left.
    if (!*hop) return std::nullopt;
    if (!is_trusted(trusted, **hop)) return *hop;
  }
  if (hops.empty()) return std::nullopt;
  return hops.front();
}

bool forwarded_https(const std::vector<std::string_view>& x_forwarded_proto) {
  if (x_forwarded_proto.empty()) return false;
  std::string_view last = x_forwarded_proto.back();
  // Keeps what follows the last comma: "http, https" leaves " https", which the trimming below
  // turns into "https".
  if (const auto comma = last.rfind(','); comma != std::string_view::npos) last.remove_prefix(comma + 1);
  while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
  while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
  constexpr std::string_view https = "https";
  // The sizes are compared first, since std::equal is given no end for the second range.
  return last.size() == https.size() &&
         std::equal(last.begin(), last.end(), https.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

std::optional<std::string> request_client(const std::string& peer, const ForwardingHeaders& headers,
                                          const std::vector<AddressRange>& trusted, std::string& error) {
  // For any other peer the headers are not even parsed, so a malformed one cannot get its request
  // refused.
  if (!is_trusted(trusted, peer)) return peer;
  std::optional<std::string> by_xff, by_forwarded;
  if (!headers.x_forwarded_for.empty()) {
    const auto hops = parse_x_forwarded_for(joined(headers.x_forwarded_for));
    // by_xff stays empty both when the list cannot be parsed and when the chosen hop names no
    // address; either way the request is refused below.
    if (hops) by_xff = pick_client(*hops, trusted);
    if (!by_xff) {
      error = "X-Forwarded-For names no client address";
      return std::nullopt;
    }
  }
  if (!headers.forwarded.empty()) {
    const auto hops = parse_forwarded(joined(headers.forwarded));
    if (hops) by_forwarded = pick_client(*hops, trusted);
    if (!by_forwarded) {
      error = "Forwarded names no client address";
      return std::nullopt;
    }
  }
  // Comparing text is enough because both parsers return addresses in canonical_address's
  // spelling.
  if (by_xff && by_forwarded && *by_xff != *by_forwarded) {
    error = "X-Forwarded-For and Forwarded name different clients";
    return std::nullopt;
  }
  if (by_xff) return by_xff;
  if (by_forwarded) return by_forwarded;
  return peer;
}

}  // namespace pcweb
