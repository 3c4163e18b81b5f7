// quizkit's conversion of a test file between CP852 and UTF-8, and its
// character sets: the input is a file in either set.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "quizkit/convert.h"
#include "quizkit/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // CP852 to UTF-8 and back is the same file.
  const quizkit::Converted utf8 = quizkit::to_utf8(bytes);
  if (utf8.problems.empty()) {
    const quizkit::Converted back = quizkit::to_cp852(utf8.bytes);
    fuzz::require(back.problems.empty(), "CP852 made UTF-8 converts back");
    fuzz::require(back.bytes == bytes || bytes.substr(0, 3) == "\xEF\xBB\xBF", "the same bytes come back");
  }
  // UTF-8 to CP852, when it works, gives one byte per character.
  const quizkit::Converted cp852 = quizkit::to_cp852(bytes);
  fuzz::require(cp852.problems.size() <= quizkit::convert_problems_listed + 1,
                "problems are listed up to a limit");
  if (cp852.problems.empty())
    fuzz::require(cp852.bytes.size() <= bytes.size(), "never longer than the UTF-8");

  // What a terminal gets is never a control byte, and ASCII when it asks so.
  const std::string shown = quizkit::cp852_to_display(bytes);
  for (const char c : shown)
    fuzz::require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "no control bytes");
  for (const char c : quizkit::OutputCharset("ANSI_X3.4-1968").text(shown)) {
    fuzz::require(static_cast<unsigned char>(c) < 0x80, "ASCII for an ASCII terminal");
  }
  quizkit::Utf8Evidence evidence;
  evidence.feed(bytes.substr(0, size / 2));
  evidence.feed(bytes.substr(size / 2));
  if (evidence.is_utf8()) {
    for (std::size_t at = 0; at < size;) {
      const auto c = quizkit::decode_utf8(bytes, at);
      fuzz::require(c.has_value(), "UTF-8 throughout, as the evidence said");
      at += c->length;
    }
  }
  return 0;
}
