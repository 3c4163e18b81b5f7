// Taking a test: the pupil's name and register line, each question shown and
// answered, the answer sheet, the points and the mark. Also the question
// display and the flowing text writer that the results browser shares.
#pragma once

#include <cstdint>
#include <string>

#include "quiz/state.h"
#include "quiz/test_file.h"

namespace quiz {

// Menu choice 1: the whole test run.
void run_test(Quiz& quiz);

// Enters the pupil in the register under a new number and gives the number.
// The number is one more than both the register's line count and its
// highest pupil number, so no existing answer sheet is ever replaced; the
// register stays locked from the count to the new line, so that two runs in
// one directory never get the same number.
std::int16_t register_pupil(Quiz& quiz, const std::string& name);

// Question q yellow on blue from column 11, row 11, and for a choice question
// its lettered answers below; answer green_answer on green, answer
// red_answer on red (0 for none; green wins).
Question show_question(Quiz& quiz, int q, int green_answer, int red_answer);

// Writes the text word by word from the flow position, starting a new row
// before a word that would pass column 75; a new row starts at column 11, or
// at column 14 with indent (under the text after an answer letter).
void flow_text(Quiz& quiz, bool indent, std::string text);

// Reads the answer to a shown question and adds what it earns: a choice is
// a letter key of one of the question's answers and is recorded as its
// digit; a typed answer is a line, right as typed.
std::string ask_answer(Quiz& quiz, const Question& question, std::int16_t& earned);

}  // namespace quiz
