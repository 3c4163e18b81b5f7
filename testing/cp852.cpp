// CP852 bytes as Unicode, for reading the programs' screens.
#include "testing/cp852.h"

#include "pcterm/cp852_translate.h"

namespace pty_test {

char32_t cp852_to_unicode(unsigned char byte) { return cp852::to_unicode(byte); }

std::string cp852_to_utf8(std::string_view cp852) {
  std::string out;
  out.reserve(cp852.size());
  for (char c : cp852) out += utf8_encode(cp852_to_unicode(static_cast<unsigned char>(c)));
  return out;
}

std::string utf8_encode(char32_t code_point) { return cp852::utf8_encode(code_point); }

}  // namespace pty_test
