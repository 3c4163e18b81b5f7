// Turns the bytes a terminal sends into PC key codes and mouse reports.
//
// A pure state machine: it is fed bytes together with the time they arrived
// and is told when time passes, so it can be tested with tables and fuzzed.
// Known key sequences (CSI and SS3 forms, any modifiers) become extended keys:
// a 0 followed by the PC scan code. Every other escape sequence is dropped
// whole, so a program never sees an Esc followed by stray characters. A lone
// Esc is a key only once no further byte has followed it within 10 ms, or
// the input has ended; an Esc that came within 10 ms of other input waits
// as long as a stalled sequence, since it is most likely a sequence split
// between reads.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <string>

#include "console/keys.h"

namespace con {

// One SGR mouse report as the terminal sent it (ESC [ < b ; col ; row M|m).
struct MouseReport {
  int code = 0;          // button code: bits 0-1 button, +32 motion, +64 wheel, +128 buttons 8-11
  int column = 1;        // 1-based
  int row = 1;           // 1-based
  bool release = false;  // final byte 'm'
  bool operator==(const MouseReport&) const = default;
};

class InputDecoder {
 public:
  static constexpr std::int64_t lone_escape_ms = 10;
  // A sequence that has begun (ESC [ or ESC O) but stalls this long is dropped.
  static constexpr std::int64_t stalled_sequence_ms = 100;

  // Feeds one byte that arrived at now_ms (any monotonic millisecond clock).
  void feed(std::uint8_t byte, std::int64_t now_ms);
  // Feeds a byte that was already waiting to be read while a sequence was
  // open: it arrived in time for that sequence, however long the program
  // was busy before it looked.
  void feed_queued(std::uint8_t byte);
  // An Esc or a sequence has begun and is not complete yet.
  bool in_sequence() const { return state_ != State::ground; }
  // Time has passed without input: settles a lone Esc or a stalled sequence.
  void tick(std::int64_t now_ms);
  // The input has ended: an Esc waiting for its pause can have no byte
  // after it any more and is a key now; a sequence begun is dropped.
  void end_of_input();
  // Milliseconds from now_ms until tick() could settle something; -1 if
  // nothing is pending.
  std::int64_t ms_until_settled(std::int64_t now_ms) const;

  bool has_key() const { return !keys_.empty(); }
  std::uint8_t take_key();
  bool has_mouse() const { return !mouse_.empty(); }
  MouseReport take_mouse();
  // Mouse reports are kept only while wanted; otherwise they are dropped.
  void keep_mouse_reports(bool keep) { keep_mouse_ = keep; }
  std::size_t mouse_queued() const { return mouse_.size(); }

 private:
  enum class State { ground, escape, csi, ss3, linux_function, x10_mouse };

  void take(std::uint8_t byte);
  void open_escape();
  void ground(std::uint8_t byte);
  void finish_csi(std::uint8_t final_byte);
  void finish_ss3(std::uint8_t final_byte);
  void extended(std::uint8_t scan_code);
  void mouse(const MouseReport& report);
  void reset() {
    state_ = State::ground;
    sequence_.clear();
  }

  State state_ = State::ground;
  std::int64_t now_ms_ = 0;      // arrival of the byte being fed
  std::int64_t started_ms_ = 0;  // arrival of the ESC that opened a sequence
  std::int64_t last_byte_ms_ = std::numeric_limits<std::int64_t>::min() / 2;  // arrival of the byte before
  bool escape_in_burst_ = false;  // the open ESC came within 10 ms of other input
  std::string sequence_;          // parameter and intermediate bytes so far
  bool overlong_ = false;         // sequence_ stopped growing; drop at the end
  std::deque<std::uint8_t> keys_;
  std::deque<MouseReport> mouse_;
  bool keep_mouse_ = false;
};

}  // namespace con
