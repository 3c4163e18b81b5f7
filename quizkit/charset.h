// The character sets quizkit moves between: CP852, in which the quiz keeps
// its files; UTF-8, in which quizkit works and writes CSV and JSON; and the
// terminal's own set, taken from the locale, for what a person reads.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quizkit {

// CP852 bytes as UTF-8, every byte kept: below 0x80 as it is, the upper half
// by the code page.
std::string cp852_to_utf8(std::string_view cp852);

// The same for text a person reads: control bytes, which could move the
// cursor or change colours on a terminal, become "?".
std::string cp852_to_display(std::string_view cp852);

// One UTF-8 character at text[at]: its code point and length; none when the
// bytes there are not UTF-8 (a bad lead byte, a short or overlong sequence,
// a surrogate, or beyond U+10FFFF).
struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;
};
std::optional<Utf8Char> decode_utf8(std::string_view text, std::size_t at);

// Feeds a file's bytes in pieces and tells whether they are UTF-8 text with
// at least one character beyond ASCII: a file saved by a UTF-8 editor.
class Utf8Evidence {
 public:
  void feed(std::string_view bytes);
  // The whole file is UTF-8 and holds characters beyond ASCII.
  bool is_utf8() const { return valid_ && need_ == 0 && first_line_ > 0; }
  // The line of the first character beyond ASCII.
  int first_line() const { return first_line_; }

 private:
  bool valid_ = true;
  int need_ = 0;         // continuation bytes the character still needs
  std::string pending_;  // its bytes so far
  int line_ = 1;
  int first_line_ = 0;
  unsigned char last_ = 0;  // for CR LF
};

// The terminal's character set and the conversion of UTF-8 text into it.
class OutputCharset {
 public:
  // codeset as nl_langinfo(CODESET) names it: "UTF-8", "ISO-8859-2",
  // "ANSI_X3.4-1968", ...; one iconv cannot convert to is taken as ASCII.
  explicit OutputCharset(std::string codeset);
  ~OutputCharset();
  OutputCharset(const OutputCharset&) = delete;
  OutputCharset& operator=(const OutputCharset&) = delete;

  // The set of the locale the program runs in (setlocale must have run).
  static std::string locale_codeset();

  const std::string& name() const { return codeset_; }
  // Text for the terminal: a character the set lacks becomes "?".
  std::string text(std::string_view utf8) const;
  // Text for an HTML page in this set: a character the set lacks becomes a
  // character reference, so nothing is lost.
  std::string html(std::string_view utf8) const;

 private:
  std::string convert(std::string_view utf8, bool references) const;

  std::string codeset_;
  bool utf8_ = false;
  iconv_t iconv_ = reinterpret_cast<iconv_t>(-1);
};

}  // namespace quizkit
