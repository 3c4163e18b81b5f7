// The pupil register "ziaci.txt" and the answer sheets "N.tes": how a new
// pupil is entered and numbered, and how both files are read back.
//
// The register holds one line per pupil: the pupil number, a blank and the
// name. An answer sheet holds the name, a line "q answer" per question and
// the points as its last line.
//
// A class may share one directory, so every file in it is treated as
// another person's: the register and the sheets are opened only when they
// are regular files (never through a link, never waiting on a FIFO), a new
// sheet never replaces any file, and the register's lock is waited on for a
// bounded time only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/text_file.h"
#include "quiz/state.h"

namespace quiz {

inline constexpr const char* register_name = "ziaci.txt";
inline constexpr std::int16_t highest_pupil_number = 32767;

// How long a run waits for the register while another program holds its
// lock: entering a pupil takes a few milliseconds, so a lock held this long
// is held for good, and the run ends with a run-time error instead.
inline constexpr std::chrono::milliseconds register_lock_wait{10'000};

// In a directory with the set-group-ID bit several accounts of one group
// share the files: the register quiz creates there is the group's to read
// and write, an answer sheet the group's to read, whatever the umask.
inline constexpr unsigned shared_register_mode = 0660;
inline constexpr unsigned shared_sheet_mode = 0640;

// Answer sheet file name of a pupil: "12.tes".
std::string sheet_name(std::int16_t pupil);

// The pupil number a register line begins with: a whole number with an
// optional sign after any bytes 0 to 32, ended by such a byte or the end of
// the line. None for a line without one (blank, text, beyond 16 bits).
// Entering a pupil and the results browser read the numbers alike.
std::optional<std::int16_t> pupil_number(std::string_view register_line);

// The register opened and locked (flock) against the other programs that
// use it: exclusive to enter a pupil (the register is created when
// missing), shared to read it whole. A lock not had within wait
// (register_lock_wait unless the caller must not wait that long) is a
// run-time error (5) naming the register.
class RegisterLock {
 public:
  enum class Use { read, enter };
  RegisterLock(const std::string& path, Use use, std::chrono::milliseconds wait = register_lock_wait);
  ~RegisterLock();
  RegisterLock(const RegisterLock&) = delete;
  RegisterLock& operator=(const RegisterLock&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Enters the pupil in the register and creates the pupil's answer sheet,
// left open in sheet; gives the pupil number. The number is one more than
// both the register's line count and its highest pupil number, or the next
// one whose sheet name nothing bears yet; the sheet is created before the
// register line, both under the register's lock, so the line always names
// the sheet made. No number left up to 32767: a run-time error naming the
// register, and nothing is written.
std::int16_t register_pupil(Quiz& quiz, const std::string& name, con::TextFile& sheet);

// One line of the register or of an answer sheet: its leading whole number
// and the rest of the line, which begins with the byte after the number.
struct Record {
  std::int16_t number = 0;
  std::string rest;
};

// Blank lines before a record are passed over; false when only they are
// left. A line that does not begin with a 16-bit whole number is failure 106.
bool read_record(con::TextFile& file, const std::string& path, Record& record);

// Calls visit for each line of the register, in file order.
void for_each_pupil(const Quiz& quiz, const std::function<void(const Record&)>& visit);

// The register exists and holds a pupil.
bool has_pupils(const Quiz& quiz);
// The highest pupil number in the register.
int last_pupil(const Quiz& quiz);
bool in_register(const Quiz& quiz, int pupil);
// Something bears the name of the pupil's answer sheet; reading it will
// tell whether it is one.
bool has_sheet(const Quiz& quiz, int pupil);

// A whole answer sheet. Answer q is the q-th line after the name, without
// its question number and the one byte after it: leading blanks typed as
// part of an answer stay and are judged as in the test run.
struct AnswerSheet {
  std::string name;
  std::vector<std::string> answers;    // the first `question_count` answer lines
  int answer_lines = 0;                // all of them
  std::optional<std::int16_t> points;  // the last line; none when the run was broken off
};
// Reads the sheet at path by the browser's rules (a line not beginning with
// a number is failure 106); keeps at most question_count answers.
AnswerSheet read_sheet(const std::string& path, int question_count);

// One line of the register, in the register's order, for a listing of the
// class that passes over a line without a number instead of failing.
struct RegisterEntry {
  int line = 0;                        // its line in the register
  std::optional<std::int16_t> number;  // pupil_number of the line
  std::string name;                    // the line after the number and the byte after it
};
// Reads the register's lines (blank lines are passed over), at most
// max_entries of them; more_lines tells that lines were left unread.
std::vector<RegisterEntry> read_register(const std::string& path, std::size_t max_entries, bool& more_lines);

// The points of an answer sheet: its last line, the one line without an
// answer after its number; a sheet of a run broken off before it shows 0.
std::int16_t sheet_points(const std::string& path);

// The answer recorded on the sheet's next line, "" when none is left. Only
// the blank after the question number goes: leading blanks typed as part
// of the answer stay and are judged as in the test run.
std::string recorded_answer(con::TextFile& sheet, const std::string& path);

}  // namespace quiz
