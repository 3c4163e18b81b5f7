// The results browser: the pupils of the register ten to a page, and one
// pupil's recorded answers question by question, the best answer on green
// and a wrong one on red.
#pragma once

#include <cstdint>
#include <string>

#include "console/text_file.h"
#include "quiz/state.h"

namespace quiz {

// Menu choice 2: the list, then the review of the chosen pupil.
void review_pupil(Quiz& quiz);

// The list of pupils with paging ("o" forward, "p" back); a digit chooses a
// pupil of the shown page who is in the register and has an answer sheet.
std::int16_t choose_pupil(Quiz& quiz);

// --- reading the register and the answer sheets ---------------------------

// One line of the register or of an answer sheet: its leading whole number
// and the rest of the line, which begins with the blank after the number.
struct Record {
  std::int16_t number = 0;
  std::string rest;
};

// Blank lines before a record are passed over; false when only they are
// left. A line that does not begin with a 16-bit whole number is failure 106.
bool read_record(con::TextFile& file, const std::string& path, Record& record);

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
