// CP852, UTF-8 and the terminal's character set.
#include "quizkit/charset.h"

#include <langinfo.h>

#include <cerrno>
#include <string>

#include "pcterm/cp852_translate.h"

namespace quizkit {

namespace {

const auto no_iconv = reinterpret_cast<iconv_t>(-1);

bool is_control(unsigned char b) { return b < 0x20 || b == 0x7F; }

// The continuation bytes a lead byte announces; -1 for a byte that cannot
// begin a character.
int continuation_bytes(unsigned char lead) {
  if (lead < 0x80) return 0;
  // 0xC0 and 0xC1 could begin only overlong forms, and 0xF5 and above only code points past
  // U+10FFFF, so they are refused already here, like the bare continuation bytes 0x80 to 0xBF.
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

bool names_utf8(std::string codeset) {
  for (char& c : codeset) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return codeset == "UTF-8" || codeset == "UTF8";
}

}  // namespace

std::string cp852_to_utf8(std::string_view cp852) {
  std::string out;
  out.reserve(cp852.size());
  for (const char c : cp852) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += cp852::utf8_encode(cp852::to_unicode(b));
    }
  }
  return out;
}

std::string cp852_to_display(std::string_view cp852) {
  std::string out = cp852_to_utf8(cp852);
  for (char& c : out) {
    // Testing single bytes after the conversion can't break a character, as all bytes of a longer
    // UTF-8 sequence are 0x80 or above.
    if (is_control(static_cast<unsigned char>(c))) c = '?';
  }
  return out;
}

std::optional<Utf8Char> decode_utf8(std::string_view text, std::size_t at) {
  if (at >= text.size()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[at]);
  const int more = continuation_bytes(lead);
  if (more < 0) return std::nullopt;
  if (more == 0) return Utf8Char{lead, 1};
  // at + more is the index of the character's last byte, so it must lie below the size.
  if (at + static_cast<std::size_t>(more) >= text.size()) return std::nullopt;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three continuation
  // bytes. For C3 A1 this gives 3, and the loop makes (3 << 6) | 0x21 = 0xE1.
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

// All state is kept between calls, so a character or a CR LF may be split between two pieces. Once
// a byte is wrong, the answer stays no and the rest is skipped.
void Utf8Evidence::feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (!valid_) return;
    const auto b = static_cast<unsigned char>(c);
    if (need_ > 0) {
      pending_ += c;
      if (--need_ == 0) {
        // The bytes are judged only when the announced number is complete; decode_utf8 then finds
        // wrong continuation bytes as well as overlong forms and surrogates.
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

OutputCharset::OutputCharset(std::string codeset) : codeset_(std::move(codeset)) {
  utf8_ = names_utf8(codeset_);
  // For UTF-8 no descriptor is opened; iconv_ keeps its failure value and the destructor closes
  // nothing.
  if (utf8_) return;
  iconv_ = iconv_open(codeset_.c_str(), "UTF-8");
  if (iconv_ == no_iconv) {
    // The name changes with the fallback, so name() tells the set really written. If this second
    // opening fails too, convert does ASCII by hand.
    codeset_ = "ANSI_X3.4-1968";
    iconv_ = iconv_open(codeset_.c_str(), "UTF-8");
  }
}

OutputCharset::~OutputCharset() {
  if (iconv_ != no_iconv) iconv_close(iconv_);
}

std::string OutputCharset::locale_codeset() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && *codeset != '\0' ? codeset : "ANSI_X3.4-1968";
}

std::string OutputCharset::text(std::string_view utf8) const { return convert(utf8, false); }

std::string OutputCharset::html(std::string_view utf8) const { return convert(utf8, true); }

std::string OutputCharset::convert(std::string_view utf8, bool references) const {
  if (utf8_) return std::string(utf8);
  std::string out;
  const auto stand_in = [&](std::size_t at) {
    const std::optional<Utf8Char> c = decode_utf8(utf8, at);
    out += references && c ? "&#" + std::to_string(static_cast<unsigned long>(c->code_point)) + ";" : "?";
    return c ? c->length : 1;
  };
  if (iconv_ == no_iconv) {
    // Not even ASCII could be had from iconv: ASCII by hand.
    for (std::size_t at = 0; at < utf8.size();) {
      if (static_cast<unsigned char>(utf8[at]) < 0x80) {
        out += utf8[at++];
      } else {
        at += stand_in(at);
      }
    }
    return out;
  }

  // Puts the descriptor back to its initial state, as an earlier conversion may have left a shift
  // behind. The descriptor changes although convert is const, so one object must not convert in
  // two threads at once.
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
    // iconv stops in front of the input it couldn't convert, so the bytes left give the place to
    // go on from. E2BIG only means that the buffer is full, and the next round continues there.
    at = utf8.size() - in_left;
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    at += stand_in(at);  // a character the set lacks
  }
  char* to = buffer;
  std::size_t to_left = sizeof buffer;
  // Without input iconv writes the sequence that returns a stateful set to its initial state; for
  // other sets it adds nothing.
  iconv(iconv_, nullptr, nullptr, &to, &to_left);
  out.append(buffer, static_cast<std::size_t>(to - buffer));
  return out;
}

}  // namespace quizkit
