// The pupil register "ziaci.txt" and the answer sheets "N.tes": how their
// lines read, the lock on the register, and a whole sheet as the results
// browser and the teacher's tools read it.
//
// The register holds a line "number name" per pupil, in the order the test
// runs began. A sheet holds the pupil's name, a line "q answer" per question
// answered (a choice as its digit 1-4, a typed answer as typed) and, when
// the run got to its end, a last line with the points.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/text_file.h"

namespace quiz {

// Answer sheet file name of a pupil: "12.tes".
std::string sheet_name(std::int16_t pupil);

// The pupil number a register line begins with: decimal digits, 1 to 32767,
// followed by a blank or the end of the line. Anything else is no number.
std::optional<std::int16_t> pupil_number(std::string_view register_line);

// One line of the register or of an answer sheet as the browser reads it:
// its leading whole number and the rest of the line, which begins with the
// blank after the number.
struct Record {
  std::int16_t number = 0;
  std::string rest;
};

// Blank lines before a record are passed over; false when only they are
// left. A line that does not begin with a 16-bit whole number is failure 106.
bool read_record(con::TextFile& file, const std::string& path, Record& record);

// A whole answer sheet. Answer q is the q-th line after the name, without
// its question number and the one blank after it: leading blanks typed as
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

// One pupil of the register, in the register's order.
struct RegisterEntry {
  int line = 0;                        // its line in the register
  std::optional<std::int16_t> number;  // none when the line has no pupil number
  std::string name;                    // the line after the number and its blank
};
// Reads the register's lines (blank lines are passed over), at most
// max_entries of them; more_lines tells that lines were left unread.
std::vector<RegisterEntry> read_register(const std::string& path, std::size_t max_entries, bool& more_lines);

// An advisory lock on the register, held while the object lives.
class RegisterLock {
 public:
  // Exclusive, for entering a pupil: a missing register is created (never
  // emptying one another run has just created and written), and the wait
  // for another holder has no end.
  explicit RegisterLock(const std::string& path);
  // Shared, for reading the register while pupils may be registering: the
  // register is not created, and the wait for a registration to finish ends
  // after `patience` with a run-time error that names the register. A
  // register that does not exist is no error: held() is false.
  RegisterLock(const std::string& path, std::chrono::milliseconds patience);
  ~RegisterLock();
  RegisterLock(const RegisterLock&) = delete;
  RegisterLock& operator=(const RegisterLock&) = delete;

  bool held() const { return fd_ >= 0; }

  // Whether the last line lacks its line end (an edit by hand), so that a
  // line appended now would be glued to it.
  bool ends_inside_line() const;

 private:
  int fd_ = -1;
};

}  // namespace quiz
