// A question on the screen, as the test run asks it and the results browser
// reviews it: the text flowed word by word from column 11, row 11, and the
// lettered answers below it.
#pragma once

#include <string>

#include "quiz/quiz_file.h"
#include "quiz/state.h"

namespace quiz {

// Question q yellow on blue from column 11, row 11, and for a choice question
// its lettered answers below; answer green_answer on green, answer
// red_answer on red (0 for none; green wins).
Question show_question(Quiz& quiz, int q, int green_answer, int red_answer);

// Writes the text word by word from the flow position, starting a new row
// before a word that would pass column 75; a new row starts at column 11, or
// at column 14 with indent (under the text after an answer letter).
void flow_text(Quiz& quiz, bool indent, std::string text);

}  // namespace quiz
