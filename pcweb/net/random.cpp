/*
 * Fills a buffer with random bytes from the kernel, or throws system_error.
 */
#include "pcweb/net/random.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace pcweb {

void random_bytes(std::span<unsigned char> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    // getrandom may give fewer bytes than asked; the loop fetches the rest.
    got += static_cast<std::size_t>(n);
  }
}

}  // namespace pcweb
