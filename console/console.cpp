// The console's screen, cursor and colours, its keyboard and line input,
// and its mouse, on a pair of file descriptors.
#include "console/console.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "console/io_error.h"
#include "console/terminal.h"
#include "console/text.h"

namespace con {

namespace {

Console* g_console = nullptr;

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string csi_window_size(int columns, int rows) {
  return "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t";
}

// Marks the pending output as being changed, for the signal path.
class Busy {
 public:
  explicit Busy(volatile int& flag) : flag_(flag) {
    flag_ = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  ~Busy() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    flag_ = 0;
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  volatile int& flag_;
};

}  // namespace

Console::Console(int in_fd, int out_fd)
    : in_fd_(in_fd), out_fd_(out_fd), out_(std::make_unique<char[]>(out_capacity)) {
  read_window_size();
}

Console::~Console() {
  if (g_console == this) {
    terminal::register_pending_output(nullptr, nullptr, nullptr);
    terminal::register_cursor_column(nullptr);
    g_console = nullptr;
  }
  flush();
}

// --- output ---------------------------------------------------------------

void Console::write_out(const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(out_fd_, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) run_error(failure_number(n < 0 ? errno : EIO, true), "console write failed");
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

void Console::flush() {
  if (out_length_ == 0) return;
  Busy busy(out_busy_);
  const std::size_t length = out_length_;
  out_length_ = 0;  // a failure below must not send it twice
  write_out(out_.get(), length);
}

void Console::put(std::string_view bytes) {
  if (out_length_ + bytes.size() > out_capacity) flush();
  if (bytes.size() > out_capacity) {
    write_out(bytes.data(), bytes.size());
    return;
  }
  Busy busy(out_busy_);
  std::memcpy(out_.get() + out_length_, bytes.data(), bytes.size());
  out_length_ = out_length_ + bytes.size();
}

void Console::sync_attribute() {
  if (sent_attribute_ == attribute_) return;
  // From the first colour on, every end puts the terminal's own back.
  if (sent_attribute_ < 0) terminal::set_undo(terminal::Mode::colours, sgr_reset);
  put(sgr_for(attribute_));
  sent_attribute_ = attribute_;
}

void Console::sync_cursor() { put(csi_position(column_, row_)); }

// Every move of the cursor but the one a window size change makes.
void Console::place(int column, int row) {
  column_ = column;
  row_ = row;
  kept_column_ = kept_row_ = 0;
}

void Console::line_feed() {
  sync_attribute();  // a row scrolled in takes the current background
  put("\r\n");
  if (row_ >= height_) screen_.scroll_up(height_, attribute_);
  place(1, std::min(row_ + 1, height_));
}

void Console::put_cell(std::uint8_t byte) {
  sync_attribute();
  const char c = static_cast<char>(byte);
  put(std::string_view(&c, 1));
  screen_.put(column_, row_, byte, attribute_);
  place(column_ + 1, row_);
  if (column_ > width_) {
    line_feed();
  } else if (byte == 0x02 || byte == 0x7F) {
    // A terminal without the PC glyphs may not move its cursor for these.
    sync_cursor();
  }
}

void Console::write(std::string_view text) {
  for (const char ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    switch (b) {
      case '\n': line_feed(); break;
      case '\r':
        place(1, row_);
        put("\r");
        break;
      case 8:
        if (column_ > 1) {
          place(column_ - 1, row_);
          put("\b");
        }
        break;
      case 7: put("\a"); break;
      default:
        // Control bytes from files or typing must not reach the terminal.
        put_cell(b < 32 && b != 0x02 ? '?' : b);
    }
  }
}

void Console::write_number(long long value, int width) { write(number_text(value, width)); }

void Console::new_line() { line_feed(); }

void Console::clear_screen() {
  if (terminal::take_resize()) refresh_size();
  sync_attribute();
  put("\x1b[2J\x1b[H");
  screen_.clear(attribute_);
  place(1, 1);
}

void Console::go_to(int column, int row) {
  if (column < 1 || row < 1 || column > width() || row > height()) return;
  place(column, row);
  sync_cursor();
}

void Console::set_text_color(int color) { attribute_ = with_text_color(attribute_, color); }

void Console::set_background(int color) { attribute_ = with_background(attribute_, color); }

int Console::width() {
  if (terminal::take_resize()) refresh_size();
  return width_;
}

int Console::height() {
  if (terminal::take_resize()) refresh_size();
  return height_;
}

void Console::read_window_size() {
  winsize ws{};
  if ((ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 || ioctl(in_fd_, TIOCGWINSZ, &ws) == 0) && ws.ws_col > 0 &&
      ws.ws_row > 0) {
    width_ = ws.ws_col;
    height_ = ws.ws_row;
    return;
  }
  width_ = default_width;
  height_ = default_height;
}

// The window has changed size: the cursor is kept inside it, and the
// screen is drawn again, since the terminal may have lost or moved cells.
void Console::refresh_size() {
  read_window_size();
  const int column = kept_column_ != 0 ? kept_column_ : column_;
  const int row = kept_row_ != 0 ? kept_row_ : row_;
  column_ = std::min(column, width_);
  row_ = std::min(row, height_);
  const bool moved = column_ != column || row_ != row;
  kept_column_ = moved ? column : 0;
  kept_row_ = moved ? row : 0;
  redraw();
  resized_ = true;
}

// The copy of the screen and the cursor placement in one write.
void Console::redraw() {
  ScreenCopy::Drawing d = screen_.drawing(width_, height_);
  d.bytes += csi_position(column_, row_);
  put(d.bytes);
  if (d.attribute >= 0) sent_attribute_ = d.attribute;
  flush();
}

void Console::set_screen_mode(int mode) {
  if (terminal::take_resize()) refresh_size();
  if ((mode & tall_font_flag) != 0) {
    if (height_ < 50 || width_ < default_width) {
      if (original_width_ == 0) {
        original_width_ = width_;
        original_height_ = height_;
      }
      put(csi_window_size(default_width, 50));
      terminal::set_undo(terminal::Mode::window_size, csi_window_size(original_width_, original_height_));
    }
  } else if (original_width_ != 0) {
    put(csi_window_size(original_width_, original_height_));
    terminal::set_undo(terminal::Mode::window_size, {});
    original_width_ = original_height_ = 0;
  }
  clear_screen();
}

void Console::set_cursor_visible(bool visible) {
  cursor_visible_ = visible;
  put(visible ? "\x1b[?25h" : "\x1b[?25l");
  terminal::set_undo(terminal::Mode::hidden_cursor, visible ? "" : "\x1b[?25h");
}

// --- input ----------------------------------------------------------------

void Console::pump(int timeout_ms) {
  flush();
  if (input_ended_) {
    if (!decoder_.has_key()) input_gone();
    return;
  }
  // A size change is held off from the check below until the wait itself,
  // so that one coming in between ends the wait instead of being missed.
  sigset_t winch;
  sigset_t before;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  pthread_sigmask(SIG_BLOCK, &winch, &before);
  if (terminal::take_resize()) {
    refresh_size();
    timeout_ms = 0;
  }
  if (decoder_.in_sequence()) {
    // The rest of an open sequence may have been waiting while the program
    // was busy: it is taken before the time since the Esc is judged.
    pollfd waiting{in_fd_, POLLIN, 0};
    if (::poll(&waiting, 1, 0) > 0) read_input(true);
  }
  const std::int64_t now = now_ms();
  decoder_.tick(now);
  if (decoder_.has_key()) timeout_ms = 0;
  const std::int64_t settle = decoder_.ms_until_settled(now);
  if (settle >= 0 && (timeout_ms < 0 || settle < timeout_ms)) timeout_ms = static_cast<int>(settle);

  pollfd p{in_fd_, POLLIN, 0};
  const timespec wait{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  const int ready = ::ppoll(&p, 1, timeout_ms < 0 ? nullptr : &wait, &before);
  const int wait_errno = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = wait_errno;
  if (ready < 0) {
    if (errno != EINTR) run_error(errno, "keyboard read failed");
    if (terminal::take_resize()) refresh_size();
    return;
  }
  if (ready == 0) {
    decoder_.tick(now_ms());
    return;
  }
  read_input(false);
}

void Console::read_input(bool queued) {
  char buffer[16 * 1024];
  const ssize_t n = ::read(in_fd_, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    // The terminal has gone, but what it sent before still counts: a lone
    // Esc can have no byte after it now, and is a key.
    decoder_.end_of_input();
    input_ended_ = true;
    if (!decoder_.has_key()) input_gone();
    return;
  }
  const std::int64_t arrived = now_ms();
  for (ssize_t i = 0; i < n; ++i) {
    const auto b = static_cast<std::uint8_t>(buffer[i]);
    // Queued bytes finish the open sequence; what follows it has its own time.
    queued = queued && decoder_.in_sequence();
    if (queued) {
      decoder_.feed_queued(b);
    } else {
      decoder_.feed(b, arrived);
    }
  }
}

// The input has ended and every key read before it has been taken.
void Console::input_gone() {
  if (on_input_end_) {
    on_input_end_();
    return;
  }
  terminal::hang_up();
}

std::uint8_t Console::read_key() {
  while (!decoder_.has_key()) pump(-1);
  return decoder_.take_key();
}

bool Console::key_waiting() {
  pump(0);
  return decoder_.has_key();
}

void Console::wait_for_input(int timeout_ms) {
  const std::int64_t deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  resized_ = false;
  while (!decoder_.has_key() && !decoder_.has_mouse() && !resized_) {
    int left = -1;
    if (deadline >= 0) {
      left = static_cast<int>(std::max<std::int64_t>(deadline - now_ms(), 0));
      if (left == 0) {
        pump(0);
        return;
      }
    }
    pump(left);
  }
}

int Console::peek() {
  if (line_pos_ >= line_.size()) {
    // Nothing typed is left: edit the next line, echoing it at the cursor.
    LineEditor editor;
    for (bool done = false; !done;) {
      const std::uint8_t key = read_key();
      switch (editor.feed(key)) {
        case LineEditor::Action::echo:
          write(std::string_view(editor.text()).substr(editor.text().size() - 1));
          break;
        case LineEditor::Action::erase: erase_back(); break;
        case LineEditor::Action::done:
          new_line();
          done = true;
          break;
        case LineEditor::Action::none: break;
      }
    }
    line_ = editor.text() + '\n';
    line_pos_ = 0;
  }
  return static_cast<std::uint8_t>(line_[line_pos_]);
}

int Console::get() {
  const int b = peek();
  ++line_pos_;
  return b;
}

void Console::erase_back() {
  int column = column_ - 1;
  int row = row_;
  if (column < 1) {
    if (row == 1) return;
    column = width_;
    --row;
  }
  place(column, row);
  sync_cursor();
  sync_attribute();
  put(" ");
  screen_.put(column_, row_, ' ', attribute_);
  sync_cursor();
}

std::string Console::read_string() { return con::read_string(*this); }

std::string Console::read_line() {
  std::string s = con::read_string(*this);
  con::skip_line(*this);
  return s;
}

NumberRead Console::read_number(std::string_view extra_separators) {
  return con::read_number(*this, extra_separators);
}

void Console::skip_line() { con::skip_line(*this); }

// --- mouse ----------------------------------------------------------------

void Console::enable_mouse() {
  // Button-event tracking reports motion while a button is held; the SGR
  // form has no limit on the position and tells which button was released.
  put("\x1b[?1002h\x1b[?1006h");
  terminal::set_undo(terminal::Mode::mouse_reporting, "\x1b[?1006l\x1b[?1002l");
  decoder_.keep_mouse_reports(true);
}

MouseState Console::read_mouse() {
  pump(0);
  if (!decoder_.has_mouse()) return mouse_;
  const MouseReport r = decoder_.take_mouse();
  constexpr int max_cells = 4096;  // keeps eighths within 16 bits
  mouse_.x = (std::min(r.column, max_cells) - 1) * 8;
  mouse_.y = (std::min(r.row, max_cells) - 1) * 8;
  // The wheel (64) and the extra buttons 8-11 (128, "back", "forward"...)
  // change no button of the PC mouse.
  if ((r.code & (64 | 128)) != 0) return mouse_;
  const int button = r.code & 3;
  const int bit = button == 0 ? 1 : button == 1 ? 4 : button == 2 ? 2 : 0;
  if (r.release) {
    mouse_.buttons = bit != 0 ? (mouse_.buttons & ~bit) : 0;
  } else if (bit == 0) {
    mouse_.buttons = 0;  // moving with no button held
  } else {
    mouse_.buttons |= bit;
  }
  return mouse_;
}

// --- the program's console ------------------------------------------------

void start() {
  if (g_console != nullptr) return;
  // Never destroyed: the signal path may still send its pending output.
  g_console = new Console(STDIN_FILENO, STDOUT_FILENO);
  terminal::register_pending_output(g_console->pending_data(), g_console->pending_length(),
                                    g_console->pending_busy());
  terminal::register_cursor_column(g_console->cursor_column());
  terminal::enter_raw_mode(STDIN_FILENO, STDOUT_FILENO);
}

Console& console() {
  if (g_console == nullptr) start();
  return *g_console;
}

long long read_number(std::string_view extra_separators) {
  const NumberRead n = console().read_number(extra_separators);
  if (!n.ok) run_error(failure::invalid_numeric);
  return n.value;
}

}  // namespace con
