// Runs a program in a pseudo-terminal and reads its screen through libvterm,
// so tests can drive the real binaries the way a user at a terminal would.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/vt_screen.h"

namespace pty_test {

inline constexpr std::chrono::milliseconds kDefaultDeadline{5000};

// Mouse tracking modes as libvterm reports them (VTERM_PROP_MOUSE_*):
// none, clicks (?1000), drags (?1002), all motion (?1003).
enum MouseMode { kMouseNone = 0, kMouseClick = 1, kMouseDrag = 2, kMouseMove = 3 };

class PtySession {
 public:
  // Whom the child runs as: set just before exec, which needs root.
  struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups
  };

  struct Options {
    std::vector<std::string> argv;   // program and arguments; argv[0] is looked up in PATH
    std::string cwd;                 // working directory of the child; empty = inherit
    int cols = 80;                   // terminal width
    int rows = 25;                   // terminal height
    std::vector<std::string> env;    // extra NAME=VALUE, overriding the inherited ones
    bool wait_for_raw_mode = true;   // constructor waits until the child turns ICANON off
    bool utf8_output = false;        // the child writes UTF-8 (the adapter), not CP852
    std::optional<Account> account;  // another user and group for the child
    std::optional<mode_t> umask;     // the child's file creation mask
    // RLIMIT_FSIZE of the child, in bytes, with SIGXFSZ ignored: a write past
    // it fails with EFBIG, as on a full disk, without a link to /dev/full.
    std::optional<rlim_t> file_size_limit;
  };

  // What one screen cell shows.
  using Cell = VtScreen::Cell;

  // Spawns the program on a fresh pty with a known cooked termios. Throws
  // std::runtime_error if it cannot be started or (when asked) neither enters
  // raw mode nor ends before the deadline; the message includes the screen.
  explicit PtySession(Options options);
  // Kills (SIGKILL) and reaps a child that is still running, then frees everything.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Writes bytes to the child's input (keys, mouse reports), reading output meanwhile.
  void send(std::string_view bytes);

  // Pumps output until pred() holds; false on deadline, or once the child has
  // exited and all its output is in without pred() becoming true.
  bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds deadline = kDefaultDeadline);
  // Waits until utf8_text is shown starting at the 1-based (col, row).
  bool wait_for_text(int col, int row, std::string_view utf8_text,
                     std::chrono::milliseconds deadline = kDefaultDeadline);
  // Waits until the child is blocked waiting for input (or has exited) and all
  // its output so far has been read; after this nothing more is coming by itself.
  bool wait_until_idle(std::chrono::milliseconds deadline = kDefaultDeadline);
  // Waits until the child is in a timed sleep, as a program that tries
  // something again and again (a lock, say) is between its tries, and its
  // output so far has been read.
  bool wait_until_sleeping(std::chrono::milliseconds deadline = kDefaultDeadline);
  // Waits until the slave's c_lflag has lost ICANON.
  bool wait_raw_mode(std::chrono::milliseconds deadline = kDefaultDeadline);
  // Waits for the child to end: exit status 0-255, 128+signal if killed, nullopt on deadline.
  std::optional<int> wait_exit(std::chrono::milliseconds deadline = kDefaultDeadline);
  // Exit status as from wait_exit once the child has been reaped.
  std::optional<int> exit_status() const { return exit_status_; }

  // UTF-8 text of a 1-based row, blanks as spaces, trailing spaces trimmed.
  std::string row_text(int row) const { return screen_.row_text(row); }
  // UTF-8 text of `length` cells from the 1-based (col, row), blanks as spaces.
  std::string text_at(int col, int row, int length) const { return screen_.text_at(col, row, length); }
  // All rows joined with '\n', for failure messages.
  std::string screen_text() const { return screen_.screen_text(); }
  // Contents and attributes of the 1-based (col, row); throws std::out_of_range.
  Cell cell(int col, int row) const { return screen_.cell(col, row); }
  // 1-based (col, row) of the cursor.
  std::pair<int, int> cursor() const { return screen_.cursor(); }
  // Last cursor visibility set by the program (DECTCEM).
  bool cursor_visible() const { return screen_.cursor_visible(); }
  // Last mouse tracking mode requested (one of MouseMode).
  int mouse_mode() const { return screen_.mouse_mode(); }
  // Whether the alternate screen is active.
  bool alt_screen() const { return screen_.alt_screen(); }
  // CSI sequences the emulator did not handle: leader, args, intermediates, final ("8;50;80t").
  const std::vector<std::string>& unrecognised_csi() const { return screen_.unrecognised_csi(); }
  // Every byte the child wrote, untranslated.
  const std::string& raw_output() const { return raw_output_; }
  // Parameters of the last rendition sequence (CSI ... m) the child wrote,
  // "0" for "\x1b[0m"; nullopt when it wrote none.
  std::optional<std::string> last_sgr() const;

  // Slave termios as set up before the child started.
  termios termios_at_start() const { return termios_at_start_; }
  // Slave termios now; still valid after the child has exited.
  termios termios_now() const;
  // Whether c_iflag, c_oflag, c_cflag, c_lflag and c_cc are back to the start values.
  bool termios_restored() const;

  // Changes the window size (the child gets SIGWINCH) and the emulated screen with it.
  void resize(int cols, int rows);
  // Sends a signal to the child if it has not been reaped yet.
  void kill(int sig);
  // Process id of the child (valid until the session ends).
  pid_t pid() const { return pid_; }

 private:
  bool pump(std::chrono::milliseconds timeout);
  void feed(const char* bytes, std::size_t len);
  void drain();
  void check_child();
  bool child_waiting_for_input() const;
  std::string child_syscall() const;
  void write_all(std::string_view bytes, bool read_output);
  void kill_and_reap();
  void release();
  [[noreturn]] void fail_start(const std::string& why);

  Options options_;
  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;
  int pidfd_ = -1;  // readable once the child has ended; -1 where the kernel lacks pidfds
  VtScreen screen_;
  termios termios_at_start_{};
  std::optional<int> exit_status_;
  std::string raw_output_;
};

// Whether a /proc/PID/syscall line shows a process blocked waiting for input:
// read on fd 0, or poll/ppoll/select/pselect6.
bool syscall_line_waits_for_input(std::string_view line);
// Whether a /proc/PID/syscall line shows a process in nanosleep or
// clock_nanosleep.
bool syscall_line_sleeps(std::string_view line);

// Key sequences as an xterm sends them.
namespace keys {
inline constexpr std::string_view up = "\x1b[A", down = "\x1b[B", right = "\x1b[C", left = "\x1b[D";
inline constexpr std::string_view up_ss3 = "\x1bOA", down_ss3 = "\x1bOB", right_ss3 = "\x1bOC",
                                  left_ss3 = "\x1bOD";
inline constexpr std::string_view home = "\x1b[H", end = "\x1b[F", insert = "\x1b[2~", del = "\x1b[3~",
                                  page_up = "\x1b[5~", page_down = "\x1b[6~";
inline constexpr std::string_view enter = "\r", tab = "\t", escape = "\x1b", backspace = "\x7f";
inline constexpr std::string_view f1 = "\x1bOP", f2 = "\x1bOQ", f3 = "\x1bOR", f4 = "\x1bOS", f5 = "\x1b[15~",
                                  f6 = "\x1b[17~", f7 = "\x1b[18~", f8 = "\x1b[19~", f9 = "\x1b[20~",
                                  f10 = "\x1b[21~", f11 = "\x1b[23~", f12 = "\x1b[24~";
}  // namespace keys

// SGR (1006) mouse reports; col and row are 1-based.
enum MouseButton { kLeft = 0, kMiddle = 1, kRight = 2 };
// ESC [ < code ; col ; row M (press/motion) or m (release).
std::string sgr_mouse(int button_code, int col, int row, bool release);
std::string mouse_press(int button, int col, int row);
std::string mouse_release(int button, int col, int row);
// Motion with the button held.
std::string mouse_drag(int button, int col, int row);
// Motion with no button held (any-motion tracking).
std::string mouse_move(int col, int row);
std::string left_click(int col, int row);
std::string right_click(int col, int row);

}  // namespace pty_test
