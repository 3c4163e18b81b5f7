// pcterm's translation of what the user types from UTF-8 to CP852, fed in
// pieces as reads would bring it; and typed text that the output
// translation produced comes back as the bytes it came from.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz/chunks.h"
#include "fuzz/fuzz_support.h"
#include "pcterm/cp852_translate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const fuzz::Chunked in = fuzz::chunked(input);

  const std::string out = fuzz::translate_split<cp852::InputTranslator>(in);
  fuzz::require(out.size() <= in.whole.size(), "never more bytes than came in");
  fuzz::require(fuzz::ascii_of(out) == fuzz::ascii_of(in.whole), "ASCII passes unchanged and in order");

  // The same bytes as CP852 letters (controls, Esc and the glyphs left out),
  // shown on a UTF-8 terminal and typed back there.
  std::string letters;
  for (const char ch : in.whole) {
    if (static_cast<unsigned char>(ch) >= 0x20 && ch != '\x7f') letters += ch;
  }
  cp852::OutputTranslator shown;
  cp852::InputTranslator typed;
  fuzz::require(typed.translate(shown.translate(letters)) == letters,
                "every CP852 letter types back as itself");
  return 0;
}
