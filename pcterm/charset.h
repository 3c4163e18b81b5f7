// The character set of the terminal on the far side of the CP852
// translation, as the locale names it: what each CP852 byte is shown as
// there, and which CP852 byte each typed byte stands for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cp852 {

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

}  // namespace cp852
