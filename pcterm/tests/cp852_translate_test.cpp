// The two streaming translations between a CP852 program and a terminal of
// the locale's character set, and the sets themselves.
#include "pcterm/cp852_translate.h"

#include <gtest/gtest.h>

#include <clocale>
#include <set>
#include <string>
#include <vector>

namespace {

std::string hex(const std::string& s) {
  std::string out;
  char buf[4];
  for (char c : s) {
    std::snprintf(buf, sizeof buf, "%02x ", static_cast<unsigned char>(c));
    out += buf;
  }
  return out;
}

std::string byte(int b) { return std::string(1, static_cast<char>(b)); }

// Feeds the input in the given pieces, as separate reads would bring it.
template <typename Translator>
std::string in_pieces(const std::vector<std::string>& pieces) {
  Translator t;
  std::string out;
  for (const auto& p : pieces) out += t.translate(p);
  return out;
}

// Feeds the input one byte per call: the hardest split there is.
template <typename Translator>
std::string byte_by_byte(const std::string& input) {
  Translator t;
  std::string out;
  for (char c : input) out += t.translate(std::string(1, c));
  return out;
}

// Characters the programs' screens and the Slovak alphabet need, as the PC shows them.
struct Known {
  int byte;
  const char* utf8;
};
constexpr Known kKnown[] = {
    {0xA0, "á"}, {0x84, "ä"},      {0x9F, "č"}, {0xD4, "ď"}, {0x82, "é"}, {0xA1, "í"}, {0x92, "ĺ"},
    {0x96, "ľ"}, {0xE5, "ň"},      {0xA2, "ó"}, {0x93, "ô"}, {0xEA, "ŕ"}, {0xE7, "š"}, {0x9C, "ť"},
    {0xA3, "ú"}, {0xEC, "ý"},      {0xA7, "ž"}, {0xB5, "Á"}, {0x8E, "Ä"}, {0xAC, "Č"}, {0xD2, "Ď"},
    {0x90, "É"}, {0xD6, "Í"},      {0x91, "Ĺ"}, {0x95, "Ľ"}, {0xD5, "Ň"}, {0xE0, "Ó"}, {0xE2, "Ô"},
    {0xE8, "Ŕ"}, {0xE6, "Š"},      {0x9B, "Ť"}, {0xE9, "Ú"}, {0xED, "Ý"}, {0xA6, "Ž"}, {0xB0, "░"},
    {0xB1, "▒"}, {0xB2, "▓"},      {0xB3, "│"}, {0xC4, "─"}, {0xDA, "┌"}, {0xBF, "┐"}, {0xC0, "└"},
    {0xD9, "┘"}, {0xC2, "┬"},      {0xC1, "┴"}, {0xC3, "├"}, {0xB4, "┤"}, {0xC5, "┼"}, {0xDB, "█"},
    {0xFE, "■"}, {0xFF, "\u00A0"}, {0x80, "Ç"}, {0xFD, "ř"}, {0x02, "☻"}, {0x7F, "⌂"},
};

TEST(OutputTranslation, EveryByteAsText) {
  std::set<std::string> upper_half;
  for (int b = 0x00; b <= 0xFF; ++b) {
    if (b == 0x1B) continue;  // starts a sequence; below
    const std::string out = cp852::OutputTranslator().translate(byte(b));
    if (b >= 0x80) {
      EXPECT_GE(out.size(), 2u) << "byte " << b << " is one UTF-8 character of its own";
      cp852::InputTranslator back;
      EXPECT_EQ(back.translate(out), byte(b)) << "byte " << b << " comes back when typed";
      upper_half.insert(out);
    } else if (b != 0x02 && b != 0x7F) {
      EXPECT_EQ(out, byte(b)) << "byte " << b;
    }
  }
  EXPECT_EQ(upper_half.size(), 128u) << "no two bytes look alike";
  for (const Known& k : kKnown) {
    EXPECT_EQ(cp852::OutputTranslator().translate(byte(k.byte)), k.utf8) << "byte " << k.byte;
  }
}

TEST(OutputTranslation, EscapeSequencesPassUntouched) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\x1b[0;1;33;44m\xb0", "\x1b[0;1;33;44m░"},
      {"\x1b[12;40H\x02\x7f", "\x1b[12;40H☻⌂"},
      {"\x1b[?25l\x1b[?1002h\x1b[?1006h", "\x1b[?25l\x1b[?1002h\x1b[?1006h"},
      {"\x1b[8;50;80t\xda\xc4", "\x1b[8;50;80t┌─"},
      {"\x1b[2J\x1b[H", "\x1b[2J\x1b[H"},
      {"\x1b[1\x7f;2H", "\x1b[1\x7f;2H"},  // DEL inside a sequence is not a glyph
      {"\x1b[\x02"
       "5m",
       "\x1b[\x02"
       "5m"},                     // nor is 0x02
      {"\x1b(B\x9f", "\x1b(Bč"},  // ESC with an intermediate
      {"\x1b"
       "7\x1b"
       "8\x84",
       "\x1b"
       "7\x1b"
       "8ä"},  // two-byte sequences
      {"\x1b]0;title\x07\x7f", "\x1b]0;title\x07⌂"},
      {"\x1b]2;t\x7f\x1b\\\x7f", "\x1b]2;t\x7f\x1b\\⌂"},
      {"\x1b[1;3\x1b[5m\x7f", "\x1b[1;3\x1b[5m⌂"},  // a new ESC starts over
      {"\x1b[1;3\x18\x7f", "\x1b[1;3\x18⌂"},        // CAN cancels
      {"\x1b[1;\x9f", "\x1b[1;č"},                  // a byte above 0x7F ends a broken sequence
      {"\r\n\b\a\x9f", "\r\n\b\ač"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp852::OutputTranslator().translate(c.in), c.out) << hex(c.in);
    EXPECT_EQ(byte_by_byte<cp852::OutputTranslator>(c.in), c.out) << "split: " << hex(c.in);
  }
}

TEST(InputTranslation, AsciiPassesUnchanged) {
  std::string all;
  for (int b = 0x00; b < 0x80; ++b) all += byte(b);
  EXPECT_EQ(cp852::InputTranslator().translate(all), all);
  for (int b = 0x00; b < 0x80; ++b) {
    EXPECT_EQ(cp852::InputTranslator().translate(byte(b)), byte(b)) << "byte " << b;
  }
}

TEST(InputTranslation, TypedCharactersBecomeTheirBytes) {
  for (const Known& k : kKnown) {
    if (k.byte < 0x80) continue;
    EXPECT_EQ(hex(cp852::InputTranslator().translate(k.utf8)), hex(byte(k.byte))) << k.utf8;
  }
  EXPECT_EQ(cp852::InputTranslator().translate("Ján Čierny"),
            "J\xa0n \xac"
            "ierny");
}

TEST(InputTranslation, WhatTheCodePageLacksIsDropped) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a€b", "ab"},  // three bytes, not in CP852
      {"x😀y", "xy"},  // four bytes
      {"ø ñ", " "},   // two bytes, Latin-1 only
      {"☻⌂", ""},     // PC glyphs would arrive as Ctrl+B and Backspace
      {"\xc2\x85"
       "a",
       "a"},  // C1 control
      {"\x80\xbf"
       "a",
       "a"},  // continuation bytes alone
      {"\xc4"
       "a",
       "a"},                         // a character cut short by an ASCII byte
      {"\xc4\xe2\x94\x8c", "\xda"},  // ... or by the start of another
      {"\xc0\x80\xc1\xbf", ""},      // overlong forms
      {"\xe0\x83\xa1", ""},          // overlong á
      {"\xed\xa0\x80", ""},          // a surrogate
      {"\xf8\x88\x80\x80\x80", ""},  // no such lead byte
      {"\xfe\xff"
       "b",
       "b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(cp852::InputTranslator().translate(c.in)), hex(c.out)) << hex(c.in);
  }
}

TEST(InputTranslation, EscapeSequencesAndMouseReportsPassUnchanged) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\x1b[A\x1bOB\x1b[3~\x1b[1;5C", "\x1b[A\x1bOB\x1b[3~\x1b[1;5C"},
      {"\x1b[<0;10;5M\x1b[<0;10;5m", "\x1b[<0;10;5M\x1b[<0;10;5m"},
      {"\x1b[<34;80;50M", "\x1b[<34;80;50M"},
      // Old mouse reports carry raw bytes: column 129 and row 146 here.
      {"\x1b[M\x20\xa1\xb2\xc4\x8d", "\x1b[M\x20\xa1\xb2\x9f"},
      {"\x1b[M\xff\xff\xff", "\x1b[M\xff\xff\xff"},
      {"\x1b\xc4\x8d", "\x1b\x9f"},  // Alt+č
      {"\x1bx", "\x1bx"},            // Alt+x
      {"\x1b\x1b[A", "\x1b\x1b[A"},
      {"\x1b[1;\xc3\xa1", "\x1b[1;\xa0"},  // not a sequence after all
      // Alt+] and Alt+Shift+P, X, ^ and _ would open control strings in a
      // program's output; typed, they are keys, and what follows is text.
      {"\x1b]Kov\xc3\xa1\xc4\x8d", "\x1b]Kov\xa0\x9f"},
      {"\x1bPKov\xc3\xa1\xc4\x8d", "\x1bPKov\xa0\x9f"},
      {"\x1bXKov\xc3\xa1\xc4\x8d", "\x1bXKov\xa0\x9f"},
      {"\x1b^Kov\xc3\xa1\xc4\x8d", "\x1b^Kov\xa0\x9f"},
      {"\x1b_Kov\xc3\xa1\xc4\x8d", "\x1b_Kov\xa0\x9f"},
      {"\x1b]\x1b[A\xc4\x8d\x1b\\\xc4\x8d", "\x1b]\x1b[A\x9f\x1b\\\x9f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(cp852::InputTranslator().translate(c.in)), hex(c.out)) << hex(c.in);
    EXPECT_EQ(hex(byte_by_byte<cp852::InputTranslator>(c.in)), hex(c.out)) << "split: " << hex(c.in);
  }
}

TEST(InputTranslation, CharactersSplitAcrossReads) {
  struct Case {
    std::vector<std::string> pieces;
    std::string out;
  };
  const Case cases[] = {
      {{"\xc4", "\x8d"}, "\x9f"},          // č
      {{"\xe2", "\x94", "\x8c"}, "\xda"},  // ┌
      {{"\xe2\x94", "\x8c\xc3"}, "\xda"},  // ┌, then á still held
      {{"\xe2\x94", "\x8c\xc3", "\xa1"}, "\xda\xa0"},
      {{"\xf0\x9f", "\x98",
        "\x80"
        "a"},
       "a"},                                 // a dropped four-byte character
      {{"Pe\xc5", "\x88", "o"}, "Pe\xe5o"},  // Peňo
      {{"\x1b", "[<0;1", "0;5M\xc5", "\xa1"}, "\x1b[<0;10;5M\xe7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(in_pieces<cp852::InputTranslator>(c.pieces)), hex(c.out)) << c.pieces.front();
  }
  // A lone Esc is not held back waiting for what may follow.
  cp852::InputTranslator t;
  EXPECT_EQ(t.translate("\x1b"), "\x1b");
  EXPECT_EQ(t.translate("\xc4"), "") << "only a character cut short is held";
}

// The terminal's sets as locales name them.
TEST(TerminalCharset, ChosenByTheLocalesName) {
  enum Kind { utf8, single_byte, cp852 };
  struct Case {
    const char* codeset;
    Kind kind;
    const char* name;  // the set used in the end
  };
  const Case cases[] = {
      {"UTF-8", utf8, "UTF-8"},
      {"utf8", utf8, "UTF-8"},
      {"ANSI_X3.4-1968", single_byte, "ANSI_X3.4-1968"},  // C and POSIX
      {"", single_byte, "ANSI_X3.4-1968"},
      {"IBM852", cp852, "IBM852"},
      {"CP852", cp852, "IBM852"},
      {"ISO-8859-2", single_byte, "ISO-8859-2"},
      {"KOI8-R", single_byte, "KOI8-R"},
      {"no-such-set", single_byte, "ANSI_X3.4-1968"},
      {"EUC-JP", single_byte, "ANSI_X3.4-1968"},   // several bytes a character
      {"GB18030", single_byte, "ANSI_X3.4-1968"},  // likewise
      {"UTF-16", single_byte, "ANSI_X3.4-1968"},   // ASCII is not itself there
  };
  for (const Case& c : cases) {
    const cp852::Charset set = cp852::Charset::named(c.codeset);
    EXPECT_EQ(set.is_utf8(), c.kind == utf8) << c.codeset;
    EXPECT_EQ(set.passes_unchanged(), c.kind == cp852) << c.codeset;
    EXPECT_EQ(set.name(), c.name) << c.codeset;
  }
}

// pcterm and quizkit take the terminal's set from the locale through the
// one look-up: both end with the same set.
TEST(TerminalCharset, TheLocaleGivesPctermAndQuizkitOneSet) {
  struct Case {
    const char* locale;
    const char* name;
    bool utf8;
  };
  const Case cases[] = {
      {"C", "ANSI_X3.4-1968", false}, {"C.UTF-8", "UTF-8", true}, {"POSIX", "ANSI_X3.4-1968", false}};
  for (const Case& c : cases) {
    ASSERT_NE(std::setlocale(LC_ALL, c.locale), nullptr) << c.locale;
    EXPECT_EQ(cp852::locale_codeset(), c.name) << c.locale;
    const cp852::Charset terminal = cp852::Charset::of_locale();
    EXPECT_EQ(terminal.name(), c.name) << c.locale;
    EXPECT_EQ(terminal.is_utf8(), c.utf8) << c.locale;
    EXPECT_EQ(cp852::OutputCharset(cp852::locale_codeset()).name(), c.name) << c.locale;
    EXPECT_EQ(cp852::names_utf8(cp852::locale_codeset()), c.utf8) << c.locale;
  }
  std::setlocale(LC_ALL, "C");
  for (const char* name : {"UTF-8", "utf8", "Utf-8"}) EXPECT_TRUE(cp852::names_utf8(name)) << name;
  for (const char* name : {"", "UTF-16", "ISO-8859-2", "UTF-8X"})
    EXPECT_FALSE(cp852::names_utf8(name)) << name;
}

// What each set shows for a CP852 text of the programs' screens.
TEST(OutputTranslation, EachSetShowsWhatItHasAndStandInsForTheRest) {
  const std::string screen =
      "Vybran\x82 ot\xa0zky \x9c\xa7\x9f \xda\xc4\xc2\xbf\xb3\xc9\xcd\xbb\xba \xb0\xb1\xb2\xdb\xfe \x02\x7f";
  struct Case {
    const char* codeset;
    std::string shown;
  };
  const Case cases[] = {
      {"UTF-8", "Vybrané otázky ťžč ┌─┬┐│╔═╗║ ░▒▓█■ ☻⌂"},
      {"ISO-8859-2", "Vybran\xe9 ot\xe1zky \xbb\xbe\xe8 +-++|+-+| :#### @."},
      {"ANSI_X3.4-1968", "Vybrane otazky tzc +-++|+-+| :#### @."},
      {"IBM852", screen},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(cp852::OutputTranslator(cp852::Charset::named(c.codeset)).translate(screen)), hex(c.shown))
        << c.codeset;
  }
}

// No terminal but a CP852 one ever gets a byte 0x80-0x9F (C1 controls:
// 0x9B is CSI), whatever the program writes, control strings included;
// a single-byte set shows each character in one byte, one cell.
TEST(OutputTranslation, NoC1ControlReachesATerminal) {
  std::string every;
  for (int b = 0; b <= 0xFF; ++b) every += byte(b);
  const std::string title = "\x1b]2;" + every.substr(0x80) + "\x07";
  for (const char* codeset : {"UTF-8", "ISO-8859-2", "ISO-8859-1", "CP1250", "KOI8-R", "ANSI_X3.4-1968"}) {
    const cp852::Charset set = cp852::Charset::named(codeset);
    for (const std::string& text : {every.substr(0x80) + every.substr(0, 0x1b), title}) {
      const std::string out = cp852::OutputTranslator(set).translate(text);
      if (set.is_utf8()) {
        // As UTF-8: no code point U+0080-U+009F, whose form is C2 80-9F.
        for (std::size_t i = 0; i + 1 < out.size(); ++i) {
          EXPECT_FALSE(out[i] == '\xc2' && static_cast<unsigned char>(out[i + 1]) <= 0x9F) << codeset;
        }
        continue;
      }
      EXPECT_EQ(out.size(), text.size()) << codeset;
      for (const char c : out) {
        const auto b = static_cast<unsigned char>(c);
        EXPECT_FALSE(b >= 0x80 && b <= 0x9F) << codeset << " sends " << hex(byte(b));
        if (set.name() == "ANSI_X3.4-1968") {
          EXPECT_LT(b, 0x80) << codeset;
        }
      }
    }
  }
  const cp852::Charset pc = cp852::Charset::named("IBM852");
  EXPECT_EQ(cp852::OutputTranslator(pc).translate(every), every);
  EXPECT_EQ(cp852::InputTranslator(pc).translate(every), every);
}

TEST(InputTranslation, TypingInASingleByteSet) {
  struct Case {
    const char* codeset;
    std::string typed, arrives;
  };
  const Case cases[] = {
      {"ISO-8859-2", "Kov\xe1\xe8 \xbb\xa9", "Kov\xa0\x9f \x9c\xe6"},        // Kováč ťŠ
      {"ISO-8859-2", "\x1b\xe8\x1b[A\x1b]\xe8", "\x1b\x9f\x1b[A\x1b]\x9f"},  // Alt+č, Up, Alt+]
      {"ISO-8859-2",
       "a\x85\x9b\x9c"
       "b",
       "ab"},                                              // C1 controls
      {"CP1250", "\x8a\x9a\x8d\x9d", "\xe6\xe7\x9b\x9c"},  // Šš Ťť
      {"KOI8-R", "\xc1\x80", "\xc4"},                      // а is not in CP852, ─ is
      {"ANSI_X3.4-1968", "Kov\xe1\xe8\xc4\x8d!", "Kov!"},
      {"IBM852", "Kov\xa0\x9f\x02", "Kov\xa0\x9f\x02"},
  };
  for (const Case& c : cases) {
    const cp852::Charset set = cp852::Charset::named(c.codeset);
    EXPECT_EQ(hex(cp852::InputTranslator(set).translate(c.typed)), hex(c.arrives)) << c.codeset;
  }
  // What a set shows as one of its own characters types back as the CP852
  // byte it came from.
  for (const char* codeset : {"ISO-8859-2", "CP1250", "KOI8-R"}) {
    const cp852::Charset set = cp852::Charset::named(codeset);
    for (int b = 0x80; b <= 0xFF; ++b) {
      const std::string_view shown = set.shown(static_cast<unsigned char>(b));
      if (static_cast<unsigned char>(shown[0]) < 0x80) continue;  // a stand-in
      EXPECT_EQ(set.typed(static_cast<unsigned char>(shown[0])), b) << codeset << " byte " << b;
    }
  }
}

TEST(TerminalCharset, StandInsAreOnePrintableCharacter) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    const char c = cp852::stand_in(static_cast<unsigned char>(b));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << b;
  }
  // The letters keep their base letter, the lines and shades their look.
  EXPECT_EQ(
      cp852::OutputTranslator(cp852::Charset::ascii())
          .translate("\x8a\x8b\xac\x9f\xe6\xe7\xa6\xa7\xb5\xa0\x95\x96\xe1\xc4\xcd\xb3\xba\xc5\xce\xb0\xdb"),
      "OoCcSsZzAaLls--||++:#");
}

}  // namespace
