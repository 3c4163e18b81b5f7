// A session's screen, kept by libvterm fed the program's output as the
// browser gets it (UTF-8), so that a browser that comes back can be shown
// the screen whole: every cell, the cursor, and the modes the program set.
#pragma once

#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace pcweb {

class TerminalScreen {
 public:
  TerminalScreen(int cols, int rows);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  void feed(std::string_view utf8);
  void resize(int cols, int rows);

  // UTF-8 text of a 1-based row, blanks as spaces, trailing blanks trimmed.
  std::string row_text(int row) const;
  // Escape sequences that draw this screen whole on a terminal of the same
  // size, whatever it showed before: each cell's character and colours,
  // then the modes, the pen (the colours the next text is written in), and
  // the cursor's place and visibility.
  std::string serialise() const;

  // Counts the feeds: a reader can tell whether the screen may have changed.
  unsigned long generation() const { return generation_; }
  bool cursor_visible() const { return cursor_visible_; }
  // libvterm's mouse mode: 0 none, 1 clicks, 2 drags, 3 all motion.
  int mouse_mode() const { return mouse_mode_; }

 private:
  struct Callbacks;
  friend struct Callbacks;

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool cursor_visible_ = true;
  bool reverse_video_ = false;
  int mouse_mode_ = 0;
  unsigned long generation_ = 0;
};

}  // namespace pcweb
