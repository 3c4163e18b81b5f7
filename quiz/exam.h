// Taking a test: the pupil's name and register line, each question shown and
// answered, the answer sheet, the points and the mark.
#pragma once

#include <cstdint>
#include <string>

#include "quiz/quiz_file.h"
#include "quiz/state.h"

namespace quiz {

// Menu choice 1: the whole test run.
void run_test(Quiz& quiz);

// Reads the answer to a shown question and adds what it earns: a choice is
// a letter key of one of the question's answers and is recorded as its
// digit; a typed answer is a line, right as typed.
std::string ask_answer(Quiz& quiz, const Question& question, std::int16_t& earned);

}  // namespace quiz
