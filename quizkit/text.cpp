// Text from the quiz's files in UTF-8.
#include "quizkit/text.h"

#include <string>

#include "pcterm/cp852_translate.h"

namespace quizkit {

namespace {

bool is_control(unsigned char b) { return b < 0x20 || b == 0x7F; }

}  // namespace

std::string cp852_to_utf8(std::string_view cp852) {
  std::string out;
  out.reserve(cp852.size());
  for (const char c : cp852) {
    // Where char is signed, bytes from 0x80 up are negative and without the cast would pass the
    // test below as ASCII.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += cp852::utf8_encode(cp852::to_unicode(b));
    }
  }
  return out;
}

std::string cp852_to_display(std::string_view cp852) {
  std::string out = cp852_to_utf8(cp852);
  for (char& c : out) {
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so none is split here; tab and
    // newline become "?" too.
    if (is_control(static_cast<unsigned char>(c))) c = '?';
  }
  return out;
}

}  // namespace quizkit
