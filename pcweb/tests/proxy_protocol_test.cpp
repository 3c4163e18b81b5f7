// The PROXY protocol's header, both versions, whole and split anywhere.
#include "pcweb/edge/proxy_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace pcweb {
namespace {

using State = ProxyHeader::State;

// The length is given because the fifth byte is NUL: built from the bare literal, the string would
// stop after its first four bytes and no version 2 header here would be recognised.
const std::string kSignature("\r\n\r\n\0\r\nQUIT\n", 12);

// A version 2 header: command, family and transport, then the rest.
std::string v2(unsigned char command, unsigned char family, const std::string& rest) {
  // Version 2 sits in the high half of the byte and the command in the low half, so command 1
  // gives 0x21 and command 0 gives 0x20. A header of another version cannot be made here; the
  // refused cases spell theirs out byte by byte.
  std::string h = kSignature;
  h += static_cast<char>(0x20 | command);
  h += static_cast<char>(family);
  // The length counts only what follows these 16 bytes, high byte first: 216 bytes of rest are
  // written as 0x00 0xd8.
  h += static_cast<char>(rest.size() >> 8U);
  h += static_cast<char>(rest.size() & 0xffU);
  return h + rest;
}

// Source address, destination address, then the two ports, high byte first: 0xc8 0x1e is 200 * 256
// + 30 = 51230. The explicit 12 keeps the zero bytes of 127.0.0.1.
const std::string kV4Addresses("\xc0\x00\x02\x07\x7f\x00\x00\x01\xc8\x1e\x01\xbb",
                               12);  // 192.0.2.7:51230 -> :443
// Two addresses of 16 bytes and two ports of 2 make 36 bytes. The source is 4 + 11 + 1 bytes
// (2001:db8::7), the destination 15 + 1 (::1), and 0x00 0x50 is port 80.
const std::string kV6Addresses = std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + "\x07" +
                                 std::string(15, '\0') + "\x01" + std::string("\x00\x50\x01\xbb", 4);

TEST(ProxyProtocol, WholeHeadersNameTheClient) {
  const struct {
    const char* name;
    std::string bytes;
    State state;
    // The bytes the header itself takes, so the caller knows where the client's own data begins.
    // In the first case the line is 42 bytes with its CR LF and "GET /" is not counted; with TLVs
    // it is 16 + 12 + 5 = 33.
    std::size_t length;
    std::optional<std::string> address;
    unsigned short port;
  } cases[] = {
      {"v1 TCP4", "PROXY TCP4 192.0.2.7 127.0.0.1 51230 443\r\nGET /", State::done, 42, "192.0.2.7", 51230},
      {"v1 TCP6", "PROXY TCP6 2001:DB8::7 ::1 80 443\r\n", State::done, 35, "2001:db8::7", 80},
      {"v1 TCP6 mapped", "PROXY TCP6 ::ffff:192.0.2.7 ::1 80 443\r\n", State::done, 40, "192.0.2.7", 80},
      {"v1 UNKNOWN", "PROXY UNKNOWN\r\n", State::done, 15, std::nullopt, 0},
      {"v1 UNKNOWN with addresses", "PROXY UNKNOWN ffff::1 ::1 1 2\r\n", State::done, 31, std::nullopt, 0},
      {"v1 longest",
       "PROXY TCP6 ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff "
       "65535 65535\r\n",
       State::done, 104, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 65535},
      {"v2 IPv4", v2(1, 0x11, kV4Addresses) + "\x16\x03", State::done, 28, "192.0.2.7", 51230},
      {"v2 IPv6", v2(1, 0x21, kV6Addresses), State::done, 52, "2001:db8::7", 80},
      {"v2 with TLVs", v2(1, 0x11, kV4Addresses + std::string("\x01\x00\x02h2", 5)), State::done, 33,
       "192.0.2.7", 51230},
      {"v2 LOCAL", v2(0, 0x00, ""), State::done, 16, std::nullopt, 0},
      {"v2 LOCAL with addresses", v2(0, 0x11, kV4Addresses), State::done, 28, std::nullopt, 0},
      {"v2 no family", v2(1, 0x00, ""), State::done, 16, std::nullopt, 0},
      {"v2 unix", v2(1, 0x31, std::string(216, 'x')), State::done, 232, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // Some cases carry bytes after the header, as a read from a socket may; these must neither
    // disturb the parse nor be counted.
    const auto h = read_proxy_header(c.bytes);
    EXPECT_EQ(h.state, c.state) << c.name;
    EXPECT_EQ(h.length, c.length) << c.name;
    EXPECT_EQ(h.address, c.address) << c.name;
    EXPECT_EQ(h.port, c.port) << c.name;
  }
}

// A header may arrive in pieces of any size, so a correct beginning must never be called invalid,
// not even when it is cut inside the signature, an address or the final CR LF.
TEST(ProxyProtocol, EveryPrefixOfAHeaderAsksForMore) {
  for (const std::string& whole : {std::string("PROXY TCP4 192.0.2.7 127.0.0.1 51230 443\r\n"),
                                   v2(1, 0x11, kV4Addresses), v2(1, 0x21, kV6Addresses)}) {
    // Starts at 0, so no bytes at all also ask for more; the full length is left to the check
    // after the loop.
    for (std::size_t n = 0; n < whole.size(); ++n) {
      EXPECT_EQ(read_proxy_header(whole.substr(0, n)).state, State::need_more) << n << " of " << whole.size();
    }
    EXPECT_EQ(read_proxy_header(whole).state, State::done);
  }
}

// Refusal must be definite: need_more here would leave the server waiting on a peer that will
// never send a valid header. That is why 107 bytes without a line end are already invalid (11 +
// 96), though more bytes could follow.
TEST(ProxyProtocol, AnythingElseIsRefused) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"plain HTTP", "GET / HTTP/1.1\r\n"},
      {"TLS", std::string("\x16\x03\x01\x02\x00", 5)},
      {"lower case", "proxy TCP4 192.0.2.7 127.0.0.1 1 2\r\n"},
      {"LF only", "PROXY TCP4 192.0.2.7 127.0.0.1 1 2\n"},
      {"NUL inside", std::string("PROXY TCP4 \0", 12)},
      {"no line end in 107", "PROXY TCP4 " + std::string(96, '1')},
      {"line past 107", "PROXY UNKNOWN " + std::string(93, 'x') + "\r\n"},
      {"family mismatch", "PROXY TCP4 2001:db8::7 ::1 1 2\r\n"},
      {"bad address", "PROXY TCP4 192.0.2.256 127.0.0.1 1 2\r\n"},
      {"a name", "PROXY TCP4 pupil 127.0.0.1 1 2\r\n"},
      {"port too big", "PROXY TCP4 192.0.2.7 127.0.0.1 65536 2\r\n"},
      {"port not a number", "PROXY TCP4 192.0.2.7 127.0.0.1 -1 2\r\n"},
      {"two spaces", "PROXY TCP4  192.0.2.7 127.0.0.1 1 2\r\n"},
      {"a word short", "PROXY TCP4 192.0.2.7 127.0.0.1 1\r\n"},
      {"a word more", "PROXY TCP4 192.0.2.7 127.0.0.1 1 2 3\r\n"},
      {"UDP4", "PROXY UDP4 192.0.2.7 127.0.0.1 1 2\r\n"},
      {"empty v1", "PROXY \r\n"},
      {"v2 version 1", std::string("\r\n\r\n\0\r\nQUIT\n\x11\x11\x00\x0c", 16) + kV4Addresses},
      {"v2 command 2", std::string("\r\n\r\n\0\r\nQUIT\n\x22\x11\x00\x0c", 16) + kV4Addresses},
      {"v2 family 4", v2(1, 0x41, kV4Addresses)},
      {"v2 UDP", v2(1, 0x12, kV4Addresses)},
      {"v2 transport 3", v2(1, 0x13, kV4Addresses)},
      {"v2 IPv4 truncated", v2(1, 0x11, kV4Addresses.substr(0, 11))},
      {"v2 IPv6 truncated", v2(1, 0x21, kV6Addresses.substr(0, 35))},
      {"v2 IPv4 of no transport", v2(1, 0x10, kV4Addresses)},
      {"v2 oversized", v2(1, 0x11, kV4Addresses + std::string(kMaxProxyV2 - 16 - 11, '\0'))},
      {"v2 longest length", std::string("\r\n\r\n\0\r\nQUIT\n\x21\x11\xff\xff", 16)},
      {"v2 signature wrong", std::string("\r\n\r\n\0\r\nQUIX\n\x21\x11\x00\x00", 16)},
  };
  for (const auto& c : cases) {
    const auto h = read_proxy_header(c.bytes);
    EXPECT_EQ(h.state, State::invalid) << c.name;
    // A refused header leaves no address behind, even where the source was readable before the
    // error, as with a bad destination port count.
    EXPECT_FALSE(h.address) << c.name;
  }
  // The bound includes the 16 fixed bytes: 16 + 12 + (kMaxProxyV2 - 16 - 12) is exactly
  // kMaxProxyV2 and passes, while the oversized case above has one byte more and is refused.
  EXPECT_EQ(read_proxy_header(v2(1, 0x11, kV4Addresses + std::string(kMaxProxyV2 - 16 - 12, '\0'))).state,
            State::done)
      << "at the bound";
}

}  // namespace
}  // namespace pcweb
