#include "testing/cp852.h"

#include <array>

namespace pty_test {
namespace {

// Upper half of code page 852 (Latin-2 PC), bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> kUpperHalf = {
    // 0x80
    u'\u00C7',
    u'\u00FC',
    u'\u00E9',
    u'\u00E2',
    u'\u00E4',
    u'\u016F',
    u'\u0107',
    u'\u00E7',
    u'\u0142',
    u'\u00EB',
    u'\u0150',
    u'\u0151',
    u'\u00EE',
    u'\u0179',
    u'\u00C4',
    u'\u0106',
    // 0x90
    u'\u00C9',
    u'\u0139',
    u'\u013A',
    u'\u00F4',
    u'\u00F6',
    u'\u013D',
    u'\u013E',
    u'\u015A',
    u'\u015B',
    u'\u00D6',
    u'\u00DC',
    u'\u0164',
    u'\u0165',
    u'\u0141',
    u'\u00D7',
    u'\u010D',
    // 0xA0
    u'\u00E1',
    u'\u00ED',
    u'\u00F3',
    u'\u00FA',
    u'\u0104',
    u'\u0105',
    u'\u017D',
    u'\u017E',
    u'\u0118',
    u'\u0119',
    u'\u00AC',
    u'\u017A',
    u'\u010C',
    u'\u015F',
    u'\u00AB',
    u'\u00BB',
    // 0xB0
    u'\u2591',
    u'\u2592',
    u'\u2593',
    u'\u2502',
    u'\u2524',
    u'\u00C1',
    u'\u00C2',
    u'\u011A',
    u'\u015E',
    u'\u2563',
    u'\u2551',
    u'\u2557',
    u'\u255D',
    u'\u017B',
    u'\u017C',
    u'\u2510',
    // 0xC0
    u'\u2514',
    u'\u2534',
    u'\u252C',
    u'\u251C',
    u'\u2500',
    u'\u253C',
    u'\u0102',
    u'\u0103',
    u'\u255A',
    u'\u2554',
    u'\u2569',
    u'\u2566',
    u'\u2560',
    u'\u2550',
    u'\u256C',
    u'\u00A4',
    // 0xD0
    u'\u0111',
    u'\u0110',
    u'\u010E',
    u'\u00CB',
    u'\u010F',
    u'\u0147',
    u'\u00CD',
    u'\u00CE',
    u'\u011B',
    u'\u2518',
    u'\u250C',
    u'\u2588',
    u'\u2584',
    u'\u0162',
    u'\u016E',
    u'\u2580',
    // 0xE0
    u'\u00D3',
    u'\u00DF',
    u'\u00D4',
    u'\u0143',
    u'\u0144',
    u'\u0148',
    u'\u0160',
    u'\u0161',
    u'\u0154',
    u'\u00DA',
    u'\u0155',
    u'\u0170',
    u'\u00FD',
    u'\u00DD',
    u'\u0163',
    u'\u00B4',
    // 0xF0
    u'\u00AD',
    u'\u02DD',
    u'\u02DB',
    u'\u02C7',
    u'\u02D8',
    u'\u00A7',
    u'\u00F7',
    u'\u00B8',
    u'\u00B0',
    u'\u00A8',
    u'\u02D9',
    u'\u0171',
    u'\u0158',
    u'\u0159',
    u'\u25A0',
    u'\u00A0',
};

}  // namespace

char32_t cp852_to_unicode(unsigned char byte) {
  if (byte >= 0x80) return kUpperHalf[byte - 0x80u];
  if (byte == 0x02) return U'\u263B';
  if (byte == 0x7F) return U'\u2302';
  return byte;
}

std::string cp852_to_utf8(std::string_view cp852) {
  std::string out;
  out.reserve(cp852.size());
  for (char c : cp852) out += utf8_encode(cp852_to_unicode(static_cast<unsigned char>(c)));
  return out;
}

std::string utf8_encode(char32_t cp) {
  std::string out;
  auto byte = [&out](char32_t v) { out += static_cast<char>(static_cast<unsigned char>(v)); };
  if (cp < 0x80) {
    byte(cp);
  } else if (cp < 0x800) {
    byte(0xC0 | (cp >> 6));
    byte(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    byte(0xE0 | (cp >> 12));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  } else {
    byte(0xF0 | (cp >> 18));
    byte(0x80 | ((cp >> 12) & 0x3F));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace pty_test
