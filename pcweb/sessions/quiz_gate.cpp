#include "pcweb/sessions/quiz_gate.h"

#include <algorithm>

namespace pcweb {

namespace {

// The quiz's own lines, at column 10 of their rows.
const std::string kMenuRows[] = {"         1. Spusti test", "         2. Zobraz vysledky ziakov",
                                 "         3. Koniec"};
const std::string kPrompt = "         Stlac klaves <ENTER> pre pokracovanie.";
const std::string kMark = "         Znamka      : ";

// Where the key sequence that starts with the Esc at `at` ends (one past
// it): CSI with its parameter and intermediate bytes up to its final byte,
// or SS3 with its one byte; the console reads either as one key or none.
// Anything else after an Esc is read on its own.
std::size_t escape_end(std::string_view typed, std::size_t at) {
  std::size_t i = at + 1;
  if (i >= typed.size()) return i;
  if (typed[i] == 'O') return std::min(i + 2, typed.size());
  if (typed[i] != '[') return i;
  for (++i; i < typed.size(); ++i) {
    const auto c = static_cast<unsigned char>(typed[i]);
    if (c >= 0x40 && c <= 0x7E) return i + 1;
    if (c < 0x20 || c > 0x3F) return i;
  }
  return i;
}

}  // namespace

QuizMenuGate::Next QuizMenuGate::classify(const TerminalScreen& screen) {
  if (screen.row_text(7) == kMenuRows[0] && screen.row_text(8) == kMenuRows[1] &&
      screen.row_text(9) == kMenuRows[2]) {
    return Next::menu_key;
  }
  // The result of a test: the key that ends its prompt brings the menu.
  if (screen.row_text(22) == kPrompt && screen.row_text(9).starts_with(kMark)) return Next::prompt_key;
  return Next::other;
}

std::string QuizMenuGate::filter(std::string_view typed, const TerminalScreen& screen) {
  if (screen.generation() != seen_) {
    seen_ = screen.generation();
    next_ = classify(screen);
  }
  std::string out;
  out.reserve(typed.size());
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const char c = typed[i];
    if (c == '\x1b') {
      // An arrow or other key: at the menu it only redraws the menu.
      const std::size_t end = escape_end(typed, i);
      out.append(typed.substr(i, end - i));
      i = end - 1;
      if (next_ == Next::prompt_key) next_ = Next::menu_key;
      continue;
    }
    if (next_ == Next::menu_key) {
      if (c == '2') continue;
      if (c == '1' || c == '3') next_ = Next::other;
    } else if (next_ == Next::prompt_key) {
      next_ = Next::menu_key;
    }
    out += c;
  }
  return out;
}

}  // namespace pcweb
