// pcterm's translation of a program's output from CP852 to UTF-8, fed in
// pieces as reads would bring it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz/chunks.h"
#include "fuzz/fuzz_support.h"
#include "pcterm/cp852_translate.h"

namespace {

// The PC glyph bytes, which the translation may turn into characters.
bool glyph(char ch) { return ch == '\x02' || ch == '\x7f'; }

std::string without_glyphs(std::string text) {
  std::erase_if(text, glyph);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const fuzz::Chunked in = fuzz::chunked(input);

  const std::string out = fuzz::translate_split<cp852::OutputTranslator>(in);
  fuzz::require(out.size() <= 3 * in.whole.size(), "at most three bytes for one");
  fuzz::require(without_glyphs(fuzz::ascii_of(out)) == without_glyphs(fuzz::ascii_of(in.whole)),
                "ASCII passes unchanged and in order, and none is made up");
  if (in.whole.find('\x1b') == std::string::npos) {
    // Plain text: each byte its own character.
    std::string text;
    for (const char ch : in.whole) {
      const auto b = static_cast<unsigned char>(ch);
      text += b >= 0x80 || glyph(ch) ? cp852::utf8_encode(cp852::to_unicode(b)) : std::string(1, ch);
    }
    fuzz::require(out == text, "text is translated byte by byte");
  }
  return 0;
}
