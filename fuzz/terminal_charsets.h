// The terminal character sets pcterm's translations are fuzzed with, one
// chosen by the fuzzer for each input.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <array>

#include "pcterm/charset.h"

namespace fuzz {

// UTF-8; single-byte sets without and with letters at 0x80-0x9F (CP1250,
// KOI8-R's box drawing); ASCII; and the PC's own, which passes unchanged.
inline const cp852::Charset& terminal_charset(FuzzedDataProvider& input) {
  static const std::array<cp852::Charset, 7> sets = {
      cp852::Charset::utf8(),
      cp852::Charset::named("ISO-8859-2"),
      cp852::Charset::named("ISO-8859-1"),
      cp852::Charset::named("CP1250"),
      cp852::Charset::named("KOI8-R"),
      cp852::Charset::ascii(),
      cp852::Charset::cp852(),
  };
  return sets[input.ConsumeIntegralInRange<std::size_t>(0, sets.size() - 1)];
}

// Whether a byte is a C1 control to a terminal of a single-byte set.
inline bool c1_control(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x80 && b <= 0x9F;
}

}  // namespace fuzz
