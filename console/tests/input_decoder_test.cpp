// The key decoder fed bytes and time: keys, sequences, Esc timing, mouse.
#include "console/input_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using con::InputDecoder;
using con::MouseReport;

// Feeds all bytes at one moment, then lets enough time pass to settle.
std::vector<int> keys_of(const std::string& bytes, bool settle = true) {
  InputDecoder d;
  for (char c : bytes) d.feed(static_cast<std::uint8_t>(c), 1000);
  // A lone Esc is held back until time has passed. A full second is beyond each wait the tests
  // below measure, so whatever is still open is decided here.
  if (settle) d.tick(2000);
  std::vector<int> out;
  while (d.has_key()) out.push_back(d.take_key());
  return out;
}

struct KeyCase {
  const char* name;
  std::string bytes;
  // An extended key takes two entries, 0 and then its scan code, so Up is {0, 72}. An empty list
  // means the bytes must give no key at all.
  std::vector<int> keys;
};

TEST(InputDecoder, KeySequencesBecomePcKeyCodes) {
  // Modifiers are read but not passed on: Ctrl+Right gives the same codes as Right. A dropped
  // sequence must go with its last byte, so most of those cases end in a q that has to arrive
  // alone; were the overlong one given up halfway, its remaining digits and the A would come out
  // as keys.
  const KeyCase cases[] = {
      {"plain letters", "aZ1", {'a', 'Z', '1'}},
      {"Enter", "\r", {13}},
      {"DEL is Backspace", "\x7f", {8}},
      {"Ctrl+H is Backspace", "\x08", {8}},
      {"high bytes pass", "\x9f\xe9", {0x9f, 0xe9}},
      {"Up CSI", "\x1b[A", {0, 72}},
      {"Down SS3", "\x1bOB", {0, 80}},
      {"Right with Ctrl", "\x1b[1;5C", {0, 77}},
      {"Left with Shift SS3", "\x1bO2D", {0, 75}},
      {"Home", "\x1b[H", {0, 71}},
      {"End", "\x1b[F", {0, 79}},
      {"Home tilde", "\x1b[1~", {0, 71}},
      {"Insert", "\x1b[2~", {0, 82}},
      {"Delete", "\x1b[3~", {0, 83}},
      {"Delete with Ctrl", "\x1b[3;5~", {0, 83}},
      {"End tilde", "\x1b[4~", {0, 79}},
      {"PgUp", "\x1b[5~", {0, 73}},
      {"PgDn", "\x1b[6~", {0, 81}},
      {"F1 SS3", "\x1bOP", {0, 59}},
      {"F4 with Shift", "\x1b[1;2S", {0, 62}},
      {"F5", "\x1b[15~", {0, 63}},
      {"F6", "\x1b[17~", {0, 64}},
      {"F10", "\x1b[21~", {0, 68}},
      {"F11", "\x1b[23~", {0, 133}},
      {"F12", "\x1b[24~", {0, 134}},
      {"Linux console F2", "\x1b[[B", {0, 60}},
      {"lone Esc", "\x1b", {27}},
      {"Esc twice", "\x1b\x1b", {27, 27}},
      {"Alt+x dropped", "\x1bx", {}},
      {"Alt+x then a key", "\x1bxq", {'q'}},
      {"unknown CSI dropped", "\x1b[?1;2cq", {'q'}},
      {"unknown tilde dropped", "\x1b[99~q", {'q'}},
      {"focus report dropped", "\x1b[Iq", {'q'}},
      {"bracketed paste marks dropped", "\x1b[200~a\x1b[201~", {'a'}},
      {"mouse report is no key", "\x1b[<0;10;5Mq", {'q'}},
      {"X10 mouse report is no key", "\x1b[M !!q", {'q'}},
      {"raw NUL dropped", std::string("a\0b", 3), {'a', 'b'}},
      {"control byte breaks a sequence off", "\x1b[1;\r", {13}},
      {"overlong sequence dropped whole", "\x1b[" + std::string(100, '1') + "Aq", {'q'}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keys_of(c.bytes), c.keys) << c.name;
  }
}

TEST(InputDecoder, ByteByByteGivesTheSameKeys) {
  for (const std::string bytes : {"\x1b[15~", "\x1b[1;5A", "\x1bOQ", "\x1b[<2;3;4M"}) {
    InputDecoder whole, split;
    // Both decoders must keep mouse reports, otherwise the fourth sequence would leave nothing to
    // compare.
    whole.keep_mouse_reports(true);
    split.keep_mouse_reports(true);
    for (char c : bytes) whole.feed(static_cast<std::uint8_t>(c), 100);
    std::int64_t t = 100;
    // 5 ms is within the 10 ms a lone Esc is given, so the gaps must not break a sequence apart.
    for (char c : bytes) split.feed(static_cast<std::uint8_t>(c), t += 5);  // 5 ms apart
    EXPECT_EQ(whole.has_key(), split.has_key()) << bytes.substr(1);
    while (whole.has_key() && split.has_key()) EXPECT_EQ(whole.take_key(), split.take_key());
    EXPECT_EQ(whole.mouse_queued(), split.mouse_queued());
  }
}

TEST(InputDecoder, LoneEscapeWaitsTenMilliseconds) {
  InputDecoder d;
  d.feed(27, 1000);
  EXPECT_FALSE(d.has_key());
  // The byte may come up to and including 10 ms after the Esc, so 1011 is the first moment at
  // which it is settled.
  EXPECT_EQ(d.ms_until_settled(1000), 11);
  d.tick(1010);
  EXPECT_FALSE(d.has_key()) << "a byte 10 ms later still belongs to the Esc";
  d.tick(1011);
  ASSERT_TRUE(d.has_key());
  EXPECT_EQ(d.take_key(), 27);
  // -1 means that nothing is held back, so there is no moment to wait for.
  EXPECT_EQ(d.ms_until_settled(1011), -1);
}

TEST(InputDecoder, EscapeHardOnOtherInputWaitsLongerForItsSequence) {
  InputDecoder d;
  d.keep_mouse_reports(true);
  // The second Esc comes at the same moment as the end of a report, as when a burst of reports is
  // cut between two reads. It is therefore held longer than the usual 10 ms.
  for (char c : std::string("\x1b[<0;5;3M\x1b")) d.feed(static_cast<std::uint8_t>(c), 1000);
  d.tick(1050);
  EXPECT_FALSE(d.has_key()) << "a burst split after its Esc is not an Esc key";
  for (char c : std::string("[<0;5;3m")) d.feed(static_cast<std::uint8_t>(c), 1060);
  EXPECT_FALSE(d.has_key());
  // The press from the first burst and the release whose Esc had been waiting 60 ms.
  EXPECT_EQ(d.mouse_queued(), 2u);

  d.feed('x', 2000);
  d.feed(27, 2005);  // pressed 5 ms after another key
  // 95 ms after the Esc it is still held, so x is the one key to take. At 2106, after 101 ms, it
  // is given up as a key.
  d.tick(2100);
  EXPECT_EQ(d.take_key(), 'x');
  EXPECT_FALSE(d.has_key());
  d.tick(2106);
  ASSERT_TRUE(d.has_key()) << "it is a key all the same once the sequence time is over";
  EXPECT_EQ(d.take_key(), 27);
}

TEST(InputDecoder, EscapeFollowedLateIsAKeyOfItsOwn) {
  InputDecoder d;
  d.feed(27, 1000);
  // 50 ms after the Esc, the arrival of this byte settles it without a tick. The [ and the A are
  // then plain keys, where in time they would have made Up, {0, 72}.
  d.feed('[', 1050);
  d.feed('A', 1050);
  std::vector<int> keys;
  while (d.has_key()) keys.push_back(d.take_key());
  EXPECT_EQ(keys, (std::vector<int>{27, '[', 'A'}));
}

TEST(InputDecoder, BytesWaitingWhileTheProgramWasBusyFinishTheirSequence) {
  InputDecoder d;
  d.keep_mouse_reports(true);
  for (char c : std::string("\x1b[<0;5")) d.feed(static_cast<std::uint8_t>(c), 1000);
  // These bytes are passed without a time: they had been waiting to be read, so the delay is the
  // program's and must not break the sequence off.
  for (char c : std::string(";3M")) d.feed_queued(static_cast<std::uint8_t>(c));  // read much later
  d.tick(5000);
  EXPECT_FALSE(d.has_key());
  ASSERT_TRUE(d.has_mouse());
  EXPECT_EQ(d.take_mouse(), (MouseReport{0, 5, 3, false}));

  d.feed(27, 6000);
  // The same holds right after the Esc, where a late byte given to feed() would have made it a key
  // of its own. Here the three bytes make Down.
  d.feed_queued('[');
  d.feed_queued('B');
  d.tick(9000);
  std::vector<int> keys;
  while (d.has_key()) keys.push_back(d.take_key());
  EXPECT_EQ(keys, (std::vector<int>{0, 80}));
}

TEST(InputDecoder, AtTheEndOfTheInputALoneEscIsAKeyAndASequenceIsDropped) {
  const struct {
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {"\x1b", {27}},   {"a\x1b", {'a', 27}}, {"\x1b\x1b", {27, 27}}, {"\x1b[", {}},
      {"\x1b[1;5", {}}, {"\x1bO", {}},        {"q", {'q'}},
  };
  for (const auto& c : cases) {
    InputDecoder d;
    for (char b : c.bytes) d.feed(static_cast<std::uint8_t>(b), 1000);
    // No tick comes before this: the end alone must settle what is open. An Esc with nothing after
    // it becomes a key, while one that had begun a sequence is dropped with it.
    d.end_of_input();
    std::vector<int> keys;
    while (d.has_key()) keys.push_back(d.take_key());
    EXPECT_EQ(keys, c.keys) << c.bytes.substr(1);
    EXPECT_FALSE(d.in_sequence());
  }
}

TEST(InputDecoder, StalledSequenceIsDropped) {
  InputDecoder d;
  d.feed(27, 1000);
  d.feed('[', 1001);
  d.feed('1', 1001);
  d.tick(1050);
  EXPECT_FALSE(d.has_key());
  // Almost 200 ms after the last byte the sequence is given up. Unlike a lone Esc it leaves no key
  // 27 behind.
  d.tick(1200);
  EXPECT_FALSE(d.has_key());
  // Had the sequence still been open, this A would have completed it as the Up key; it must come
  // out as the plain letter.
  d.feed('A', 1201);  // no longer part of anything
  ASSERT_TRUE(d.has_key());
  EXPECT_EQ(d.take_key(), 'A');
}

TEST(InputDecoder, MouseReportsAreQueuedInOrderOnlyWhenWanted) {
  InputDecoder d;
  // The last report is in the older form, three bytes each raised by 32: # is 3, a release that
  // names no button, and ! is 1. It is expected as button 0 released at column 1, row 1.
  const std::string bytes = "\x1b[<0;10;5M\x1b[<32;11;5M\x1b[<0;11;5m\x1b[<2;300;200M\x1b[M#!!";
  for (char c : bytes) d.feed(static_cast<std::uint8_t>(c), 1);
  EXPECT_FALSE(d.has_mouse());

  d.keep_mouse_reports(true);
  // The same bytes go in a second time. Five reports and not ten must come out, so those of the
  // first round were dropped and not saved up.
  for (char c : bytes) d.feed(static_cast<std::uint8_t>(c), 1);
  const std::vector<MouseReport> expected = {
      {0, 10, 5, false}, {32, 11, 5, false}, {0, 11, 5, true}, {2, 300, 200, false}, {0, 1, 1, true}};
  std::vector<MouseReport> got;
  while (d.has_mouse()) got.push_back(d.take_mouse());
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(d.has_key());
}

TEST(InputDecoder, MalformedMouseReportsAreDropped) {
  InputDecoder d;
  d.keep_mouse_reports(true);
  // In turn: the row is missing, the column is 0 although columns start at 1, a colon stands
  // inside a number, and there is one number too many. One decoder takes all four, so anything
  // left over from one would disturb the next.
  for (const std::string bytes : {"\x1b[<0;10M", "\x1b[<0;0;5M", "\x1b[<1:2;1;1M", "\x1b[<0;1;1;1M"}) {
    for (char c : bytes) d.feed(static_cast<std::uint8_t>(c), 1);
  }
  EXPECT_FALSE(d.has_mouse());
  EXPECT_FALSE(d.has_key());
}

}  // namespace
