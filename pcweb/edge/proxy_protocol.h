// The PROXY protocol's header, which a proxy such as HAProxy (send-proxy,
// send-proxy-v2) puts before the first byte of each connection it makes,
// naming the client it stands for: version 1 as a line of text, version 2
// in binary. Read from the bytes received so far, split anywhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pcweb {

// Version 1's line is at most 107 bytes, its CRLF included. Version 2's
// header is 16 bytes and the length they give (addresses and the proxy's
// extras, TLVs): one over kMaxProxyV2 in all is refused, as no proxy of a
// school sends that much.
constexpr std::size_t kMaxProxyV1 = 107;
constexpr std::size_t kMaxProxyV2 = 1024;

struct ProxyHeader {
  enum class State { need_more, invalid, done };
  State state = State::need_more;
  std::size_t length = 0;  // the header's bytes, once done
  // The client's address (canonical_address's spelling) and port; nothing
  // when the header names none (v2 LOCAL, the proxy's own check; v1
  // UNKNOWN; v2 of no IP family): the connection's own peer stands.
  std::optional<std::string> address;
  unsigned short port = 0;
};

// The header at the start of bytes: need_more while a prefix of one could
// still come whole within its bound; invalid for anything else.
ProxyHeader read_proxy_header(std::string_view bytes);

}  // namespace pcweb
