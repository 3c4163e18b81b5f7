// pcterm's translation of what the user types, in the terminal's character
// set, to CP852, fed in pieces as reads would bring it; and typed text
// that the output translation produced comes back as the bytes it came from.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz/chunks.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/terminal_charsets.h"
#include "pcterm/cp852_translate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const cp852::Charset& terminal = fuzz::terminal_charset(input);
  const fuzz::Chunked in = fuzz::chunked(input);

  const std::string out = fuzz::translate_split<cp852::InputTranslator>(in, terminal);
  if (terminal.passes_unchanged()) {
    fuzz::require(out == in.whole, "CP852 passes unchanged");
    return 0;
  }
  fuzz::require(out.size() <= in.whole.size(), "never more bytes than came in");
  fuzz::require(fuzz::ascii_of(out) == fuzz::ascii_of(in.whole), "ASCII passes unchanged and in order");

  // The same bytes as CP852 letters (controls, Esc and the glyphs left out),
  // shown on the terminal and typed back there; a letter the terminal shows
  // by a stand-in types back as the stand-in.
  std::string letters;
  std::string expected;
  for (const char ch : in.whole) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F) continue;
    letters += ch;
    const bool stand_in = b >= 0x80 && static_cast<unsigned char>(terminal.shown(b)[0]) < 0x80;
    expected += stand_in ? terminal.shown(b)[0] : ch;
  }
  cp852::OutputTranslator shown(terminal);
  cp852::InputTranslator typed(terminal);
  fuzz::require(typed.translate(shown.translate(letters)) == expected,
                "every CP852 letter types back as itself");
  return 0;
}
