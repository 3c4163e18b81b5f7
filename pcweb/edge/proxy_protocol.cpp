// The PROXY protocol's two versions, read strictly.
#include "pcweb/edge/proxy_protocol.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdint>
#include <vector>

#include "pcweb/net/address_range.h"

namespace pcweb {

namespace {

constexpr std::string_view kV1 = "PROXY ";
constexpr std::string_view kV2{"\r\n\r\n\0\r\nQUIT\n", 12};

bool starts_like(std::string_view bytes, std::string_view signature) {
  const std::size_t n = std::min(bytes.size(), signature.size());
  return bytes.substr(0, n) == signature.substr(0, n);
}

ProxyHeader invalid() { return {ProxyHeader::State::invalid, 0, std::nullopt, 0}; }

std::optional<unsigned short> port_of(std::string_view s) {
  unsigned n = 0;
  const auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || s.size() > 5 || err != std::errc() || end != s.data() + s.size() || n > 65535)
    return std::nullopt;
  return static_cast<unsigned short>(n);
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto space = line.find(' ');
    out.push_back(line.substr(0, space));
    if (space == std::string_view::npos) return out;
    line.remove_prefix(space + 1);
  }
}

// "PROXY TCP4 src dst sport dport\r\n", TCP6 alike, or "PROXY UNKNOWN ...\r\n".
ProxyHeader read_v1(std::string_view bytes) {
  const auto end = bytes.substr(0, kMaxProxyV1).find("\r\n");
  if (end == std::string_view::npos) {
    if (bytes.size() >= kMaxProxyV1) return invalid();
    // A line end is all that may end it: a lone LF or a NUL is wrong at once.
    if (bytes.find_first_of(std::string_view("\n\0", 2)) != std::string_view::npos) return invalid();
    return {};
  }
  ProxyHeader header{ProxyHeader::State::done, end + 2, std::nullopt, 0};
  const auto w = words(bytes.substr(0, end));
  if (w.size() >= 2 && w[0] == "PROXY" && w[1] == "UNKNOWN") return header;
  if (w.size() != 6 || w[0] != "PROXY" || (w[1] != "TCP4" && w[1] != "TCP6")) return invalid();
  unsigned char binary[16];
  const std::string source(w[2]), destination(w[3]);
  const int family = w[1] == "TCP4" ? AF_INET : AF_INET6;
  if (inet_pton(family, source.c_str(), binary) != 1 || inet_pton(family, destination.c_str(), binary) != 1)
    return invalid();
  const auto port = port_of(w[4]);
  if (!port || !port_of(w[5])) return invalid();
  header.address = canonical_address(source);
  header.port = *port;
  return header;
}

std::string address_text(int family, const unsigned char* bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(family, bytes, text, sizeof text);
  return canonical_address(text).value_or(text);
}

// 12 bytes of signature, version and command, family and transport, the
// length of the rest; then the addresses and ports, then TLVs.
ProxyHeader read_v2(std::string_view bytes) {
  if (bytes.size() < 16) return {};
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned version = b[12] >> 4U, command = b[12] & 0x0fU;
  const unsigned family = b[13] >> 4U, transport = b[13] & 0x0fU;
  const std::size_t length = 16 + ((static_cast<std::size_t>(b[14]) << 8U) | b[15]);
  if (version != 2 || command > 1 || family > 3 || transport > 2 || length > kMaxProxyV2) return invalid();
  if (bytes.size() < length) return {};
  ProxyHeader header{ProxyHeader::State::done, length, std::nullopt, 0};
  // LOCAL: the proxy speaks for itself (a health check).
  if (command == 0) return header;
  // A client over UDP is no browser.
  if (transport == 2) return invalid();
  const unsigned char* a = b + 16;
  if (family == 1) {
    if (length < 16 + 12 || transport != 1) return invalid();
    header.address = address_text(AF_INET, a);
    header.port = static_cast<unsigned short>((a[8] << 8U) | a[9]);
  } else if (family == 2) {
    if (length < 16 + 36 || transport != 1) return invalid();
    header.address = address_text(AF_INET6, a);
    header.port = static_cast<unsigned short>((a[32] << 8U) | a[33]);
  }
  // Of no family, or a Unix socket: no IP address to name.
  return header;
}

}  // namespace

ProxyHeader read_proxy_header(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (starts_like(bytes, kV1)) return bytes.size() < kV1.size() ? ProxyHeader{} : read_v1(bytes);
  if (starts_like(bytes, kV2)) return bytes.size() < kV2.size() ? ProxyHeader{} : read_v2(bytes);
  return invalid();
}

}  // namespace pcweb
