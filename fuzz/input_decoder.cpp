// The console's key and mouse-report decoder: bytes arrive with their own
// gaps in time, and the program takes keys and reports in between; the keys
// go on into the editor of a typed line.
#include "console/input_decoder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "console/line_editor.h"
#include "console/text.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  con::InputDecoder decoder;
  decoder.keep_mouse_reports(input.ConsumeBool());
  std::int64_t now = 1000;

  con::LineEditor line;
  auto type = [&line](std::uint8_t key) {
    if (line.feed(key) == con::LineEditor::Action::done) line = {};
    fuzz::require(line.text().size() <= con::short_string_max, "a typed line keeps 255 characters");
    for (const char c : line.text())
      fuzz::require(static_cast<std::uint8_t>(c) >= 32, "no control key in a line");
  };

  auto take_all = [&] {
    while (decoder.has_key()) {
      // An extended key comes whole: 0, then its scan code.
      const std::uint8_t key = decoder.take_key();
      type(key);
      if (key == 0) {
        fuzz::require(decoder.has_key(), "a 0 is followed by its scan code");
        const std::uint8_t scan = decoder.take_key();
        fuzz::require(scan != 0, "a scan code is never 0");
        type(scan);
      }
    }
    while (decoder.has_mouse()) {
      const con::MouseReport r = decoder.take_mouse();
      fuzz::require(r.column >= 1 && r.row >= 1, "mouse positions start at 1");
    }
  };

  while (input.remaining_bytes() > 0) {
    const std::uint8_t action = input.ConsumeIntegral<std::uint8_t>();
    if (action < 200) {
      decoder.feed(input.ConsumeIntegral<std::uint8_t>(), now);
    } else if (action < 240) {
      now += input.ConsumeIntegralInRange<int>(0, 150);
      decoder.tick(now);
    } else {
      take_all();
    }
    const std::int64_t wait = decoder.ms_until_settled(now);
    fuzz::require(wait >= -1 && wait <= con::InputDecoder::stalled_sequence_ms + 1,
                  "settling time is bounded");
  }
  // Once its time has passed, nothing is left pending; the end of the input
  // settles it the same way at once.
  con::InputDecoder ended = decoder;
  ended.end_of_input();
  fuzz::require(!ended.in_sequence(), "the end of the input settles everything");
  const std::int64_t wait = decoder.ms_until_settled(now);
  if (wait >= 0) decoder.tick(now + wait);
  fuzz::require(decoder.ms_until_settled(now + wait) == -1, "everything settles");
  con::InputDecoder timed = decoder;
  while (timed.has_key() && ended.has_key()) {
    fuzz::require(timed.take_key() == ended.take_key(), "the end settles as time does");
  }
  fuzz::require(!timed.has_key() && !ended.has_key(), "the end settles as time does");
  take_all();
  return 0;
}
