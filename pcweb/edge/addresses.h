// The addresses pupils can type to reach a server that listens on every
// address of the machine (0.0.0.0 or ::).
#pragma once

#include <string>
#include <vector>

namespace pcweb {

// Whether an address to listen on is the wildcard of IPv4 or IPv6.
bool is_wildcard_address(const std::string& address);

// "http://192.168.1.20:8852/" for each of the machine's addresses that is
// not on the loopback and that the listening address reaches: IPv4 for
// 0.0.0.0; IPv4 and IPv6 for :: (IPv6 link-local addresses left out: a
// browser cannot be given their interface). Empty when the listening
// address is no wildcard, or the machine's addresses cannot be read.
std::vector<std::string> pupil_addresses(const std::string& listen_address, unsigned short port, bool tls);

}  // namespace pcweb
