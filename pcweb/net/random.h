// Bytes from the kernel's random source (getrandom), for every secret the
// server makes: session tokens, login cookies, a teacher's code.
#pragma once

#include <span>

namespace pcweb {

// Fills out whole; throws std::system_error when the kernel gives none.
void random_bytes(std::span<unsigned char> out);

}  // namespace pcweb
