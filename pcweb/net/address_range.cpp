// Addresses in one spelling, and ranges of them.
#include "pcweb/net/address_range.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace pcweb {

namespace {

struct Binary {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four
};

// IPv4-mapped IPv6 (::ffff:a.b.c.d) is taken as the IPv4 address.
std::optional<Binary> to_binary(std::string_view text) {
  // inet_pton wants a terminated string; an address is at most 45 characters.
  if (text.empty() || text.size() > INET6_ADDRSTRLEN) return std::nullopt;
  const std::string s(text);
  Binary b;
  if (inet_pton(AF_INET, s.c_str(), b.bytes.data()) == 1) return b;
  if (inet_pton(AF_INET6, s.c_str(), b.bytes.data()) != 1) return std::nullopt;
  static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(b.bytes.data(), kMapped, sizeof kMapped) == 0) {
    std::memmove(b.bytes.data(), b.bytes.data() + 12, 4);
    std::memset(b.bytes.data() + 4, 0, 12);
    return b;
  }
  b.v6 = true;
  return b;
}

std::string to_text(const Binary& b) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(b.v6 ? AF_INET6 : AF_INET, b.bytes.data(), text, sizeof text);
  return text;
}

}  // namespace

std::optional<std::string> canonical_address(std::string_view text) {
  const auto b = to_binary(text);
  if (!b) return std::nullopt;
  return to_text(*b);
}

std::optional<AddressRange> AddressRange::parse(std::string_view text, std::string& error) {
  const auto slash = text.find('/');
  const std::string_view address = text.substr(0, slash);
  const auto b = to_binary(address);
  // A mapped address written as a range would mean IPv6 bits: refused
  // rather than guessed at.
  if (!b || (!b->v6 && address.find(':') != std::string_view::npos)) {
    error = "not a numeric IPv4 or IPv6 address: " + std::string(address);
    return std::nullopt;
  }
  AddressRange range;
  range.v6_ = b->v6;
  range.bytes_ = b->bytes;
  const int bits = b->v6 ? 128 : 32;
  range.prefix_ = bits;
  if (slash != std::string_view::npos) {
    const std::string_view length = text.substr(slash + 1);
    int n = -1;
    const auto [end, err] = std::from_chars(length.data(), length.data() + length.size(), n);
    if (length.empty() || err != std::errc() || end != length.data() + length.size() || n < 0 || n > bits) {
      error = "not a prefix length of 0 to " + std::to_string(bits) + ": /" + std::string(length);
      return std::nullopt;
    }
    range.prefix_ = n;
  }
  // The host bits are cleared, so that text() shows the range itself.
  for (int i = range.prefix_; i < bits; ++i) {
    range.bytes_[static_cast<std::size_t>(i / 8)] &= static_cast<std::uint8_t>(~(0x80U >> (i % 8)));
  }
  return range;
}

bool AddressRange::contains(std::string_view address) const {
  const auto b = to_binary(address);
  if (!b || b->v6 != v6_) return false;
  for (int i = 0; i < prefix_; ++i) {
    const auto byte = static_cast<std::size_t>(i / 8);
    const unsigned bit = 0x80U >> (i % 8);
    if ((b->bytes[byte] & bit) != (bytes_[byte] & bit)) return false;
  }
  return true;
}

std::string AddressRange::text() const {
  Binary b;
  b.v6 = v6_;
  b.bytes = bytes_;
  return to_text(b) + "/" + std::to_string(prefix_);
}

}  // namespace pcweb
