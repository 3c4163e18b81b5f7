// Code page 852 (the PC's Central European character set): the character
// table, and the two streaming translations a terminal adapter needs
// between a CP852 program and a terminal of another character set (UTF-8,
// or any set a locale names: see charset.h). Bytes in, bytes out, in both
// directions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pcterm/charset.h"

namespace cp852 {

// The character the PC shows for one byte written as text. 0x80-0xFF come
// from the code page; 0x02 and 0x7F are the PC glyphs U+263B and U+2302,
// which the programs draw with; other bytes below 0x80 are returned as is.
char32_t to_unicode(unsigned char byte);

// The CP852 byte for a typed character: ASCII as is, the code page's upper
// half by its table. Everything else has no byte (the PC glyphs too: typed
// as 0x02 or 0x7F they would arrive as the control keys Ctrl+B and Backspace).
std::optional<unsigned char> from_unicode(char32_t code_point);

// UTF-8 encoding of one code point.
std::string utf8_encode(char32_t code_point);

// The program's output on its way to the terminal. Text bytes become their
// characters in the terminal's set (Charset::shown); escape sequences, whose
// bytes are ASCII, pass through untouched, also when a sequence is split
// across calls. Bytes above 0x7F inside a control string (a window title)
// are text too, so no byte 0x80-0x9F reaches a single-byte terminal.
class OutputTranslator {
 public:
  explicit OutputTranslator(Charset terminal = Charset::utf8()) : terminal_(std::move(terminal)) {}
  std::string translate(std::string_view cp852);
  // Whether the last byte left the terminal outside any escape sequence.
  bool between_sequences() const { return state_ == State::text; }

 private:
  enum class State : std::uint8_t { text, escape, escape_intermediate, csi, string, string_escape };
  Charset terminal_;
  State state_ = State::text;
};

// What the user types, in the terminal's set, on its way to the program.
// Characters become CP852 bytes; a character the code page lacks, and bytes
// that are not of the set, are dropped. A UTF-8 character split across calls
// is held until its last byte arrives. Escape sequences of keys and mouse
// reports (SGR and the older form with three raw bytes) pass through
// unchanged; Esc before any other character is Alt with that key, so typing
// never opens a control string. Nothing else is held back, so a lone Esc
// reaches the program at once.
class InputTranslator {
 public:
  explicit InputTranslator(Charset terminal = Charset::utf8()) : terminal_(std::move(terminal)) {}
  std::string translate(std::string_view typed);

 private:
  enum class State : std::uint8_t { text, escape, csi, ss3, raw_mouse };
  void text_byte(unsigned char byte, std::string& out);
  // The byte turned out not to belong to a sequence: it is typed text.
  void leave_sequence(unsigned char byte, std::string& out);

  Charset terminal_;
  State state_ = State::text;
  bool csi_has_parameters_ = false;
  int raw_left_ = 0;        // bytes of an old-style mouse report still to come
  char32_t pending_ = 0;    // character being assembled from UTF-8
  int pending_left_ = 0;    // continuation bytes it still needs
  int pending_length_ = 0;  // its whole length in bytes
};

}  // namespace cp852
