// A terminal screen emulated by libvterm: fed a program's UTF-8 output, it
// tells what each cell shows, where the cursor is and which modes the
// program asked for. The pty harness and the browser-socket tests read
// their screens through it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace pty_test {

class VtScreen {
 public:
  // What one screen cell shows.
  struct Cell {
    std::string text;  // UTF-8 of the cell, "" when blank
    int fg = -1;       // -1 default, else palette index 0-255 (-2 for a direct RGB colour)
    int bg = -1;       // as fg
    bool bold = false;
    bool blink = false;
    bool reverse = false;
  };

  VtScreen(int cols, int rows);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  // Feeds UTF-8 output; returns the terminal's answers to queries in it
  // (a cursor position report, say), which go back to the program.
  std::string feed(std::string_view utf8);
  void resize(int cols, int rows);

  // UTF-8 text of a 1-based row, blanks as spaces, trailing spaces trimmed.
  std::string row_text(int row) const;
  // UTF-8 text of `length` cells from the 1-based (col, row), blanks as spaces.
  std::string text_at(int col, int row, int length) const;
  // All rows joined with '\n'.
  std::string screen_text() const;
  // Contents and attributes of the 1-based (col, row); throws std::out_of_range.
  Cell cell(int col, int row) const;
  // 1-based (col, row) of the cursor.
  std::pair<int, int> cursor() const;
  std::pair<int, int> size() const;  // cols, rows
  bool cursor_visible() const { return cursor_visible_; }
  // Last mouse tracking mode asked for: 0 none, 1 clicks, 2 drags, 3 all motion.
  int mouse_mode() const { return mouse_mode_; }
  bool alt_screen() const { return alt_screen_; }
  // CSI sequences the emulator did not handle: leader, args, intermediates, final ("8;50;80t").
  const std::vector<std::string>& unrecognised_csi() const { return unrecognised_csi_; }

 private:
  struct Callbacks;
  friend struct Callbacks;

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string replies_;
  std::vector<std::string> unrecognised_csi_;
  bool cursor_visible_ = true;
  int mouse_mode_ = 0;
  bool alt_screen_ = false;
};

}  // namespace pty_test
