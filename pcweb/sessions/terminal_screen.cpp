#include "pcweb/sessions/terminal_screen.h"

#include <vterm.h>

#include <array>
#include <cstdint>

namespace pcweb {

namespace {

void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The SGR parameters of one colour: base is 30 (text) or 40 (background).
// Indexed colours go back as they came (0-7 and 8-15 as 30-37 and 90-97),
// so that "bold + 3x" stays bold + 3x and each terminal brightens it by
// its own rule, as it did the first time.
void append_colour(std::string& out, const VTermColor& c, bool is_default, int base) {
  if (is_default) return;
  const auto number = [&out](int n) {
    out += ';';
    out += std::to_string(n);
  };
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    const int i = c.indexed.idx;
    if (i < 8) {
      number(base + i);
    } else if (i < 16) {
      number(base + 60 + i - 8);
    } else {
      number(base + 8);
      number(5);
      number(i);
    }
  } else {
    number(base + 8);
    number(2);
    number(c.rgb.red);
    number(c.rgb.green);
    number(c.rgb.blue);
  }
}

struct Pen {
  bool bold = false, italic = false, blink = false, reverse = false, strike = false;
  int underline = 0;
  VTermColor fg{}, bg{};
  bool fg_default = true, bg_default = true;
};

bool same_colour(const VTermColor& a, bool a_default, const VTermColor& b, bool b_default) {
  if (a_default || b_default) return a_default == b_default;
  VTermColor x = a, y = b;
  return vterm_color_is_equal(&x, &y) != 0;
}

bool same_pen(const Pen& a, const Pen& b) {
  return a.bold == b.bold && a.italic == b.italic && a.blink == b.blink && a.reverse == b.reverse &&
         a.strike == b.strike && a.underline == b.underline &&
         same_colour(a.fg, a.fg_default, b.fg, b.fg_default) &&
         same_colour(a.bg, a.bg_default, b.bg, b.bg_default);
}

// One SGR sequence that sets the whole pen from the terminal's defaults.
std::string sgr(const Pen& p) {
  std::string out = "\x1b[0";
  if (p.bold) out += ";1";
  if (p.italic) out += ";3";
  if (p.underline == 1) out += ";4";
  if (p.underline == 2) out += ";21";
  if (p.blink) out += ";5";
  if (p.reverse) out += ";7";
  if (p.strike) out += ";9";
  append_colour(out, p.fg, p.fg_default, 30);
  append_colour(out, p.bg, p.bg_default, 40);
  return out + "m";
}

Pen cell_pen(const VTermScreenCell& c) {
  Pen p;
  p.bold = c.attrs.bold != 0;
  p.italic = c.attrs.italic != 0;
  p.underline = static_cast<int>(c.attrs.underline);
  p.blink = c.attrs.blink != 0;
  p.reverse = c.attrs.reverse != 0;
  p.strike = c.attrs.strike != 0;
  p.fg = c.fg;
  p.bg = c.bg;
  p.fg_default = VTERM_COLOR_IS_DEFAULT_FG(&c.fg);
  p.bg_default = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
  return p;
}

Pen state_pen(const VTermState* state) {
  Pen p;
  VTermValue v{};
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &v);
  p.bold = v.boolean != 0;
  vterm_state_get_penattr(state, VTERM_ATTR_ITALIC, &v);
  p.italic = v.boolean != 0;
  vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &v);
  p.underline = v.number;
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &v);
  p.blink = v.boolean != 0;
  vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &v);
  p.reverse = v.boolean != 0;
  vterm_state_get_penattr(state, VTERM_ATTR_STRIKE, &v);
  p.strike = v.boolean != 0;
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &v);
  p.fg = v.color;
  p.fg_default = VTERM_COLOR_IS_DEFAULT_FG(&v.color);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &v);
  p.bg = v.color;
  p.bg_default = VTERM_COLOR_IS_DEFAULT_BG(&v.color);
  return p;
}

std::string cup(int row, int col) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

}  // namespace

struct TerminalScreen::Callbacks {
  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<TerminalScreen*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE: self->cursor_visible_ = val->boolean != 0; break;
      case VTERM_PROP_REVERSE: self->reverse_video_ = val->boolean != 0; break;
      case VTERM_PROP_MOUSE: self->mouse_mode_ = val->number; break;
      default: break;
    }
    return 1;
  }
};

TerminalScreen::TerminalScreen(int cols, int rows) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks cb{};
    cb.settermprop = &Callbacks::settermprop;
    return cb;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

TerminalScreen::~TerminalScreen() { vterm_free(vt_); }

void TerminalScreen::feed(std::string_view utf8) {
  // Answers to the program's queries are the browser's to give: the
  // browser's terminal gets the same output and answers them.
  vterm_input_write(vt_, utf8.data(), utf8.size());
  ++generation_;
}

void TerminalScreen::resize(int cols, int rows) { vterm_set_size(vt_, rows, cols); }

std::string TerminalScreen::row_text(int row) const {
  int rows = 0, cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  std::string out;
  if (row < 1 || row > rows) return out;
  for (int col = 0; col < cols; ++col) {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col}, &c);
    if (c.chars[0] == static_cast<std::uint32_t>(-1)) continue;  // right half of a wide character
    if (c.chars[0] == 0) {
      out += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) append_utf8(out, c.chars[i]);
  }
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

std::string TerminalScreen::serialise() const {
  int rows = 0, cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  // From whatever state the browser's terminal is in: no scroll region,
  // autowrap on, origin mode off, no mouse reports, the default pen, and
  // a screen cleared in the default colours.
  std::string out = "\x1b[r\x1b[?6l\x1b[?7h\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[0m\x1b[H\x1b[2J";
  out += reverse_video_ ? "\x1b[?5h" : "\x1b[?5l";
  Pen current;
  for (int row = 0; row < rows; ++row) {
    out += cup(row, 0);
    int blanks = 0;  // blank cells passed over, in the pen `current`
    const auto put_blanks = [&] {
      if (blanks == 0) return;
      // Erased, not written: a blank cell keeps its colours and stays blank.
      const std::string n = std::to_string(blanks);
      if (!same_pen(current, Pen{})) out += "\x1b[" + n + "X";
      out += "\x1b[" + n + "C";
      blanks = 0;
    };
    for (int col = 0; col < cols; ++col) {
      VTermScreenCell c{};
      vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
      if (c.chars[0] == static_cast<std::uint32_t>(-1)) continue;
      const Pen pen = cell_pen(c);
      if (!same_pen(pen, current)) {
        put_blanks();
        out += sgr(pen);
        current = pen;
      }
      if (c.chars[0] == 0) {
        ++blanks;
        continue;
      }
      put_blanks();
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) append_utf8(out, c.chars[i]);
      if (c.width > 1) col += c.width - 1;
    }
    if (blanks > 0 && !same_pen(current, Pen{})) put_blanks();
  }
  // The mouse as the program asked for it. libvterm does not tell the
  // report encoding; the console asks for the SGR form whenever it asks for
  // reports, and a browser's terminal reads it whatever the mode.
  static const std::array<const char*, 4> kMouse = {"", "\x1b[?1000h\x1b[?1006h", "\x1b[?1002h\x1b[?1006h",
                                                    "\x1b[?1003h\x1b[?1006h"};
  if (mouse_mode_ > 0 && mouse_mode_ < static_cast<int>(kMouse.size()))
    out += kMouse.at(static_cast<std::size_t>(mouse_mode_));
  const VTermState* state = vterm_obtain_state(vt_);
  out += sgr(state_pen(state));
  VTermPos cursor{};
  vterm_state_get_cursorpos(state, &cursor);
  out += cup(cursor.row, cursor.col);
  out += cursor_visible_ ? "\x1b[?25h" : "\x1b[?25l";
  return out;
}

}  // namespace pcweb
