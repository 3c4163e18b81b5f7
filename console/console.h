// The text console: a PC text screen and keyboard on a Linux terminal.
//
// The console keeps its own cursor and attribute and applies the PC's rules,
// not the terminal's: text that reaches the right edge goes on at column 1
// of the next row at once, a line feed or a wrap off the bottom row scrolls
// the screen up, a cursor placement outside the window is ignored. Output is
// collected in memory and written in large writes, before every wait for
// input and at every end.
//
// It keeps a copy of the screen (screen_copy.h) and, whenever the window
// changes size, draws it into the new window in one write, with the cursor
// where it was: where the program left it, once the window is large enough
// for that again.
//
// Escape sequences sent to the terminal, and nothing else:
//   CSI 0;...m        colours (attribute.h)      CSI 2J CSI H   clear screen
//   CSI row;col H     place the cursor            CR LF BS BEL   as written
//   CSI ?25l/?25h     hide/show the cursor
//   CSI ?1002h/?1006h mouse reporting with button motion, SGR form (and l)
//   CSI 8;rows;cols t ask the window for a size (50-row screen mode)
//   CSI 0m            the terminal's own colours again, last at every end
// Text bytes that would start a control sequence or change the terminal's
// state are never sent raw: they are written as "?".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "console/attribute.h"
#include "console/input_decoder.h"
#include "console/line_editor.h"
#include "console/screen_copy.h"
#include "console/text_reader.h"

namespace con {

// The mouse as the PC mouse service reports it.
struct MouseState {
  int buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
  int x = 0;        // eighths of a character cell from the left edge, from 0
  int y = 0;        // eighths of a character cell from the top edge, from 0
};

class Console : private ByteSource {
 public:
  static constexpr int default_width = 80;
  static constexpr int default_height = 25;
  static constexpr int text_mode = 3;           // 80-column colour text
  static constexpr int tall_font_flag = 0x100;  // 8-pixel font: 50 rows

  // Works on a pair of file descriptors; they stay the caller's.
  Console(int in_fd, int out_fd);
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // --- screen ---
  void clear_screen();
  void go_to(int column, int row);  // 1-based; outside the window: ignored
  int where_x() const { return column_; }
  int where_y() const { return row_; }
  void set_text_color(int color);
  void set_background(int color);
  std::uint8_t attribute() const { return attribute_; }
  void set_attribute(std::uint8_t attribute) { attribute_ = attribute; }
  void write(std::string_view text);
  void write_number(long long value, int width = 0);
  void new_line();
  int width();
  int height();
  int screen_mode() const { return text_mode; }
  // On a terminal a mode request clears the screen; a 50-row mode also asks
  // the window for 50 rows when it has fewer, and a 25-row mode asks for
  // the size it had back.
  void set_screen_mode(int mode);
  void set_cursor_visible(bool visible);
  bool cursor_visible() const { return cursor_visible_; }
  void flush();

  // --- keyboard ---
  std::uint8_t read_key();  // waits
  bool key_waiting();       // only real keys count, never mouse reports
  // Waits until a key or mouse report is there, the window size changed, or
  // timeout_ms passed (-1: no limit).
  void wait_for_input(int timeout_ms = -1);
  // Typed input, echoed at the cursor, read as text through line input.
  std::string read_line();
  std::string read_string();
  // A whole number from typed lines; waits for further lines while only
  // blanks have been typed. ok is false for text that is not a number.
  NumberRead read_number(std::string_view extra_separators = {});
  void skip_line();

  // --- mouse ---
  void enable_mouse();
  // Applies the next queued mouse report, if any, and gives the state.
  MouseState read_mouse();

  // What happens when the input ends (the terminal has gone) and the keys
  // read before are used up. By default the program ends as on SIGHUP.
  void set_input_end_handler(std::function<void()> handler) { on_input_end_ = std::move(handler); }

  // What the console has put on the screen.
  const ScreenCopy& screen() const { return screen_; }

  // The pending output, for the end by a signal (terminal.h).
  const char* pending_data() const { return out_.get(); }
  volatile std::size_t* pending_length() { return &out_length_; }
  const volatile int* pending_busy() const { return &out_busy_; }
  const int* cursor_column() const { return &column_; }

 private:
  int peek() override;
  int get() override;

  void put(std::string_view bytes);
  void put_cell(std::uint8_t byte);
  void line_feed();
  void place(int column, int row);
  void sync_attribute();
  void sync_cursor();
  void erase_back();
  void pump(int timeout_ms);
  void read_input(bool queued);
  void input_gone();
  void read_window_size();
  void refresh_size();
  void redraw();
  void write_out(const char* data, std::size_t length);

  int in_fd_;
  int out_fd_;
  int column_ = 1;
  int row_ = 1;
  int width_ = default_width;
  int height_ = default_height;
  int original_width_ = 0;  // before a 50-row mode asked for a new size
  int original_height_ = 0;
  // Where the program left the cursor when a smaller window moved it; 0
  // once the cursor has moved since.
  int kept_column_ = 0;
  int kept_row_ = 0;
  ScreenCopy screen_;
  std::uint8_t attribute_ = start_attribute;
  int sent_attribute_ = -1;  // last attribute sent; -1: none yet
  bool cursor_visible_ = true;
  bool resized_ = false;  // the window size changed: wait_for_input returns
  MouseState mouse_;
  InputDecoder decoder_;
  bool input_ended_ = false;  // the terminal has gone; keys read before still count
  std::string line_;          // typed line not read yet, with its line end
  std::size_t line_pos_ = 0;
  std::function<void()> on_input_end_;

  // Pending output in a fixed buffer, so that an end by a signal can still
  // send it (terminal.h).
  static constexpr std::size_t out_capacity = 64 * 1024;
  std::unique_ptr<char[]> out_;
  volatile std::size_t out_length_ = 0;
  volatile int out_busy_ = 0;
};

// The program's console on standard input and output, in raw mode: call
// start() first thing in main.
void start();
Console& console();

// The program's console, as plain procedures.
inline void clear_screen() { console().clear_screen(); }
inline void go_to(int column, int row) { console().go_to(column, row); }
inline int where_x() { return console().where_x(); }
inline int where_y() { return console().where_y(); }
inline void set_text_color(int color) { console().set_text_color(color); }
inline void set_background(int color) { console().set_background(color); }
inline void write(std::string_view text) { console().write(text); }
inline void write_number(long long value, int width = 0) { console().write_number(value, width); }
inline void new_line() { console().new_line(); }
inline int screen_width() { return console().width(); }
inline int screen_height() { return console().height(); }
inline int screen_mode() { return console().screen_mode(); }
inline void set_screen_mode(int mode) { console().set_screen_mode(mode); }
inline std::uint8_t read_key() { return console().read_key(); }
inline bool key_waiting() { return console().key_waiting(); }
inline std::string read_line() { return console().read_line(); }
inline void skip_line() { console().skip_line(); }
// A typed whole number; text that is not one is failure 106.
long long read_number(std::string_view extra_separators = {});

}  // namespace con
