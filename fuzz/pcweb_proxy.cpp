// What a school's proxy sends pcweb before a request is its own: the
// forwarding headers (X-Forwarded-For, Forwarded), passed on with whatever
// a pupil wrote in them, and the PROXY protocol's header.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "pcweb/edge/client_address.h"
#include "pcweb/edge/proxy_protocol.h"

namespace {

const std::vector<pcweb::AddressRange>& trusted() {
  static const std::vector<pcweb::AddressRange> ranges = [] {
    std::vector<pcweb::AddressRange> r;
    std::string error;
    for (const char* text : {"127.0.0.1", "10.0.0.0/8", "2001:db8::/32"})
      r.push_back(*pcweb::AddressRange::parse(text, error));
    return r;
  }();
  return ranges;
}

// A client named is an address in its one spelling, never a guess.
void check_client(const std::optional<std::vector<pcweb::Hop>>& hops) {
  if (!hops) return;
  fuzz::require(!hops->empty() && hops->size() <= pcweb::kMaxHops, "a header of no hops or too many");
  if (const auto client = pcweb::pick_client(*hops, trusted()))
    fuzz::require(pcweb::canonical_address(*client) == *client, "a client not in its one spelling");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  check_client(pcweb::parse_x_forwarded_for(all));
  check_client(pcweb::parse_forwarded(all));
  std::string error;
  if (const auto range = pcweb::AddressRange::parse(all, error)) {
    std::string again_error;
    const auto again = pcweb::AddressRange::parse(range->text(), again_error);
    fuzz::require(again && again->text() == range->text(), "a range that does not read back");
  }

  const auto header = pcweb::read_proxy_header(all);
  if (header.state == pcweb::ProxyHeader::State::done) {
    fuzz::require(header.length <= size && header.length <= pcweb::kMaxProxyV2, "a header past its bytes");
    if (header.address)
      fuzz::require(pcweb::canonical_address(*header.address) == *header.address,
                    "a source not in its spelling");
    // What follows the header changes nothing of it.
    const auto alone = pcweb::read_proxy_header(all.substr(0, header.length));
    fuzz::require(
        alone.state == header.state && alone.length == header.length && alone.address == header.address,
        "a header read differently alone");
  } else if (header.state == pcweb::ProxyHeader::State::need_more) {
    fuzz::require(size < pcweb::kMaxProxyV2, "more asked for past the bound");
  }
  return 0;
}
