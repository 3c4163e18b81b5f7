// Terminal character sets: the locale's, the tables for the CP852
// translation (UTF-8, ASCII, the PC's own code page, and other single-byte
// sets read from glibc's iconv), and UTF-8 text converted by iconv.
#include "pcterm/charset.h"

#include <iconv.h>
#include <langinfo.h>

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

const auto kNoIconv = reinterpret_cast<iconv_t>(-1);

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
  bool ok() const { return cd_ != kNoIconv; }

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

// The continuation bytes a lead byte announces; -1 for a byte that cannot
// begin a character.
int continuation_bytes(unsigned char lead) {
  if (lead < 0x80) return 0;
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

}  // namespace

std::string locale_codeset() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && *codeset != '\0' ? codeset : ascii_codeset;
}

bool names_utf8(std::string_view codeset) { return normalized(codeset) == "UTF8"; }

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
  Charset c(Kind::single_byte, ascii_codeset);
  c.show_stand_ins();
  return c;
}

Charset Charset::cp852() { return {Kind::cp852, "IBM852"}; }

Charset Charset::of_locale() { return named(locale_codeset()); }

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

std::optional<Utf8Char> decode_utf8(std::string_view text, std::size_t at) {
  if (at >= text.size()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[at]);
  const int more = continuation_bytes(lead);
  if (more < 0) return std::nullopt;
  if (more == 0) return Utf8Char{lead, 1};
  if (at + static_cast<std::size_t>(more) >= text.size()) return std::nullopt;
  char32_t cp = lead & (0x3F >> more);
  for (int i = 1; i <= more; ++i) {
    const auto b = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The shortest form only, no surrogates, nothing past U+10FFFF.
  static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
  if (cp < least[more] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return std::nullopt;
  return Utf8Char{cp, static_cast<std::size_t>(more) + 1};
}

OutputCharset::OutputCharset(std::string codeset) : codeset_(std::move(codeset)) {
  utf8_ = names_utf8(codeset_);
  if (utf8_) return;
  iconv_ = iconv_open(codeset_.c_str(), "UTF-8");
  if (iconv_ == kNoIconv) {
    codeset_ = ascii_codeset;
    iconv_ = iconv_open(codeset_.c_str(), "UTF-8");
  }
}

OutputCharset::~OutputCharset() {
  if (iconv_ != kNoIconv) iconv_close(iconv_);
}

std::string OutputCharset::text(std::string_view utf8) const { return convert(utf8, false); }

std::string OutputCharset::html(std::string_view utf8) const { return convert(utf8, true); }

std::string OutputCharset::convert(std::string_view utf8, bool references) const {
  if (utf8_) return std::string(utf8);
  std::string out;
  // A character the set lacks, or bytes that are no UTF-8.
  const auto unconvertible = [&](std::size_t at) {
    const std::optional<Utf8Char> c = decode_utf8(utf8, at);
    out += references && c ? "&#" + std::to_string(static_cast<unsigned long>(c->code_point)) + ";" : "?";
    return c ? c->length : 1;
  };
  if (iconv_ == kNoIconv) {
    // Not even ASCII could be had from iconv: ASCII by hand.
    for (std::size_t at = 0; at < utf8.size();) {
      if (static_cast<unsigned char>(utf8[at]) < 0x80) {
        out += utf8[at++];
      } else {
        at += unconvertible(at);
      }
    }
    return out;
  }

  iconv(iconv_, nullptr, nullptr, nullptr, nullptr);
  std::size_t at = 0;
  char buffer[512];
  while (at < utf8.size()) {
    char* in = const_cast<char*>(utf8.data() + at);
    std::size_t in_left = utf8.size() - at;
    char* to = buffer;
    std::size_t to_left = sizeof buffer;
    const std::size_t done = iconv(iconv_, &in, &in_left, &to, &to_left);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    at = utf8.size() - in_left;
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    at += unconvertible(at);  // a character the set lacks
  }
  char* to = buffer;
  std::size_t to_left = sizeof buffer;
  iconv(iconv_, nullptr, nullptr, &to, &to_left);
  out.append(buffer, static_cast<std::size_t>(to - buffer));
  return out;
}

void Utf8Evidence::feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (!valid_) return;
    const auto b = static_cast<unsigned char>(c);
    if (need_ > 0) {
      pending_ += c;
      if (--need_ == 0) {
        if (!decode_utf8(pending_, 0)) {
          valid_ = false;
        } else if (first_line_ == 0) {
          first_line_ = line_;
        }
      }
      continue;
    }
    const int more = continuation_bytes(b);
    if (more < 0) {
      valid_ = false;
    } else if (more > 0) {
      need_ = more;
      pending_.assign(1, c);
    } else if (b == '\n' ? last_ != '\r' : b == '\r') {
      ++line_;
    }
    last_ = b;
  }
}

}  // namespace cp852
