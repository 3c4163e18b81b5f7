// The character sets of this project in one place, for pcterm, quizkit and
// the test harness: the set of the locale a program runs in, the terminal's
// set on the far side of the CP852 translation (what each CP852 byte is
// shown as there, with printable stand-ins for what it lacks, and which
// CP852 byte each typed byte stands for), and UTF-8 text in the terminal's
// set. The CP852 table itself is in cp852_translate.h.
#pragma once

#include <iconv.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cp852 {

// How glibc names the set of the C and POSIX locales: plain ASCII.
inline constexpr const char* ascii_codeset = "ANSI_X3.4-1968";

// The set of the locale the program runs in, as nl_langinfo(CODESET) names
// it (setlocale must have run); ASCII when the locale names none.
std::string locale_codeset();

// Whether a set's name is UTF-8's, however it is written ("UTF-8", "utf8").
bool names_utf8(std::string_view codeset);

class Charset {
 public:
  // UTF-8: every CP852 character shows as itself.
  static Charset utf8();
  // ASCII (the C and POSIX locales): readable stand-ins for all of 0x80-0xFF.
  static Charset ascii();
  // The PC's own code page: bytes pass unchanged both ways.
  static Charset cp852();
  // The set a locale's nl_langinfo(CODESET) names. UTF-8, ASCII and CP852
  // (IBM852) as above; any other single-byte set that extends ASCII through
  // glibc's iconv, with stand-ins for what it lacks and for its bytes
  // 0x80-0x9F (C1 controls on most terminals). A set that iconv does not
  // know, or one of several bytes a character, is taken as ASCII.
  static Charset named(std::string_view codeset);
  // The set of the locale the program runs in (locale_codeset).
  static Charset of_locale();

  // The set's name as nl_langinfo gives it ("UTF-8", "ISO-8859-2", ...).
  const std::string& name() const { return name_; }
  bool is_utf8() const { return kind_ == Kind::utf8; }
  bool passes_unchanged() const { return kind_ == Kind::cp852; }

  // The bytes the terminal is sent for one CP852 byte written as text:
  // bytes below 0x80 as they are, but 0x02 and 0x7F as the PC's glyphs
  // (or their stand-ins); 0x80-0xFF as the character or its stand-in.
  std::string_view shown(unsigned char cp852_byte) const;
  // The CP852 byte for one typed byte of a single-byte set (not UTF-8);
  // nothing for a character that CP852 lacks.
  std::optional<unsigned char> typed(unsigned char byte) const;

 private:
  enum class Kind : std::uint8_t { utf8, single_byte, cp852 };
  struct Shown {
    std::array<char, 4> bytes{};
    std::uint8_t size = 0;
  };
  Charset(Kind kind, std::string name);
  void show_stand_ins();

  Kind kind_;
  std::string name_;
  std::array<Shown, 256> shown_{};
  std::array<std::int16_t, 256> typed_{};  // CP852 byte, or -1 when dropped
};

// The one printable ASCII character that stands in for a CP852 byte on a
// terminal that cannot show it: box drawing as + - |, shades and blocks as
// : or #, the glyphs 0x02 and 0x7F as @ and ., accented letters as their
// base letters. Bytes below 0x80 other than the glyphs are themselves.
char stand_in(unsigned char cp852_byte);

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

// UTF-8 text (what quizkit writes for a person) in a terminal's set.
class OutputCharset {
 public:
  // codeset as nl_langinfo(CODESET) names it: "UTF-8", "ISO-8859-2",
  // "ANSI_X3.4-1968", ...; one iconv cannot convert to is taken as ASCII.
  explicit OutputCharset(std::string codeset);
  ~OutputCharset();
  OutputCharset(const OutputCharset&) = delete;
  OutputCharset& operator=(const OutputCharset&) = delete;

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

}  // namespace cp852
