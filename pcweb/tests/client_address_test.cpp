// Addresses in one spelling, trusted ranges, and the client that a
// trusted proxy's forwarding headers name.
#include "pcweb/edge/client_address.h"

#include <gtest/gtest.h>

namespace pcweb {
namespace {

// Runs tables of header and address texts through the edge's address functions and compares each
// outcome with the client expected, where std::nullopt means that none may be named. A forwarding
// header is first parsed into hops, and pick_client then chooses among them with the trusted
// ranges; request_client is given the peer and the raw header lines instead. The ranges come from
// this helper, which fails the test on a text that does not parse but leaves it out, so that an
// empty optional is never read. The proxies built with it are shared by the forwarding tests and
// not changed by them.
std::vector<AddressRange> ranges(const std::vector<std::string>& texts) {
  std::vector<AddressRange> out;
  for (const auto& t : texts) {
    std::string error;
    const auto r = AddressRange::parse(t, error);
    EXPECT_TRUE(r) << t << ": " << error;
    if (r) out.push_back(*r);
  }
  return out;
}

// An IPv4 address mapped into IPv6 counts as the IPv4 one: in ::FFFF:0a00:0001 the bytes 0a 00 00
// 01 are 10.0.0.1. Ports, brackets, zones and leading zeros in IPv4 are refused here, not
// stripped. The last text has eleven groups, 54 characters, more than the 46 of INET6_ADDRSTRLEN.
TEST(Addresses, EachAddressHasOneSpelling) {
  const struct {
    const char* text;
    std::optional<std::string> canonical;
  } cases[] = {
      {"10.0.0.1", "10.0.0.1"},
      {"2001:DB8:0:0::1", "2001:db8::1"},
      {"::ffff:10.0.0.1", "10.0.0.1"},
      {"::FFFF:0a00:0001", "10.0.0.1"},
      {"::1", "::1"},
      {"", std::nullopt},
      {"010.0.0.1", std::nullopt},
      {"10.0.0", std::nullopt},
      {"10.0.0.1:80", std::nullopt},
      {"[::1]", std::nullopt},
      {"fe80::1%eth0", std::nullopt},
      {"localhost", std::nullopt},
      {"1111:2222:3333:4444:5555:6666:7777:8888:9999:0000:aaaa", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_address(c.text), c.canonical) << c.text;
}

TEST(Addresses, ARangeHoldsTheAddressesOfItsPrefix) {
  const struct {
    const char* range;
    const char* address;
    bool inside;
  } cases[] = {
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.1.2.4", false},
      {"10.1.2.3/31", "10.1.2.2", true},
      {"0.0.0.0/0", "192.0.2.1", true},
      {"0.0.0.0/0", "::1", false},
      {"::/0", "10.0.0.1", false},
      {"10.0.0.0/8", "::ffff:10.9.9.9", true},
      {"2001:db8::/32", "2001:db8:ffff::1", true},
      {"2001:db8::/32", "2001:db9::1", false},
      {"::1", "::1", true},
      {"127.0.0.1", "garbage", false},
      {"fe80::/10", "febf::1", true},
      {"fe80::/10", "fec0::1", false},
  };
  for (const auto& c : cases) {
    // Each case passes a single range, so front() is the range under test. An address that does
    // not parse is in no range.
    EXPECT_EQ(ranges({c.range}).front().contains(c.address), c.inside) << c.range << " " << c.address;
  }
}

const auto kProxies = ranges({"127.0.0.1", "10.0.0.0/24", "2001:db8::/64"});

TEST(ForwardedFor, TheRightmostHopThatIsNoTrustedProxyIsTheClient) {
  const struct {
    const char* header;
    std::optional<std::string> client;
  } cases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"  192.0.2.7  ", "192.0.2.7"},
      {"198.51.100.1, 192.0.2.7", "192.0.2.7"},  // the left one is the pupil's own word
      {"192.0.2.7, 10.0.0.5", "192.0.2.7"},      // a second proxy of the school
      {"192.0.2.7,10.0.0.5,127.0.0.1", "192.0.2.7"},
      {"10.0.0.9, 10.0.0.5", "10.0.0.9"},  // every hop trusted: the first
      {"192.0.2.7:51822", "192.0.2.7"},    // ports dropped
      {"[2001:db9::7]:443", "2001:db9::7"},
      {"2001:DB9::7", "2001:db9::7"},
      {"[2001:db9::7]", "2001:db9::7"},
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"unknown, 192.0.2.7", "192.0.2.7"},   // unknown to the left: not needed
      {"192.0.2.7, unknown", std::nullopt},  // the proxy's own hop unknown
      {"UNKNOWN", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {",", std::nullopt},
      {"192.0.2.7,,10.0.0.5", std::nullopt},
      {"garbage, 192.0.2.7", std::nullopt},  // malformed anywhere: refused
      {"192.0.2.7 10.0.0.5", std::nullopt},
      {"_hidden", std::nullopt},  // no obfuscation in X-Forwarded-For
      {"192.0.2.7:99999", std::nullopt},
      {"192.0.2.7:", std::nullopt},
      {"[2001:db9::7", std::nullopt},
      {"[192.0.2.7]", std::nullopt},
      {"2001:db9::7:443x", std::nullopt},
      {"fe80::1%eth0", std::nullopt},
      {"192.0.2.256", std::nullopt},
      {"pupil.skola.sk", std::nullopt},
      {"192.0.2.7\r\nX-Evil: 1", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto hops = parse_x_forwarded_for(c.header);
    // A header that does not parse and hops that give no client both end as std::nullopt, so the
    // table does not tell the two apart.
    EXPECT_EQ(hops ? pick_client(*hops, kProxies) : std::nullopt, c.client) << c.header;
  }
}

TEST(ForwardedFor, AHeaderOfTooManyHopsIsRefused) {
  std::string header = "192.0.2.1";
  // Counts from 1 because the header already has one hop: it ends with exactly kMaxHops, the
  // largest number accepted, and the next expectation adds one more.
  for (std::size_t i = 1; i < kMaxHops; ++i) header += ", 192.0.2.1";
  EXPECT_TRUE(parse_x_forwarded_for(header));
  EXPECT_FALSE(parse_x_forwarded_for(header + ", 192.0.2.1"));
  // A header as long as the request reader takes: read, refused, bounded.
  std::string padded;
  // 700 times eight characters is 5600, and the address appended below is hop 701.
  for (int i = 0; i < 700; ++i) padded += "1.1.1.1,";
  EXPECT_FALSE(parse_x_forwarded_for(padded + "192.0.2.7"));
}

// Commas part the hops and semicolons the parameters of one hop, whose names are read in any case.
// Each hop needs exactly one for=, so a hop with only by= and a hop with two for= both refuse the
// header. Unlike in X-Forwarded-For, a name such as _hidden is well formed here: it is passed by
// on the left and gives no client when it is the hop chosen.
TEST(Forwarded, TheForParameterNamesTheHops) {
  const struct {
    const char* header;
    std::optional<std::string> client;
  } cases[] = {
      {"for=192.0.2.60;proto=http;by=203.0.113.43", "192.0.2.60"},
      {"For=192.0.2.60", "192.0.2.60"},
      {"for=\"192.0.2.60:4711\"", "192.0.2.60"},
      {"for=\"[2001:db9:cafe::17]:4711\"", "2001:db9:cafe::17"},
      {"for=\"[2001:DB9:cafe::17]\"", "2001:db9:cafe::17"},
      {"for=\"[2001:db9::1]:_port\"", "2001:db9::1"},
      {"for=192.0.2.43, for=10.0.0.5", "192.0.2.43"},
      {"for=198.51.100.17;by=x, for=192.0.2.43 ,for=127.0.0.1", "192.0.2.43"},
      {"proto=https;for=192.0.2.43;host=\"kviz.skola.sk:443\"", "192.0.2.43"},
      {"for=\"\\1\\9\\2.0.2.43\"", "192.0.2.43"},  // quoted pairs
      {"for=unknown, for=192.0.2.43", "192.0.2.43"},
      {"for=_hidden, for=192.0.2.43", "192.0.2.43"},
      {"for=192.0.2.43, for=unknown", std::nullopt},
      {"for=192.0.2.43, for=_gw-1", std::nullopt},    // obfuscated: names no address
      {"for=192.0.2.43, by=10.0.0.5", std::nullopt},  // a hop without for=
      {"", std::nullopt},
      {"for=", std::nullopt},
      {"for=\"\"", std::nullopt},
      {"for", std::nullopt},
      {"for=192.0.2.43:4711", std::nullopt},  // a port only in quotes
      {"for=[2001:db9::1]", std::nullopt},    // brackets only in quotes
      {"for=\"2001:db9::1\"", std::nullopt},  // IPv6 only in brackets
      {"for=\"192.0.2.43", std::nullopt},     // the quote not closed
      {"for=192.0.2.43;for=192.0.2.44", std::nullopt},
      {"for=192.0.2.43,,for=10.0.0.5", std::nullopt},
      {"for=192.0.2.43;", std::nullopt},
      {"for=\"_bad!\"", std::nullopt},
      {"for=\"192.0.2.43:x\"", std::nullopt},
      {"for=garbage", std::nullopt},
      {"for=192.0.2.43 for=10.0.0.5", std::nullopt},
      {"for=\"192.0.2.43\x01\"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto hops = parse_forwarded(c.header);
    EXPECT_EQ(hops ? pick_client(*hops, kProxies) : std::nullopt, c.client) << c.header;
  }
  std::string header = "for=192.0.2.1";
  // Both headers have the same limit: kMaxHops are read, one more is refused.
  for (std::size_t i = 1; i < kMaxHops; ++i) header += ",for=192.0.2.1";
  EXPECT_TRUE(parse_forwarded(header));
  EXPECT_FALSE(parse_forwarded(header + ",for=192.0.2.1"));
}

// The peer's address is judged before the headers: an untrusted peer is itself the client, even
// when its headers are garbage. For a trusted one, a broken header gives no client rather than the
// proxy's address, and so do two headers that name different clients.
TEST(RequestClient, OnlyATrustedProxyIsBelieved) {
  using Lines = std::vector<std::string_view>;
  const struct {
    const char* peer;
    // One entry for each header line, so an empty list is a header not sent, while a list with an
    // empty string is a header sent empty, which is refused.
    Lines xff;
    Lines forwarded;
    std::optional<std::string> client;
  } cases[] = {
      {"192.0.2.9", {"198.51.100.1"}, {}, "192.0.2.9"},    // not trusted: ignored
      {"192.0.2.9", {"garbage"}, {"for=x"}, "192.0.2.9"},  // ignored, not refused
      {"127.0.0.1", {}, {}, "127.0.0.1"},                  // the proxy's own request
      {"127.0.0.1", {"198.51.100.1"}, {}, "198.51.100.1"},
      {"127.0.0.1", {"198.51.100.1", "10.0.0.5"}, {}, "198.51.100.1"},  // lines joined in order
      {"127.0.0.1", {"10.0.0.5", "198.51.100.1"}, {}, "198.51.100.1"},
      {"127.0.0.1", {}, {"for=198.51.100.1", "for=10.0.0.5"}, "198.51.100.1"},
      {"127.0.0.1", {"198.51.100.1"}, {"for=198.51.100.1"}, "198.51.100.1"},
      {"127.0.0.1", {"198.51.100.1"}, {"for=198.51.100.66"}, std::nullopt},  // disagree
      {"127.0.0.1", {""}, {}, std::nullopt},
      {"127.0.0.1", {"198.51.100.1"}, {"for=broken\""}, std::nullopt},
      {"2001:db8::2", {"[2001:db9::3]:80"}, {}, "2001:db9::3"},
  };
  for (const auto& c : cases) {
    // New for each case, so that the text of an earlier refusal cannot be taken for this one's.
    std::string error;
    const auto client = request_client(c.peer, {c.xff, c.forwarded}, kProxies, error);
    EXPECT_EQ(client, c.client) << c.peer;
    // The error has a text exactly when no client is named.
    EXPECT_EQ(error.empty(), client.has_value()) << error;
  }
}

// The last word of the last line decides, and all earlier ones are ignored: "http, https" is
// https, "https, http" is not. Case and blanks around the word do not matter, but it must match
// whole.
TEST(ForwardedProto, TheNearestProxysWordCounts) {
  const struct {
    std::vector<std::string_view> lines;
    bool https;
  } cases[] = {
      {{}, false},
      {{"https"}, true},
      {{"HTTPS "}, true},
      {{"http"}, false},
      {{"https, http"}, false},  // the nearest proxy was reached over http
      {{"http, https"}, true},
      {{"http", "https"}, true},
      {{"httpsx"}, false},
      {{""}, false},
  };
  for (const auto& c : cases) {
    // back() on an empty vector is undefined, so the case without lines has its own label.
    EXPECT_EQ(forwarded_https(c.lines), c.https) << (c.lines.empty() ? "none" : c.lines.back());
  }
}

}  // namespace
}  // namespace pcweb
