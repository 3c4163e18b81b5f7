// CP852 screens to the terminal's character set and what is typed there
// back to CP852, in pieces of any size.
#include "pcterm/cp852_translate.h"

#include <array>

namespace cp852 {
namespace {

// Upper half of code page 852 (Latin-2 PC), bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> kUpperHalf = {
    // 0x80
    u'\u00C7',
    u'\u00FC',
    u'\u00E9',
    u'\u00E2',
    u'\u00E4',
    u'\u016F',
    u'\u0107',
    u'\u00E7',
    u'\u0142',
    u'\u00EB',
    u'\u0150',
    u'\u0151',
    u'\u00EE',
    u'\u0179',
    u'\u00C4',
    u'\u0106',
    // 0x90
    u'\u00C9',
    u'\u0139',
    u'\u013A',
    u'\u00F4',
    u'\u00F6',
    u'\u013D',
    u'\u013E',
    u'\u015A',
    u'\u015B',
    u'\u00D6',
    u'\u00DC',
    u'\u0164',
    u'\u0165',
    u'\u0141',
    u'\u00D7',
    u'\u010D',
    // 0xA0
    u'\u00E1',
    u'\u00ED',
    u'\u00F3',
    u'\u00FA',
    u'\u0104',
    u'\u0105',
    u'\u017D',
    u'\u017E',
    u'\u0118',
    u'\u0119',
    u'\u00AC',
    u'\u017A',
    u'\u010C',
    u'\u015F',
    u'\u00AB',
    u'\u00BB',
    // 0xB0
    u'\u2591',
    u'\u2592',
    u'\u2593',
    u'\u2502',
    u'\u2524',
    u'\u00C1',
    u'\u00C2',
    u'\u011A',
    u'\u015E',
    u'\u2563',
    u'\u2551',
    u'\u2557',
    u'\u255D',
    u'\u017B',
    u'\u017C',
    u'\u2510',
    // 0xC0
    u'\u2514',
    u'\u2534',
    u'\u252C',
    u'\u251C',
    u'\u2500',
    u'\u253C',
    u'\u0102',
    u'\u0103',
    u'\u255A',
    u'\u2554',
    u'\u2569',
    u'\u2566',
    u'\u2560',
    u'\u2550',
    u'\u256C',
    u'\u00A4',
    // 0xD0
    u'\u0111',
    u'\u0110',
    u'\u010E',
    u'\u00CB',
    u'\u010F',
    u'\u0147',
    u'\u00CD',
    u'\u00CE',
    u'\u011B',
    u'\u2518',
    u'\u250C',
    u'\u2588',
    u'\u2584',
    u'\u0162',
    u'\u016E',
    u'\u2580',
    // 0xE0
    u'\u00D3',
    u'\u00DF',
    u'\u00D4',
    u'\u0143',
    u'\u0144',
    u'\u0148',
    u'\u0160',
    u'\u0161',
    u'\u0154',
    u'\u00DA',
    u'\u0155',
    u'\u0170',
    u'\u00FD',
    u'\u00DD',
    u'\u0163',
    u'\u00B4',
    // 0xF0
    u'\u00AD',
    u'\u02DD',
    u'\u02DB',
    u'\u02C7',
    u'\u02D8',
    u'\u00A7',
    u'\u00F7',
    u'\u00B8',
    u'\u00B0',
    u'\u00A8',
    u'\u02D9',
    u'\u0171',
    u'\u0158',
    u'\u0159',
    u'\u25A0',
    u'\u00A0',
};

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1A;

bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool is_intermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
// ESC ] (OSC), ESC P (DCS), ESC X (SOS), ESC ^ (PM), ESC _ (APC): strings
// that run to BEL or ESC \.
bool opens_string(unsigned char b) { return b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_'; }

}  // namespace

char32_t to_unicode(unsigned char byte) {
  if (byte >= 0x80) return kUpperHalf[byte - 0x80u];
  if (byte == 0x02) return U'\u263B';
  if (byte == 0x7F) return U'\u2302';
  return byte;
}

std::optional<unsigned char> from_unicode(char32_t code_point) {
  if (code_point < 0x80) return static_cast<unsigned char>(code_point);
  for (unsigned i = 0; i < kUpperHalf.size(); ++i) {
    if (kUpperHalf[i] == code_point) return static_cast<unsigned char>(0x80u + i);
  }
  return std::nullopt;
}

std::string utf8_encode(char32_t cp) {
  std::string out;
  auto byte = [&out](char32_t v) { out += static_cast<char>(static_cast<unsigned char>(v)); };
  if (cp < 0x80) {
    byte(cp);
  } else if (cp < 0x800) {
    byte(0xC0 | (cp >> 6));
    byte(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    byte(0xE0 | (cp >> 12));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  } else {
    byte(0xF0 | (cp >> 18));
    byte(0x80 | ((cp >> 12) & 0x3F));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  }
  return out;
}

std::string OutputTranslator::translate(std::string_view cp852) {
  if (terminal_.passes_unchanged()) return std::string(cp852);
  std::string out;
  out.reserve(cp852.size() * 2);
  for (char c : cp852) {
    const auto b = static_cast<unsigned char>(c);
    // A byte above 0x7F cannot belong to a sequence: it ends one that was
    // cut short and is shown as the character it is.
    if (b >= 0x80 && state_ != State::string && state_ != State::string_escape) {
      state_ = State::text;
    }
    switch (state_) {
      case State::text:
        if (b == kEsc) {
          state_ = State::escape;
          out += c;
        } else {
          out += terminal_.shown(b);
        }
        continue;
      case State::escape:
        if (b == '[') {
          state_ = State::csi;
        } else if (opens_string(b)) {
          state_ = State::string;
        } else if (is_intermediate(b)) {
          state_ = State::escape_intermediate;
        } else if (b >= 0x30 && b <= 0x7E) {
          state_ = State::text;
        }
        break;
      case State::escape_intermediate:
        if (b >= 0x30 && b <= 0x7E) state_ = State::text;
        break;
      case State::csi:
        if (is_final(b)) state_ = State::text;
        break;
      case State::string:
        if (b == kBel || b == kCan || b == kSub) state_ = State::text;
        if (b == kEsc) state_ = State::string_escape;
        break;
      case State::string_escape:
        state_ = b == kEsc ? State::string_escape : b == '\\' ? State::text : State::string;
        break;
    }
    // Inside a sequence an ESC starts a new one; CAN and SUB cancel it.
    if (state_ != State::string && state_ != State::string_escape) {
      if (b == kEsc) state_ = State::escape;
      if (b == kCan || b == kSub) state_ = State::text;
    }
    // Only a control string gets here with a byte above 0x7F: its text.
    if (b >= 0x80) {
      out += terminal_.shown(b);
    } else {
      out += c;
    }
  }
  return out;
}

void InputTranslator::text_byte(unsigned char b, std::string& out) {
  if (!terminal_.is_utf8()) {
    if (b < 0x80) {
      if (b == kEsc) state_ = State::escape;
      out += static_cast<char>(b);
    } else if (const auto byte = terminal_.typed(b)) {
      out += static_cast<char>(*byte);
    }
    return;
  }
  if (b >= 0x80 && b <= 0xBF) {
    if (pending_left_ == 0) return;  // a continuation byte without its start
    pending_ = (pending_ << 6) | (b & 0x3Fu);
    if (--pending_left_ > 0) return;
    // Overlong forms and surrogates are not characters.
    const char32_t least = pending_length_ == 2 ? 0x80 : pending_length_ == 3 ? 0x800 : 0x10000;
    if (pending_ < least || (pending_ >= 0xD800 && pending_ <= 0xDFFF)) return;
    if (const auto byte = from_unicode(pending_)) out += static_cast<char>(*byte);
    return;
  }
  pending_left_ = 0;  // any other byte ends a character cut short
  if (b < 0x80) {
    if (b == kEsc) state_ = State::escape;
    out += static_cast<char>(b);
  } else if (b >= 0xC2 && b <= 0xDF) {
    pending_ = b & 0x1Fu;
    pending_length_ = 2;
    pending_left_ = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    pending_ = b & 0x0Fu;
    pending_length_ = 3;
    pending_left_ = 2;
  } else if (b >= 0xF0 && b <= 0xF4) {
    pending_ = b & 0x07u;
    pending_length_ = 4;
    pending_left_ = 3;
  }
}

void InputTranslator::leave_sequence(unsigned char b, std::string& out) {
  state_ = State::text;
  text_byte(b, out);
}

std::string InputTranslator::translate(std::string_view typed) {
  if (terminal_.passes_unchanged()) return std::string(typed);
  std::string out;
  out.reserve(typed.size());
  for (char c : typed) {
    const auto b = static_cast<unsigned char>(c);
    switch (state_) {
      case State::text: text_byte(b, out); continue;
      case State::raw_mouse:
        // ESC [ M and three bytes of button and position, any values.
        out += c;
        if (--raw_left_ == 0) state_ = State::text;
        continue;
      case State::escape:
        if (b == '[') {
          state_ = State::csi;
          csi_has_parameters_ = false;
        } else if (b == 'O') {
          state_ = State::ss3;
        } else if (b == kEsc) {
          state_ = State::escape;
        } else {
          // Esc before a character is Alt with that key: the character
          // itself is translated like any other. This holds for ] P X ^ _
          // too, which in output would open a control string: a terminal
          // sends no such string unasked, and the programs ask for none.
          leave_sequence(b, out);
          continue;
        }
        out += c;
        continue;
      case State::csi:
        if (b == 'M' && !csi_has_parameters_) {
          state_ = State::raw_mouse;
          raw_left_ = 3;
        } else if (b >= 0x20 && b <= 0x3F) {
          csi_has_parameters_ = true;
        } else if (is_final(b)) {
          state_ = State::text;
        } else {
          leave_sequence(b, out);
          continue;
        }
        out += c;
        continue;
      case State::ss3:
        if (b >= 0x80 || b == kEsc) {
          leave_sequence(b, out);
          continue;
        }
        state_ = State::text;
        out += c;
        continue;
    }
  }
  return out;
}

}  // namespace cp852
