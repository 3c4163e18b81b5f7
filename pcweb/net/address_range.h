// Numeric IP addresses as the server compares them: one spelling per
// address (so that every per-address count keys alike), and ranges of
// them (CIDR) such as the proxies trusted to say who their clients are.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pcweb {

// A numeric IPv4 or IPv6 address in its one spelling: IPv6 compressed and
// in lower case, an IPv4 address mapped into IPv6 (::ffff:10.0.0.1, as a
// dual-stack socket reports IPv4 peers) as the IPv4 address itself.
// Nothing for anything else (a name, a port, brackets, a zone).
std::optional<std::string> canonical_address(std::string_view text);

// ADDR or ADDR/LEN (IPv4 LEN 0-32, IPv6 0-128), the bits past LEN zero or
// not (10.1.2.3/8 is 10.0.0.0/8).
class AddressRange {
 public:
  // Nothing, and why in error, when text is not a range.
  static std::optional<AddressRange> parse(std::string_view text, std::string& error);
  // Whether a numeric address (any spelling canonical_address takes) is in
  // the range; an IPv4 address mapped into IPv6 counts as IPv4.
  bool contains(std::string_view address) const;
  // As written back: 10.0.0.0/8, ::1/128.
  std::string text() const;

 private:
  bool v6_ = false;
  std::array<std::uint8_t, 16> bytes_{};
  int prefix_ = 0;
};

}  // namespace pcweb
