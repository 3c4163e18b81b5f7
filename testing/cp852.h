// CP852 -> Unicode for reading the programs' screen output in tests.
#pragma once

#include <string>
#include <string_view>

namespace pty_test {

// Unicode code point shown for one CP852 byte. 0x02 and 0x7F map to their
// PC glyphs (U+263B, U+2302); other bytes below 0x80 are returned as is.
char32_t cp852_to_unicode(unsigned char byte);

// Byte-by-byte translation of CP852 text to UTF-8 (same mapping as above).
std::string cp852_to_utf8(std::string_view cp852);

// UTF-8 encoding of one code point.
std::string utf8_encode(char32_t code_point);

}  // namespace pty_test
