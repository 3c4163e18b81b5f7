// libvterm behind VtScreen.
#include "testing/vt_screen.h"

#include <vterm.h>

#include <stdexcept>

#include "testing/cp852.h"

namespace pty_test {

namespace {

std::string cell_text(const VTermScreenCell& c) {
  // 0 = blank; (uint32_t)-1 = right half of a double-width character.
  if (c.chars[0] == 0 || c.chars[0] == static_cast<uint32_t>(-1)) return {};
  std::string out;
  // A cell can hold a base character plus combining marks. The bound is tested before the array is
  // read because a full cell has no terminating zero.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) out += utf8_encode(c.chars[i]);
  return out;
}

// The caller passes is_default because foreground and background have separate libvterm macros. It
// is tested first, since a default colour also carries an indexed or RGB type and would otherwise
// be reported as that.
int colour_index(const VTermColor& c, bool is_default) {
  if (is_default) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;
}

// mouse_mode() reports libvterm's numbers as they are.
static_assert(VTERM_PROP_MOUSE_CLICK == 1 && VTERM_PROP_MOUSE_DRAG == 2 && VTERM_PROP_MOUSE_MOVE == 3);

}  // namespace

struct VtScreen::Callbacks {
  // Runs inside vterm_input_write; the bytes pile up in replies_ until feed() hands them out.
  static void output(const char* s, size_t len, void* user) {
    static_cast<VtScreen*>(user)->replies_.append(s, len);
  }

  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<VtScreen*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE: self->cursor_visible_ = val->boolean != 0; break;
      case VTERM_PROP_MOUSE: self->mouse_mode_ = val->number; break;
      case VTERM_PROP_ALTSCREEN: self->alt_screen_ = val->boolean != 0; break;
      default: break;
    }
    return 1;
  }

  // Rebuilds the sequence as text: args 8, 50, 80 with final 't' give "8;50;80t". A missing
  // argument adds no digits but keeps its separator, so positions stay readable.
  static int csi(const char* leader, const long args[], int argcount, const char* intermed, char command,
                 void* user) {
    constexpr long kValueMask = 0x7fffffffL;  // low bits hold the value, bit 31 "more sub-params"
    std::string seq = leader != nullptr ? leader : "";
    for (int i = 0; i < argcount; ++i) {
      long value = args[i] & kValueMask;
      if (value != kValueMask) seq += std::to_string(value);  // all ones = missing
      // The flag sits on the argument before the separator: 0x80000004 followed by 3 gives "4:3".
      if (i + 1 < argcount) seq += (args[i] & ~kValueMask) != 0 ? ':' : ';';
    }
    if (intermed != nullptr) seq += intermed;
    seq += command;
    static_cast<VtScreen*>(user)->unrecognised_csi_.push_back(std::move(seq));
    return 1;
  }
};

VtScreen::VtScreen(int cols, int rows) {
  // libvterm takes rows before columns, the reverse of this class.
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &Callbacks::output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  // libvterm keeps the pointer to the table, so it must outlive the terminal. One static table
  // serves every VtScreen, as the instance travels separately as user data.
  static const VTermScreenCallbacks screen_callbacks = [] {
    VTermScreenCallbacks cb{};
    cb.settermprop = &Callbacks::settermprop;
    return cb;
  }();
  static const VTermParserCallbacks fallbacks = [] {
    VTermParserCallbacks cb{};
    cb.csi = &Callbacks::csi;
    return cb;
  }();
  vterm_screen_set_callbacks(screen_, &screen_callbacks, this);
  vterm_screen_set_unrecognised_fallbacks(screen_, &fallbacks, this);
  // The hard reset comes after the callbacks are registered, so the properties it sets are
  // reported to settermprop.
  vterm_screen_reset(screen_, 1);
}

// Also frees the screen layer, so screen_ needs no release of its own.
VtScreen::~VtScreen() { vterm_free(vt_); }

std::string VtScreen::feed(std::string_view utf8) {
  vterm_input_write(vt_, utf8.data(), utf8.size());
  std::string replies = std::move(replies_);
  // A moved-from string has an unspecified value; clearing it keeps old replies out of the next
  // call.
  replies_.clear();
  return replies;
}

void VtScreen::resize(int cols, int rows) { vterm_set_size(vt_, rows, cols); }

std::pair<int, int> VtScreen::size() const {
  int rows = 0, cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  return {cols, rows};
}

VtScreen::Cell VtScreen::cell(int col, int row) const {
  const auto [cols, rows] = size();
  if (col < 1 || col > cols || row < 1 || row > rows) {
    throw std::out_of_range("VtScreen::cell(" + std::to_string(col) + ", " + std::to_string(row) + ")");
  }
  VTermScreenCell c{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
  Cell out;
  out.text = cell_text(c);
  out.fg = colour_index(c.fg, VTERM_COLOR_IS_DEFAULT_FG(&c.fg));
  out.bg = colour_index(c.bg, VTERM_COLOR_IS_DEFAULT_BG(&c.bg));
  out.bold = c.attrs.bold != 0;
  out.blink = c.attrs.blink != 0;
  out.reverse = c.attrs.reverse != 0;
  return out;
}

// Stops at the right edge, so the result may cover fewer than `length` cells. A column below 1 or
// a bad row throws from cell(). The right half of a double-width character counts as a blank and
// adds a space.
std::string VtScreen::text_at(int col, int row, int length) const {
  const int cols = size().first;
  std::string out;
  for (int c = col; c < col + length && c <= cols; ++c) {
    std::string t = cell(c, row).text;
    out += t.empty() ? " " : t;
  }
  return out;
}

std::string VtScreen::row_text(int row) const {
  std::string out = text_at(1, row, size().first);
  // For an all-blank row the search gives npos, and npos + 1 wraps to 0, which erases everything.
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

std::string VtScreen::screen_text() const {
  const int rows = size().second;
  std::string out;
  for (int r = 1; r <= rows; ++r) {
    if (r > 1) out += '\n';
    out += row_text(r);
  }
  return out;
}

std::pair<int, int> VtScreen::cursor() const {
  VTermPos pos{};
  // The position comes from libvterm's state layer and is 0-based, hence the + 1 on both parts.
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.col + 1, pos.row + 1};
}

}  // namespace pty_test
