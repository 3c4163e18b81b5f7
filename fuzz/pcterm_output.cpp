// pcterm's translation of a program's output from CP852 to the terminal's
// character set, fed in pieces as reads would bring it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/chunks.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/terminal_charsets.h"
#include "pcterm/cp852_translate.h"

namespace {

// The PC glyph bytes, which the translation may turn into characters.
bool glyph(char ch) { return ch == '\x02' || ch == '\x7f'; }

std::string without_glyphs(std::string text) {
  std::erase_if(text, glyph);
  return text;
}

// Whether the text is UTF-8 with no C1 control (U+0080-U+009F) in it.
bool utf8_without_c1(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t length = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    if (b == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const cp852::Charset& terminal = fuzz::terminal_charset(input);
  const fuzz::Chunked in = fuzz::chunked(input);

  const std::string out = fuzz::translate_split<cp852::OutputTranslator>(in, terminal);
  if (terminal.passes_unchanged()) {
    fuzz::require(out == in.whole, "CP852 passes unchanged");
    return 0;
  }
  fuzz::require(out.size() <= 3 * in.whole.size(), "at most three bytes for one");
  if (terminal.is_utf8()) {
    fuzz::require(utf8_without_c1(out), "UTF-8 without C1 controls");
    fuzz::require(without_glyphs(fuzz::ascii_of(out)) == without_glyphs(fuzz::ascii_of(in.whole)),
                  "ASCII passes unchanged and in order, and none is made up");
  } else {
    fuzz::require(std::none_of(out.begin(), out.end(), fuzz::c1_control), "no byte 0x80-0x9F");
    // One byte for one: a character or its stand-in; ASCII in its place.
    fuzz::require(out.size() == in.whole.size(), "one byte for each byte");
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto b = static_cast<unsigned char>(in.whole[i]);
      fuzz::require(b >= 0x80 || glyph(in.whole[i]) || out[i] == in.whole[i], "ASCII passes in its place");
    }
  }
  if (in.whole.find('\x1b') == std::string::npos) {
    // Plain text: each byte its own character.
    std::string text;
    for (const char ch : in.whole) {
      const auto b = static_cast<unsigned char>(ch);
      text += b >= 0x80 || glyph(ch) ? std::string(terminal.shown(b)) : std::string(1, ch);
    }
    fuzz::require(out == text, "text is translated byte by byte");
  }
  return 0;
}
