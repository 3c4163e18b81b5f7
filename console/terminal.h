// The terminal as the process found it, and putting it back.
//
// One place restores the terminal, and every end reaches it: a normal exit
// (atexit), a run-time error, and the signals SIGTERM, SIGHUP, SIGINT and
// SIGQUIT (restore, then end as that signal would). The settings found at
// start come back; each mode switched on since (mouse reporting, a hidden
// cursor, a changed window size, the console's colours) is switched off by
// its own undo sequence. The screen and the cursor position are left as
// they are; the colours go back to the terminal's own, so that the shell
// does not go on in the program's last colours.
#pragma once

#include <cstddef>
#include <string_view>

namespace con::terminal {

// Modes the console can switch on, each with its own undo. The undo
// sequences go out from the last mode to the first, so the colours (SGR 0)
// are the last change the terminal sees.
enum class Mode { colours, mouse_reporting, hidden_cursor, window_size, count };

// Takes the terminal on in_fd into raw mode, remembering its settings, and
// installs the restore at every end. Does nothing to the settings when
// in_fd is not a terminal. out_fd is where undo sequences go.
void enter_raw_mode(int in_fd, int out_fd);

// Records (or, with an empty undo, forgets) the sequence that switches a
// mode off again.
void set_undo(Mode mode, std::string_view undo);

// Output the console holds but has not written yet: written at an end that
// comes by a signal, when it can be done safely. The buffer must outlive
// the process's use of the terminal.
void register_pending_output(const char* data, volatile std::size_t* length, const volatile int* busy);

// The console's cursor column, so that a message written after restore()
// can begin on a line of its own.
void register_cursor_column(const int* column);
bool at_line_start();

// Puts the terminal back; safe to call more than once and from a signal
// handler. The end signals and SIGWINCH are held off while it works, and it
// counts as done only once the undo sequences and the settings are out, so
// a signal arriving during the restore at exit cannot leave the terminal
// half restored.
void restore();

// The terminal has gone (its input ended): restore and end as on SIGHUP.
[[noreturn]] void hang_up();

// Writes text straight to the terminal, past the console (after restore()).
void write_plain(std::string_view text);

// The window size has changed since the last call (SIGWINCH).
bool take_resize();

}  // namespace con::terminal
