// Who a request comes from when a proxy that the teacher trusts
// (--trusted-proxy) stands between the pupil and pcweb: the address its
// X-Forwarded-For or Forwarded (RFC 7239) header names. From any other
// peer these headers are never believed; from a trusted one a header that
// cannot be read is refused, never guessed at.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pcweb/net/address_range.h"

namespace pcweb {

// Whom a connection or a request is from: the address every per-address
// rule counts (in canonical_address's spelling), and the address as the
// log and the teacher's list show it (address:port when the port is known).
struct Client {
  std::string address;
  std::string shown;
};

// One hop of a forwarding header, left (the first client) to right (the
// last proxy's peer): an address, or nothing when the hop says it does not
// know ("unknown", an obfuscated name such as "_hidden", an element
// without for=).
using Hop = std::optional<std::string>;

// A header holds at most this many hops; one with more is refused. A
// class's chain of proxies is two or three long: more is a client's
// padding, and refusing it costs only that client.
constexpr std::size_t kMaxHops = 32;

// X-Forwarded-For's value (repeated lines joined with ","): addresses
// separated by commas, each IPv4 or IPv6, IPv6 bare or in brackets, either
// with a port (dropped), or "unknown". Nothing when any entry is none of
// these, or the list is empty or too long.
std::optional<std::vector<Hop>> parse_x_forwarded_for(std::string_view value);

// Forwarded's value (repeated lines joined with ","): elements of
// name=value pairs, a value a token or a quoted string; each element's
// for= a node: IPv4, "[IPv6]", either with a port (dropped), "unknown" or
// an obfuscated "_name". Nothing when the syntax is broken anywhere, an
// element names for= twice, or there are too many elements.
std::optional<std::vector<Hop>> parse_forwarded(std::string_view value);

// The client among the hops: the rightmost that is not a trusted proxy
// (every hop to its right is one, so each vouches for the next); the
// leftmost when all of them are trusted. Nothing when that hop names no
// address.
std::optional<std::string> pick_client(const std::vector<Hop>& hops,
                                       const std::vector<AddressRange>& trusted);

// The forwarding headers of one request, each header's lines in order.
struct ForwardingHeaders {
  std::vector<std::string_view> x_forwarded_for;
  std::vector<std::string_view> forwarded;
};

// The request's client, seen from peer (the connection's other end, in
// canonical_address's spelling): peer itself unless it is a trusted proxy
// whose headers name someone else. With both headers present they must
// name the same client: a proxy that sets one passes the other as the
// client wrote it. Nothing, and why in error, when a trusted proxy's
// headers cannot be read.
std::optional<std::string> request_client(const std::string& peer, const ForwardingHeaders& headers,
                                          const std::vector<AddressRange>& trusted, std::string& error);

// Whether a trusted proxy says the client came over https: the last value
// of its X-Forwarded-Proto lines (the nearest proxy's word; values joined
// with commas, blanks and case not counting) is "https". Asked only of a
// trusted proxy's request.
bool forwarded_https(const std::vector<std::string_view>& x_forwarded_proto);

// Whether address is in one of the ranges.
bool is_trusted(const std::vector<AddressRange>& trusted, std::string_view address);

}  // namespace pcweb
