// Terminal input bytes to PC key codes and mouse reports.
#include "console/input_decoder.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace con {

namespace {

constexpr std::size_t max_sequence = 32;  // longer ones are junk: dropped
constexpr std::size_t max_mouse_queue = 1u << 20;

// Parameters of a CSI sequence as numbers; a missing one reads as 0.
// nullopt when the parameter bytes hold anything but digits and ';'.
std::optional<std::vector<int>> numbers_of(std::string_view params) {
  std::vector<int> out(1, 0);
  for (char ch : params) {
    if (ch == ';') {
      out.push_back(0);
    } else if (ch >= '0' && ch <= '9') {
      out.back() = std::min(out.back() * 10 + (ch - '0'), 100000);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Final byte of an arrow, Home, End or F1-F4 key, shared by CSI and SS3.
std::optional<std::uint8_t> scan_for_letter(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return scan::up;
    case 'B': return scan::down;
    case 'C': return scan::right;
    case 'D': return scan::left;
    case 'H': return scan::home;
    case 'F': return scan::end;
    case 'P': return scan::f1;
    case 'Q': return static_cast<std::uint8_t>(scan::f1 + 1);
    case 'R': return static_cast<std::uint8_t>(scan::f1 + 2);
    case 'S': return static_cast<std::uint8_t>(scan::f1 + 3);
    default: return std::nullopt;
  }
}

// ESC [ n ~ keys, by n.
std::optional<std::uint8_t> scan_for_tilde(int n) {
  switch (n) {
    case 1:
    case 7: return scan::home;
    case 2: return scan::insert;
    case 3: return scan::del;
    case 4:
    case 8: return scan::end;
    case 5: return scan::page_up;
    case 6: return scan::page_down;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return static_cast<std::uint8_t>(scan::f1 + (n - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<std::uint8_t>(scan::f1 + 5 + (n - 17));
    case 23: return scan::f11;
    case 24: return scan::f12;
    default: return std::nullopt;
  }
}

bool is_parameter(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }
bool is_final(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

void InputDecoder::feed(std::uint8_t byte, std::int64_t now_ms) {
  tick(now_ms);
  now_ms_ = now_ms;
  take(byte);
  last_byte_ms_ = now_ms;
}

void InputDecoder::feed_queued(std::uint8_t byte) {
  take(byte);
  last_byte_ms_ = now_ms_;
}

void InputDecoder::open_escape() {
  state_ = State::escape;
  started_ms_ = now_ms_;
  // An Esc that comes hard on other input is most likely a sequence split
  // between two reads (a burst of mouse reports, say): its rest gets the
  // time of a stalled sequence. A key pressed on its own keeps the 10 ms.
  escape_in_burst_ = now_ms_ - last_byte_ms_ <= lone_escape_ms;
}

void InputDecoder::take(std::uint8_t byte) {
  switch (state_) {
    case State::ground: ground(byte); return;
    case State::escape:
      if (byte == '[') {
        state_ = State::csi;
      } else if (byte == 'O') {
        state_ = State::ss3;
      } else if (byte == key::esc) {
        // Esc pressed twice: the first one is a key of its own.
        keys_.push_back(key::esc);
        open_escape();
      } else {
        reset();  // Alt with a key: nothing the programs know
      }
      return;
    case State::csi:
    case State::ss3:
      if (is_parameter(byte)) {
        if (sequence_.size() < max_sequence) {
          sequence_ += static_cast<char>(byte);
        } else {
          overlong_ = true;
        }
        return;
      }
      if (is_final(byte)) {
        const bool csi = state_ == State::csi;
        if (overlong_) {
          reset();
        } else if (csi) {
          finish_csi(byte);
        } else {
          finish_ss3(byte);
        }
        overlong_ = false;
        return;
      }
      // A control byte breaks the sequence off; the byte itself still counts.
      reset();
      overlong_ = false;
      ground(byte);
      return;
    case State::linux_function:
      // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
      if (byte >= 'A' && byte <= 'E') extended(static_cast<std::uint8_t>(scan::f1 + (byte - 'A')));
      reset();
      return;
    case State::x10_mouse:
      sequence_ += static_cast<char>(byte);
      if (sequence_.size() == 3) {
        const int b = static_cast<std::uint8_t>(sequence_[0]) - 32;
        MouseReport r;
        r.code = b & ~3;
        r.release = (b & 3) == 3;
        r.code |= r.release ? 0 : (b & 3);
        r.column = static_cast<std::uint8_t>(sequence_[1]) - 32;
        r.row = static_cast<std::uint8_t>(sequence_[2]) - 32;
        reset();
        if (r.column >= 1 && r.row >= 1) mouse(r);
      }
      return;
  }
}

void InputDecoder::ground(std::uint8_t byte) {
  if (byte == key::esc) {
    open_escape();
    sequence_.clear();
    return;
  }
  if (byte == 0) return;  // a raw NUL would pose as the start of an extended key
  // Most terminals send DEL for the Backspace key; the PC key code is 8.
  keys_.push_back(byte == 0x7F ? key::backspace : byte);
}

void InputDecoder::finish_csi(std::uint8_t final_byte) {
  const std::string params = sequence_;
  reset();
  if (!params.empty() && params[0] == '<' && (final_byte == 'M' || final_byte == 'm')) {
    const auto n = numbers_of(std::string_view(params).substr(1));
    if (n && n->size() == 3 && (*n)[1] >= 1 && (*n)[2] >= 1) {
      mouse({(*n)[0], (*n)[1], (*n)[2], final_byte == 'm'});
    }
    return;
  }
  if (params.empty() && final_byte == 'M') {
    state_ = State::x10_mouse;  // three raw bytes follow
    return;
  }
  if (params.empty() && final_byte == '[') {
    state_ = State::linux_function;
    return;
  }
  const auto n = numbers_of(params);
  if (!n) return;  // private or otherwise unknown: dropped
  if (final_byte == '~') {
    if (const auto s = scan_for_tilde((*n)[0])) extended(*s);
    return;
  }
  if (const auto s = scan_for_letter(final_byte)) extended(*s);
}

void InputDecoder::finish_ss3(std::uint8_t final_byte) {
  const bool plain = numbers_of(sequence_).has_value();
  reset();
  if (!plain) return;
  if (const auto s = scan_for_letter(final_byte)) extended(*s);
}

void InputDecoder::extended(std::uint8_t scan_code) {
  keys_.push_back(key::extended);
  keys_.push_back(scan_code);
}

void InputDecoder::mouse(const MouseReport& report) {
  if (keep_mouse_ && mouse_.size() < max_mouse_queue) mouse_.push_back(report);
}

void InputDecoder::tick(std::int64_t now_ms) {
  const std::int64_t wait = ms_until_settled(now_ms);
  if (wait != 0) return;
  if (state_ == State::escape) keys_.push_back(key::esc);
  reset();
  overlong_ = false;
}

void InputDecoder::end_of_input() {
  if (state_ == State::escape) keys_.push_back(key::esc);
  reset();
  overlong_ = false;
}

std::int64_t InputDecoder::ms_until_settled(std::int64_t now_ms) const {
  if (state_ == State::ground) return -1;
  const bool lone = state_ == State::escape && !escape_in_burst_;
  const std::int64_t limit = lone ? lone_escape_ms : stalled_sequence_ms;
  // "Within 10 ms" means a byte arriving 10 ms after the Esc still belongs to it.
  const std::int64_t left = started_ms_ + limit + 1 - now_ms;
  return std::max<std::int64_t>(left, 0);
}

std::uint8_t InputDecoder::take_key() {
  const std::uint8_t k = keys_.front();
  keys_.pop_front();
  return k;
}

MouseReport InputDecoder::take_mouse() {
  const MouseReport r = mouse_.front();
  mouse_.pop_front();
  return r;
}

}  // namespace con
