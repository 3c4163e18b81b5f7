// The machine's addresses, from getifaddrs.
#include "pcweb/edge/addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>

#include "pcweb/net/request_text.h"

namespace pcweb {

bool is_wildcard_address(const std::string& address) {
  in_addr v4{};
  // Text that parses as IPv4 is settled here. Text that parses as neither family, such as a host
  // name, ends up as no wildcard.
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return v4.s_addr == htonl(INADDR_ANY);
  in6_addr v6{};
  return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_UNSPECIFIED(&v6);
}

std::vector<std::string> pupil_addresses(const std::string& listen_address, unsigned short port, bool tls) {
  std::vector<std::string> found;
  if (!is_wildcard_address(listen_address)) return found;
  // Only wildcards get this far, so a colon is enough to tell the IPv6 one from the IPv4 one.
  const bool v6 = listen_address.find(':') != std::string::npos;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  const std::string scheme = tls ? "https://" : "http://";
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // getifaddrs lists interfaces without an address with a null pointer here, so this must come
    // before the family is read.
    if (a->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    std::string host;
    if (a->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
      host = text;
    } else if (a->ifa_addr->sa_family == AF_INET6 && v6) {
      const auto* in = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
      if (IN6_IS_ADDR_LINKLOCAL(&in->sin6_addr) || IN6_IS_ADDR_V4MAPPED(&in->sin6_addr)) continue;
      if (inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text) == nullptr) continue;
      host = text;
    } else {
      continue;
    }
    if (is_loopback_address(host)) continue;
    // Brackets keep the colons of an IPv6 address apart from the one before the port.
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    const std::string url = scheme + host + ":" + std::to_string(port) + "/";
    // An address found on two interfaces is listed once, in the order first seen.
    if (std::find(found.begin(), found.end(), url) == found.end()) found.push_back(url);
  }
  // The URLs are strings of their own, so nothing in found points into the list freed here.
  freeifaddrs(list);
  return found;
}

}  // namespace pcweb
