// Terminal character sets for the CP852 translation: the tables for UTF-8,
// ASCII and the PC's own code page, and those of other single-byte sets
// read from glibc's iconv.
#include "pcterm/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "pcterm/cp852_translate.h"

namespace cp852 {
namespace {

// Stand-ins for CP852 0x80-0xFF, sixteen to a line; see cp852_translate.cpp
// for the characters themselves.
constexpr std::string_view kStandIns =
    "CueaauccleOoiZAC"     // 0x80 Ç ü é â ä ů ć ç ł ë Ő ő î Ź Ä Ć
    "ELlooLlSsOUTtLxc"     // 0x90 É Ĺ ĺ ô ö Ľ ľ Ś ś Ö Ü Ť ť Ł × č
    "aiouAaZzEe-zCs<>"     // 0xA0 á í ó ú Ą ą Ž ž Ę ę ¬ ź Č ş « »
    ":##|+AAES+|++Zz+"     // 0xB0 ░ ▒ ▓ │ ┤ Á Â Ě Ş ╣ ║ ╗ ╝ Ż ż ┐
    "++++-+Aa+++++-+*"     // 0xC0 └ ┴ ┬ ├ ─ ┼ Ă ă ╚ ╔ ╩ ╦ ╠ ═ ╬ ¤
    "dDDEdNIIe++##TU#"     // 0xD0 đ Đ Ď Ë ď Ň Í Î ě ┘ ┌ █ ▄ Ţ Ů ▀
    "OsONnnSsRUrUyYt'"     // 0xE0 Ó ß Ô Ń ń ň Š š Ŕ Ú ŕ Ű ý Ý ţ ´
    "-\",^^S/,o\"'uRr# ";  // 0xF0 SHY ˝ ˛ ˇ ˘ § ÷ ¸ ° ¨ ˙ ű Ř ř ■ NBSP
static_assert(kStandIns.size() == 128);

constexpr unsigned char kFace = 0x02;   // ☻
constexpr unsigned char kHouse = 0x7F;  // ⌂

// "ISO-8859-2" and "iso88592" alike: letters and digits, upper case.
std::string normalized(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

bool is_ascii_name(const std::string& n) {
  return n.empty() || n == "ANSIX341968" || n == "ASCII" || n == "USASCII" || n == "ISO646US" || n == "C" ||
         n == "POSIX";
}

bool is_cp852_name(const std::string& n) {
  return n == "IBM852" || n == "CP852" || n == "852" || n == "CSPCP852";
}

// An iconv conversion descriptor that is closed at the end of its scope.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The character that one byte of the set stands for; nothing for a byte
  // the set leaves undefined; -1 for a byte that starts a longer character.
  std::optional<char32_t> decode(unsigned char byte, bool& starts_longer) {
    char in = static_cast<char>(byte);
    std::array<unsigned char, 16> out{};
    char* in_p = &in;
    std::size_t in_left = 1;
    char* out_p = reinterpret_cast<char*>(out.data());
    std::size_t out_left = out.size();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // from the initial state
    const std::size_t result = iconv(cd_, &in_p, &in_left, &out_p, &out_left);
    if (result == static_cast<std::size_t>(-1) && errno == EINVAL) starts_longer = true;
    if (result == static_cast<std::size_t>(-1) || out.size() - out_left != 4) return std::nullopt;
    char32_t character = 0;
    for (std::size_t i = 4; i-- > 0;) character = (character << 8U) | out[i];
    return character;
  }

 private:
  iconv_t cd_;
};

}  // namespace

char stand_in(unsigned char cp852_byte) {
  if (cp852_byte >= 0x80) return kStandIns[cp852_byte - 0x80u];
  if (cp852_byte == kFace) return '@';
  if (cp852_byte == kHouse) return '.';
  return static_cast<char>(cp852_byte);
}

Charset::Charset(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {
  for (unsigned b = 0; b < 256; ++b) {
    shown_[b].bytes[0] = static_cast<char>(b);
    shown_[b].size = 1;
    typed_[b] = static_cast<std::int16_t>(b < 0x80 || kind == Kind::cp852 ? static_cast<int>(b) : -1);
  }
}

void Charset::show_stand_ins() {
  for (unsigned b = 0x80; b < 256; ++b) shown_[b].bytes[0] = stand_in(static_cast<unsigned char>(b));
  shown_[kFace].bytes[0] = stand_in(kFace);
  shown_[kHouse].bytes[0] = stand_in(kHouse);
}

Charset Charset::utf8() {
  Charset c(Kind::utf8, "UTF-8");
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    if (byte < 0x80 && byte != kFace && byte != kHouse) continue;
    const std::string bytes = utf8_encode(to_unicode(byte));
    std::copy(bytes.begin(), bytes.end(), c.shown_[b].bytes.begin());
    c.shown_[b].size = static_cast<std::uint8_t>(bytes.size());
  }
  return c;
}

Charset Charset::ascii() {
  Charset c(Kind::single_byte, "ANSI_X3.4-1968");
  c.show_stand_ins();
  return c;
}

Charset Charset::cp852() { return {Kind::cp852, "IBM852"}; }

Charset Charset::named(std::string_view codeset) {
  const std::string n = normalized(codeset);
  if (n == "UTF8") return utf8();
  if (is_cp852_name(n)) return cp852();
  if (is_ascii_name(n)) return ascii();

  Converter from_set("UTF-32LE", std::string(codeset).c_str());
  if (!from_set.ok()) return ascii();
  Charset c(Kind::single_byte, std::string(codeset));
  c.show_stand_ins();
  bool starts_longer = false;
  // The set must keep ASCII as it is, or escape sequences would not survive.
  for (unsigned b = 0; b < 0x80; ++b) {
    if (from_set.decode(static_cast<unsigned char>(b), starts_longer) != static_cast<char32_t>(b))
      return ascii();
  }
  for (unsigned b = 0x80; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const std::optional<char32_t> character = from_set.decode(byte, starts_longer);
    if (starts_longer) return ascii();
    if (!character) continue;
    const std::optional<unsigned char> pc = from_unicode(*character);
    if (pc && *pc >= 0x80) c.typed_[b] = *pc;
    // Bytes 0x80-0x9F are C1 controls to most terminals whatever the set
    // says: a character there keeps its stand-in.
    if (pc && *pc >= 0x80 && byte >= 0xA0 && c.shown_[*pc].bytes[0] == stand_in(*pc)) {
      c.shown_[*pc].bytes[0] = static_cast<char>(byte);
    }
  }
  return c;
}

std::string_view Charset::shown(unsigned char cp852_byte) const {
  const Shown& s = shown_[cp852_byte];
  return {s.bytes.data(), s.size};
}

std::optional<unsigned char> Charset::typed(unsigned char byte) const {
  const std::int16_t pc = typed_[byte];
  if (pc < 0) return std::nullopt;
  return static_cast<unsigned char>(pc);
}

}  // namespace cp852
