// A stream cut into pieces where the fuzzer says, for the translators that
// must give the same result however their input is split across reads.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace fuzz {

struct Chunked {
  std::string whole;
  std::vector<std::string_view> pieces;
};

// Up to eight cut positions from the end of the input, the stream from the rest.
inline Chunked chunked(FuzzedDataProvider& input) {
  Chunked c;
  std::vector<unsigned> cuts(input.ConsumeIntegralInRange<unsigned>(0, 8));
  for (unsigned& cut : cuts) cut = input.ConsumeIntegral<std::uint16_t>();
  c.whole = input.ConsumeRemainingBytesAsString();
  for (unsigned& cut : cuts) cut %= static_cast<unsigned>(c.whole.size() + 1);
  std::sort(cuts.begin(), cuts.end());
  cuts.push_back(static_cast<unsigned>(c.whole.size()));
  std::size_t from = 0;
  for (const unsigned cut : cuts) {
    c.pieces.push_back(std::string_view(c.whole).substr(from, cut - from));
    from = cut;
  }
  return c;
}

// A stream translator's output for the whole stream, checked to be the
// same when the pieces go in one after another.
template <typename Translator, typename... Setting>
std::string translate_split(const Chunked& in, const Setting&... setting) {
  Translator whole(setting...);
  std::string out = whole.translate(in.whole);
  Translator split(setting...);
  std::string pieces;
  for (const auto piece : in.pieces) pieces += split.translate(piece);
  require(pieces == out, "the same output however the input is split");
  return out;
}

// The bytes below 0x80 of a text, in order.
inline std::string ascii_of(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    if (static_cast<unsigned char>(ch) < 0x80) out += ch;
  }
  return out;
}

}  // namespace fuzz
