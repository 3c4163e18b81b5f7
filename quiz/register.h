// The pupil register "ziaci.txt" and the answer sheets "N.tes": how a new
// pupil is entered and numbered, and how both files are read back.
//
// The register holds one line per pupil: the pupil number, a blank and the
// name. An answer sheet holds the name, a line "q answer" per question and
// the points as its last line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "console/text_file.h"
#include "quiz/state.h"

namespace quiz {

inline constexpr const char* register_name = "ziaci.txt";

// Answer sheet file name of a pupil: "12.tes".
std::string sheet_name(std::int16_t pupil);

// Enters the pupil in the register under a new number and gives the number.
// The number is one more than both the register's line count and its
// highest pupil number, so no existing answer sheet is ever replaced; the
// register stays locked from the count to the new line, so that two runs in
// one directory never get the same number.
std::int16_t register_pupil(Quiz& quiz, const std::string& name);

// One line of the register or of an answer sheet: its leading whole number
// and the rest of the line, which begins with the blank after the number.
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

// The points of an answer sheet: its last line, the one line without an
// answer after its number; a sheet of a run broken off before it shows 0.
std::int16_t sheet_points(const std::string& path);

// The answer recorded on the sheet's next line, "" when none is left. Only
// the blank after the question number goes: leading blanks typed as part
// of the answer stay and are judged as in the test run.
std::string recorded_answer(con::TextFile& sheet, const std::string& path);

}  // namespace quiz
