// Test files between UTF-8 and CP852.
#include "quizkit/convert.h"

#include <cstdio>

#include "pcterm/cp852_translate.h"
#include "quizkit/text.h"

namespace quizkit {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// count grows even when the problem is not stored, so that add_unlisted can tell how many were
// left out.
void add(Converted& result, int line, std::string message, std::size_t& count) {
  if (count++ < convert_problems_listed) result.problems.push_back({line, std::move(message)});
}

// With 130 problems, 100 are listed and one more entry says 30, on the line of the last one
// listed. A count above the limit also means that the list is not empty, as back() requires.
void add_unlisted(Converted& result, std::size_t count) {
  if (count > convert_problems_listed) {
    result.problems.push_back(
        {result.problems.back().line, "a ďalšie: " + std::to_string(count - convert_problems_listed)});
  }
}

std::string code_point_text(char32_t cp) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
  return text;
}

}  // namespace

Converted to_cp852(std::string_view utf8) {
  Converted result;
  if (utf8.substr(0, byte_order_mark.size()) == byte_order_mark) utf8.remove_prefix(byte_order_mark.size());
  result.bytes.reserve(utf8.size());
  std::size_t count = 0;
  int line = 1;
  unsigned char last = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[at]);
    if (b < 0x80) {
      // CR, LF and CR LF each end one line: in a pair the CR counts and the LF after it does not.
      if (b == '\n' ? last != '\r' : b == '\r') ++line;
      last = b;
      result.bytes += utf8[at++];
      continue;
    }
    last = b;
    const std::optional<Utf8Char> c = decode_utf8(utf8, at);
    if (!c) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", b);
      add(result, line, std::string("bajt ") + hex + " nie je UTF-8 (nie je súbor už v CP852?)", count);
      // Goes on by a single byte, so decoding picks up again at the next good character and each
      // bad byte is a problem of its own.
      ++at;
      continue;
    }
    const std::optional<unsigned char> byte = cp852::from_unicode(c->code_point);
    // ASCII was copied above, so a character mapped below 0x80 would turn into a plain or control
    // byte here. It is reported as lacking instead.
    if (byte && *byte >= 0x80) {
      result.bytes += static_cast<char>(*byte);
    } else {
      add(result, line,
          "znak „" + std::string(utf8.substr(at, c->length)) + "“ (" + code_point_text(c->code_point) +
              ") v CP852 nie je",
          count);
    }
    at += c->length;
  }
  add_unlisted(result, count);
  return result;
}

Converted to_utf8(std::string_view cp852) {
  Converted result;
  Utf8Evidence evidence;
  evidence.feed(cp852);
  if (evidence.is_utf8()) {
    // The bytes stay empty on refusal; the one problem carries the line where the evidence gives
    // its first_line.
    result.problems.push_back({evidence.first_line(), "súbor už je v UTF-8"});
    return result;
  }
  result.bytes = cp852_to_utf8(cp852);
  return result;
}

}  // namespace quizkit
